// brevoly-convert: the command-line converter over the conversion pipeline.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace brevoly {

// Where the converter writes its log line ("OK"/"NG" of the last message); empty for none.
struct CliSettings {
  std::string LogPath;
};

// Runs the converter on `args` (the arguments after the program name):
//   brevoly-convert [-s|--subject-name] [-l|--separate-lines] [-q|--quiet] FILE...
// For each file, in order, prints "OK <file> -> <page path>" or "NG <file>" on `out`; a
// file that fails prints "brevoly-convert: <file>: <message>" on `err`, and the next file
// is converted all the same. Returns 0 when every file was OK, 1 when any was not, 2 for a
// usage error. "--help" and "--version" print on `out` and return 0.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const CliSettings& settings);

// The same with the log file beside the program (or in the XDG state folder).
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace brevoly
