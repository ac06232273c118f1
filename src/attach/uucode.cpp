// SPDX-License-Identifier: MIT
#include "attach/uucode.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "common/cpu.h"

namespace brevoly {
namespace {

// A uuencoded character stands for (c - 32) and 63: the blank and the grave accent are
// both 0, and so are 0xA0 and 0xE0.
constexpr unsigned UUValue(unsigned char c) { return (c - 32u) & 63u; }

// Only the first 80 characters of a line count; the rest of a longer line is dropped.
constexpr std::size_t kLineMax = 80;
// A data line's groups reach at most 1 + 21 * 4 = 85 characters into the line.
constexpr std::size_t kGroupReach = 85;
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
    std::string_view text;
    if (!source_.Next(text)) return false;
    consumed_ += static_cast<std::streamoff>(text.size()) + 2;
    line = reinterpret_cast<const unsigned char*>(text.data());
    len = std::min(text.size(), kLineMax);
    return true;
  }

  std::streamoff consumed() const { return consumed_; }
  bool readAnything() const { return consumed_ > 0; }

 private:
  TUULineSource& source_;
  std::streamoff consumed_ = 0;
};

// A 32-bit word read from memory with its first byte lowest.
inline std::uint32_t LittleEndian32(std::uint32_t x) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_bswap32(x);
#else
  return x;
#endif
}

#if defined(__x86_64__) || defined(__i386__)
// Decodes `steps` times sixteen characters (four groups) from `g` into twelve bytes each
// at `out`; each step stores sixteen bytes, the last four of which do not count.
__attribute__((target("ssse3"))) void DecodeGroupsSsse3(const unsigned char* g,
                                                         std::size_t steps, char* out) {
  const __m128i flip = _mm_set1_epi8(0x20);
  const __m128i low6 = _mm_set1_epi8(0x3F);
  const __m128i pairWeights = _mm_set1_epi32(0x01400140);  // A * 64 + B, C * 64 + D
  const __m128i wordWeights = _mm_set1_epi32(0x00011000);  // AB * 4096 + CD
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  for (std::size_t k = 0; k < steps; ++k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + 16 * k));
    v = _mm_and_si128(_mm_xor_si128(v, flip), low6);
    const __m128i pairs = _mm_maddubs_epi16(v, pairWeights);
    const __m128i bits = _mm_madd_epi16(pairs, wordWeights);  // 24 bits a group
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12 * k), _mm_shuffle_epi8(bits, order));
  }
}

// The last step of a line whose final `rest` characters (4, 8 or 12: whole groups) are all
// it has left: they are read with the bytes before them, as the sixteen characters that
// end at `end`, moved to the front of the step, and blanks (value 0) fill its other places.
__attribute__((target("ssse3"))) void DecodeLastStepSsse3(const unsigned char* end,
                                                           std::size_t rest, char* out) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
  const __m128i blank = _mm_set1_epi8(' ');
  switch (rest) {
    case 4:
      v = _mm_or_si128(_mm_srli_si128(v, 12), _mm_slli_si128(blank, 4));
      break;
    case 8:
      v = _mm_or_si128(_mm_srli_si128(v, 8), _mm_slli_si128(blank, 8));
      break;
    default:
      v = _mm_or_si128(_mm_srli_si128(v, 4), _mm_slli_si128(blank, 12));
      break;
  }
  unsigned char step[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(step), v);
  DecodeGroupsSsse3(step, 1, out);
}
#endif

// Decodes a data line whose first character gives n into `out` and returns n: from the
// second character on, each group of four characters A B C D gives the bytes A*4 + B/16,
// B*16 + C/4 and C*64 + D (mod 256), and exactly n of them count. Characters missing from
// a line shorter than n asks for count 0.
std::size_t DecodeDataLine(const unsigned char* line, std::size_t len, unsigned n, char* out) {
#if defined(__x86_64__) || defined(__i386__)
  // All groups four at a time: a line that ends before its last step (the usual line of
  // 61 characters has 60 for four steps of 16) is read from a copy padded with blanks.
  if (HasSsse3()) {
    const std::size_t steps = (n + 11) / 12;
    const std::size_t reach = 1 + 16 * steps;
    // A line of whole groups that ends inside its last step (as the usual line does) takes
    // that step from its own last sixteen characters.
    const std::size_t rest = len + 16 - reach;  // characters of the last step in the line
    if (len < reach && len >= 16 && (rest == 4 || rest == 8 || rest == 12)) {
      DecodeGroupsSsse3(line + 1, steps - 1, out);
      DecodeLastStepSsse3(line + len, rest, out + 12 * (steps - 1));
      return n;
    }
    unsigned char copy[1 + 16 * 6];  // n is at most 63
    if (len < reach) {
      std::memcpy(copy, line, len);
      std::memset(copy + len, ' ', reach - len);  // a blank has the value 0
      line = copy;
    }
    DecodeGroupsSsse3(line + 1, steps, out);
    return n;
  }
#endif
  const std::size_t needed = 1 + (n + 2) / 3 * 4;
  unsigned char padded[kGroupReach];
  if (len < needed) {
    std::memcpy(padded, line, len);
    std::memset(padded + len, ' ', needed - len);  // a blank has the value 0
    line = padded;
    len = needed;
  }
  unsigned o = 0;
  const unsigned char* g = line + 1;
  // A group is taken as one 32-bit word, its four values found at once ((c - 32) and 63
  // is (c xor 32) and 63), and its three bytes stored with a fourth that the next group
  // (or nothing that counts) overwrites.
  for (; o < n; g += 4, o += 3) {
    std::uint32_t x;
    std::memcpy(&x, g, 4);
    x = LittleEndian32(x);
    x = (x ^ 0x20202020u) & 0x3F3F3F3Fu;  // A, B, C, D from the low byte up
    const std::uint32_t pairs = ((x & 0x00FF00FFu) << 6) | ((x >> 8) & 0x00FF00FFu);
    const std::uint32_t bits = ((pairs & 0xFFFFu) << 12) | (pairs >> 16);  // 24 bits
    out[o] = static_cast<char>(bits >> 16);
    out[o + 1] = static_cast<char>(bits >> 8);
    out[o + 2] = static_cast<char>(bits);
  }
  return n;
}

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
  // Decoded bytes gather here; a line adds at most 63 (plus up to thirteen that do not
  // count: its last step of four groups stores sixteen bytes).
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
        outLen += DecodeDataLine(line, len, n, out.get() + outLen);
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
