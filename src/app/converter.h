// The conversion the window runs for each file, and the worker that runs it off the
// window's thread.
#pragma once

#include <functional>
#include <string>

#include <QObject>
#include <QString>

#include "convert/convert.h"

namespace brevoly::app {

// Converts one message file and gives back the result of a conversion that came to its
// end. Throws (brevoly::ConvertError, or another std::exception) for an error that ends
// the conversion early; the window shows it. Tests put a fake in its place.
using ConvertFunction = std::function<brevoly::ConvertResult(
    const std::string& path, const brevoly::ConvertOptions& options)>;

// brevoly::ConvertFile.
ConvertFunction FileConverter();

// Lives on the worker thread and converts one file per Run call, in the order the calls
// arrive. Progress and the end of each file come back as queued signals.
class ConvertWorker : public QObject {
  Q_OBJECT

 public:
  explicit ConvertWorker(ConvertFunction convert) : convert_(std::move(convert)) {}

  // Runs on the worker thread. `options.OnProgress` is replaced by the Progress signal.
  // A conversion that comes to its end leaves "OK" or "NG" in the log at `logPath` (none
  // when empty); one that ends with an error leaves the log as it was.
  void Run(const std::string& path, brevoly::ConvertOptions options, const std::string& logPath);

 signals:
  // The uudecoder's percentage (0-100), sent when it changes.
  void Progress(int percent);
  // The file is done; `error` holds the text of an error that ended it (`failed`):
  // ErrorMessage for a ConvertError, what() for any other exception.
  void Finished(bool failed, const QString& error);

 private:
  ConvertFunction convert_;
};

}  // namespace brevoly::app
