// The conversion pipeline: one message file to its page, attachments and log line.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "scan/scanner.h"

namespace brevoly {

struct PreparedMessage;  // convert/prepare.h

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
  // The message read and scanned ahead by PrepareMessage; optional. Used only while the
  // file is still the one that was read; emptied once used.
  PreparedMessage* Prepared = nullptr;
};

// What ConvertMessage leaves: the output list (file names in the message's folder, the
// body page "本文.htm" first when it was written) and the scan's header values (its body
// text is not kept once the page is built).
struct MessageOutputs {
  std::vector<std::string> Files;
  bool PageWritten = false;
  ScanResult Scan;
};

// Converts the message at `messagePath` (absolute) into its attachment files and the body
// page in the message's folder, and writes the log line. Throws FileError (the message
// cannot be read, the body page cannot be written) or EUUError (a uuencoded part without
// its begin line); the message names the file it is about, starting with its path.
MessageOutputs ConvertMessage(const std::string& messagePath, const ConvertOptions& options);

// The result of ConvertFile.
struct ConvertResult {
  bool Ok = false;        // the body page was written
  std::string PagePath;   // the final page (empty when none)
};

// Converts one message file and gives its outputs their final names and places: the page
// "<name>.htm" (name from the file or the Subject, made safe and unique) and, with
// attachments, the folder "<name>.files" listed at the end of the page. Throws what
// ConvertMessage throws, before anything is renamed or moved.
ConvertResult ConvertFile(const std::string& path, const ConvertOptions& options);

// Replaces the log's content by "OK" or "NG" and CR LF; nothing happens when `logPath` is
// empty or the file cannot be written.
void WriteLogFile(const std::string& logPath, bool ok);

// Absolute, lexically normalised path (against the current folder), without a trailing
// "/"; no link resolved, no spelling changed. Empty stays empty.
std::string LongPathName(const std::string& path);

// The log file beside the program, or in $XDG_STATE_HOME/brevoly/ (default
// ~/.local/state/brevoly/, created when missing) when the program's folder is not writable.
// `programPath` is the program file's path; the ending ".log" is appended. Empty when
// neither place can be used.
std::string DefaultLogPath(const std::string& programPath);

// The running program's own file (/proc/self/exe), or `fallback` when that is unknown.
std::string ProgramFilePath(const std::string& fallback);

}  // namespace brevoly
