#include "cli/cli.h"

#include <charconv>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "cli/batch.h"
#include "common/fileio.h"
#include "convert/convert.h"
#include "convert/prepare.h"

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
    "  -j, --jobs=N          convert up to N files at once (default: the number of\n"
    "                        processors); files in one folder still go one by one\n"
    "      --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "Prints \"OK <file> -> <page>\" or \"NG <file>\" for each file.\n"
    "Exit status: 0 when every file was converted, 1 when any was not, 2 for a usage error.\n";

// The N of -j N: a whole number from 1 up.
bool ParseJobs(const std::string& text, unsigned& jobs) {
  unsigned n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n == 0) return false;
  jobs = n;
  return true;
}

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
  unsigned jobs = DefaultJobs();
  std::vector<std::string> files;
  bool optionsEnd = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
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
    } else if (arg == "--jobs" || arg == "-j" || arg.starts_with("--jobs=")) {
      const std::string n = arg.size() > 7 ? arg.substr(7) : k + 1 < args.size() ? args[++k] : "";
      if (!ParseJobs(n, jobs)) return UsageError(err, "-j needs a number from 1 up");
    } else if (arg.starts_with("-j")) {
      if (!ParseJobs(arg.substr(2), jobs)) return UsageError(err, "-j needs a number from 1 up");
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

  // Each file's outcome, filled in by a worker and printed in the order given.
  struct Outcome {
    bool ok = false;
    bool logged = false;  // the conversion came to its log line (no error ended it)
    std::string pagePath;
    std::string error;
  };
  std::vector<Outcome> outcomes(files.size());
  ConvertOptions fileOptions = options;
  fileOptions.LogPath.clear();  // written once, at the end
  std::vector<std::string> folders;
  for (const std::string& file : files) folders.push_back(FolderKey(LongPathName(file)));
  // With several workers, the next files are read and scanned while one is written.
  std::vector<PreparedMessage> prepared(jobs > 1 ? files.size() : 0);
  // What was read ahead is let go of by the worker that read it, the next time it reads
  // ahead: memory given back by another thread makes the two wait on each other's
  // allocator (thousands of sleeps in a batch of small files).
  std::vector<std::thread::id> preparedBy(prepared.size());
  std::mutex spentMutex;
  std::unordered_map<std::thread::id, std::vector<std::size_t>> spent;
  // Each worker lets go of what it read ahead whenever it takes a step; a worker that has
  // stopped taking steps has its share let go of by the others once it grows.
  constexpr std::size_t kSpentLimit = 64;
  const auto letGoOfMine = [&] {
    std::vector<std::size_t> mine;
    {
      const std::lock_guard lock(spentMutex);
      if (auto it = spent.find(std::this_thread::get_id()); it != spent.end()) {
        mine.swap(it->second);
      }
    }
    for (const std::size_t done : mine) LetGo(prepared[done]);
  };

  int status = 0;
  BatchSteps steps;
  if (!prepared.empty()) {
    steps.Prepare = [&](std::size_t i) {
      letGoOfMine();
      preparedBy[i] = std::this_thread::get_id();
      try {
        PrepareMessage(LongPathName(files[i]), fileOptions, prepared[i]);
      } catch (const std::exception&) {
        // Nothing is prepared: the conversion meets the same trouble in its place.
        LetGo(prepared[i]);
      }
    };
  }
  steps.Convert = [&](std::size_t i) {
    Outcome& o = outcomes[i];
    ConvertOptions thisFile = fileOptions;
    if (!prepared.empty()) thisFile.Prepared = &prepared[i];
    try {
      const ConvertResult result = ConvertFile(files[i], thisFile);
      o.ok = result.Ok;
      o.logged = true;
      o.pagePath = result.PagePath;
      if (!o.ok) o.error = WhyNoPage(files[i]);
    } catch (const std::exception& e) {
      o.error = Reason(e, files[i]);
    }
    if (!prepared.empty()) {
      std::vector<std::size_t> overflow;
      if (preparedBy[i] == std::thread::id()) {
        overflow.push_back(i);
      } else {
        const std::lock_guard lock(spentMutex);
        std::vector<std::size_t>& theirs = spent[preparedBy[i]];
        theirs.push_back(i);
        if (theirs.size() > kSpentLimit) overflow.swap(theirs);
      }
      for (const std::size_t done : overflow) LetGo(prepared[done]);
      letGoOfMine();
    }
  };
  steps.Report = [&](std::size_t i) {
    const Outcome& o = outcomes[i];
    if (!o.error.empty()) err << kProgram << ": " << files[i] << ": " << o.error << "\n";
    if (!o.ok) status = 1;
    if (!quiet) {
      if (o.ok) {
        out << "OK " << files[i] << " -> " << o.pagePath << "\n";
      } else {
        out << "NG " << files[i] << "\n";
      }
      out.flush();
    }
  };
  RunBatch(folders, jobs, steps);

  // The log holds what converting the files one by one leaves there: the word of the last
  // file whose conversion came to its log line.
  for (std::size_t i = files.size(); i-- > 0;) {
    if (outcomes[i].logged) {
      WriteLogFile(options.LogPath, outcomes[i].ok);
      break;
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
