// SPDX-License-Identifier: MIT
// Converting an archive: a first pass summarises every message and matches it with the
// state, names are given to the new ones, a second pass converts what is new or changed
// (and the neighbours whose links change) on `Jobs` workers while the reports go out in
// archive order, and the index pages and the state are brought up to date.

#include "archive/archive.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "archive/archive_internal.h"
#include "archive/files.h"
#include "archive/index_pages.h"
#include "archive/message_page.h"
#include "archive/run_record.h"
#include "archive/state.h"
#include "archive/summary.h"
#include "common/error.h"
#include "common/fileio.h"
#include "common/folder_lock.h"
#include "convert/placement.h"

namespace brevoly::archive {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr int kNumberWidth = 5;
constexpr int kMaxSubjectNumber = 999;

struct DigestHash {
  std::size_t operator()(const Digest& d) const { return static_cast<std::size_t>(d.High ^ d.Low); }
};

// A set of 64-bit keys by open addressing (a node per key would cost several times more
// for an archive of 10^5 messages).
class KeySet {
 public:
  // Inserts `key`; false when it was there already.
  bool Insert(std::uint64_t key) {
    if (2 * (count_ + 1) > slots_.size()) Grow();
    std::uint64_t& slot = slots_[Find(Stored(key))];
    if (slot != 0) return false;
    slot = Stored(key);
    ++count_;
    return true;
  }
  bool Contains(std::uint64_t key) const {
    return !slots_.empty() && slots_[Find(Stored(key))] != 0;
  }

 private:
  static std::uint64_t Stored(std::uint64_t key) { return key == 0 ? 1 : key; }
  std::size_t Find(std::uint64_t key) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = static_cast<std::size_t>(key * 0x9e3779b97f4a7c15ULL >> 20) & mask;
    while (slots_[at] != 0 && slots_[at] != key) at = (at + 1) & mask;
    return at;
  }
  void Grow() {
    std::vector<std::uint64_t> old(std::max<std::size_t>(64, slots_.size() * 2), 0);
    old.swap(slots_);
    for (const std::uint64_t key : old) {
      if (key != 0) slots_[Find(key)] = key;
    }
  }
  std::vector<std::uint64_t> slots_;  // 0: empty
  std::size_t count_ = 0;
};

// The entries by identity and occurrence, as indices into them (open addressing).
class EntryIndex {
 public:
  explicit EntryIndex(const Entries& entries) : entries_(entries) {}

  std::size_t Find(const Digest& identity, std::uint32_t occurrence) const {
    if (slots_.empty()) return kNone;
    const std::uint32_t at = slots_[Probe(identity, occurrence)];
    return at == 0 ? kNone : at - 1;
  }
  // Adds entries_[index] under its identity and occurrence (not yet there).
  void Add(std::size_t index) {
    if (2 * (count_ + 1) > slots_.size()) Grow();
    const Entry& e = entries_[index];
    slots_[Probe(e.Identity, e.Occurrence)] = static_cast<std::uint32_t>(index + 1);
    ++count_;
  }

 private:
  std::size_t Probe(const Digest& identity, std::uint32_t occurrence) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at =
        static_cast<std::size_t>((identity.High ^ occurrence) * 0x9e3779b97f4a7c15ULL >> 20) & mask;
    while (slots_[at] != 0) {
      const Entry& e = entries_[slots_[at] - 1];
      if (e.Identity == identity && e.Occurrence == occurrence) break;
      at = (at + 1) & mask;
    }
    return at;
  }
  void Grow() {
    std::vector<std::uint32_t> old(std::max<std::size_t>(64, slots_.size() * 2), 0);
    old.swap(slots_);
    for (const std::uint32_t at : old) {
      if (at != 0) {
        const Entry& e = entries_[at - 1];
        slots_[Probe(e.Identity, e.Occurrence)] = at;
      }
    }
  }
  const Entries& entries_;
  std::vector<std::uint32_t> slots_;  // index + 1; 0: empty
  std::size_t count_ = 0;
};

// One message (or a message that could not be read) in archive order.
struct Slot {
  std::size_t Entry = kNone;  // kNone: could not be read
  std::string Place;
};

// A message the second pass writes.
struct Job {
  std::size_t Slot = 0;
  std::size_t Entry = 0;
  std::string Name;
  std::string Bytes;
  standard::PageLinks Links;
  bool Fresh = false;  // neither its page nor its folder of files stood when the run began
};

std::int64_t DateKey(const Entry& e) { return e.Date.Known ? e.Date.Seconds : LLONG_MIN; }

bool EarlierByDate(const Entry& a, const Entry& b) {
  if (DateKey(a) != DateKey(b)) return DateKey(a) < DateKey(b);
  return a.Position < b.Position;
}

// Written at some time (a named message whose page was never written has no digest).
bool HasPage(const Entry& e) { return e.InState && e.Bytes != Digest{}; }

std::string NumberName(std::uint64_t n) {
  std::string digits = std::to_string(n);
  if (digits.size() < kNumberWidth) digits.insert(0, kNumberWidth - digits.size(), '0');
  return digits;
}

// The number of a numbered page name, 0 for any other name.
std::uint64_t NumberOfName(const std::string& name) {
  if (name.size() < kNumberWidth || name.size() > 18) return 0;
  std::uint64_t n = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

std::string SubjectCandidate(const std::string& base, int n) {
  if (n == 0) return base;
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, "(%03d)", n);
  return base + suffix;
}

void MakeOutputFolder(const std::string& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      throw ConvertError(ErrorKind::kPageNotCreated, folder, std::strerror(ENOTDIR));
    }
    return;
  }
  const std::string parent = FolderOf(folder);
  if (!parent.empty() && !PathExists(parent)) MakeFolders(parent);
  const int fd = CreateFolderNew(folder);
  if (fd < 0) throw ConvertError(ErrorKind::kPageNotCreated, folder, std::strerror(errno));
  ::close(fd);
}

class ArchiveRun {
 public:
  ArchiveRun(const SourceOpener& open, std::string folder, const ArchiveOptions& options)
      : open_(open), folder_(std::move(folder)), options_(options) {}

  ArchiveResult Run() {
    result_.OutputFolder = folder_;
    // An archive that cannot be opened leaves no output folder behind.
    const std::unique_ptr<MessageSource> source = OpenFirstPass();
    MakeOutputFolder(folder_);
    FolderLock lock(folder_);
    ListFolder();
    LoadEntries();
    if (!FirstPass(*source)) {
      result_.Stopped = true;
      return result_;
    }
    result_.Messages = slots_.size();
    NameNewMessages();
    PlanLinks(PresentByDate());
    SecondPass();
    GoneMessages();
    WriteIndexAndState();
    return result_;
  }

 private:
  bool StopAsked() const { return options_.StopRequested && options_.StopRequested(); }

  // The names in the output folder (read once: a look-up per message would cost a system
  // call each). Regular files and entries of unknown type count as files.
  void ListFolder() {
    DIR* dir = ::opendir(folder_.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
      const bool file = entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN;
      (file ? files_ : others_).push_back(NameKey(entry->d_name));
    }
    ::closedir(dir);
    std::sort(files_.begin(), files_.end());
    std::sort(others_.begin(), others_.end());
  }

  // Names are kept as 64-bit digests: a folder of 10^5 pages and their folders stays small.
  static std::uint64_t NameKey(std::string_view name) { return DigestOf(name).High; }
  bool Listed(const std::string& name) const {
    return ListedFile(name) || std::binary_search(others_.begin(), others_.end(), NameKey(name));
  }
  bool ListedFile(const std::string& name) const {
    return std::binary_search(files_.begin(), files_.end(), NameKey(name));
  }

  // The state's entries, each name and each key once (a later duplicate is dropped, so that
  // two messages never share a page; so is a name an index page takes).
  void LoadEntries() {
    const State state = LoadState(folder_ + "/" + kStateFileName, [this](Entry& e) {
      if (byKey_.Find(e.Identity, e.Occurrence) != kNone || names_.Contains(NameKey(e.Name)) ||
          IsIndexPageName(e.Name)) {
        return;
      }
      names_.Insert(NameKey(e.Name));
      nextNumber_ = std::max(nextNumber_, NumberOfName(e.Name) + 1);
      entries_.push_back(std::move(e));
      byKey_.Add(entries_.size() - 1);
    });
    pagesBefore_ = state.Pages;
    indexKeyBefore_ = state.IndexKey;
  }

  // The archive's messages for the first pass; a message that cannot be read takes its
  // place in the archive's order with its reason.
  std::unique_ptr<MessageSource> OpenFirstPass() {
    return open_([this](const std::string& place, const std::string& reason) {
      readErrors_[slots_.size()] = reason;
      slots_.push_back({kNone, place});
    });
  }

  // Summarises every message; false when a stop was asked for.
  bool FirstPass(MessageSource& source) {
    // Occurrences beyond the first of an identity (messages sharing a Message-ID).
    std::unordered_map<Digest, std::uint32_t, DigestHash> repeated;
    SourceMessage message;
    std::uint64_t position = 0;
    while (true) {
      if (StopAsked()) return false;
      if (!source.Next(message)) break;
      MessageSummary summary = SummarizeIdentity(message.Bytes);
      std::size_t index = byKey_.Find(summary.Identity, 0);
      std::uint32_t occurrence = 0;
      if (index != kNone && entries_[index].Present) {
        occurrence = ++repeated[summary.Identity];
        index = byKey_.Find(summary.Identity, occurrence);
      }
      if (index == kNone) {
        entries_.emplace_back();
        entries_.back().Identity = summary.Identity;
        entries_.back().Occurrence = occurrence;
        index = entries_.size() - 1;
        byKey_.Add(index);
      }
      Entry& e = entries_[index];
      e.NewBytes = summary.Bytes;
      if (!(e.InState && e.Bytes == summary.Bytes)) {
        // New or changed: what the index shows is read from the message now.
        SummarizeIndexFields(message.Bytes, summary);
        e.Identity = summary.Identity;
        e.Occurrence = occurrence;
        e.Date = summary.Date;
        e.Subject = std::move(summary.Subject);
        e.From = std::move(summary.From);
        e.Id = summary.Id;
        e.Parents = std::move(summary.Parents);
      }
      e.Present = true;
      e.Position = position++;
      e.Size = message.Bytes.size();
      slots_.push_back({index, message.Place});
    }
    return true;
  }

  bool NameTaken(const std::string& name) const {
    return names_.Contains(NameKey(name)) || IsIndexPageName(name) || Listed(name + ".htm") ||
           Listed(name + ".files");
  }

  std::string NextNumberName() {
    std::string name;
    do {
      name = NumberName(nextNumber_++);
    } while (NameTaken(name));
    return name;
  }

  // The new messages' names, in the order of their dates (ties by position).
  void NameNewMessages() {
    std::vector<std::size_t> fresh;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].Present && !entries_[i].InState) fresh.push_back(i);
    }
    std::sort(fresh.begin(), fresh.end(), [this](std::size_t a, std::size_t b) {
      return EarlierByDate(entries_[a], entries_[b]);
    });
    for (const std::size_t i : fresh) {
      Entry& e = entries_[i];
      e.Name.clear();
      if (options_.ModeSubject && !e.Subject.empty()) {
        const std::string base = PageNameFromUtf8Subject(e.Subject);
        for (int n = 0; n <= kMaxSubjectNumber && e.Name.empty(); ++n) {
          const std::string candidate = SubjectCandidate(base, n);
          if (!NameTaken(candidate)) e.Name = candidate;
        }
      }
      if (e.Name.empty()) e.Name = NextNumberName();
      names_.Insert(NameKey(e.Name));
      // Kept from now on, with no page yet: a run that stops or fails before its page is
      // written leaves its name to the next.
      e.InState = true;
      e.Bytes = {};
    }
  }

  std::vector<std::size_t> PresentByDate() const {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].Present) order.push_back(i);
    }
    std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
      return EarlierByDate(entries_[a], entries_[b]);
    });
    return order;
  }

  // Each present message's place in date order, from which its navigation follows.
  void PlanLinks(std::vector<std::size_t> byDate) {
    byDate_ = std::move(byDate);
    rank_.assign(entries_.size(), kNone);
    for (std::size_t k = 0; k < byDate_.size(); ++k) rank_[byDate_[k]] = k;
  }

  standard::PageLinks LinksOf(std::size_t index) const {
    standard::PageLinks links;
    const std::size_t k = rank_[index];
    if (k == kNone) return links;
    links.Index = IndexPageName(IndexView::kByDate, k / kRowsPerPage);
    if (k > 0) links.Previous = entries_[byDate_[k - 1]].Name + ".htm";
    if (k + 1 < byDate_.size()) links.Next = entries_[byDate_[k + 1]].Name + ".htm";
    return links;
  }

  bool NeedsWriting(const Entry& e, std::size_t index) const {
    if (!e.InState || e.Bytes != e.NewBytes || e.Links != LinksKey(LinksOf(index))) return true;
    return !ListedFile(e.Name + ".htm");
  }

  // Converts what needs it, reading the archive again only up to the last such message.
  void SecondPass() {
    std::size_t lastNeeded = kNone;
    needs_.assign(slots_.size(), false);
    for (std::size_t s = 0; s < slots_.size(); ++s) {
      const std::size_t i = slots_[s].Entry;
      if (i != kNone && NeedsWriting(entries_[i], i)) {
        needs_[s] = true;
        lastNeeded = s;
      }
    }
    if (lastNeeded != kNone) ConvertNeeded(lastNeeded);
    EmitAvailable();
  }

  void ConvertNeeded(std::size_t lastNeeded) {
    const unsigned workers = std::max(1u, options_.Jobs);
    // The workers end (their queue closed) however this ends, an exception included.
    std::vector<std::thread> threads;
    struct Joined {
      ArchiveRun& Run;
      std::vector<std::thread>& Threads;
      ~Joined() {
        Run.CloseQueue();
        for (std::thread& t : Threads) t.join();
      }
    } joined{*this, threads};
    if (workers > 1) {
      for (unsigned w = 0; w < workers; ++w) threads.emplace_back([this] { Work(); });
    }
    auto source = open_([](const std::string&, const std::string&) {});
    SourceMessage message;
    std::size_t s = 0;
    const auto nextMessageSlot = [this, &s] {
      while (s < slots_.size() && slots_[s].Entry == kNone) ++s;
    };
    nextMessageSlot();
    while (s <= lastNeeded) {
      if (StopAsked()) {
        result_.Stopped = true;
        break;
      }
      if (!source->Next(message)) break;
      const std::size_t slot = s++;
      nextMessageSlot();
      const std::size_t i = slots_[slot].Entry;
      if (!needs_[slot]) continue;
      if (DigestOf(message.Bytes) != entries_[i].NewBytes) {
        Finished(slot, {false, false, "the message changed while the archive was read"});
        continue;
      }
      const std::string& name = entries_[i].Name;
      Job job{slot,       i,
              name,       std::move(message.Bytes),
              LinksOf(i), !Listed(name + ".htm") && !Listed(name + ".files")};
      if (workers == 1) {
        Finished(slot, Convert(job));
      } else {
        Queue(std::move(job));
      }
      EmitAvailable();
    }
    // Messages the source no longer gave: the archive changed between the passes.
    for (std::size_t rest = s; !result_.Stopped && rest <= lastNeeded; ++rest) {
      if (needs_[rest] && slots_[rest].Entry != kNone) {
        Finished(rest, {false, false, "the message changed while the archive was read"});
      }
    }
    CloseQueue();
    for (std::thread& t : threads) t.join();
    threads.clear();
  }

  static PageOutcome Convert(const Job& job, const std::string& folder) {
    try {
      return WriteMessagePage(folder, job.Name, job.Bytes, job.Links, job.Fresh);
    } catch (const std::bad_alloc&) {
      return {false, false, "cannot convert the message: " + std::string(std::strerror(ENOMEM))};
    } catch (const std::exception& e) {
      return {false, false, "cannot convert the message: " + std::string(e.what())};
    }
  }
  PageOutcome Convert(const Job& job) const { return Convert(job, folder_); }

  void CloseQueue() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      closed_ = true;
    }
    wake_.notify_all();
  }

  void Queue(Job job) {
    std::unique_lock<std::mutex> hold(mutex_);
    room_.wait(hold, [this] { return queue_.size() < 2 * std::max(1u, options_.Jobs); });
    queue_.push_back(std::move(job));
    wake_.notify_one();
  }

  void Work() {
    while (true) {
      std::unique_lock<std::mutex> hold(mutex_);
      wake_.wait(hold, [this] { return closed_ || !queue_.empty(); });
      if (queue_.empty()) return;
      Job job = std::move(queue_.front());
      queue_.pop_front();
      room_.notify_one();
      hold.unlock();
      PageOutcome outcome = Convert(job, folder_);
      std::string().swap(job.Bytes);
      hold.lock();
      done_.emplace(job.Slot, std::move(outcome));
    }
  }

  void Finished(std::size_t slot, PageOutcome outcome) {
    std::lock_guard<std::mutex> hold(mutex_);
    done_.emplace(slot, std::move(outcome));
  }

  // Sends the reports that are known, in archive order: up to the first message that is
  // still being converted (or, after a stop, was never converted).
  void EmitAvailable() {
    while (emitted_ < slots_.size()) {
      const std::size_t s = emitted_;
      std::optional<PageOutcome> outcome;
      if (needs_[s]) {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto found = done_.find(s);
        if (found == done_.end()) return;
        outcome = std::move(found->second);
        done_.erase(found);
      }
      Report(s, outcome);
      ++emitted_;
    }
  }

  void Report(std::size_t s, const std::optional<PageOutcome>& outcome) {
    const Slot& slot = slots_[s];
    MessageReport report;
    report.Place = slot.Place;
    if (slot.Entry == kNone) {
      report.Reason = readErrors_[s];
      ++result_.Failed;
    } else {
      Entry& e = entries_[slot.Entry];
      progress_.Bytes += e.Size;
      if (!outcome || outcome->Ok) {
        report.Ok = true;
        report.Converted = outcome && outcome->Written;
        report.PagePath = folder_ + "/" + e.Name + ".htm";
        if (outcome) {
          e.Bytes = e.NewBytes;
          e.Links = LinksKey(LinksOf(slot.Entry));
        }
        ++(report.Converted ? result_.Converted : result_.Unchanged);
      } else {
        report.Reason = outcome->Reason;
        ++result_.Failed;
      }
    }
    ++progress_.Done;
    progress_.Total = slots_.size();
    if (options_.OnMessage) options_.OnMessage(report);
    if (options_.OnProgress) options_.OnProgress(progress_);
  }

  // Messages gone from the archive: out of the index; with Prune, their pages go too.
  void GoneMessages() {
    for (Entry& e : entries_) {
      if (!e.InState || e.Present) continue;
      if (!HasPage(e)) {
        e.InState = false;  // named once, never written: nothing to keep
        continue;
      }
      ++result_.Removed;
      if (!options_.Prune) continue;
      RemoveFile(folder_ + "/" + e.Name + ".htm");
      RemoveTree(folder_ + "/" + e.Name + ".files");
      e.InState = false;
    }
  }

  bool IndexPagesStand() const {
    const auto stand = [this](IndexView view, std::size_t count) {
      for (std::size_t p = 0; p < std::max<std::size_t>(count, 1); ++p) {
        if (!ListedFile(IndexPageName(view, p))) return false;
      }
      return true;
    };
    return stand(IndexView::kByDate, pagesBefore_.ByDate) &&
           stand(IndexView::kByThread, pagesBefore_.ByThread) &&
           stand(IndexView::kBySender, pagesBefore_.BySender);
  }

  void WriteIndexAndState() {
    std::vector<const Entry*> indexed;
    for (const std::size_t i : PresentByDate()) {
      if (HasPage(entries_[i])) indexed.push_back(&entries_[i]);
    }
    bool ok = true;
    // The index pages are made only when what they show changed or one of them is missing.
    const std::uint64_t indexKey = IndexKey(indexed);
    IndexPageCounts pages = pagesBefore_;
    if (indexKey != indexKeyBefore_ || !IndexPagesStand()) {
      pages = WriteIndexPages(folder_, indexed, pagesBefore_, ok);
    }
    const std::string statePath = folder_ + "/" + kStateFileName;
    if (!SaveState(statePath, entries_, pages, ok ? indexKey : 0)) {
      throw ConvertError(ErrorKind::kPageNotCreated, statePath, std::strerror(errno));
    }
    if (!ok) throw ConvertError(ErrorKind::kPageNotCreated, folder_ + "/index.htm");
  }

  const SourceOpener& open_;
  const std::string folder_;
  const ArchiveOptions& options_;
  ArchiveResult result_;
  ArchiveProgress progress_;

  Entries entries_;
  EntryIndex byKey_{entries_};
  KeySet names_;  // NameKey of every page name given
  std::uint64_t nextNumber_ = 1;
  IndexPageCounts pagesBefore_;
  std::uint64_t indexKeyBefore_ = 0;
  std::vector<std::uint64_t> files_, others_;      // NameKey, sorted
  std::map<std::size_t, std::string> readErrors_;  // by slot
  std::vector<Slot> slots_;
  std::vector<std::size_t> byDate_, rank_;
  std::vector<bool> needs_;
  std::size_t emitted_ = 0;

  std::mutex mutex_;
  std::condition_variable wake_, room_;
  std::deque<Job> queue_;
  bool closed_ = false;
  std::map<std::size_t, PageOutcome> done_;
};

}  // namespace

ArchiveResult ConvertMessages(const SourceOpener& open, const std::string& outputFolder,
                              const ArchiveOptions& options) {
  return ArchiveRun(open, outputFolder, options).Run();
}

std::string ArchiveOutputFolder(const std::string& path, const std::string& outputParent) {
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash);
  name = slash == std::string::npos ? name : name.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return (outputParent.empty() ? folder : outputParent) + "/" + name + ".html";
}

namespace {

// An mbox file unchanged since the last complete run is answered from that run's record,
// without reading it (none when it cannot be).
std::optional<ArchiveResult> AnswerUnchangedFile(const std::string& folder,
                                                 const std::string& stamp,
                                                 const ArchiveOptions& options) {
  if (stamp.empty() || options.Prune || !PathExists(folder + "/" + kRunRecordName)) {
    return std::nullopt;
  }
  const FolderLock lock(folder);
  return AnswerFromRunRecord(folder, stamp, options);
}

}  // namespace

ArchiveResult ConvertArchive(const std::string& path, InputKind kind,
                             const ArchiveOptions& options) {
  const std::string folder = ArchiveOutputFolder(path, options.OutputParent);
  const std::string stamp = kind == InputKind::kMbox ? FileStampText(path) : std::string();
  if (std::optional<ArchiveResult> answer = AnswerUnchangedFile(folder, stamp, options)) {
    return *answer;
  }
  const SourceOpener open = [&](SourceErrorHandler onError) {
    return OpenSource(path, kind, std::move(onError), {folder});
  };
  if (stamp.empty()) return ConvertMessages(open, folder, options);

  // A complete run over an mbox file that did not change meanwhile is recorded.
  RunRecordWriter record(folder, stamp);
  ArchiveOptions recording = options;
  recording.OnMessage = [&](const MessageReport& report) {
    record.Add(report.Place, FileNameOf(report.PagePath), report.Ok);
    if (options.OnMessage) options.OnMessage(report);
  };
  const ArchiveResult result = ConvertMessages(open, folder, recording);
  if (!result.Stopped && result.Failed == 0 && FileStampText(path) == stamp) {
    record.Finish(result.Removed);
  }
  return result;
}

}  // namespace brevoly::archive
