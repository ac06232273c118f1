// SPDX-License-Identifier: MIT
#include "app/converter.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include <QFile>
#include <QThread>

#include "app/error_text.h"
#include "convert/log.h"

namespace brevoly::app {

// Connects the window to the conversion code. Three factories wrap the real functions so that
// others can be put in their place, and ConvertWorker::Run picks between them for each input,
// sending it to RunArchive or RunMessage. Callbacks from the conversion become signals, and
// results and exceptions alike are turned into one FileOutcome, which Finished carries back.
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
  // kNone counts as no archive, so Run hands such an input to RunMessage.
  return kind != archive::InputKind::kNone && kind != archive::InputKind::kMessage;
}

QString PathText(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace

FileOutcome ConvertWorker::RunArchive(const std::string& path, archive::InputKind kind,
                                      const brevoly::ConvertOptions& options) {
  constexpr auto kInterval = std::chrono::milliseconds(100);
  // Starting one interval in the past lets the first report through at once. With reports at 0, 40
  // and 100 ms, the first and third are sent and the second is dropped, unless it is the last
  // count.
  auto last = std::chrono::steady_clock::now() - kInterval;
  archive::ArchiveOptions archiveOptions;
  archiveOptions.ModeSubject = options.ModeSubject;
  // The lower bound is applied while the number is still signed; a negative count cast to unsigned
  // would become enormous.
  archiveOptions.Jobs = static_cast<unsigned>(std::max(1, QThread::idealThreadCount()));
  archiveOptions.OnProgress = [this, &last, kInterval](const archive::ArchiveProgress& p) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last < kInterval && p.Done != p.Total) return;  // the last count always shows
    last = now;
    emit MessagesDone(p.Done, p.Total);
  };
  // The flag is atomic because RequestStop may set it from another thread while the archive is
  // running.
  archiveOptions.StopRequested = [this] { return stop_requested_.load(); };
  const archive::ArchiveResult result = convert_archive_(path, kind, archiveOptions);
  FileOutcome outcome;
  // Filled in before failures are looked at, so an archive with some failed messages is
  // kNotConverted and still carries its index page.
  if (!result.OutputFolder.empty()) outcome.Page = PathText(result.OutputFolder + "/index.htm");
  if (result.Failed != 0) {
    outcome.Result = FileOutcome::Kind::kNotConverted;
    //: An archive some of whose messages could not be converted; %n is how many.
    outcome.Reason =
        tr("%n 通のメッセージを変換できませんでした", nullptr, static_cast<int>(result.Failed));
  }
  return outcome;
}

FileOutcome ConvertWorker::RunMessage(const std::string& path,
                                      const brevoly::ConvertOptions& options) {
  const brevoly::ConvertResult result = convert_(path, options);
  FileOutcome outcome;
  if (result.Ok) {
    outcome.Page = PathText(result.PagePath);
  } else {
    outcome.Result = FileOutcome::Kind::kNotConverted;
    // Failure may be unset even when Ok is false, so it is tested before it is dereferenced, and a
    // general reason stands in for it.
    outcome.Reason = result.Failure
                         ? ErrorMessage(*result.Failure)
                         : tr("ページを作れませんでした");
  }
  return outcome;
}

void ConvertWorker::Run(const std::string& path, brevoly::ConvertOptions options,
                        const std::string& logPath) {
  // No percentage equals -1, so a first report of 0 is still sent.
  int last_percent = -1;
  options.OnProgress = [this, &last_percent](int percent) {
    if (percent == last_percent) return;  // one signal per change, not per line
    last_percent = percent;
    emit Progress(percent);
  };
  FileOutcome outcome;
  try {
    // Both archive functions may be left empty by the constructor's defaults, and calling an empty
    // std::function throws. Unless both are set and the standards reading is on, the input is
    // treated as a message. The call sits inside the try so that an error while classifying also
    // ends up in the outcome.
    const archive::InputKind kind = options.Standard && classify_ && convert_archive_
                                        ? classify_(path)
                                        : archive::InputKind::kMessage;
    outcome = IsArchive(kind) ? RunArchive(path, kind, options) : RunMessage(path, options);
  } catch (const brevoly::ConvertError& error) {
    outcome = {FileOutcome::Kind::kError, ErrorMessage(error), QString()};
  } catch (const std::exception& error) {
    // Not one of the conversion's own errors: its text as it stands.
    outcome = {FileOutcome::Kind::kError, QString::fromUtf8(error.what()), QString()};
  } catch (...) {
    outcome = {FileOutcome::Kind::kError,
               tr("原因不明のエラー"), QString()};
  }
  if (outcome.Result != FileOutcome::Kind::kError) {
    brevoly::WriteLogFile(logPath, outcome.Result == FileOutcome::Kind::kConverted);
  }
  emit Finished(outcome);
}

}  // namespace brevoly::app
