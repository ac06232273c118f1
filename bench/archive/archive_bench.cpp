// SPDX-License-Identifier: MIT
// Converting a folder of message files as one archive, twice: the first run writes every
// page, its saved files and the index pages; the second, over the same messages, finds
// nothing to do. Prints both times (the aim: about a second for 10,000 messages of 85 MB on
// two workers, the second run at most 5% of the first) and the peak memory.
//
// Usage: archive_bench MESSAGES OUTPUT_FOLDER [JOBS]   (OUTPUT_FOLDER must not exist)
//        archive_bench --synthetic N OUTPUT_FOLDER [JOBS]  (N small made-up messages in
//        threads, for the memory of a large archive: the aim is 64 MB for 10^5 messages)
// MESSAGES is a folder of message files, or an mbox file, split here at its "From " lines
// (a plain split, enough for a benchmark; the archive readers are measured on their own).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_internal.h"
#include "bench_util.h"

namespace brevoly::bench {
namespace {

// The message files of a folder in name order, read one at a time.
class FileSource : public archive::MessageSource {
 public:
  explicit FileSource(const std::vector<std::string>& paths) : paths_(paths) {}
  bool Next(archive::SourceMessage& message) override {
    if (at_ >= paths_.size()) return false;
    message.Bytes = ReadFile(paths_[at_]);
    message.Place = paths_[at_];
    message.Position = at_++;
    return true;
  }

 private:
  const std::vector<std::string>& paths_;
  std::size_t at_ = 0;
};

// `count` small messages made as they are asked for: Japanese Subjects, 500 senders, every
// third message a reply to an earlier one.
class SyntheticSource : public archive::MessageSource {
 public:
  explicit SyntheticSource(std::uint64_t count) : count_(count) {}
  bool Next(archive::SourceMessage& message) override {
    if (at_ >= count_) return false;
    const std::string n = std::to_string(at_);
    message.Bytes = "Message-ID: <m" + n + "@example.jp>\r\nDate: " + std::to_string(1 + at_ % 28) +
                    " Jan 2023 " + std::to_string(at_ % 24) +
                    ":00:00 +0900\r\nFrom: =?UTF-8?B?5aSq6YOO?= <sender" +
                    std::to_string(at_ % 500) + "@example.jp>\r\nSubject: =?UTF-8?B?" +
                    "44GK55-l44KJ44Gb?= " + n + "\r\n";
    if (at_ % 3 == 1) {
      message.Bytes += "In-Reply-To: <m" + std::to_string(at_ / 2) +
                       "@example.jp>\r\nReferences: <m" + std::to_string(at_ / 4) +
                       "@example.jp> <m" + std::to_string(at_ / 2) + "@example.jp>\r\n";
    }
    message.Bytes += "Content-Type: text/plain; charset=UTF-8\r\n\r\nbody " + n + "\r\n";
    message.Place = std::string("#").append(std::to_string(at_ + 1));
    message.Position = at_++;
    return true;
  }

 private:
  std::uint64_t count_;
  std::uint64_t at_ = 0;
};

// The messages of an mbox file mapped in memory, each copied out when it is asked for.
class MboxSource : public archive::MessageSource {
 public:
  explicit MboxSource(std::string_view mbox) : mbox_(mbox) {}
  bool Next(archive::SourceMessage& message) override {
    if (at_ >= mbox_.size()) return false;
    const std::size_t body = std::min(mbox_.find('\n', at_), mbox_.size() - 1) + 1;
    const void* next = ::memmem(mbox_.data() + body, mbox_.size() - body, "\nFrom ", 6);
    const std::size_t end =
        next == nullptr ? mbox_.size() : static_cast<const char*>(next) - mbox_.data() + 1;
    message.Bytes.assign(mbox_.substr(body, end - body));
    message.Place = std::string("#").append(std::to_string(++count_));
    message.Position = count_ - 1;
    at_ = end;
    return true;
  }

 private:
  std::string_view mbox_;
  std::size_t at_ = 0;
  std::uint64_t count_ = 0;
};

}  // namespace
}  // namespace brevoly::bench

int main(int argc, char** argv) {
  using namespace brevoly;
  if (argc < 3) {
    std::fprintf(stderr, "usage: archive_bench MESSAGE_FOLDER OUTPUT_FOLDER [JOBS]\n");
    return 2;
  }
  std::vector<std::string> paths;
  double bytes = 0;
  std::string_view mbox;
  const bool synthetic = std::string(argv[1]) == "--synthetic";
  const std::uint64_t made = synthetic ? std::strtoull(argv[2], nullptr, 10) : 0;
  if (synthetic) {
    ++argv;
    --argc;
  } else if (std::filesystem::is_regular_file(argv[1])) {
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    void* map =
        ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (fd < 0 || map == MAP_FAILED) return 1;
    mbox = std::string_view(static_cast<const char*>(map), static_cast<std::size_t>(st.st_size));
    bytes = static_cast<double>(st.st_size);
  } else {
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
      if (!entry.is_regular_file()) continue;
      paths.push_back(entry.path().string());
      bytes += static_cast<double>(entry.file_size());
    }
    std::sort(paths.begin(), paths.end());
  }
  archive::ArchiveOptions options;
  options.Jobs = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 2;
  const archive::SourceOpener open =
      [&paths, mbox, made](archive::SourceErrorHandler) -> std::unique_ptr<archive::MessageSource> {
    if (made > 0) return std::make_unique<bench::SyntheticSource>(made);
    if (!mbox.empty()) return std::make_unique<bench::MboxSource>(mbox);
    return std::make_unique<bench::FileSource>(paths);
  };
  // The messages read once, without a conversion: what any run pays for its reading.
  const double readSeconds = bench::BestSeconds(2, [&] {
    archive::SourceMessage message;
    auto source = open({});
    while (source->Next(message)) {
    }
  });
  archive::ArchiveResult first, second;
  const double firstSeconds =
      bench::BestSeconds(1, [&] { first = archive::ConvertMessages(open, argv[2], options); });
  const double secondSeconds =
      bench::BestSeconds(1, [&] { second = archive::ConvertMessages(open, argv[2], options); });
  bench::Report("archive first run (" + std::to_string(first.Messages) + " messages)", bytes,
                firstSeconds);
  bench::Report("archive unchanged second run", bytes, secondSeconds);
  bench::Report("archive messages read only", bytes, readSeconds);
  std::printf(
      "first %.3f s (%llu converted, %llu failed), second %.3f s (%.1f%%, %llu converted),"
      " reading alone %.3f s, peak %.1f MB (a mapped mbox included)\n",
      firstSeconds, static_cast<unsigned long long>(first.Converted),
      static_cast<unsigned long long>(first.Failed), secondSeconds,
      100 * secondSeconds / firstSeconds, static_cast<unsigned long long>(second.Converted),
      readSeconds, bench::PeakRssMB());
  return 0;
}
