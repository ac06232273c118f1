// SPDX-License-Identifier: MIT
#include "common/names.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

#include "common/sjis.h"

namespace brevoly {
namespace {

// The characters that may not stand in a file name or a link, and their full-width
// Shift_JIS forms. Every replacement is 0x81 plus a second byte that is none of the
// replaced characters, so one pass gives what one pass per row in this order gives.
struct FullWidth {
  char ascii;
  const char* sjis;
};
constexpr FullWidth kFullWidth[] = {
    {',', "\x81\x43"}, {'#', "\x81\x94"}, {'%', "\x81\x93"}, {'\\', "\x81\x8F"}, {'/', "\x81\x5E"},
    {':', "\x81\x46"}, {';', "\x81\x47"}, {'*', "\x81\x96"}, {'?', "\x81\x48"},  {'"', "\x81\x68"},
    {'<', "\x81\x83"}, {'>', "\x81\x84"}, {'|', "\x81\x62"}, {'\t', "\x81\x40"},
};

const char* FullWidthFor(char c) {
  for (const FullWidth& row : kFullWidth) {
    if (row.ascii == c) return row.sjis;
  }
  return nullptr;
}

// One iconv descriptor per thread and direction, reset before each use.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts as much of [*in, *in + *inLeft) as it can, appending to `out`. Returns 0 when
  // all input was used, else the errno that stopped it (EILSEQ or EINVAL) with *in at the
  // offending byte.
  int Run(const char** in, std::size_t* inLeft, std::string& out) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return EILSEQ;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char block[1024];
    while (*inLeft > 0) {
      char* dst = block;
      std::size_t dstLeft = sizeof block;
      const std::size_t r = iconv(cd_, const_cast<char**>(in), inLeft, &dst, &dstLeft);
      out.append(block, static_cast<std::size_t>(dst - block));
      if (r == static_cast<std::size_t>(-1)) {
        if (errno == E2BIG) continue;
        return errno;
      }
    }
    // Flush any shift state (none for these encodings, but cheap).
    char* dst = block;
    std::size_t dstLeft = sizeof block;
    iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
    out.append(block, static_cast<std::size_t>(dst - block));
    return 0;
  }

 private:
  iconv_t cd_;
};

// Length of the UTF-8 sequence starting at `s` (at most `left` bytes) and its code point;
// 0 when the bytes there are not a well-formed sequence.
std::size_t Utf8Sequence(const unsigned char* s, std::size_t left, std::uint32_t& cp) {
  const unsigned char c = s[0];
  std::size_t len;
  std::uint32_t min;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (left < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string SafeFileName(std::string_view sjisName) {
  std::string out;
  out.reserve(sjisName.size() + 8);
  std::size_t i = 0;
  while (i < sjisName.size()) {
    const unsigned char c = static_cast<unsigned char>(sjisName[i]);
    if (IsLeadByte(c) && i + 1 < sjisName.size()) {
      out.append(sjisName.substr(i, 2));
      i += 2;
      continue;
    }
    if (const char* wide = FullWidthFor(static_cast<char>(c))) {
      out.append(wide, 2);
    } else {
      out.push_back(static_cast<char>(c));
    }
    ++i;
  }
  return out;
}

std::string Cp932ToUtf8(std::string_view sjis) {
  thread_local Converter converter("UTF-8", "CP932");
  std::string out;
  out.reserve(sjis.size() * 3 / 2 + 4);
  const char* in = sjis.data();
  std::size_t left = sjis.size();
  while (left > 0) {
    if (converter.Run(&in, &left, out) == 0) break;
    // A byte that starts no valid character (or a lead byte cut off at the end) becomes
    // "_", and reading goes on with the byte after it.
    out.push_back('_');
    ++in;
    --left;
  }
  return out;
}

std::string Utf8ToCp932Html(std::string_view utf8) {
  thread_local Converter converter("CP932", "UTF-8");
  std::string out;
  out.reserve(utf8.size() + 4);
  const char* in = utf8.data();
  std::size_t left = utf8.size();
  while (left > 0) {
    if (converter.Run(&in, &left, out) == 0) break;
    // A character the code page cannot hold is written as a numeric reference; a byte
    // that is not well-formed UTF-8 as the replacement character's.
    std::uint32_t cp = 0xFFFD;
    std::size_t len = Utf8Sequence(reinterpret_cast<const unsigned char*>(in), left, cp);
    if (len == 0) {
      cp = 0xFFFD;
      len = 1;
    }
    out += "&#" + std::to_string(cp) + ";";
    in += len;
    left -= len;
  }
  return out;
}

std::string CutName(std::string_view utf8, std::size_t maxBytes, bool keepExtension) {
  if (utf8.size() <= maxBytes) return std::string(utf8);
  // Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
  auto cut = [](std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
  };
  if (keepExtension) {
    const std::size_t dot = utf8.rfind('.');
    if (dot != std::string_view::npos && dot > 0 && utf8.size() - dot <= 16 &&
        utf8.size() - dot < maxBytes) {
      const std::string_view ext = utf8.substr(dot);
      std::string out(cut(utf8.substr(0, dot), maxBytes - ext.size()));
      out.append(ext);
      return out;
    }
  }
  return std::string(cut(utf8, maxBytes));
}

std::string NameFromMessage(std::string_view sjisName) {
  std::string name = Cp932ToUtf8(SafeFileName(sjisName));
  // A "/" left here came from a lead byte whose second byte was "/" (SafeFileName keeps the
  // pair, the code page rejects it): it would make the name a path.
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '/') c = '_';
  }
  return name;
}

std::string DiskNameFromMessage(std::string_view sjisName) {
  return CutName(NameFromMessage(sjisName), 200, true);
}

std::string PercentEncodePath(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size() * 3);
  for (const char ch : utf8) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
        HexDigitValue(text[i + 2]) >= 0) {
      out.push_back(
          static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace brevoly
