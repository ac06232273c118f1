// SPDX-License-Identifier: MIT
#include "attach/uucode.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "decode/uu_line.h"

namespace brevoly {
namespace {

// A uuencoded character stands for (c - 32) and 63: the blank and the grave accent are
// both 0, and so are 0xA0 and 0xE0.
constexpr unsigned UUValue(unsigned char c) { return (c - 32u) & 63u; }

// Only the first 80 characters of a line count; the rest of a longer line is dropped.
constexpr std::size_t kLineMax = 80;
// Reads and writes go through blocks of this size.
constexpr std::size_t kBlockSize = 128 * 1024;

// Reads a stream line by line through a block buffer. A line is the bytes up to the next
// LF (or the end of the stream) without its CR and LF bytes, cut to its first 80 bytes.
class LineReader {
 public:
  explicit LineReader(std::streambuf& in) : in_(in), block_(new char[kBlockSize]) {}

  // The next line, or false at the end of the stream; valid until the next call.
  bool Next(const unsigned char*& line, std::size_t& len) {
    len = 0;
    bool any = false;
    for (;;) {
      if (pos_ == end_ && !Refill()) return any;
      const char* p = block_.get() + pos_;
      const std::size_t avail = end_ - pos_;
      const void* lf = std::memchr(p, '\n', avail);
      const std::size_t take =
          lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - p) : avail;
      const std::size_t step = lf ? take + 1 : take;
      // The usual line lies whole in the block with a CR at most at its end: it is used
      // where it stands.
      if (!any && lf) {
        const std::size_t chars = take > 0 && p[take - 1] == '\r' ? take - 1 : take;
        if (chars <= kLineMax && std::memchr(p, '\r', chars) == nullptr) {
          line = reinterpret_cast<const unsigned char*>(p);
          len = chars;
          Advance(step);
          return true;
        }
      }
      // Otherwise the kept bytes gather in the line buffer.
      for (std::size_t i = 0; i < take && len < kLineMax; ++i) {
        if (p[i] != '\r') line_[len++] = static_cast<unsigned char>(p[i]);
      }
      any = true;
      line = line_;
      Advance(step);
      if (lf) return true;
    }
  }

  // Bytes read so far.
  std::streamoff consumed() const { return consumed_; }
  bool readAnything() const { return readAnything_; }

 private:
  bool Refill() {
    const std::streamsize n = in_.sgetn(block_.get(), kBlockSize);
    pos_ = 0;
    end_ = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (end_ > 0) readAnything_ = true;
    return end_ > 0;
  }
  void Advance(std::size_t n) {
    pos_ += n;
    consumed_ += static_cast<std::streamoff>(n);
  }

  std::streambuf& in_;
  std::unique_ptr<char[]> block_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::streamoff consumed_ = 0;
  bool readAnything_ = false;
  unsigned char line_[kLineMax] = {};
};

// Reads the lines of a TUULineSource as LineReader reads the text they make with a CR LF
// after each: a line holds no CR or LF, so it is the line cut to its first 80 bytes.
class LinesReader {
 public:
  explicit LinesReader(TUULineSource& source) : source_(source) {}

  bool Next(const unsigned char*& line, std::size_t& len) {
    if (at_ == got_) {
      // The lines are asked for a batch at a time (what the source hands out is no more
      // than it would for as many single calls).
      if (ended_) return false;
      got_ = source_.NextLines(batch_, kBatch);
      at_ = 0;
      if (got_ == 0) {
        ended_ = true;
        return false;
      }
    }
    const std::string_view text = batch_[at_++];
    consumed_ += static_cast<std::streamoff>(text.size()) + 2;
    line = reinterpret_cast<const unsigned char*>(text.data());
    len = std::min(text.size(), kLineMax);
    return true;
  }

  std::streamoff consumed() const { return consumed_; }
  bool readAnything() const { return consumed_ > 0; }

 private:
  static constexpr std::size_t kBatch = 64;

  TUULineSource& source_;
  std::streamoff consumed_ = 0;
  std::string_view batch_[kBatch];
  std::size_t at_ = 0;   // the next line of the batch
  std::size_t got_ = 0;  // lines in the batch
  bool ended_ = false;   // the source has no line left
};

// The source's total size, or -1 when the stream cannot tell (it then counts as non-empty
// until reading finds it empty).
std::streamoff SourceSize(std::istream& source, std::streamoff& start) {
  start = source.tellg();
  if (start < 0) return -1;
  source.seekg(0, std::ios::end);
  const std::streamoff end = source.tellg();
  source.seekg(start);
  return end;
}

// Clears the three write-permission bits of a file and leaves everything else.
void MakeReadOnly(const std::string& fileName) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) return;
  ::chmod(fileName.c_str(), st.st_mode & 07777 & ~static_cast<mode_t>(0222));
}

// Decodes what a line reader (LineReader or LinesReader) reads. `start` and `size` give the
// progress: the source's bytes before the first line and in all (-1: unknown).
template <class Reader>
void Decode(TUUCode& coder, Reader& reader, std::streamoff start, std::streamoff size,
            std::ostream& dest, const std::string& fileName) {
  // Decoded bytes gather here; a line adds at most 63 (plus up to kUuLineSlack that do
  // not count: its last step stores a whole block).
  std::unique_ptr<char[]> out(new char[kBlockSize + 80]);
  std::size_t outLen = 0;
  auto flush = [&] {
    if (outLen > 0) dest.write(out.get(), static_cast<std::streamsize>(outLen));
    outLen = 0;
  };

  bool begun = false;
  std::string mode;
  try {
    const unsigned char* line = nullptr;
    std::size_t len = 0;
    while (reader.Next(line, len)) {
      if (len == 0) continue;  // an empty line is passed over
      const unsigned n = UUValue(line[0]);
      if (n == 0) break;  // the line of length 0 ends the data (and the wait for it)

      if (begun) {
        if (coder.OnDecode) {
          const std::streamoff pos = start + reader.consumed();
          coder.OnDecode(coder, size > 0 ? static_cast<int>(pos * 100 / size) : 0);
        }
        outLen += DecodeUuDataLine(line, len, n, out.get() + outLen);
        if (outLen >= kBlockSize) flush();
        if (coder.OnIdle) coder.OnIdle();
        continue;
      }
      const std::string_view text(reinterpret_cast<const char*>(line), len);
      if (text.find("begin") != std::string_view::npos) {
        begun = true;
        // The mode stands in columns 7 to 9 of the usual "begin 644 name".
        mode = text.substr(std::min<std::size_t>(6, len), 3);
      }
      // Any other line before the begin line is passed over.
    }
  } catch (...) {
    flush();
    throw;
  }
  flush();
  dest.flush();

  if (!begun) {
    // A stream that could not tell its size and held nothing was empty.
    if (size < 0 && !reader.readAnything()) throw EUUError(ErrorKind::kEmptySource);
    throw EUUError(ErrorKind::kNoBeginLine);
  }
  if (mode == "444" && !fileName.empty()) MakeReadOnly(fileName);
}

}  // namespace

void TUUCode::DecodeStream(std::istream& source, std::ostream& dest, const std::string& fileName) {
  std::streamoff start = 0;
  const std::streamoff size = SourceSize(source, start);
  if (size == 0) throw EUUError(ErrorKind::kEmptySource);
  LineReader reader(*source.rdbuf());
  Decode(*this, reader, start, size, dest, fileName);
}

void TUUCode::DecodeLines(TUULineSource& source, std::ostream& dest,
                          const std::string& fileName) {
  // The size of the text the lines make (each line and its CR LF) only matters to the
  // progress; otherwise it is enough to know whether there is any line.
  std::streamoff size = 0;
  std::string_view line;
  while (source.Next(line)) {
    size += static_cast<std::streamoff>(line.size()) + 2;
    if (!OnDecode) break;
  }
  source.Rewind();
  if (size == 0) throw EUUError(ErrorKind::kEmptySource);
  LinesReader reader(source);
  Decode(*this, reader, 0, size, dest, fileName);
}

}  // namespace brevoly
