// SPDX-License-Identifier: MIT
// The conversion the window runs for each file or archive, and the worker that runs it off
// the window's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include <QObject>
#include <QString>

#include "archive/archive.h"
#include "archive/source.h"
#include "convert/convert.h"

namespace brevoly::app {

// How one file (or archive) of the window's went.
struct FileOutcome {
  enum class Kind {
    kConverted,     // its page was written (an archive: every message converted)
    kNotConverted,  // the conversion came to its end without a page ("NG" in the log)
    kError,         // an error ended the conversion early
  };
  Kind Result = Kind::kConverted;
  // Why there is no page, or the error, in the window's language; empty when converted.
  QString Reason;
  // The page written (an archive: its index page); empty when there is none.
  QString Page;
};

// Converts one message file and gives back the result of a conversion that came to its
// end. Throws (brevoly::ConvertError, or another std::exception) for an error that ends
// the conversion early; the window shows it. Tests put a fake in its place.
using ConvertFunction = std::function<brevoly::ConvertResult(
    const std::string& path, const brevoly::ConvertOptions& options)>;

// brevoly::ConvertFile.
ConvertFunction FileConverter();

// Converts an archive (an mbox file, a Maildir, an MH folder or a folder of messages) into
// its output folder beside it; throws as ConvertFunction does. Tests put a fake in its place.
using ArchiveFunction = std::function<archive::ArchiveResult(
    const std::string& path, archive::InputKind kind, const archive::ArchiveOptions& options)>;
// What an input is (a message or a kind of archive).
using ClassifyFunction = std::function<archive::InputKind(const std::string& path)>;

// brevoly::archive::ConvertArchive and brevoly::archive::Classify.
ArchiveFunction ArchiveConverter();
ClassifyFunction InputClassifier();

// Lives on the worker thread and converts one file (or archive) per Run call, in the order
// the calls arrive. Progress and the end of each file come back as queued signals.
class ConvertWorker : public QObject {
  Q_OBJECT

 public:
  explicit ConvertWorker(ConvertFunction convert, ArchiveFunction convertArchive = {},
                         ClassifyFunction classify = {})
      : convert_(std::move(convert)),
        convert_archive_(std::move(convertArchive)),
        classify_(std::move(classify)) {}

  // Runs on the worker thread. With the standards reading, an input that is an archive
  // (classify) is converted as one, beside itself; anything else is one message.
  // `options.OnProgress` is replaced by the Progress signal. A conversion that comes to its
  // end leaves "OK" or "NG" in the log at `logPath` (none when empty; an archive: "NG" when
  // any of its messages failed); one that ends with an error leaves the log as it was.
  void Run(const std::string& path, brevoly::ConvertOptions options, const std::string& logPath);

  // Any thread: a running archive stops between two messages (a later run completes it),
  // and so does every later one. A single message is not stopped.
  void RequestStop() { stop_requested_ = true; }

 signals:
  // The uudecoder's percentage (0-100), sent when it changes.
  void Progress(int percent);
  // An archive's messages dealt with, of `total` (0 while not yet known); at most about ten
  // times a second.
  void MessagesDone(quint64 done, quint64 total);
  // The file is done. An error's reason is ErrorMessage for a ConvertError, what() for any
  // other exception.
  void Finished(const brevoly::app::FileOutcome& outcome);

 private:
  // Converts the archive at `path`.
  FileOutcome RunArchive(const std::string& path, archive::InputKind kind,
                         const brevoly::ConvertOptions& options);
  // Converts the message at `path`.
  FileOutcome RunMessage(const std::string& path, const brevoly::ConvertOptions& options);

  ConvertFunction convert_;
  ArchiveFunction convert_archive_;
  ClassifyFunction classify_;
  std::atomic<bool> stop_requested_ = false;
};

}  // namespace brevoly::app

Q_DECLARE_METATYPE(brevoly::app::FileOutcome)
