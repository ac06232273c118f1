// SPDX-License-Identifier: MIT
#include "app/converter.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include <QThread>

#include "app/error_text.h"
#include "convert/log.h"

namespace brevoly::app {

ConvertFunction FileConverter() {
  return [](const std::string& path, const brevoly::ConvertOptions& options) {
    return brevoly::ConvertFile(path, options);
  };
}

ArchiveFunction ArchiveConverter() {
  return
      [](const std::string& path, archive::InputKind kind, const archive::ArchiveOptions& options) {
        return archive::ConvertArchive(path, kind, options);
      };
}

ClassifyFunction InputClassifier() {
  return [](const std::string& path) { return archive::Classify(path); };
}

namespace {

bool IsArchive(archive::InputKind kind) {
  return kind != archive::InputKind::kNone && kind != archive::InputKind::kMessage;
}

}  // namespace

bool ConvertWorker::RunArchive(const std::string& path, archive::InputKind kind,
                               const brevoly::ConvertOptions& options) {
  constexpr auto kInterval = std::chrono::milliseconds(100);
  auto last = std::chrono::steady_clock::now() - kInterval;
  archive::ArchiveOptions archiveOptions;
  archiveOptions.ModeSubject = options.ModeSubject;
  archiveOptions.Jobs = static_cast<unsigned>(std::max(1, QThread::idealThreadCount()));
  archiveOptions.OnProgress = [this, &last, kInterval](const archive::ArchiveProgress& p) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last < kInterval && p.Done != p.Total) return;  // the last count always shows
    last = now;
    emit MessagesDone(p.Done, p.Total);
  };
  archiveOptions.StopRequested = [this] { return stop_requested_.load(); };
  const archive::ArchiveResult result = convert_archive_(path, kind, archiveOptions);
  return result.Failed == 0;
}

void ConvertWorker::Run(const std::string& path, brevoly::ConvertOptions options,
                        const std::string& logPath) {
  int last_percent = -1;
  options.OnProgress = [this, &last_percent](int percent) {
    if (percent == last_percent) return;  // one signal per change, not per line
    last_percent = percent;
    emit Progress(percent);
  };
  bool ok = false;
  try {
    const archive::InputKind kind = options.Standard && classify_ && convert_archive_
                                        ? classify_(path)
                                        : archive::InputKind::kMessage;
    ok = IsArchive(kind) ? RunArchive(path, kind, options) : convert_(path, options).Ok;
  } catch (const brevoly::ConvertError& error) {
    emit Finished(true, ErrorMessage(error));
    return;
  } catch (const std::exception& error) {
    // Not one of the conversion's own errors: its text as it stands.
    emit Finished(true, QString::fromUtf8(error.what()));
    return;
  } catch (...) {
    emit Finished(true, QStringLiteral("Unknown error"));
    return;
  }
  brevoly::WriteLogFile(logPath, ok);
  emit Finished(false, QString());
}

}  // namespace brevoly::app
