#include "cli/cli.h"

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "common/fileio.h"
#include "convert/convert.h"

namespace brevoly {

namespace {

constexpr std::string_view kProgram = "brevoly-convert";

constexpr std::string_view kUsage =
    "Usage: brevoly-convert [OPTION]... FILE...\n"
    "Converts stored mail and news messages (.eml, .nws, ...) into Shift_JIS HTML pages.\n"
    "Each page is written beside its message; attachments go into the folder\n"
    "<page>.files, listed at the end of the page. A .txt file is read as a body\n"
    "without header.\n"
    "\n"
    "  -s, --subject-name    name the page after the message's Subject\n"
    "  -l, --separate-lines  put From, To and Date on lines of their own\n"
    "  -q, --quiet           print nothing on standard output\n"
    "      --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "Prints \"OK <file> -> <page>\" or \"NG <file>\" for each file.\n"
    "Exit status: 0 when every file was converted, 1 when any was not, 2 for a usage error.\n";

int UsageError(std::ostream& err, const std::string& what) {
  err << kProgram << ": " << what << "\n"
      << "Try 'brevoly-convert --help' for more information.\n";
  return 2;
}

// The reason of a conversion error, without the message path the exception starts with
// (the command line names the file as it was given).
std::string Reason(const std::exception& e, const std::string& file) {
  const std::string what = e.what();
  const std::string prefix = LongPathName(file) + ": ";
  if (what.starts_with(prefix)) return what.substr(prefix.size());
  return what;
}

// Why a file gave no page, for the error line.
std::string WhyNoPage(const std::string& file) {
  const std::string path = LongPathName(file);
  if (!PathExists(path)) return "no such file";
  if (!IsRegularFile(path)) return "not a regular file";
  return "the page could not be written";
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const CliSettings& settings) {
  ConvertOptions options;
  options.LogPath = settings.LogPath;
  bool quiet = false;
  std::vector<std::string> files;
  bool optionsEnd = false;
  for (const std::string& arg : args) {
    if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
      files.push_back(arg);
    } else if (arg == "--") {
      optionsEnd = true;
    } else if (arg == "--help") {
      out << kUsage;
      return 0;
    } else if (arg == "--version") {
      out << kProgram << " " << BREVOLY_VERSION << "\n";
      return 0;
    } else if (arg == "--subject-name") {
      options.ModeSubject = true;
    } else if (arg == "--separate-lines") {
      options.ModeLine = true;
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (arg[1] == '-') {
      return UsageError(err, "unknown option '" + arg + "'");
    } else {
      // Short options, possibly grouped: -slq.
      for (std::size_t i = 1; i < arg.size(); ++i) {
        switch (arg[i]) {
          case 's': options.ModeSubject = true; break;
          case 'l': options.ModeLine = true; break;
          case 'q': quiet = true; break;
          default:
            return UsageError(err, std::string("unknown option '-") + arg[i] + "'");
        }
      }
    }
  }
  if (files.empty()) return UsageError(err, "no message file given");

  int status = 0;
  for (const std::string& file : files) {
    bool ok = false;
    std::string pagePath;
    try {
      const ConvertResult result = ConvertFile(file, options);
      ok = result.Ok;
      pagePath = result.PagePath;
      if (!ok) err << kProgram << ": " << file << ": " << WhyNoPage(file) << "\n";
    } catch (const std::exception& e) {
      err << kProgram << ": " << file << ": " << Reason(e, file) << "\n";
    }
    if (!ok) status = 1;
    if (!quiet) {
      if (ok) {
        out << "OK " << file << " -> " << pagePath << "\n";
      } else {
        out << "NG " << file << "\n";
      }
      out.flush();
    }
  }
  return status;
}

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CliSettings settings;
  settings.LogPath = DefaultLogPath(ProgramFilePath(std::string(kProgram)));
  return RunCli(args, out, err, settings);
}

}  // namespace brevoly
