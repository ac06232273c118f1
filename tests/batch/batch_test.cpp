// SPDX-License-Identifier: MIT
#include "cli/batch.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <sstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "../common/shared_folder.h"
#include "../convert/test_util.h"
#include "../faults/fault_util.h"
#include "cli/cli.h"

namespace brevoly {
namespace {

using namespace std::chrono_literals;

// A one-shot signal with a timeout, so that a missing parallel step fails instead of hanging.
class Latch {
 public:
  void Open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  bool WaitOpen() {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, 20s, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Records every step and checks the order rules as they happen.
struct Recorder {
  explicit Recorder(const std::vector<std::string>& f) : folders(f), state(f.size()) {}

  BatchSteps Steps(bool withPrepare) {
    BatchSteps s;
    if (withPrepare) {
      s.Prepare = [this](std::size_t i) {
        std::lock_guard lock(m);
        if (state[i] != 0) problems.push_back("prepared twice or late: " + std::to_string(i));
        state[i] = 1;
        if (++inFlight > maxInFlight) maxInFlight = inFlight;
      };
    }
    s.Convert = [this, withPrepare](std::size_t i) {
      {
        std::lock_guard lock(m);
        if (withPrepare && state[i] != 1) problems.push_back("not prepared: " + std::to_string(i));
        if (withPrepare) --inFlight;
        for (std::size_t j = 0; j < i; ++j) {
          if (folders[j] == folders[i] && state[j] != 3) {
            problems.push_back(std::to_string(i) + " before " + std::to_string(j));
          }
        }
        for (std::size_t j = 0; j < state.size(); ++j) {
          if (j != i && state[j] == 2 && folders[j] == folders[i]) {
            problems.push_back("two at once in " + folders[i]);
          }
        }
        state[i] = 2;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(i % 7 * 50));
      std::lock_guard lock(m);
      state[i] = 3;
    };
    s.Report = [this](std::size_t i) {
      std::lock_guard lock(m);
      if (state[i] != 3) problems.push_back("reported before converted: " + std::to_string(i));
      reported.push_back(i);
    };
    return s;
  }

  std::vector<std::string> folders;
  std::mutex m;
  std::vector<int> state;  // 0 new, 1 prepared, 2 converting, 3 done
  std::vector<std::size_t> reported;
  std::vector<std::string> problems;
  int inFlight = 0;
  int maxInFlight = 0;
};

// The threads of this process.
std::size_t ThreadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Asking for many more workers than there are tasks starts one worker per task: while every
// task runs at once (each step waits for the others), the process holds that many threads.
// Without read-ahead the tasks are the folders; with it, each file can be read ahead.
TEST(RunBatch, NoMoreWorkersThanTasks) {
  struct Row {
    const char* name;
    std::vector<std::string> folders;
    bool withPrepare;  // the steps that meet are the preparations, else the conversions
  } rows[] = {
      {"three folders", {"/a", "/b", "/c"}, false},
      {"three folders, files read ahead", {"/a", "/b", "/c"}, true},
      {"one folder, three files read ahead", {"/a", "/a", "/a"}, true},
  };
  for (const Row& row : rows) {
    const std::size_t before = ThreadCount();
    const std::size_t tasks = row.folders.size();
    std::mutex m;
    std::condition_variable cv;
    std::size_t arrived = 0;
    std::size_t threadsWhileAllRun = 0;
    bool metInTime = true;
    auto meet = [&](std::size_t) {
      std::unique_lock lock(m);
      if (++arrived == tasks) {
        threadsWhileAllRun = ThreadCount();
        cv.notify_all();
      }
      if (!cv.wait_for(lock, 20s, [&] { return arrived >= tasks; })) metInTime = false;
    };
    BatchSteps steps;
    if (row.withPrepare) steps.Prepare = meet;
    steps.Convert = row.withPrepare ? std::function<void(std::size_t)>([](std::size_t) {}) : meet;
    steps.Report = [](std::size_t) {};
    RunBatch(row.folders, 64, steps);
    EXPECT_TRUE(metInTime) << row.name;
    EXPECT_EQ(threadsWhileAllRun, before + tasks - 1) << row.name;  // the caller is one
  }
}

TEST(RunBatch, KeepsFolderOrderAndReportsInInputOrder) {
  std::mt19937 rng(5);
  for (unsigned folderCount : {1u, 3u, 40u}) {
    std::vector<std::string> folders;
    for (int i = 0; i < 300; ++i) folders.push_back("/d" + std::to_string(rng() % folderCount));
    for (unsigned jobs : {1u, 2u, 4u, 8u}) {
      for (bool withPrepare : {false, true}) {
        SCOPED_TRACE(std::to_string(folderCount) + " folders, -j " + std::to_string(jobs) +
                     (withPrepare ? ", with Prepare" : ""));
        Recorder r(folders);
        RunBatch(folders, jobs, r.Steps(withPrepare));
        EXPECT_TRUE(r.problems.empty()) << r.problems.front();
        ASSERT_EQ(r.reported.size(), folders.size());
        for (std::size_t i = 0; i < folders.size(); ++i) EXPECT_EQ(r.reported[i], i);
        EXPECT_LE(r.maxInFlight, static_cast<int>(kPreparedPerWorker * jobs));
      }
    }
  }
}

TEST(RunBatch, EmptyBatchCallsNothing) {
  int calls = 0;
  BatchSteps s{[&](std::size_t) { ++calls; }, [&](std::size_t) { ++calls; },
               [&](std::size_t) { ++calls; }};
  RunBatch({}, 4, s);
  EXPECT_EQ(calls, 0);
}

// Two folders with -j 2: the first conversion of each runs while the other's does.
TEST(RunBatch, DifferentFoldersSideBySide) {
  Latch aStarted, bStarted;
  std::atomic<bool> sawOther{true};
  BatchSteps s;
  s.Convert = [&](std::size_t i) {
    if (i == 0) {
      aStarted.Open();
      if (!bStarted.WaitOpen()) sawOther = false;
    } else if (i == 1) {
      bStarted.Open();
      if (!aStarted.WaitOpen()) sawOther = false;
    }
  };
  s.Report = [](std::size_t) {};
  RunBatch({"/a", "/b", "/a", "/b"}, 2, s);
  EXPECT_TRUE(sawOther);
}

// One folder with -j 2: the next file is prepared while the first is converted.
TEST(RunBatch, PreparesAheadWithinOneFolder) {
  Latch secondPrepared;
  std::atomic<bool> ahead{true};
  BatchSteps s;
  s.Prepare = [&](std::size_t i) {
    if (i == 1) secondPrepared.Open();
  };
  s.Convert = [&](std::size_t i) {
    if (i == 0 && !secondPrepared.WaitOpen()) ahead = false;
  };
  s.Report = [](std::size_t) {};
  RunBatch({"/a", "/a", "/a"}, 2, s);
  EXPECT_TRUE(ahead);
}

// --- brevoly-convert -j ------------------------------------------------------------------

using testing_util::ReadBytes;
using testing_util::ScratchDir;
using testing_util::WriteBytes;
namespace fs = std::filesystem;

std::string Message(const std::string& subject, const std::string& body) {
  return "Subject: " + subject + "\r\nFrom: a@example.jp\r\n\r\n" + body + "\r\n";
}

// Every file below `root` with its content.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file() && !e.is_symlink()) {
      out[fs::relative(e.path(), root).string()] = ReadBytes(e.path().string());
    }
  }
  return out;
}

struct CliRun {
  int status;
  std::string out;
  std::string err;
  std::string log;
};

CliRun RunCliIn(const std::string& cwd, std::vector<std::string> args, const std::string& log) {
  const fs::path before = fs::current_path();
  fs::current_path(cwd);
  std::ostringstream out, err;
  CliSettings settings;
  settings.LogPath = log;
  const int status = RunCli(args, out, err, settings);
  fs::current_path(before);
  return {status, out.str(), err.str(), ReadBytes(log)};
}

// Three folders, files interleaved, pages named after one shared Subject per folder (so the
// numbering shows the order): any -j gives what -j 1 gives, and the same lines.
TEST(BatchCli, SameOutcomeAsOneByOne) {
  std::vector<std::string> args{"--subject-name"};
  auto lay = [&](const std::string& root, bool collectArgs) {
    for (const char* folder : {"a", "b", "c"}) fs::create_directory(root + "/" + folder);
    for (int i = 0; i < 12; ++i) {
      const std::string folder = std::string(1, "abc"[i % 3]);
      const std::string name = folder + "/m" + std::to_string(i) + ".eml";
      WriteBytes(root + "/" + name, Message("S" + folder, "body " + std::to_string(i)));
      if (collectArgs) args.push_back(name);
    }
    if (collectArgs) args.push_back("a/missing.eml");
  };
  ScratchDir one, many, logs;
  lay(one.path(), true);
  lay(many.path(), false);
  std::vector<std::string> argsOne = args, argsMany = args;
  argsOne.insert(argsOne.begin(), "-j1");
  argsMany.insert(argsMany.begin(), {"-j", "4"});
  const CliRun a = RunCliIn(one.path(), argsOne, logs / "one.log");
  const CliRun b = RunCliIn(many.path(), argsMany, logs / "many.log");
  EXPECT_EQ(a.status, 1);  // the missing file
  EXPECT_EQ(b.status, a.status);
  EXPECT_EQ(b.err, a.err);
  std::string outMany = b.out;
  for (std::size_t p; (p = outMany.find(many.path())) != std::string::npos;) {
    outMany.replace(p, many.path().size(), one.path());
  }
  EXPECT_EQ(outMany, a.out);
  EXPECT_EQ(Tree(many.path()), Tree(one.path()));
  EXPECT_EQ(ReadBytes(many / "a/Sa(003).htm").find("body 9") != std::string::npos, true);
  EXPECT_EQ(a.log, "NG\r\n");
  EXPECT_EQ(b.log, "NG\r\n");
}

// The log holds the word of the last file that came to one: a file whose conversion ended
// in an error leaves the word before it.
TEST(BatchCli, LogHoldsTheLastFilesResult) {
  ScratchDir dir, logs;
  fs::create_directory(dir / "x");
  fs::create_directory(dir / "y");
  WriteBytes(dir / "x/ok.eml", Message("ok", "fine"));
  WriteBytes(dir / "y/bad.eml",
             "Content-Type: multipart/mixed; boundary=\"z\"\r\n\r\n--z\r\n"
             "Content-Type: application/octet-stream; name=\"u.bin\"\r\n"
             "Content-Transfer-Encoding: X-uuencode\r\n\r\n M\r\n`\r\nend\r\n--z--\r\n");
  for (const char* jobs : {"-j1", "-j2"}) {
    SCOPED_TRACE(jobs);
    const CliRun r = RunCliIn(dir.path(), {jobs, "x/ok.eml", "y/bad.eml"}, logs / "log");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("y/bad.eml"), std::string::npos) << r.err;
    EXPECT_EQ(r.log, "OK\r\n");
    fs::remove(logs / "log");
  }
}

// One folder reached through two spellings (a link) is one folder: its files go one by one.
TEST(BatchCli, LinkedFolderIsTheSameFolder) {
  ScratchDir dir, logs;
  fs::create_directory(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  std::vector<std::string> args{"-j", "2", "--subject-name"};
  for (int i = 0; i < 8; ++i) {
    WriteBytes(dir / ("real/m" + std::to_string(i) + ".eml"), Message("S", "body " + std::to_string(i)));
    args.push_back((i % 2 ? "link/m" : "real/m") + std::to_string(i) + ".eml");
  }
  const CliRun r = RunCliIn(dir.path(), args, logs / "log");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadBytes(dir / "real/S.htm").find("body 0"), std::string::npos);
  EXPECT_NE(ReadBytes(dir / "real/S(007).htm").find("body 7"), std::string::npos);
}

// The real messages, twice over in one folder (so that names collide and numbers count),
// give the same pages, attachments and lines with files read ahead (-j 2) as one by one.
TEST(BatchCli, RealMessagesInOneFolderSameWithReadAhead) {
  const fs::path corpus = testing::SharedFolder("corpus/real");
  if (!fs::is_directory(corpus)) GTEST_SKIP() << testing::NeedsShared("corpus/real");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(corpus)) {
    if (e.is_regular_file() && e.path().extension() != ".md") {
      names.push_back(e.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  ASSERT_FALSE(names.empty());
  for (const char* naming : {"--separate-lines", "--subject-name"}) {
    SCOPED_TRACE(naming);
    ScratchDir one, ahead, logs;
    std::vector<std::string> args{naming};
    for (const std::string& name : names) {
      for (const ScratchDir* dir : {&one, &ahead}) {
        fs::copy_file(corpus / name, *dir / name);
        fs::copy_file(corpus / name, *dir / ("copy-" + name));
      }
      args.push_back(name);
      args.push_back("copy-" + name);
    }
    std::vector<std::string> argsOne = args, argsAhead = args;
    argsOne.insert(argsOne.begin(), "-j1");
    argsAhead.insert(argsAhead.begin(), "-j2");
    const CliRun a = RunCliIn(one.path(), argsOne, logs / "one.log");
    const CliRun b = RunCliIn(ahead.path(), argsAhead, logs / "ahead.log");
    EXPECT_EQ(b.status, a.status);
    std::string outAhead = b.out;
    for (std::size_t p; (p = outAhead.find(ahead.path())) != std::string::npos;) {
      outAhead.replace(p, ahead.path().size(), one.path());
    }
    EXPECT_EQ(outAhead, a.out);
    EXPECT_EQ(b.log, a.log);
    EXPECT_EQ(Tree(ahead.path()), Tree(one.path()));
  }
}

// A thread that cannot be started (the user's process limit reached) leaves the work to the
// workers already running, the calling thread at least: every file is converted and
// reported, none is lost, nothing aborts. Runs as an unprivileged user, whose limit binds.
TEST(BatchCli, ThreadsThatCannotStartMeanFewerWorkers) {
  struct Row {
    const char* name;
    rlim_t processes;  // RLIMIT_NPROC of the child
    std::vector<std::string> jobs;
  } rows[] = {
      {"no thread starts", 1, {"-j", "100000"}},
      {"a few start", 3, {"-j", "100000"}},
      {"no thread starts, a few asked", 1, {"-j4"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir dir;
    std::vector<std::string> args = row.jobs;
    std::string expected;
    for (const char* folder : {"a", "b", "c", "d"}) {
      fs::create_directory(dir / folder);
      ::chmod((dir / folder).c_str(), 0777);
      const std::string name = std::string(folder) + "/m.eml";
      WriteBytes(dir / name, Message("s", "body"));
      args.push_back(name);
      expected += "OK " + name + " -> " + dir / (std::string(folder) + "/m.htm") + "\n";
    }
    ::chmod(dir.path().c_str(), 0777);
    faults::ChildLimits limits;
    limits.unprivileged = true;
    const std::string result = faults::InChild(
        [&] {
          const rlimit rl{row.processes, row.processes};
          if (::setrlimit(RLIMIT_NPROC, &rl) != 0) return std::string("setrlimit failed");
          const CliRun r = RunCliIn(dir.path(), args, dir / "log");
          return std::to_string(r.status) + "\n" + r.out + r.err + r.log;
        },
        limits);
    EXPECT_EQ(result, "0\n" + expected + "OK\r\n");
  }
}

TEST(BatchCli, JobsOption) {
  ScratchDir dir, logs;
  WriteBytes(dir / "m.eml", Message("s", "b"));
  struct Row {
    std::vector<std::string> args;
    int status;
  };
  const Row rows[] = {
      {{"-j", "0", "m.eml"}, 2},      // at least one worker
      {{"-jx", "m.eml"}, 2},          // not a number
      {{"--jobs=", "m.eml"}, 2},      // empty
      {{"m.eml", "-j"}, 2},           // number missing (and no file after it)
      {{"-j3", "m.eml"}, 0},
      {{"--jobs", "2", "m.eml"}, 0},
      {{"--jobs=1", "m.eml"}, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(RunCliIn(dir.path(), row.args, logs / "log").status, row.status) << row.args[0];
  }
}

}  // namespace
}  // namespace brevoly
