// SPDX-License-Identifier: MIT
#include "cli/cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <exception>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/archive.h"
#include "archive/source.h"
#include "cli/batch.h"
#include "cli/progress.h"
#include "cli/read_ahead.h"
#include "common/fileio.h"
#include "common/folder_lock.h"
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
    "without header. FILE \"-\" reads one message from standard input; its page\n"
    "goes into the current folder (or DIR of -o), named after its Subject with -s,\n"
    "else \"message\".\n"
    "With --standard, an mbox file or a folder (Maildir, MH, or any folder of\n"
    "message files) is an archive: its messages become pages in X.html/ beside the\n"
    "archive X (or in DIR/X.html/), with index pages by date, thread and sender.\n"
    "Converting it again converts only what is new or changed.\n"
    "\n"
    "  -s, --subject-name    name the page after the message's Subject\n"
    "  -l, --separate-lines  put From, To and Date on lines of their own\n"
    "      --standard        read the message by the mail standards (MIME, charsets,\n"
    "                        encoded words) and write a UTF-8 page; saved parts go\n"
    "                        into <page>.files\n"
    "  -q, --quiet           print nothing on standard output, and no progress\n"
    "  -j, --jobs=N          convert up to N files at once (default: the number of\n"
    "                        processors); files in one folder still go one by one\n"
    "  -o, --output=DIR      write every page into the existing folder DIR instead\n"
    "                        of beside its message\n"
    "      --prune           remove the pages of messages gone from an archive\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "Prints \"OK <file> -> <page>\" or \"NG <file>\" for each file (for each message\n"
    "of an archive: <archive>#12 in an mbox, <archive>/<file> in a folder), with\n"
    "control characters and backslashes in names escaped as in C (\\n, \\t, \\x1b,\n"
    "\\\\). On a terminal, an archive shows its progress and a summary on standard\n"
    "error.\n"
    "Exit status: 0 when every file was converted, 1 when any was not, 2 for a usage error.\n";

// Added to the reason given for a folder read without --standard.
constexpr std::string_view kFolderHint =
    " (a folder, or an mbox file, is read as an archive with --standard)";

// The page name of a message read from standard input, when its Subject does not name it.
constexpr std::string_view kStandardInputName = "message";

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

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The reason printed for a file that failed: the cause, then the system's text when a
// system call failed. The file is named at the start of the line, so a reason about the
// message itself (`messagePath`, absolute) does not name it again; the reasons why there is
// no page at all (nothing to read there, or no page could be made) never name a file.
std::string Reason(const ConvertError& e, const std::string& messagePath) {
  std::string reason(ErrorReason(e.Kind()));
  if (!e.SystemText().empty()) reason += ": " + e.SystemText();
  switch (e.Kind()) {
    case ErrorKind::kNoSuchFile:
    case ErrorKind::kNotRegularFile:
    case ErrorKind::kIsFolder:
    case ErrorKind::kIsDevice:
    case ErrorKind::kIsPipe:
    case ErrorKind::kIsSocket:
    case ErrorKind::kPageNotCreated:
      return reason;
    default:
      break;
  }
  return e.Path() == messagePath || e.Path().empty() ? reason : e.Path() + ": " + reason;
}

// What became of one file.
struct Outcome {
  bool ok = false;
  bool ended = false;  // the conversion came to its end (no error stopped it)
  std::string pagePath;
  std::string error;
};

// Converts the message at `path` into `outputFolder` (empty: beside it), both absolute, as
// LongPathName gives them.
Outcome ConvertOne(const std::string& path, const std::string& outputFolder,
                   const ConvertOptions& options, PreparedMessage* prepared,
                   const FolderLock* heldLock = nullptr) {
  Outcome o;
  try {
    const ConvertResult result =
        ConvertResolvedFile(path, outputFolder, options, prepared, heldLock);
    o.ok = result.Ok;
    o.ended = true;
    o.pagePath = result.PagePath;
    if (!o.ok && result.Failure) o.error = Reason(*result.Failure, path);
  } catch (const ConvertError& e) {
    o.error = Reason(e, path);
  } catch (const std::exception& e) {
    o.error = e.what();
  }
  // A folder given as a message (without --standard): say how it would be read.
  if (!o.ok && IsFolder(path)) o.error += kFolderHint;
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

// The absolute path of each file as LongPathName gives it, each folder part as given looked
// up once: LongPathName resolves the folder part and keeps the final name as it is.
std::vector<std::string> ResolvedPaths(const std::vector<std::string>& files) {
  std::vector<std::string> paths;
  paths.reserve(files.size());
  std::unordered_map<std::string, std::string> folders;  // folder part as given -> resolved
  for (const std::string& file : files) {
    std::string_view trimmed(file);
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
    const std::size_t slash = trimmed.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
      paths.push_back(LongPathName(file));
      continue;
    }
    const std::string folder(trimmed.substr(0, slash == std::string_view::npos ? 0 : slash + 1));
    auto known = folders.find(folder);
    if (known == folders.end()) {
      const std::string whole = LongPathName(file);
      if (whole.size() <= name.size() || !whole.ends_with(name) ||
          whole[whole.size() - name.size() - 1] != '/') {
        paths.push_back(whole);
        continue;
      }
      known = folders.emplace(folder, whole.substr(0, whole.size() - name.size())).first;
    }
    paths.push_back(known->second + std::string(name));
  }
  return paths;
}

// A folder's lock as a batch holds it: taken for a file converted into the folder and kept
// while the files that follow in the batch go there too, so that a run of small messages
// does not open and lock the folder again for each; let go of when the next file goes
// elsewhere (or there is none), and once it has been held for kTurn, so that conversions
// of other programs into the folder get their turn.
class HeldFolder {
 public:
  static constexpr std::chrono::milliseconds kTurn{50};

  // The lock on `folder`, held from now until Converted() lets go of it.
  const FolderLock& Take(const std::string& folder) {
    if (!lock_) {
      lock_.emplace(folder);
      since_ = std::chrono::steady_clock::now();
    }
    return *lock_;
  }

  // A file of the folder has been converted; `nextHere`: the next file of the batch goes
  // into the folder too.
  void Converted(bool nextHere) {
    // A folder that could not be locked is tried again for the next file.
    if (!nextHere || !lock_->Held() || std::chrono::steady_clock::now() - since_ >= kTurn) {
      lock_.reset();
    }
  }

 private:
  std::optional<FolderLock> lock_;
  std::chrono::steady_clock::time_point since_;
};

// Converts message files on the command's workers, reporting each in the order given; the
// outcomes in that order.
std::vector<Outcome> ConvertFiles(const std::vector<std::string>& files, const CliCommand& command,
                                  std::ostream& out, std::ostream& err) {
  std::vector<Outcome> outcomes(files.size());
  // Each file's absolute path, looked up once, and the folder its outputs land in: one
  // folder for all with -o.
  const std::vector<std::string> paths = ResolvedPaths(files);
  const std::string outputFolder =
      command.OutputFolder.empty() ? std::string() : LongPathName(command.OutputFolder);
  std::vector<std::string> folders;
  std::unordered_map<std::string, std::string> keys;  // folder -> its key
  std::unordered_map<std::string, std::size_t> heldIndex;  // key -> its HeldFolder
  std::vector<std::size_t> heldOf;                          // per file
  for (const std::string& path : paths) {
    const std::string folder = command.OutputFolder.empty() ? FolderOf(path) : std::string();
    auto key = keys.find(folder);
    if (key == keys.end()) {
      key = keys.emplace(folder, command.OutputFolder.empty()
                                     ? FolderKey(path)
                                     : FolderKey(command.OutputFolder + "/x"))
                .first;
    }
    folders.push_back(key->second);
    heldOf.push_back(heldIndex.emplace(key->second, heldIndex.size()).first->second);
  }
  std::vector<HeldFolder> held(heldIndex.size());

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
    // (The batch converts one file of a folder at a time, so each HeldFolder is used by one
    // worker at a time.)
    HeldFolder& h = held[heldOf[i]];
    const FolderLock& lock =
        h.Take(outputFolder.empty() ? FolderOf(paths[i]) : outputFolder);
    outcomes[i] =
        ConvertOne(paths[i], outputFolder, options, readAhead ? pool.For(i) : nullptr, &lock);
    h.Converted(i + 1 < files.size() && heldOf[i + 1] == heldOf[i]);
    if (readAhead) pool.Converted(i);
  };
  steps.Report = [&](std::size_t i) {
    const std::lock_guard lock(errMutex);
    Report(files[i], outcomes[i], command.Quiet, out, err);
  };
  RunBatch(folders, command.Jobs, steps);
  return outcomes;
}

// Converts the one message of standard input into the -o folder (or the current one).
Outcome ConvertStandardInput(const CliCommand& command, const CliSettings& settings) {
  Outcome o;
  try {
    std::string bytes;
    if (settings.Input != nullptr) {
      bytes.assign(std::istreambuf_iterator<char>(*settings.Input),
                   std::istreambuf_iterator<char>());
    }
    const std::string folder = command.OutputFolder.empty() ? "." : command.OutputFolder;
    const ConvertResult result =
        ConvertBytes(std::move(bytes), kStandardInputName, folder, command.Options);
    o.ok = result.Ok;
    o.ended = true;
    o.pagePath = result.PagePath;
    if (!o.ok && result.Failure) o.error = Reason(*result.Failure, "");
  } catch (const ConvertError& e) {
    o.error = Reason(e, "");
  } catch (const std::exception& e) {
    o.error = e.what();
  }
  return o;
}

// How a message of an archive is named in its lines: the archive as given, then the
// message's place in it ("box.mbox#12", "mail/cur/1.host:2,S").
std::string PlaceName(const std::string& archive, const std::string& place) {
  if (place.empty() || place.front() == '#') return archive + place;
  return archive.ends_with('/') ? archive + place : archive + "/" + place;
}

// Converts the archive `file` of kind `kind`, printing a line for each of its messages (and,
// on a terminal, the progress and the summary); one outcome for the whole archive: OK when
// every message was.
Outcome ConvertArchiveInput(const std::string& file, archive::InputKind kind,
                            const CliCommand& command, const CliSettings& settings,
                            std::ostream& out, std::ostream& err) {
  std::mutex printing;
  ProgressLine progress(err, settings.Progress && !command.Quiet);
  archive::ArchiveOptions options;
  options.ModeSubject = command.Options.ModeSubject;
  options.Jobs = command.Jobs;
  options.Prune = command.Prune;
  options.OutputParent = command.OutputFolder;
  options.OnMessage = [&](const archive::MessageReport& report) {
    const std::lock_guard lock(printing);
    progress.Clear();
    Outcome o;
    o.ok = report.Ok;
    o.ended = true;
    o.pagePath = report.PagePath;
    if (!report.Ok) o.error = report.Reason.empty() ? "not converted" : report.Reason;
    Report(PlaceName(file, report.Place), o, command.Quiet, out, err);
  };
  options.OnProgress = [&](const archive::ArchiveProgress& done) {
    const std::lock_guard lock(printing);
    progress.Update(done);
  };
  const std::string path = LongPathName(file);
  Outcome o;
  try {
    const archive::ArchiveResult result = archive::ConvertArchive(path, kind, options);
    const std::lock_guard lock(printing);
    progress.Finish(result);
    o.ok = result.Failed == 0;
    o.ended = true;
  } catch (const ConvertError& e) {
    o.error = Reason(e, path);
  } catch (const std::exception& e) {
    o.error = e.what();
  }
  if (!o.ended) {
    const std::lock_guard lock(printing);
    progress.Clear();
    Report(file, o, command.Quiet, out, err);
  }
  return o;
}

bool IsArchive(archive::InputKind kind) {
  return kind != archive::InputKind::kNone && kind != archive::InputKind::kMessage;
}

// Converts every input in the order given: runs of message files side by side on the
// workers, standard input and each archive on their own; one outcome per input.
std::vector<Outcome> ConvertInputs(const CliCommand& command, const CliSettings& settings,
                                   std::ostream& out, std::ostream& err) {
  const std::vector<std::string>& files = command.Files;
  std::vector<archive::InputKind> kinds(files.size(), archive::InputKind::kMessage);
  if (command.Options.Standard) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (files[i] != "-") kinds[i] = archive::Classify(files[i]);
    }
  }
  std::vector<Outcome> outcomes;
  outcomes.reserve(files.size());
  std::size_t i = 0;
  while (i < files.size()) {
    if (files[i] == "-") {
      outcomes.push_back(ConvertStandardInput(command, settings));
      Report(files[i], outcomes.back(), command.Quiet, out, err);
      ++i;
    } else if (IsArchive(kinds[i])) {
      outcomes.push_back(ConvertArchiveInput(files[i], kinds[i], command, settings, out, err));
      ++i;
    } else {
      std::size_t end = i;
      while (end < files.size() && files[end] != "-" && !IsArchive(kinds[end])) ++end;
      const std::vector<std::string> run(files.begin() + static_cast<std::ptrdiff_t>(i),
                                         files.begin() + static_cast<std::ptrdiff_t>(end));
      for (Outcome& o : ConvertFiles(run, command, out, err)) outcomes.push_back(std::move(o));
      i = end;
    }
  }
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
    } else if (arg == "--help" || arg == "-h" || arg == "--version") {
      command.What = arg == "--version" ? CliCommand::Action::kVersion : CliCommand::Action::kHelp;
      return command;
    } else if (arg == "--subject-name") {
      command.Options.ModeSubject = true;
    } else if (arg == "--separate-lines") {
      command.Options.ModeLine = true;
    } else if (arg == "--standard") {
      command.Options.Standard = true;
    } else if (arg == "--quiet") {
      command.Quiet = true;
    } else if (arg == "--prune") {
      command.Prune = true;
    } else if (arg == "--output" || arg == "-o" || arg.starts_with("--output=") ||
               arg.starts_with("-o")) {
      const std::string dir = arg.starts_with("--output=")      ? arg.substr(9)
                              : arg.size() > 2 && arg[1] == 'o' ? arg.substr(2)
                              : k + 1 < args.size()             ? args[++k]
                                                                : "";
      if (dir.empty()) return UsageError("-o needs a folder");
      command.OutputFolder = dir;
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
  if (std::count(command.Files.begin(), command.Files.end(), "-") > 1) {
    return UsageError("standard input ('-') can be read only once");
  }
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

  if (!command.OutputFolder.empty() && !IsFolder(command.OutputFolder)) {
    err << kProgram << ": " << Escaped(command.OutputFolder) << ": no such folder\n";
    return 2;
  }
  const std::vector<Outcome> outcomes = ConvertInputs(command, settings, out, err);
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
  settings.Input = &std::cin;
  settings.Progress = ::isatty(STDERR_FILENO) == 1;
  return RunCli(args, out, err, settings);
}

}  // namespace brevoly
