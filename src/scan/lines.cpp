// SPDX-License-Identifier: MIT
#include "scan/lines.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/big_buffer.h"

namespace brevoly {

namespace {

// Bit k of the result is set when base[pos + k] is a CR, an LF or a NUL byte, for the
// bytes from `pos` up to `size` (at most 64).
inline std::uint64_t LineEndMaskTail(const char* base, std::size_t pos, std::size_t size) {
  std::uint64_t mask = 0;
  for (std::size_t k = 0; pos + k < size; ++k) {
    const char c = base[pos + k];
    if (c == '\r' || c == '\n' || c == '\0') mask |= std::uint64_t{1} << k;
  }
  return mask;
}

// Bit k of the result is set when base[pos + k] is a CR, an LF or a NUL byte, for the
// 64 bytes from `pos` (which must all lie inside the text).
inline std::uint64_t LineEndMask(const char* base, std::size_t pos) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  std::uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + pos + 16 * k));
    const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf));
    const unsigned bits =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(ends, _mm_cmpeq_epi8(v, nul))));
    mask |= static_cast<std::uint64_t>(bits) << (16 * k);
  }
  return mask;
#else
  return LineEndMaskTail(base, pos, pos + 64);
#endif
}

// Lines of this many bytes or more, up to the longest with a one-byte code, are looked
// for a line at a time while they follow one another at one length (see Split).
constexpr std::size_t kRunLineMin = 16;

// None of the `length` bytes from `p` (16 at least) is a CR, an LF or a NUL byte. (Every
// byte of value 13 or less is taken for one: such a line is then read the usual way.)
inline bool NoLineEndIn(const char* p, std::size_t length) {
#if defined(__SSE2__)
  const __m128i thirteen = _mm_set1_epi8(13);
  auto low = [&](const char* at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return _mm_cmpeq_epi8(_mm_min_epu8(v, thirteen), v);
  };
  __m128i any = low(p + length - 16);
  for (std::size_t i = 0; i + 16 < length; i += 16) any = _mm_or_si128(any, low(p + i));
  return _mm_movemask_epi8(any) == 0;
#else
  for (std::size_t i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(p[i]) <= 13) return false;
  }
  return true;
#endif
}

// The 64 bytes from `p` are all LF.
inline bool AllLf(const char* p) {
  static const std::string kLfs(64, '\n');
  return std::memcmp(p, kLfs.data(), 64) == 0;
}

}  // namespace

LinesList LinesList::Split(std::string text, std::size_t from) {
  LinesList list;
  list.buffer_ = std::move(text);
  const char* base = list.buffer_.data();
  const std::size_t size = list.buffer_.size();
  if (from >= size) {
    list.splitEnd_ = size;
    return list;
  }
  // A code never takes more bytes than its line with the line end: room for all of them
  // is taken at once, left as it comes (room never used costs no memory).
  list.codes_.reset(new unsigned char[size - from + 16]);
  unsigned char* const codes = list.codes_.get();
  unsigned char* out = codes;
  // The lines since the last stored start that share the code of the last line.
  constexpr std::size_t kNoRun = static_cast<std::size_t>(-1);
  std::size_t runCode = kNoRun;
  unsigned char* runAt = out;
  std::size_t runLength = 0;
  auto addCode = [&](std::size_t length, bool crLf) {
    const std::size_t code = 2 * length + (crLf ? 1 : 0);
    if (code < kRepeat) {
      if (code == runCode) {
        ++runLength;
        if (runLength == 3) {
          // The two codes written become a repeated code.
          runAt[0] = kRepeat;
          runAt[1] = static_cast<unsigned char>(code);
          runAt[2] = 3;
          out = runAt + 3;
          return;
        }
        if (runLength > 3) {
          ++runAt[2];
          return;
        }
      } else {
        runCode = code;
        runAt = out;
        runLength = 1;
      }
      *out++ = static_cast<unsigned char>(code);
    } else {
      runCode = kNoRun;
      *out++ = kLong;
      std::memcpy(out, &code, 8);
      out += 8;
    }
  };
  list.starts_.reserve((size - from) / (32 * kStartStep) + 4);
  list.starts_.push_back(Start{from, 0});
  std::size_t count = 0;
  // The line ends are found 64 bytes at a time as a bit mask, then taken bit by bit: a
  // line costs a few instructions besides the pass over its bytes.
  std::size_t start = from;
  std::size_t end = size;  // where the split text ends
  // An LF byte with no CR before it is never read once the text is split: it is no part
  // of a line, nor of a CR LF behind one. The memory of a long stretch of such bytes (empty
  // lines by the megabyte) is given back, a step at a time, as blocks of 64 LF bytes come.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  constexpr std::size_t kLfStretchStep = std::size_t{1} << 20;
  std::size_t lfStretch = kNone;  // where the stretch of LF bytes not given back begins
  // The code of the line split last (kNoRun: none yet).
  std::size_t lastCode = kNoRun;
  for (std::size_t pos = from; pos < size && end == size; pos += 64) {
    // After two lines alike of CR LF and of kRunLineMin to 126 bytes, the next line is first
    // looked for as one more of that length: its bytes with no line end among them, then
    // CR LF. Such lines are split one after the other where they stand, the first that is
    // not one the usual way from the block at its start on.
    if (runCode == lastCode && runLength >= 2 && (lastCode & 1) != 0 &&
        lastCode >= 2 * kRunLineMin + 1 && lastCode < kRepeat) {
      const std::size_t length = lastCode >> 1;
      const std::size_t taken = count;
      while (start + length + 2 <= size && base[start + length] == '\r' &&
             base[start + length + 1] == '\n' && NoLineEndIn(base + start, length)) {
        addCode(length, true);
        ++count;
        start += length + 2;
        if (count % kStartStep == 0) {
          runCode = kNoRun;  // no repeated code runs across a stored start
          list.starts_.push_back(Start{start, static_cast<std::size_t>(out - codes)});
        }
      }
      if (count != taken) {
        pos = start;
        lfStretch = kNone;  // the lines taken hold bytes other than LF
        if (pos >= size) break;
      }
    }
    std::uint64_t mask =
        pos + 64 <= size ? LineEndMask(base, pos) : LineEndMaskTail(base, pos, size);
    if (mask == ~std::uint64_t{0} && pos + 64 <= size && AllLf(base + pos)) {
      if (lfStretch == kNone) lfStretch = pos + (pos > 0 && base[pos - 1] == '\r' ? 1 : 0);
      // (Only the blocks before this one: its own bytes are still to be read.)
      if (pos - lfStretch >= kLfStretchStep) {
        GiveBackPages(list.buffer_.data() + lfStretch, pos - lfStretch);
        lfStretch = pos;
      }
    } else {
      lfStretch = kNone;
    }
    while (mask != 0) {
      const std::size_t at = pos + static_cast<std::size_t>(__builtin_ctzll(mask));
      mask &= mask - 1;
      if (at < start) continue;  // the LF of a CR LF taken with its CR
      if (base[at] == '\0') {
        // The text ends here: the line before the NUL byte, if any, is its last.
        end = at;
        break;
      }
      const bool crLf = base[at] == '\r' && at + 1 < size && base[at + 1] == '\n';
      addCode(at - start, crLf);
      lastCode = 2 * (at - start) + (crLf ? 1 : 0);
      ++count;
      start = at + (crLf ? 2 : 1);
      if (crLf) mask &= ~(std::uint64_t{2} << (at - pos));  // its LF (if in this block)
      if (count % kStartStep == 0) {
        runCode = kNoRun;  // no repeated code runs across a stored start
        list.starts_.push_back(Start{start, static_cast<std::size_t>(out - codes)});
      }
    }
  }
  // A last line without a line end.
  if (start < end) {
    addCode(end - start, false);
    ++count;
  }
  list.splitCount_ = count;
  list.count_ = count;
  list.splitEnd_ = end;
  if (end != size) list.buffer_.resize(end);
  return list;
}

std::size_t LinesList::LongCode(std::size_t at) const {
  std::size_t code;
  std::memcpy(&code, codes_.get() + at, 8);
  return code;
}

LinesList::Cursor LinesList::Before(std::size_t k) const {
  const Start& start = starts_[k / kStartStep];
  Cursor c{start.next, start.codeAt};
  bool crLf;
  for (std::size_t line = k - k % kStartStep; line < k; ++line) Advance(c, crLf);
  return c;
}

LinesList::Span LinesList::Find(std::size_t i) const {
  if (i < frontEmpty_) return Span{0, 0};
  const std::size_t k = i - frontEmpty_;
  if (k < splitCount_) {
    Cursor c = Before(k);
    bool crLf;
    Span s = Advance(c, crLf);
    if (!cleared_.empty() && IsCleared(k)) s.length = 0;
    return s;
  }
  if (k - splitCount_ < tail_.size()) return tail_[k - splitCount_];
  return Span{0, 0};
}

bool LinesList::IsCleared(std::size_t k) const {
  return std::binary_search(cleared_.begin(), cleared_.end(), k);
}

void LinesList::ClearLine(std::size_t i) {
  if (i < frontEmpty_) return;
  const std::size_t k = i - frontEmpty_;
  if (k >= splitCount_) {
    tail_[k - splitCount_].length = 0;
    return;
  }
  const auto at = std::lower_bound(cleared_.begin(), cleared_.end(), k);
  if (at == cleared_.end() || *at != k) cleared_.insert(at, k);
}

void LinesList::PushBack(std::string_view line) {
  const std::size_t offset = buffer_.size();
  buffer_.append(line);
  tail_.push_back({offset, line.size()});
  ++count_;
}

void LinesList::PushFrontEmpty() {
  ++frontEmpty_;
  ++count_;
}

std::string LinesList::Join() const {
  const std::size_t count = size();
  std::string out;
  out.reserve(buffer_.size() + 2 * count);
  Reader reader(*this);
  for (std::size_t i = 0; i < count; ++i) {
    out.append(reader.Next());
    out.append("\r\n");
  }
  return out;
}

LinesList::Reader::Reader(const LinesList& list, std::size_t first)
    : list_(&list),
      data_(list.buffer_.data()),
      codes_(list.codes_.get()),
      k_(first - list.frontEmpty_),
      plainEnd_(list.splitCount_),
      next_(data_),
      codeAt_(codes_) {
  // Before the first split line to be read: found from the nearest stored start.
  const std::size_t k = first < list.frontEmpty_ ? 0 : k_;
  if (k < list.splitCount_) {
    const Cursor c = list.Before(k);
    next_ = data_ + c.next;
    codeAt_ = codes_ + c.codeAt;
    if (c.repeated != 0) {  // within a repeated code
      repeatCode_ = codeAt_[1];
      repeat_ = codeAt_[2] - c.repeated;
      codeAt_ += 3;
    }
    const auto cleared = std::lower_bound(list.cleared_.begin(), list.cleared_.end(), k);
    if (cleared != list.cleared_.end()) plainEnd_ = *cleared;
  }
}

std::string_view LinesList::Reader::Other(std::size_t k) {
  const LinesList& list = *list_;
  if (k < list.splitCount_) {
    std::size_t code;
    if (repeat_ != 0) {
      --repeat_;
      code = repeatCode_;
    } else {
      code = *codeAt_;
      if (code < kRepeat) {
        ++codeAt_;
      } else if (code == kLong) {
        code = list.LongCode(static_cast<std::size_t>(codeAt_ + 1 - codes_));
        codeAt_ += 9;
      } else {
        repeatCode_ = code = codeAt_[1];
        repeat_ = codeAt_[2] - 1u;
        codeAt_ += 3;
      }
    }
    Span s{static_cast<std::size_t>(next_ - data_), code >> 1};
    next_ += (code >> 1) + 1 + (code & 1);
    followed_ = (code & 1) != 0;
    if (k == plainEnd_) {
      // An emptied line: the next one emptied, or the end, bounds the plain lines again.
      const auto next = std::upper_bound(list.cleared_.begin(), list.cleared_.end(), k);
      plainEnd_ = next != list.cleared_.end() ? *next : list.splitCount_;
      if (s.length != 0) followed_ = false;
      s.length = 0;
    }
    return std::string_view(data_ + s.offset, s.length);
  }
  // k wrapped around below zero for a line put in front.
  const Span s = k - list.splitCount_ < list.tail_.size() ? list.tail_[k - list.splitCount_]
                                                          : Span{0, 0};
  followed_ = list.CrLfAfter(s);
  return std::string_view(data_ + s.offset, s.length);
}

}  // namespace brevoly
