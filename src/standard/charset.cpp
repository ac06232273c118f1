// SPDX-License-Identifier: MIT
// Charset labels and the choice of converter: the declared charset when the bytes fit it,
// else the Japanese sniffing order; every charset but the Japanese ones through iconv.
#include <errno.h>
#include <iconv.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "common/sjis.h"
#include "standard/text.h"
#include "standard/text_internal.h"

namespace brevoly::standard {
namespace text_internal {
namespace {

struct Alias {
  std::string_view Label;
  CharsetKind Kind;
  std::string_view IconvName;
};

// Labels read by our own converters, and labels iconv is given another name for.
constexpr std::array<Alias, 45> kAliases = {{
    {"us-ascii", CharsetKind::kAscii, ""},
    {"ascii", CharsetKind::kAscii, ""},
    {"ansi_x3.4-1968", CharsetKind::kAscii, ""},
    {"iso646-us", CharsetKind::kAscii, ""},
    {"us", CharsetKind::kAscii, ""},
    {"unknown-8bit", CharsetKind::kAscii, ""},
    {"x-unknown", CharsetKind::kAscii, ""},
    {"unknown", CharsetKind::kAscii, ""},
    {"default", CharsetKind::kAscii, ""},
    {"utf-8", CharsetKind::kUtf8, ""},
    {"utf8", CharsetKind::kUtf8, ""},
    {"unicode-1-1-utf-8", CharsetKind::kUtf8, ""},
    {"x-unicode20utf8", CharsetKind::kUtf8, ""},
    {"shift_jis", CharsetKind::kCp932, ""},
    {"shift-jis", CharsetKind::kCp932, ""},
    {"sjis", CharsetKind::kCp932, ""},
    {"x-sjis", CharsetKind::kCp932, ""},
    {"x-shift_jis", CharsetKind::kCp932, ""},
    {"ms_kanji", CharsetKind::kCp932, ""},
    {"csshiftjis", CharsetKind::kCp932, ""},
    {"windows-31j", CharsetKind::kCp932, ""},
    {"cswindows31j", CharsetKind::kCp932, ""},
    {"ms932", CharsetKind::kCp932, ""},
    {"cp932", CharsetKind::kCp932, ""},
    {"x-ms-cp932", CharsetKind::kCp932, ""},
    {"windows-932", CharsetKind::kCp932, ""},
    {"euc-jp", CharsetKind::kEucJp, ""},
    {"x-euc-jp", CharsetKind::kEucJp, ""},
    {"eucjp", CharsetKind::kEucJp, ""},
    {"eucjp-ms", CharsetKind::kEucJp, ""},
    {"euc-jp-ms", CharsetKind::kEucJp, ""},
    {"cseucpkdfmtjapanese", CharsetKind::kEucJp, ""},
    {"cp51932", CharsetKind::kEucJp, ""},
    {"iso-2022-jp", CharsetKind::kIso2022Jp, ""},
    {"csiso2022jp", CharsetKind::kIso2022Jp, ""},
    {"iso-2022-jp-1", CharsetKind::kIso2022Jp, ""},
    {"iso-2022-jp-2", CharsetKind::kIso2022Jp, ""},
    {"iso-2022-jp-3", CharsetKind::kIso2022Jp, ""},
    {"iso-2022-jp-ms", CharsetKind::kIso2022Jp, ""},
    {"cp50220", CharsetKind::kIso2022Jp, ""},
    {"cp50221", CharsetKind::kIso2022Jp, ""},
    {"cp50222", CharsetKind::kIso2022Jp, ""},
    {"jis", CharsetKind::kIso2022Jp, ""},
    {"iso-8859-1", CharsetKind::kIconv, "WINDOWS-1252"},  // mail labels cp1252 so
    {"latin1", CharsetKind::kIconv, "WINDOWS-1252"},
}};

// Supersets iconv reads the labelled text by.
constexpr std::array<Alias, 7> kIconvSupersets = {{
    {"gb2312", CharsetKind::kIconv, "GB18030"},
    {"gbk", CharsetKind::kIconv, "GB18030"},
    {"x-gbk", CharsetKind::kIconv, "GB18030"},
    {"cp936", CharsetKind::kIconv, "GB18030"},
    {"big5", CharsetKind::kIconv, "BIG5-HKSCS"},
    {"euc-kr", CharsetKind::kIconv, "CP949"},
    {"ks_c_5601-1987", CharsetKind::kIconv, "CP949"},
}};

// A cache of iconv descriptors per thread, closed when the thread ends; an unknown name is
// remembered as (iconv_t)-1.
class IconvCache {
 public:
  ~IconvCache() {
    for (auto& [name, cd] : open_) {
      if (cd != kInvalid) iconv_close(cd);
    }
  }
  // A descriptor in its initial state; `cached` is false when the caller must close it.
  iconv_t Get(const std::string& name, bool& cached) {
    cached = true;
    const auto it = open_.find(name);
    if (it != open_.end()) {
      if (it->second != kInvalid) iconv(it->second, nullptr, nullptr, nullptr, nullptr);
      return it->second;
    }
    const iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (open_.size() >= kMax) {
      cached = false;
      return cd;
    }
    open_.emplace(name, cd);
    return cd;
  }

  static inline const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);

 private:
  static constexpr std::size_t kMax = 32;  // labels from hostile mail cannot grow it further
  std::map<std::string, iconv_t> open_;
};

IconvCache& Cache() {
  static thread_local IconvCache cache;
  return cache;
}

std::string NormalizedLabel(std::string_view label) {
  while (!label.empty() && (label.front() == ' ' || label.front() == '\t' || label.front() == '"' ||
                            label.front() == '\'')) {
    label.remove_prefix(1);
  }
  while (!label.empty() && (label.back() == ' ' || label.back() == '\t' || label.back() == '"' ||
                            label.back() == '\'')) {
    label.remove_suffix(1);
  }
  return AsciiLower(label);
}

bool IconvKnows(const std::string& name) {
  if (name.empty() || name.size() > 40) return false;
  for (const char c : name) {  // iconv takes "//" as options; keep labels plain
    if (c == '/' || static_cast<unsigned char>(c) <= 0x20 ||
        static_cast<unsigned char>(c) >= 0x7F) {
      return false;
    }
  }
  bool cached;
  const iconv_t cd = Cache().Get(name, cached);
  if (cd == IconvCache::kInvalid) return false;
  if (!cached) iconv_close(cd);
  return true;
}

}  // namespace

CharsetName ClassifyCharset(std::string_view label) {
  const std::string name = NormalizedLabel(label);
  if (name.empty()) return {};
  for (const Alias& a : kAliases) {
    if (a.Label == name) return {a.Kind, std::string(a.IconvName)};
  }
  for (const Alias& a : kIconvSupersets) {
    if (a.Label == name && !a.IconvName.empty()) return {a.Kind, std::string(a.IconvName)};
  }
  std::string upper = name;
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  if (IconvKnows(upper)) return {CharsetKind::kIconv, upper};
  return {CharsetKind::kUnknown, {}};
}

std::string_view CharsetTitle(CharsetKind kind) {
  switch (kind) {
    case CharsetKind::kAscii:
      return "US-ASCII";
    case CharsetKind::kUtf8:
      return "UTF-8";
    case CharsetKind::kCp932:
      return "Shift_JIS (CP932)";
    case CharsetKind::kEucJp:
      return "EUC-JP";
    case CharsetKind::kIso2022Jp:
      return "ISO-2022-JP";
    default:
      break;
  }
  return "an unknown charset";
}

bool IconvAppend(std::string_view bytes, const std::string& iconvName, bool strict,
                 std::string& out) {
  bool cached;
  const iconv_t cd = Cache().Get(iconvName, cached);
  if (cd == IconvCache::kInvalid) {
    if (strict) return false;
    for (std::size_t k = 0; k < bytes.size(); ++k) AppendUtf8(out, kReplacement);
    return bytes.empty();
  }
  const std::size_t start = out.size();
  bool ok = true;
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char buffer[4096];
  for (;;) {
    char* to = buffer;
    std::size_t toLeft = sizeof buffer;
    const std::size_t r = iconv(cd, inLeft > 0 ? &in : nullptr, &inLeft, &to, &toLeft);
    out.append(buffer, to);
    if (r != static_cast<std::size_t>(-1)) {
      if (inLeft == 0) break;
      continue;
    }
    if (errno == E2BIG) continue;
    ok = false;  // EILSEQ, or EINVAL for a sequence cut at the end
    if (strict) break;
    AppendUtf8(out, kReplacement);
    ++in;
    --inLeft;
    if (inLeft == 0) break;
  }
  if (!cached) iconv_close(cd);
  if (!ok && strict) out.resize(start);
  return ok;
}

}  // namespace text_internal

namespace {

using text_internal::CharsetKind;

// Converts with a known Japanese or Unicode kind (never kIconv or kUnknown); false when some
// bytes were no character.
bool AppendAs(CharsetKind kind, std::string_view bytes, Carrier carrier, std::string& out,
              Notes& notes) {
  switch (kind) {
    case CharsetKind::kIso2022Jp:
      return text_internal::Iso2022JpAppend(bytes, carrier, out, notes);
    case CharsetKind::kEucJp:
      return text_internal::EucJpAppend(bytes, out);
    case CharsetKind::kCp932:
      return text_internal::Cp932Append(bytes, carrier, out, notes);
    default:
      return text_internal::Utf8Append(bytes, carrier, out, notes);
  }
}

// The sniffing order: an escape sequence means ISO-2022-JP, valid UTF-8 means UTF-8, bytes
// that fit EUC-JP mean EUC-JP, else CP932.
CharsetKind Sniff(std::string_view bytes) {
  if (text_internal::HasEscapeSequence(bytes)) return CharsetKind::kIso2022Jp;
  if (text_internal::IsValidUtf8(bytes)) return CharsetKind::kUtf8;
  if (text_internal::FitsEucJp(bytes)) return CharsetKind::kEucJp;
  return CharsetKind::kCp932;
}

bool Fits(CharsetKind kind, std::string_view bytes) {
  switch (kind) {
    case CharsetKind::kAscii:
      return text_internal::IsPlainAscii(bytes);
    case CharsetKind::kUtf8:
      return text_internal::IsValidUtf8(bytes);
    case CharsetKind::kCp932:
      return text_internal::FitsCp932(bytes);
    case CharsetKind::kEucJp:
      return text_internal::FitsEucJp(bytes);
    case CharsetKind::kIso2022Jp:
      return text_internal::FitsIso2022Jp(bytes);
    default:
      return false;
  }
}

// The charset text that does not fit its label is read as: what its bytes look like, or the
// label when they look like Shift_JIS but do not fit it either.
CharsetKind SniffedKind(std::string_view bytes, CharsetKind declared) {
  const CharsetKind kind = Sniff(bytes);
  if (kind == CharsetKind::kCp932 && !text_internal::FitsCp932(bytes) && declared != kind &&
      declared != CharsetKind::kNone && declared != CharsetKind::kUnknown &&
      declared != CharsetKind::kAscii) {
    return declared;  // nothing fits: the label is the better guess
  }
  return kind;
}

// The notes on text labelled `label` (kind `declared`) read as `kind`; `ok` is false when
// some bytes were no characters of it.
void NoteSniffed(CharsetKind kind, CharsetKind declared, std::string_view label, bool ok,
                 Notes& notes) {
  const std::string title(text_internal::CharsetTitle(kind));
  if (!ok) notes.Add("Bytes that are no " + title + " characters show as U+FFFD.");
  if (kind == declared) {
    if (kind == CharsetKind::kIso2022Jp) {
      notes.Add("8-bit bytes in text labelled " + std::string(label) +
                " were read as Shift_JIS (CP932).");
    }
    return;
  }
  if (label.empty()) {
    notes.Add("Text without a charset was read as " + title + ".");
  } else {
    notes.Add("Text labelled " + std::string(label) + " was read as " + title + ".");
  }
}

void AppendSniffed(std::string_view bytes, std::string_view label, CharsetKind declared,
                   Carrier carrier, Notes& notes, std::string& out) {
  const CharsetKind kind = SniffedKind(bytes, declared);
  const bool ok = AppendAs(kind, bytes, carrier, out, notes);
  NoteSniffed(kind, declared, label, ok, notes);
}

}  // namespace

namespace {

// The Western single-byte charsets, under whose labels UTF-8 text is often sent: any bytes
// fit them, but Western text almost never forms valid UTF-8 sequences by chance.
bool IsWesternSingleByte(std::string_view iconvName) {
  return iconvName == "WINDOWS-1252" || iconvName == "ISO-8859-1" || iconvName == "ISO-8859-15";
}

}  // namespace

void AppendTextUtf8(std::string_view bytes, std::string_view charset, Carrier carrier,
                    Notes& notes, std::string& out) {
  const text_internal::CharsetName name = text_internal::ClassifyCharset(charset);
  if (name.Kind == CharsetKind::kIconv) {
    const std::size_t start = out.size();
    const bool utf8 = !text_internal::IsPlainAscii(bytes) && text_internal::IsValidUtf8(bytes);
    if ((!utf8 || !IsWesternSingleByte(name.IconvName)) &&
        text_internal::IconvAppend(bytes, name.IconvName, true, out)) {
      return;
    }
    out.resize(start);
    if (utf8) {
      notes.Add("Text labelled " + std::string(charset) + " was read as UTF-8.");
      text_internal::Utf8Append(bytes, carrier, out, notes);
      return;
    }
    text_internal::IconvAppend(bytes, name.IconvName, false, out);
    notes.Add("Bytes that are no " + std::string(charset) + " characters show as U+FFFD.");
    return;
  }
  if (name.Kind == CharsetKind::kNone && text_internal::IsPlainAscii(bytes)) {
    out.append(bytes);
    return;
  }
  if (name.Kind == CharsetKind::kCp932 && carrier == Carrier::kNone) {
    // Without a carrier's emoji, the conversion meets a byte that is no character exactly
    // where the text does not fit CP932: converted at once, and taken back when it did not fit.
    const std::size_t start = out.size();
    if (text_internal::Cp932Append(bytes, carrier, out, notes)) return;
    out.resize(start);
  } else if (name.Kind != CharsetKind::kNone && name.Kind != CharsetKind::kUnknown &&
             Fits(name.Kind, bytes)) {
    if (!AppendAs(name.Kind, bytes, carrier, out, notes)) {
      notes.Add("Bytes that are no " + std::string(text_internal::CharsetTitle(name.Kind)) +
                " characters show as U+FFFD.");
    }
    return;
  }
  AppendSniffed(bytes, charset, name.Kind, carrier, notes, out);
}

std::string TextToUtf8(std::string_view bytes, std::string_view charset, Carrier carrier,
                       Notes& notes) {
  std::string out;
  AppendTextUtf8(bytes, charset, carrier, notes, out);
  return out;
}

namespace {

// Runs of `bytes` of about `size` bytes, each but the last ending in a line feed or a blank
// (a run grows to the next one when there is none sooner).
template <typename OnRun>
void ForEachRun(std::string_view bytes, std::size_t size, OnRun onRun) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.size();
    if (bytes.size() - pos > size) {
      end = pos + size;
      while (end < bytes.size() && bytes[end - 1] != '\n' && bytes[end - 1] != ' ') ++end;
    }
    onRun(bytes.substr(pos, end - pos));
    pos = end;
  }
}

// AppendAs over the runs of `bytes`, each converted run handed on; false when some bytes
// were no character.
bool PiecesAs(CharsetKind kind, std::string_view bytes, Carrier carrier, Notes& notes,
              const std::function<void(std::string_view)>& piece, std::size_t size) {
  bool ok = true;
  bool start = true;
  text_internal::Iso2022JpState jis;
  std::string out;
  ForEachRun(bytes, size, [&](std::string_view run) {
    out.clear();
    switch (kind) {
      case CharsetKind::kIso2022Jp:
        ok &= text_internal::Iso2022JpAppend(run, carrier, out, notes, jis);
        break;
      case CharsetKind::kEucJp:
        ok &= text_internal::EucJpAppend(run, out);
        break;
      case CharsetKind::kCp932:
        ok &= text_internal::Cp932Append(run, carrier, out, notes);
        break;
      default:
        ok &= text_internal::Utf8Append(run, carrier, out, notes, start);
        break;
    }
    start = false;
    piece(out);
  });
  return ok;
}

}  // namespace

void TextToUtf8Pieces(std::string_view bytes, std::string_view charset, Carrier carrier,
                      Notes& notes, const std::function<void(std::string_view)>& piece,
                      std::size_t pieceSize) {
  const text_internal::CharsetName name = text_internal::ClassifyCharset(charset);
  if (name.Kind == CharsetKind::kIconv) {  // any charset: no run end is known to be safe
    piece(TextToUtf8(bytes, charset, carrier, notes));
    return;
  }
  if (name.Kind == CharsetKind::kNone && text_internal::IsPlainAscii(bytes)) {
    ForEachRun(bytes, pieceSize, piece);
    return;
  }
  if (name.Kind != CharsetKind::kNone && name.Kind != CharsetKind::kUnknown &&
      Fits(name.Kind, bytes)) {
    if (!PiecesAs(name.Kind, bytes, carrier, notes, piece, pieceSize)) {
      notes.Add("Bytes that are no " + std::string(text_internal::CharsetTitle(name.Kind)) +
                " characters show as U+FFFD.");
    }
    return;
  }
  // As SniffedText.
  const CharsetKind kind = SniffedKind(bytes, name.Kind);
  const bool ok = PiecesAs(kind, bytes, carrier, notes, piece, pieceSize);
  NoteSniffed(kind, name.Kind, charset, ok, notes);
}

}  // namespace brevoly::standard
