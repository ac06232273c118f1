// The conversion pipeline: one message file to its page, attachments and log line.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "scan/scanner.h"

namespace brevoly {

// The options that change a conversion.
struct ConvertOptions {
  bool ModeSubject = false;  // name the page after the decoded Subject
  bool ModeLine = false;     // From, To and Date on separate lines
  // The log file ("OK"/"NG"); empty writes no log.
  std::string LogPath;
  // Progress of a uuencoded attachment (0-100); optional.
  std::function<void(int percent)> OnProgress;
  // Called between decoded uuencoded lines; optional.
  std::function<void()> OnIdle;
};

// What ConvertMessage leaves: the output list (file names in the message's folder, the
// body page "本文.htm" first when it was written) and the scan's header values.
struct MessageOutputs {
  std::vector<std::string> Files;
  ScanResult Scan;
};

// Converts the message at `messagePath` (absolute) into its attachment files and the body
// page in the message's folder, and writes the log line. Throws FileError or EUUError for
// the errors that end a conversion.
MessageOutputs ConvertMessage(const std::string& messagePath, const ConvertOptions& options);

// The result of ConvertFile.
struct ConvertResult {
  bool Ok = false;        // the body page was written
  std::string PagePath;   // the final page (empty when none)
};

// Converts one message file and gives its outputs their final names and places.
// Throws FileError or EUUError for the errors that end a conversion.
ConvertResult ConvertFile(const std::string& path, const ConvertOptions& options);

// Absolute, lexically normalised path (against the current folder); no link resolved.
std::string LongPathName(const std::string& path);

// The log file beside the program, or in $XDG_STATE_HOME/brevoly/ when that folder is not
// writable. `programPath` is the program file's path; the ending ".log" is appended.
std::string DefaultLogPath(const std::string& programPath);

}  // namespace brevoly
