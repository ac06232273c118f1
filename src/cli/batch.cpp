// SPDX-License-Identifier: MIT
#include "cli/batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace brevoly {
namespace {

enum class FileState { kNew, kPreparing, kPrepared, kConverting, kDone };

// How many files per worker may be prepared ahead of their conversion.
constexpr std::size_t kAheadPerWorker = kPreparedPerWorker - 1;

// The shared state of one batch. Every member is guarded by `mutex`.
//
// A folder is free when none of its files is being converted; its head is its first file
// not yet converted. A worker takes, in this order of preference: the head of a free folder
// when that file is prepared (convert it); the head of a free folder that is still new
// (prepare it, so that it can be converted next); the next new file in the order given,
// while fewer than kAheadPerWorker x `jobs` files are prepared or being prepared (prepare
// it ahead).
class Batch {
 public:
  Batch(const std::vector<std::string>& folders, unsigned jobs, const BatchSteps& steps)
      : steps_(steps), jobs_(jobs), state_(folders.size(), FileState::kNew),
        folderOf_(folders.size()) {
    std::unordered_map<std::string, std::size_t> ids;
    for (std::size_t i = 0; i < folders.size(); ++i) {
      const auto [it, added] = ids.emplace(folders[i], files_.size());
      if (added) files_.emplace_back();
      folderOf_[i] = it->second;
      files_[it->second].push_back(i);
    }
    head_.assign(files_.size(), 0);
    busy_.assign(files_.size(), false);
    if (!steps_.Prepare) {
      for (FileState& s : state_) s = FileState::kPrepared;
      ahead_ = state_.size();
    }
    for (std::size_t f = 0; f < files_.size(); ++f) Offer(f);
  }

  std::size_t FolderCount() const { return files_.size(); }

  // The number of workers that run, once they have been started (fewer than asked for when
  // threads could not be had): what may be prepared ahead follows it.
  void SetWorkers(std::size_t workers) {
    std::lock_guard lock(mutex_);
    jobs_ = workers;
  }

  // One worker's loop; returns when every file is converted.
  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!readyPrepared_.empty()) {
        const std::size_t i = *readyPrepared_.begin();
        readyPrepared_.erase(readyPrepared_.begin());
        const std::size_t f = folderOf_[i];
        busy_[f] = true;
        state_[i] = FileState::kConverting;
        if (steps_.Prepare) --inFlight_;
        WakeOneIfWorkLeft();
        lock.unlock();
        steps_.Convert(i);
        lock.lock();
        state_[i] = FileState::kDone;
        ++converted_;
        busy_[f] = false;
        ++head_[f];
        Offer(f);
        ReportInOrder(lock);
        if (converted_ == state_.size()) {
          changed_.notify_all();
          return;
        }
        // This worker now takes the next task itself; taking it wakes another worker when
        // more is left.
        continue;
      }
      const std::size_t next = TakeFileToPrepare();
      if (next < state_.size()) {
        state_[next] = FileState::kPreparing;
        ++inFlight_;
        WakeOneIfWorkLeft();
        lock.unlock();
        steps_.Prepare(next);
        lock.lock();
        state_[next] = FileState::kPrepared;
        const std::size_t f = folderOf_[next];
        if (!busy_[f] && head_[f] < files_[f].size() && files_[f][head_[f]] == next) {
          readyPrepared_.insert(next);
        }
        continue;  // as after a conversion
      }
      if (converted_ == state_.size()) return;
      changed_.wait(lock);
    }
  }

 private:
  // The next file to prepare, or the number of files when none may be prepared now.
  std::size_t TakeFileToPrepare() {
    if (!steps_.Prepare) return state_.size();
    if (!readyNew_.empty() && inFlight_ < kAheadPerWorker * jobs_ + jobs_) {
      const std::size_t next = *readyNew_.begin();
      readyNew_.erase(readyNew_.begin());
      return next;
    }
    if (inFlight_ < kAheadPerWorker * jobs_) {
      while (ahead_ < state_.size() && state_[ahead_] != FileState::kNew) ++ahead_;
      if (ahead_ < state_.size()) {
        readyNew_.erase(ahead_);
        return ahead_++;
      }
    }
    return state_.size();
  }

  // Wakes one waiting worker when there is something it could do (each worker that takes
  // a task does the same, so wake-ups pass on while work is left). Preparing ahead resumes
  // only once half of the files prepared ahead have been taken, so that a worker that
  // prepares wakes once for a run of files rather than once for each.
  void WakeOneIfWorkLeft() {
    const bool canPrepare =
        steps_.Prepare && ((!readyNew_.empty() && inFlight_ < kAheadPerWorker * jobs_ + jobs_) ||
                           (inFlight_ <= kAheadPerWorker * jobs_ / 2 && ahead_ < state_.size()));
    if (!readyPrepared_.empty() || canPrepare) changed_.notify_one();
  }

  // Reports every converted file whose turn has come, unless another worker is reporting
  // (that one then reports them too). Called, and returns, with the lock held.
  void ReportInOrder(std::unique_lock<std::mutex>& lock) {
    while (!reporting_ && nextReport_ < state_.size() &&
           state_[nextReport_] == FileState::kDone) {
      reporting_ = true;
      const std::size_t i = nextReport_++;
      lock.unlock();
      steps_.Report(i);
      lock.lock();
      reporting_ = false;
    }
  }

  // Puts folder f's head, if any, where a worker finds it. Called with the folder free.
  void Offer(std::size_t f) {
    if (head_[f] >= files_[f].size()) return;
    const std::size_t i = files_[f][head_[f]];
    if (state_[i] == FileState::kPrepared) readyPrepared_.insert(i);
    if (state_[i] == FileState::kNew) readyNew_.insert(i);
  }

  const BatchSteps& steps_;
  std::size_t jobs_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<FileState> state_;
  std::vector<std::size_t> folderOf_;
  std::vector<std::vector<std::size_t>> files_;  // per folder, its files in order
  std::vector<std::size_t> head_;                 // per folder, position of its head
  std::vector<bool> busy_;                        // per folder, a conversion runs
  std::set<std::size_t> readyPrepared_;           // heads of free folders, prepared
  std::set<std::size_t> readyNew_;                // heads of free folders, still new
  std::size_t ahead_ = 0;       // no new file stands before this one
  std::size_t inFlight_ = 0;    // files being prepared or prepared, not yet converting
  std::size_t converted_ = 0;   // files done
  std::size_t nextReport_ = 0;  // the next file to report
  bool reporting_ = false;      // a worker is reporting
};

}  // namespace

void RunBatch(const std::vector<std::string>& folders, unsigned jobs, const BatchSteps& steps) {
  if (jobs <= 1 || folders.size() <= 1) {
    for (std::size_t i = 0; i < folders.size(); ++i) {
      if (steps.Prepare) steps.Prepare(i);
      steps.Convert(i);
      steps.Report(i);
    }
    return;
  }
  Batch batch(folders, jobs, steps);
  // No more workers than tasks that can run side by side: a folder's conversions go one by
  // one, but each file can be prepared on its own.
  const std::size_t tasks = steps.Prepare ? folders.size() : batch.FolderCount();
  const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(jobs, tasks));
  batch.SetWorkers(workers);
  std::vector<std::thread> threads;
  threads.reserve(workers - 1);
  for (unsigned w = 1; w < workers; ++w) {
    try {
      threads.emplace_back([&batch] { batch.Work(); });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the workers started share the work
    }
  }
  batch.SetWorkers(threads.size() + 1);
  batch.Work();  // the calling thread is a worker too
  for (std::thread& t : threads) t.join();
}

std::string FolderKey(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0                ? std::string("/")
                                                         : path.substr(0, slash);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return folder;
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

unsigned DefaultJobs() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

}  // namespace brevoly
