// SPDX-License-Identifier: MIT
// brevoly-convert: the command-line converter over the conversion pipeline.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "convert/convert.h"

namespace brevoly {

// What the converter takes from its surroundings.
struct CliSettings {
  // Where the converter writes its log line ("OK"/"NG" of the last message); empty for none.
  std::string LogPath;
  // Where "-" reads its message from; none: "-" reads nothing (an empty message).
  std::istream* Input = nullptr;
  // Standard error is a terminal: an archive's conversion shows a live progress line there
  // and a summary line at its end (not with -q).
  bool Progress = false;
};

// What the command line asks for.
struct CliCommand {
  enum class Action { kConvert, kHelp, kVersion, kUsageError };
  Action What = Action::kConvert;
  std::string UsageError;  // for kUsageError: what is wrong
  ConvertOptions Options;
  bool Quiet = false;
  unsigned Jobs = 1;
  std::string OutputFolder;        // -o DIR: every page goes there; empty: beside its message
  bool Prune = false;              // an archive's pages of messages gone from it are removed
  std::vector<std::string> Files;  // "-" (at most once) is standard input
};

// Reads the arguments after the program name:
//   brevoly-convert [-s|--subject-name] [-l|--separate-lines] [--standard] [-q|--quiet]
//                   [-j N] [-o DIR] [--prune] FILE...
// Short options may be grouped (-slq); "--" ends the options; "-" alone is standard input,
// which may be named once.
CliCommand ParseCommandLine(const std::vector<std::string>& args);

// Runs the converter on `args`. For each file, in order, prints "OK <file> -> <page path>"
// or "NG <file>" on `out` (with --standard, an archive prints one such line per message,
// in the archive's order, <file> being the archive's path and the message's place in it:
// "box.mbox#12", "mail/cur/1.host:2,S"). A file that fails prints
// "brevoly-convert: <file>: <reason>" on `err`, and the next file is converted all the
// same. Returns 0 when every file was OK, 1 when any was not, 2 for a usage error (a -o
// folder that does not exist too). "--help" and "--version" print on `out` and return 0.
// File names (the page path too) are printed with control characters escaped C style
// ("\n", "\t", "\r", "\x1b"; a backslash as "\\"), so that each file gives one line.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const CliSettings& settings);

// The same with the log file in the user's state folder (or beside the program, when one
// stands there).
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace brevoly
