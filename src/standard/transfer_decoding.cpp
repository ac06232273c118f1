// SPDX-License-Identifier: MIT
// Undoes the transfer encodings a MIME body or a block of text may carry.
#include "standard/transfer_decoding.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <tmmintrin.h>
#endif

#include "common/cpu.h"
#include "decode/byte_pack.h"
#include "decode/transfer.h"
#include "decode/uu_line.h"

#include "common/byte_scan.h"

namespace brevoly::standard {
namespace {

constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// HexDigit of every byte, looked up.
constexpr std::array<signed char, 256> kHexValue = [] {
  std::array<signed char, 256> value{};
  for (int c = 0; c < 256; ++c) value[c] = static_cast<signed char>(HexDigit(static_cast<char>(c)));
  return value;
}();

struct Line {
  std::string_view Text;  // without its line end
  std::size_t Next = 0;   // where the next line begins
};

Line LineFrom(std::string_view text, std::size_t pos) {
  const std::size_t nl = text.find('\n', pos);
  const std::size_t stop = nl == std::string_view::npos ? text.size() : nl;
  std::size_t end = stop;
  if (end > pos && text[end - 1] == '\r') --end;
  return {text.substr(pos, end - pos), nl == std::string_view::npos ? text.size() : nl + 1};
}

// The lines of a text one after another, each as LineFrom gives it: the LFs are found 64
// bytes at a time, and a mask of them serves the lines that end in those bytes.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  // The line that starts at `Next()`; false at the end of the text.
  bool Read(Line& line) {
    const std::size_t pos = next_;
    if (pos >= text_.size()) return false;
    const std::size_t nl = NextLf();
    std::size_t end = nl;
    if (end > pos && text_[end - 1] == '\r') --end;
    next_ = nl == text_.size() ? nl : nl + 1;
    line = {std::string_view(text_.data() + pos, end - pos), next_};
    return true;
  }

  std::size_t Next() const { return next_; }

 private:
  // The first LF at or after next_, or the text's size.
  std::size_t NextLf() {
    const char* const data = text_.data();
#if defined(__SSE2__)
    // lfs_ marks the LFs after the last one found among the 64 bytes from base_ on, which
    // end where the search has come to.
    while (lfs_ == 0) {
      const std::size_t from = std::max(next_, searched_);
      if (text_.size() - from < 64) {
        const void* hit = std::memchr(data + from, '\n', text_.size() - from);
        return hit == nullptr ? text_.size()
                              : static_cast<std::size_t>(static_cast<const char*>(hit) - data);
      }
      const __m128i lf = _mm_set1_epi8('\n');
      std::uint64_t mask = 0;
      for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from + 16 * k));
        mask |= static_cast<std::uint64_t>(
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))))
                << (16 * k);
      }
      base_ = from;
      searched_ = from + 64;
      lfs_ = mask;
    }
    const std::size_t nl = base_ + static_cast<std::size_t>(__builtin_ctzll(lfs_));
    lfs_ &= lfs_ - 1;
    return nl;
#else
    const void* hit = std::memchr(data + next_, '\n', text_.size() - next_);
    return hit == nullptr ? text_.size()
                          : static_cast<std::size_t>(static_cast<const char*>(hit) - data);
#endif
  }

  std::string_view text_;
  std::size_t next_ = 0;  // where the next line starts
#if defined(__SSE2__)
  std::size_t base_ = 0;
  std::size_t searched_ = 0;
  std::uint64_t lfs_ = 0;
#endif
};

// Whether a byte is one TrimRight drops (all three lie at or below the blank).
constexpr bool IsTrailingBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || c == '\t' || c == '\r');
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsTrailingBlank(s.back())) s.remove_suffix(1);
  return s;
}

// "begin 644 name": the mode is three or four octal digits.
bool IsUuBegin(std::string_view line, std::string_view* name) {
  if (line.substr(0, 6) != "begin ") return false;
  std::size_t i = 6;
  const std::size_t digits = i;
  while (i < line.size() && line[i] >= '0' && line[i] <= '7') ++i;
  if (i - digits < 3 || i - digits > 4 || i >= line.size() || line[i] != ' ') return false;
  if (name != nullptr) *name = TrimRight(line.substr(i + 1));
  return true;
}

// A data line of uuencode: its length character and at least that many groups.
bool IsUuDataLine(std::string_view line) {
  line = TrimRight(line);
  if (line.empty()) return false;
  for (char c : line) {
    if (c < 0x20 || c > 0x60) return false;
  }
  const int count = (line[0] - 0x20) & 0x3F;
  const std::size_t chars = (static_cast<std::size_t>(count) + 2) / 3 * 4;
  return line.size() >= 1 + chars && line.size() <= 1 + chars + 2;
}

// One uuencoded data line (not empty) decoded to `out`, which takes the bytes its length
// character claims; returns that count. Groups the line lacks decode as zero bits. `out`
// may lie anywhere before the line's end (the bytes are made aside first when the decoder
// would write into the line).
std::size_t DecodeUuLineAt(std::string_view line, char* out) {
  const auto* const p = reinterpret_cast<const unsigned char*>(line.data());
  const unsigned count = (p[0] - 0x20u) & 0x3Fu;
  if (out + count + kUuLineSlack <= line.data()) {
    DecodeUuDataLine(p, line.size(), count, out);
  } else {
    char bytes[63 + kUuLineSlack];
    DecodeUuDataLine(p, line.size(), count, bytes);
    std::memcpy(out, bytes, count);
  }
  return count;
}

void DecodeUuLine(std::string_view line, std::string& out) {
  if (line.empty()) return;
  const auto* const p = reinterpret_cast<const unsigned char*>(line.data());
  const unsigned count = (p[0] - 0x20u) & 0x3Fu;
  char bytes[63 + kUuLineSlack];
  DecodeUuDataLine(p, line.size(), count, bytes);
  out.append(bytes, count);
}

// The value of "key=" in a yEnc header line ("name=" runs to the end of the line).
std::string_view YencValue(std::string_view line, std::string_view key) {
  std::size_t at = 0;
  while ((at = line.find(key, at)) != std::string_view::npos) {
    if (at == 0 || line[at - 1] == ' ') break;
    ++at;
  }
  if (at == std::string_view::npos) return {};
  std::string_view v = line.substr(at + key.size());
  if (key == "name=") return TrimRight(v);
  return v.substr(0, v.find(' '));
}

constexpr char kBinHexAlphabet[] =
    "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";

std::uint32_t BigEndian32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(s[at + k]);
  return v;
}

}  // namespace

std::uint32_t Crc32(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char ch : bytes) crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

namespace {

// The decoders below write over their own input: none ever writes beyond what it has read
// (block stores included), so the input can take its own decoding.

// Base64 of the `size` bytes at `text`, written over them; returns the bytes written.
std::size_t Base64InPlace(char* text, std::size_t size) {
  static const std::array<int, 256> value = [] {
    std::array<int, 256> v{};
    v.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int k = 0; k < 64; ++k) v[static_cast<unsigned char>(alphabet[k])] = k;
    return v;
  }();
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text);
  auto* const begin = reinterpret_cast<unsigned char*>(text);
  unsigned char* out = begin;
  unsigned acc = 0;
  int bits = 0;
  std::size_t blockEnd = 0;  // groups before this go one at a time
  for (std::size_t i = 0; i < size; ++i) {
    // Four letters of the alphabet at a group's start are three bytes at once; sixteen are
    // twelve (a block refused is not tried again before the groups have passed it).
    while (bits == 0 && size - i >= 4) {
      if (i >= blockEnd && size - i >= 16) {
        out += DecodeBase64AlphabetBlocks(text, size, i, out);
        blockEnd = i + 16;
        if (size - i < 4) break;
      }
      const int a = value[bytes[i]], b = value[bytes[i + 1]];
      const int c = value[bytes[i + 2]], d = value[bytes[i + 3]];
      if ((a | b | c | d) < 0) {
        // Bytes outside the alphabet (padding aside) at a group's start are passed over, as
        // the byte-at-a-time rule below would; the blocks are tried again after them.
        if (a < 0 && bytes[i] != '=') {
          do {
            ++i;
          } while (i < size && value[bytes[i]] < 0 && bytes[i] != '=');
          blockEnd = 0;
          continue;
        }
        break;
      }
      acc = static_cast<unsigned>(a << 18 | b << 12 | c << 6 | d);
      out[0] = static_cast<unsigned char>(acc >> 16);
      out[1] = static_cast<unsigned char>((acc >> 8) & 0xFF);
      out[2] = static_cast<unsigned char>(acc & 0xFF);
      out += 3;
      i += 4;
    }
    if (i >= size) break;
    const char ch = text[i];
    if (ch == '=') {  // padding: the group ends; a following group starts afresh
      acc = 0;
      bits = 0;
      continue;
    }
    const int v = value[static_cast<unsigned char>(ch)];
    if (v < 0) continue;
    acc = (acc << 6 | static_cast<unsigned>(v)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *out++ = static_cast<unsigned char>((acc >> bits) & 0xFF);
    }
  }
  return static_cast<std::size_t>(out - begin);
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define BREVOLY_STANDARD_QP_BLOCKS 1

constexpr decode_internal::PackTable kPack = decode_internal::MakePackTable();

// Digit values of the hexadecimal digits of either case; `ok` marks them.
__attribute__((target("ssse3"))) inline __m128i HexDigitsEitherCase(__m128i v, __m128i& ok) {
  const __m128i num = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  const __m128i isNum = _mm_cmpeq_epi8(_mm_min_epu8(num, _mm_set1_epi8(9)), num);
  // (v or 0x20) is a small letter from "a" to "f" only for the letters of either case.
  const __m128i let = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i isLet = _mm_cmpeq_epi8(_mm_min_epu8(let, _mm_set1_epi8(5)), let);
  ok = _mm_or_si128(isNum, isLet);
  return _mm_or_si128(_mm_and_si128(isNum, num),
                      _mm_and_si128(isLet, _mm_add_epi8(let, _mm_set1_epi8(10))));
}

// The body of a quoted-printable line (no line end, no soft break, no trailing blanks)
// sixteen characters at a time, in blocks from i on while two characters follow the block
// within the body (`size` its length). Every "=" decides on its own, as the characters a
// hex pair takes are never "=": a hex pair puts its byte in the place of the "=" and drops
// its two digits; any other "=" stays with what follows. The digits are found once, in the
// sixteen characters after the block's first; the second digits are the same a place on,
// with the one character after those looked up in the table. Digits dropped beyond a
// block's end are carried into the next block. The kept bytes are packed to the front, half
// a block at a time (each store ends within the block just read). Returns the new output
// position; `i` is left after the last block and the digits it carried.
__attribute__((target("ssse3"))) unsigned char* QuotedPrintableBodyBlocks(const unsigned char* in,
                                                                          std::size_t size,
                                                                          std::size_t& at,
                                                                          unsigned char* out) {
  const __m128i equals = _mm_set1_epi8('=');
  std::size_t i = at;
  unsigned carry = 0;  // places at the start of this block taken by an "=" before it
  for (; i + 18 <= size; i += 16) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i eq = _mm_cmpeq_epi8(v0, equals);
    if ((_mm_movemask_epi8(eq) | carry) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v0);
      out += 16;
      continue;
    }
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 1));
    __m128i ok1;
    const __m128i d1 = HexDigitsEitherCase(v1, ok1);
    // The character after v1: its digit value (-1 for none) in the low byte, and whether it
    // is a digit.
    const int last = kHexValue[in[i + 17]];
    const __m128i lastDigit = _mm_cvtsi32_si128(last);
    const __m128i lastOk = _mm_cvtsi32_si128(~(last >> 31));
    const __m128i ok2 = _mm_alignr_epi8(lastOk, ok1, 1);
    const __m128i d2 = _mm_alignr_epi8(lastDigit, d1, 1);  // (only read where ok2 is set)
    const __m128i pair = _mm_and_si128(eq, _mm_and_si128(ok1, ok2));
    const __m128i byte = _mm_or_si128(_mm_slli_epi16(d1, 4), d2);  // digits are below 16
    const __m128i vals = _mm_or_si128(_mm_and_si128(pair, byte), _mm_andnot_si128(pair, v0));
    const unsigned pairs = static_cast<unsigned>(_mm_movemask_epi8(pair));
    const unsigned drop = (pairs << 1) | (pairs << 2) | carry;
    carry = drop >> 16;
    out = decode_internal::StoreKept(vals, ~drop & 0xFFFFu, out, kPack);
  }
  i += (carry & 1u) + ((carry >> 1) & 1u);  // digits of the last "=" past the last block
  at = i;
  return out;
}
#else
#define BREVOLY_STANDARD_QP_BLOCKS 0
#endif

// The body of a quoted-printable line decoded to `out` (at or before the body): "=XX" in
// either case gives its byte when both digits lie in the body; any other "=" is kept.
unsigned char* QuotedPrintableBody(std::string_view body, unsigned char* out) {
  const auto* const in = reinterpret_cast<const unsigned char*>(body.data());
  const std::size_t size = body.size();
  std::size_t i = 0;
#if BREVOLY_STANDARD_QP_BLOCKS
  if (size >= 18 && HasSsse3()) out = QuotedPrintableBodyBlocks(in, size, i, out);
#endif
  while (i < size) {
    const unsigned char c = in[i];
    if (c == '=' && i + 2 < size) {
      const int high = kHexValue[in[i + 1]];
      const int low = kHexValue[in[i + 2]];
      if ((high | low) >= 0) {
        *out++ = static_cast<unsigned char>(high * 16 + low);
        i += 3;
        continue;
      }
    }
    *out++ = c;
    ++i;
  }
  return out;
}

// Quoted-printable of the `size` bytes at `text`, written over them; returns the bytes
// written.
std::size_t QuotedPrintableInPlace(char* text, std::size_t size) {
  auto* const begin = reinterpret_cast<unsigned char*>(text);
  unsigned char* out = begin;
  LineReader lines(std::string_view(text, size));
  Line line;
  while (lines.Read(line)) {
    const std::size_t textEnd =
        static_cast<std::size_t>(line.Text.data() - text) + line.Text.size();
    std::string_view body = TrimRight(line.Text);
    bool soft = false;
    if (!body.empty() && body.back() == '=') {
      soft = true;
      body.remove_suffix(1);
    }
    out = QuotedPrintableBody(body, out);
    if (!soft && line.Next > textEnd) {  // the line end as it stands
      const std::size_t ending = line.Next - textEnd;
      std::memmove(out, text + textEnd, ending);
      out += ending;
    }
  }
  return static_cast<std::size_t>(out - begin);
}

}  // namespace

std::string DecodeBase64Lenient(std::string_view text) {
  std::string out(text);
  out.resize(Base64InPlace(out.data(), out.size()));
  return out;
}

std::string DecodeQuotedPrintableLenient(std::string_view text) {
  std::string out(text);
  out.resize(QuotedPrintableInPlace(out.data(), out.size()));
  return out;
}

bool DecodesInPlace(std::string_view encoding) {
  return encoding == "base64" || encoding == "quoted-printable";
}

std::size_t DecodeInPlace(char* body, std::size_t size, std::string_view encoding) {
  if (encoding == "base64") return Base64InPlace(body, size);
  if (encoding == "quoted-printable") return QuotedPrintableInPlace(body, size);
  return size;
}

bool IsUuencoding(std::string_view encoding) {
  return encoding == "x-uuencode" || encoding == "uuencode" || encoding == "x-uue" ||
         encoding == "uue";
}

namespace {

void NoteUnknownEncoding(std::string_view encoding, Notes& notes) {
  notes.Add("A part with the unknown transfer encoding \"" + std::string(encoding.substr(0, 40)) +
            "\" is kept as it stands.");
}

}  // namespace

std::string DecodeTransfer(std::string_view body, std::string_view encoding, Notes& notes) {
  if (encoding.empty() || encoding == "7bit" || encoding == "8bit" || encoding == "binary") {
    return std::string(body);
  }
  if (encoding == "base64") return DecodeBase64Lenient(body);
  if (encoding == "quoted-printable") return DecodeQuotedPrintableLenient(body);
  if (IsUuencoding(encoding)) return DecodeUuencode(body).Bytes;
  NoteUnknownEncoding(encoding, notes);
  return std::string(body);
}

std::string_view DecodeTransferInPlace(std::string_view body, std::string_view encoding,
                                       Notes& notes) {
  if (DecodesInPlace(encoding)) {
    // The body lies in memory its caller owns and lets this decoding write to.
    char* bytes = const_cast<char*>(body.data());
    return {bytes, DecodeInPlace(bytes, body.size(), encoding)};
  }
  const bool identity =
      encoding.empty() || encoding == "7bit" || encoding == "8bit" || encoding == "binary";
  if (!identity) NoteUnknownEncoding(encoding, notes);
  return body;
}

namespace {

// The lines DecodeUuencode decodes, each with the bytes its length character claims;
// `onLine(data, next)` gets the data line and where the next line starts. Returns the name
// on the "begin" line.
template <typename OnLine>
std::string ForEachUuLine(std::string_view text, OnLine onLine) {
  std::string name;
  bool begun = false;
  // Data before "begin" is read only when there is no "begin" line at all.
  const bool hasBegin = text.substr(0, 6) == "begin " || text.find("\nbegin ") != text.npos;
  LineReader lines(text);
  Line line;
  while (lines.Read(line)) {
    std::string_view begin;
    if (!begun && IsUuBegin(line.Text, &begin)) {
      begun = true;
      name = std::string(begin);
      continue;
    }
    if (!begun && hasBegin) continue;
    const std::string_view t = TrimRight(line.Text);
    if (t == "end") break;
    if (t.empty() || t == "`") continue;
    if (!onLine(t, line.Next)) break;
  }
  return name;
}

}  // namespace

EmbeddedFile DecodeUuencode(std::string_view text) {
  EmbeddedFile file;
  file.Name = ForEachUuLine(text, [&](std::string_view line, std::size_t) {
    DecodeUuLine(line, file.Bytes);
    return true;
  });
  return file;
}

std::string_view DecodeUuencodeInPlace(std::string_view text, std::string& name,
                                       std::string& copy) {
  // A line may claim more bytes than it holds: in place while no line's bytes reach into the
  // lines still to be read (a line's bytes never overtake its own groups, which start at or
  // after them); from the first line that would, on in `copy`, after what was decoded.
  char* const begin = const_cast<char*>(text.data());  // the caller's own bytes
  std::size_t at = 0;
  bool inPlace = true;
  name = ForEachUuLine(text, [&](std::string_view data, std::size_t next) {
    if (inPlace) {
      if (at + static_cast<std::size_t>((data[0] - 0x20) & 0x3F) <= next) {
        at += DecodeUuLineAt(data, begin + at);
        return true;
      }
      inPlace = false;
      copy.assign(begin, at);
    }
    DecodeUuLine(data, copy);
    return true;
  });
  if (inPlace) return {begin, at};
  return copy;
}

EmbeddedFile DecodeYenc(std::string_view text, Notes& notes) {
  EmbeddedFile file;
  std::uint32_t wanted = 0;
  bool hasCrc = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Line line = LineFrom(text, pos);
    pos = line.Next;
    const std::string_view t = line.Text;
    if (t.substr(0, 8) == "=ybegin ") {
      file.Name = std::string(YencValue(t, "name="));
      continue;
    }
    if (t.substr(0, 7) == "=ypart ") continue;
    if (t.substr(0, 6) == "=yend ") {
      std::string_view crc = YencValue(t, "pcrc32=");
      if (crc.empty()) crc = YencValue(t, "crc32=");
      for (char c : crc.substr(0, 8)) {
        const int d = HexDigit(c);
        if (d < 0) break;
        wanted = wanted << 4 | static_cast<std::uint32_t>(d);
        hasCrc = true;
      }
      break;
    }
    for (std::size_t i = 0; i < t.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(t[i]);
      if (c == '=' && i + 1 < t.size()) c = static_cast<unsigned char>(t[++i]) - 64;
      file.Bytes.push_back(static_cast<char>(static_cast<unsigned char>(c - 42)));
    }
  }
  if (hasCrc && Crc32(file.Bytes) != wanted) {
    notes.Add("The yEnc file \"" + file.Name.substr(0, 80) +
              "\" does not match its CRC32; it is saved as decoded.");
  }
  return file;
}

bool DecodeBinHex(std::string_view text, EmbeddedFile& out, Notes& notes) {
  static const std::array<int, 256> value = [] {
    std::array<int, 256> v{};
    v.fill(-1);
    for (int k = 0; k < 64; ++k) v[static_cast<unsigned char>(kBinHexAlphabet[k])] = k;
    return v;
  }();
  std::size_t start = text.find("(This file must be converted with BinHex");
  start = text.find(':', start == std::string_view::npos ? 0 : start);
  if (start == std::string_view::npos) return false;
  // Six-bit characters to bytes, then the run-length code (0x90 n: the byte before n-1 more
  // times; 0x90 0: a 0x90). Output is capped to keep hostile runs from growing memory.
  std::string packed;
  unsigned acc = 0;
  int bits = 0;
  for (std::size_t i = start + 1; i < text.size() && text[i] != ':'; ++i) {
    const int v = value[static_cast<unsigned char>(text[i])];
    if (v < 0) continue;
    acc = (acc << 6 | static_cast<unsigned>(v)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      packed.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  const std::size_t cap = packed.size() * 8 + (16u << 20);
  std::string data;
  for (std::size_t i = 0; i < packed.size() && data.size() < cap; ++i) {
    const unsigned char c = static_cast<unsigned char>(packed[i]);
    if (c != 0x90 || i + 1 >= packed.size()) {
      data.push_back(static_cast<char>(c));
      continue;
    }
    const unsigned n = static_cast<unsigned char>(packed[++i]);
    if (n == 0) {
      data.push_back(static_cast<char>(0x90));
    } else if (!data.empty()) {
      data.append(std::min<std::size_t>(n - 1, cap - data.size()), data.back());
    }
  }
  if (data.size() >= cap) notes.Add("A BinHex file expands beyond its limit; it is cut.");
  if (data.empty()) return false;
  const std::size_t nameLength = static_cast<unsigned char>(data[0]);
  const std::size_t fixed = 1 + nameLength + 1 + 4 + 4 + 2 + 4 + 4 + 2;
  if (data.size() < fixed) {
    notes.Add("A BinHex file is cut short; nothing of it could be saved.");
    return false;
  }
  out.Name = data.substr(1, nameLength);
  const std::size_t dataLength = BigEndian32(data, 1 + nameLength + 1 + 10);
  const std::size_t available = data.size() - fixed;
  if (dataLength > available) notes.Add("A BinHex file is cut short; what there is is saved.");
  data.resize(fixed + std::min(dataLength, available));  // the data fork, without a copy
  data.erase(0, fixed);
  out.Bytes = std::move(data);
  return true;
}

namespace {

// The first line starting at or after `pos` (itself a line's start) that begins with
// "begin " or "=ybegin ", or the text's size: only such a line can open a block.
std::size_t NextBlockStart(std::string_view text, std::size_t pos) {
  for (std::size_t at = pos; at < text.size();) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("begin ") || rest.starts_with("=ybegin ")) return at;
    const std::size_t nl = FindNewlineThen(text, at, 'b', '=');
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  return text.size();
}

}  // namespace

std::vector<TextBlock> FindEncodedBlocks(std::string_view text) {
  std::vector<TextBlock> blocks;
  std::size_t pos = 0;
  while (pos < text.size()) {
    pos = NextBlockStart(text, pos);
    if (pos >= text.size()) break;
    const Line line = LineFrom(text, pos);
    const bool uu = IsUuBegin(line.Text, nullptr);
    const bool yenc =
        !uu && line.Text.substr(0, 8) == "=ybegin " && !YencValue(line.Text, "name=").empty();
    if (!uu && !yenc) {
      pos = line.Next;
      continue;
    }
    TextBlock block{pos, text.size(), yenc};
    std::size_t p = line.Next;
    while (p < text.size()) {
      const Line l = LineFrom(text, p);
      const std::string_view t = TrimRight(l.Text);
      if (yenc ? t.substr(0, 6) == "=yend " || t == "=yend" : t == "end") {
        block.End = l.Next;
        break;
      }
      if (!yenc && !IsUuDataLine(t) && t != "`" && !t.empty()) {
        block.End = p;
        break;
      }
      p = l.Next;
    }
    if (!yenc && block.End == p && p == line.Next) {  // "begin" with no data: plain text
      pos = line.Next;
      continue;
    }
    blocks.push_back(block);
    pos = block.End;
  }
  return blocks;
}

}  // namespace brevoly::standard
