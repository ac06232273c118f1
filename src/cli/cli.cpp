#include "cli/cli.h"

#include <charconv>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch.h"
#include "cli/read_ahead.h"
#include "convert/log.h"
#include "convert/program_paths.h"
#include "convert/read.h"

namespace brevoly {

namespace {

constexpr std::string_view kProgram = "brevoly-convert";

constexpr std::string_view kUsage =
    "Usage: brevoly-convert [OPTION]... FILE...\n"
    "Converts stored mail and news messages (.eml, .nws, ...) into Shift_JIS HTML pages\n"
    "(UTF-8 pages with --standard).\n"
    "Each page is written beside its message; attachments go into the folder\n"
    "<page>.files, listed at the end of the page. A .txt file is read as a body\n"
    "without header.\n"
    "\n"
    "  -s, --subject-name    name the page after the message's Subject\n"
    "  -l, --separate-lines  put From, To and Date on lines of their own\n"
    "      --standard        read the message by the mail standards (MIME, charsets,\n"
    "                        encoded words) and write a UTF-8 page; saved parts go\n"
    "                        into <page>.files\n"
    "  -q, --quiet           print nothing on standard output\n"
    "  -j, --jobs=N          convert up to N files at once (default: the number of\n"
    "                        processors); files in one folder still go one by one\n"
    "      --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "Prints \"OK <file> -> <page>\" or \"NG <file>\" for each file, with control\n"
    "characters and backslashes in names escaped as in C (\\n, \\t, \\x1b, \\\\).\n"
    "Exit status: 0 when every file was converted, 1 when any was not, 2 for a usage error.\n";

// The N of -j N: a whole number from 1 up.
bool ParseJobs(const std::string& text, unsigned& jobs) {
  unsigned n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n == 0) return false;
  jobs = n;
  return true;
}

CliCommand UsageError(std::string what) {
  CliCommand command;
  command.What = CliCommand::Action::kUsageError;
  command.UsageError = std::move(what);
  return command;
}

// The reason printed for a file that failed. The file is named at the start of the line,
// so a reason about the message itself (`messagePath`, absolute) does not name it again;
// the three reasons why there is no page never name a file.
std::string Reason(const ConvertError& e, const std::string& messagePath) {
  std::string reason(ErrorReason(e.Kind()));
  switch (e.Kind()) {
    case ErrorKind::kNoSuchFile:
    case ErrorKind::kNotRegularFile:
    case ErrorKind::kPageNotCreated:
      return reason;
    default:
      break;
  }
  if (!e.SystemText().empty()) reason += ": " + e.SystemText();
  return e.Path() == messagePath || e.Path().empty() ? reason : e.Path() + ": " + reason;
}

// What became of one file.
struct Outcome {
  bool ok = false;
  bool ended = false;  // the conversion came to its end (no error stopped it)
  std::string pagePath;
  std::string error;
};

// Converts the message at `path` (absolute, as LongPathName gives it).
Outcome ConvertOne(const std::string& path, const ConvertOptions& options,
                   PreparedMessage* prepared) {
  Outcome o;
  try {
    const ConvertResult result = ConvertFile(path, options, prepared);
    o.ok = result.Ok;
    o.ended = true;
    o.pagePath = result.PagePath;
    if (!o.ok && result.Failure) o.error = Reason(*result.Failure, path);
  } catch (const ConvertError& e) {
    o.error = Reason(e, path);
  } catch (const std::exception& e) {
    o.error = e.what();
  }
  return o;
}

// `text` with its control characters escaped C style ("\n", "\t", "\r", "\x1b"; a backslash
// as "\\"), so that a file name printed in a line cannot end it or start another; every other
// byte (UTF-8 included) stays as it is.
std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          constexpr char kHex[] = "0123456789abcdef";
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out;
}

// Prints a file's lines, one each, whatever the names hold.
void Report(const std::string& file, const Outcome& o, bool quiet, std::ostream& out,
            std::ostream& err) {
  if (!o.error.empty()) {
    err << kProgram << ": " << Escaped(file) << ": " << Escaped(o.error) << "\n";
  }
  if (quiet) return;
  if (o.ok) {
    out << "OK " << Escaped(file) << " -> " << Escaped(o.pagePath) << "\n";
  } else {
    out << "NG " << Escaped(file) << "\n";
  }
  out.flush();
}

// Converts the command's files on its workers, reporting each in the order given; the
// outcomes in that order.
std::vector<Outcome> ConvertFiles(const CliCommand& command, std::ostream& out,
                                  std::ostream& err) {
  const std::vector<std::string>& files = command.Files;
  std::vector<Outcome> outcomes(files.size());
  // Each file's absolute path, looked up once.
  std::vector<std::string> paths;
  std::vector<std::string> folders;
  for (const std::string& file : files) {
    paths.push_back(LongPathName(file));
    folders.push_back(FolderKey(paths.back()));
  }

  // Warnings come from the converting workers, while another may be reporting.
  std::mutex errMutex;
  ConvertOptions options = command.Options;
  options.OnWarning = [&](const std::string& warning) {
    const std::lock_guard lock(errMutex);
    err << kProgram << ": warning: " << Escaped(warning) << "\n";
  };

  // With several workers, the next files are read and scanned while one is written.
  const bool readAhead = command.Jobs > 1;
  ReadAheadPool pool(readAhead ? files.size() : 0);
  BatchSteps steps;
  if (readAhead) {
    steps.Prepare = [&](std::size_t i) {
      pool.Prepare(i, paths[i], options);
    };
  }
  steps.Convert = [&](std::size_t i) {
    outcomes[i] = ConvertOne(paths[i], options, readAhead ? pool.For(i) : nullptr);
    if (readAhead) pool.Converted(i);
  };
  steps.Report = [&](std::size_t i) {
    const std::lock_guard lock(errMutex);
    Report(files[i], outcomes[i], command.Quiet, out, err);
  };
  RunBatch(folders, command.Jobs, steps);
  return outcomes;
}

}  // namespace

CliCommand ParseCommandLine(const std::vector<std::string>& args) {
  CliCommand command;
  command.Jobs = DefaultJobs();
  bool optionsEnd = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
      command.Files.push_back(arg);
    } else if (arg == "--") {
      optionsEnd = true;
    } else if (arg == "--help" || arg == "--version") {
      command.What = arg == "--help" ? CliCommand::Action::kHelp : CliCommand::Action::kVersion;
      return command;
    } else if (arg == "--subject-name") {
      command.Options.ModeSubject = true;
    } else if (arg == "--separate-lines") {
      command.Options.ModeLine = true;
    } else if (arg == "--standard") {
      command.Options.Standard = true;
    } else if (arg == "--quiet") {
      command.Quiet = true;
    } else if (arg == "--jobs" || arg == "-j" || arg.starts_with("--jobs=") ||
               arg.starts_with("-j")) {
      const std::string n = arg.starts_with("--jobs=") ? arg.substr(7)
                            : arg.size() > 2 && arg[1] == 'j' ? arg.substr(2)
                            : k + 1 < args.size()            ? args[++k]
                                                             : "";
      if (!ParseJobs(n, command.Jobs)) return UsageError("-j needs a number from 1 up");
    } else if (arg[1] == '-') {
      return UsageError("unknown option '" + arg + "'");
    } else {
      for (std::size_t i = 1; i < arg.size(); ++i) {
        switch (arg[i]) {
          case 's': command.Options.ModeSubject = true; break;
          case 'l': command.Options.ModeLine = true; break;
          case 'q': command.Quiet = true; break;
          default: return UsageError(std::string("unknown option '-") + arg[i] + "'");
        }
      }
    }
  }
  if (command.Files.empty()) return UsageError("no message file given");
  return command;
}

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const CliSettings& settings) {
  const CliCommand command = ParseCommandLine(args);
  switch (command.What) {
    case CliCommand::Action::kHelp:
      out << kUsage;
      return 0;
    case CliCommand::Action::kVersion:
      out << kProgram << " " << BREVOLY_VERSION << "\n";
      return 0;
    case CliCommand::Action::kUsageError:
      err << kProgram << ": " << command.UsageError << "\n"
          << "Try 'brevoly-convert --help' for more information.\n";
      return 2;
    case CliCommand::Action::kConvert: break;
  }

  const std::vector<Outcome> outcomes = ConvertFiles(command, out, err);
  // The log holds what converting the files one by one leaves there: the word of the last
  // file whose conversion came to its end.
  for (std::size_t i = outcomes.size(); i-- > 0;) {
    if (outcomes[i].ended) {
      WriteLogFile(settings.LogPath, outcomes[i].ok);
      break;
    }
  }
  for (const Outcome& o : outcomes) {
    if (!o.ok) return 1;
  }
  return 0;
}

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CliSettings settings;
  settings.LogPath = DefaultLogPath(ProgramFilePath(std::string(kProgram)));
  return RunCli(args, out, err, settings);
}

}  // namespace brevoly
