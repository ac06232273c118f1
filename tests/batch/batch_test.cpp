#include "cli/batch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <vector>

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
        EXPECT_LE(r.maxInFlight, static_cast<int>(2 * jobs));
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

}  // namespace
}  // namespace brevoly
