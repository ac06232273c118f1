// SPDX-License-Identifier: MIT
// The message scanner.
//
// A line-driven state machine: every line passes through twelve steps in a fixed order,
// and each step sees what the steps before it changed. Header lines are recognised by
// substring tests, one multipart boundary is followed at a time, and a handful of flags
// decide whether a line belongs to a header block, to the body text, to an attachment, or
// to an encoded text that is decoded in one piece at its end.
//
// The behaviour is deliberately literal, odd corners included: the delimiters of an outer
// multipart reach the body once an inner one is declared; an entry that is never named
// stays in the table with an empty name; base64 text collected before a delimiter is
// dropped; a name chosen before naming ("(HTML TEXT)", "Binary.htm") is never replaced;
// header values of a part that yields no entry carry over to the next entry named.

#include "scan/scanner.h"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <utility>
#include <vector>

#include "common/big_buffer.h"
#include "common/sjis.h"
#include "common/text.h"
#include "decode/japanese.h"
#include "decode/transfer.h"
#include "scan/scanner_internal.h"

namespace brevoly {

// ---------------------------------------------------------------------------------------
// Small text tests. "Contains" is a plain, case-sensitive byte search.

namespace {

// Two single pushes cost less than a general append.
inline void AppendCrLf(std::string& text) {
  text.push_back('\r');
  text.push_back('\n');
}
constexpr std::string_view kPreamble = "This is a multi-part message in MIME format.";

bool Contains(std::string_view text, std::string_view pattern) {
  return text.find(pattern) != std::string_view::npos;
}

// At least two characters, the first two and the last two "-" ("--" alone counts).
bool IsDashFramed(std::string_view line) {
  const std::size_t n = line.size();
  return n >= 2 && line[0] == '-' && line[1] == '-' && line[n - 2] == '-' && line[n - 1] == '-';
}

// Removes every leading and trailing byte of value 32 or less.
std::string_view Trim(std::string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return text.substr(b, e - b);
}

// Positions where "content-" occurs in any letter case, looked for by the "-". Every
// content header pattern begins with it, so a line without it is an "other" header line.
// The positions are candidates: the exact search (PosNoCase) also passes over an
// occurrence on the second byte of a double-byte character and stops at a NUL byte.
void FindContentDashes(std::string_view line, std::vector<std::size_t>& found) {
  found.clear();
  const char* base = line.data();
  const std::size_t n = line.size();
  std::size_t from = 7;
  while (from < n) {
    const void* hit = std::memchr(base + from, '-', n - from);
    if (hit == nullptr) break;
    const std::size_t dash = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
    if (EqualsNoCaseAt(line, dash - 7, "content")) found.push_back(dash - 7);
    from = dash + 1;
  }
}

#if defined(__SSE2__)
// The pairs (p[k], p[k + 1]), sixteen at a time; matches are gathered in three masks and
// read out once at the end (the "=?" mask only when kEncodedWord is true).
template <bool kEncodedWord>
struct MarkMasks {
  __m128i colonBlank = _mm_setzero_si128();
  __m128i encodedWord = _mm_setzero_si128();
  __m128i dashDash = _mm_setzero_si128();

  void Add(const char* p) {
    Add(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)));
  }
  // The pairs (a[k], b[k]).
  void Add(__m128i a, __m128i b) {
    const __m128i dash = _mm_set1_epi8('-');
    colonBlank = _mm_or_si128(colonBlank, _mm_and_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8(':')),
                                                        _mm_cmpeq_epi8(b, _mm_set1_epi8(' '))));
    if constexpr (kEncodedWord) {
      encodedWord =
          _mm_or_si128(encodedWord, _mm_and_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8('=')),
                                                  _mm_cmpeq_epi8(b, _mm_set1_epi8('?'))));
    }
    dashDash = _mm_or_si128(dashDash, _mm_and_si128(_mm_cmpeq_epi8(a, dash), _mm_cmpeq_epi8(b, dash)));
  }
};
#endif

// The marks of a line; with kEncodedWord false, "=?" is not looked for (encodedWord stays
// false).
template <bool kEncodedWord = true>
LineMarks FindMarks(std::string_view line) {
  LineMarks m;
  const char* p = line.data();
  const std::size_t n = line.size();
  if (n < 2) return m;
#if defined(__SSE2__)
  MarkMasks<kEncodedWord> masks;
  if (n >= 17) {
    // Chunks of sixteen pair starts; the last chunk overlaps the one before it.
    for (std::size_t i = 0; i + 17 <= n; i += 16) masks.Add(p + i);
    masks.Add(p + n - 17);
  } else {
    // A short line is read into the first places of a block, zeros after it (a zero byte
    // is in no pattern), in two overlapping pieces that stay inside the line.
    std::uint64_t low;
    std::uint64_t high = 0;
    if (n >= 8) {
      std::memcpy(&low, p, 8);
      if (n > 8) {
        std::memcpy(&high, p + n - 8, 8);
        high >>= 8 * (16 - n);  // bytes 8 to n - 1 of the line
      }
    } else if (n >= 4) {
      std::uint32_t first;
      std::uint32_t last;
      std::memcpy(&first, p, 4);
      std::memcpy(&last, p + n - 4, 4);
      low = first | (std::uint64_t{last} << (8 * (n - 4)));
    } else {
      const auto byte = [p](std::size_t k) {
        return std::uint64_t{static_cast<unsigned char>(p[k])} << (8 * k);
      };
      low = byte(0) | byte(1) | (n == 3 ? byte(2) : 0);
    }
    const __m128i a = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
    masks.Add(a, _mm_srli_si128(a, 1));
  }
  m.colonBlank = _mm_movemask_epi8(masks.colonBlank) != 0;
  if constexpr (kEncodedWord) m.encodedWord = _mm_movemask_epi8(masks.encodedWord) != 0;
  m.dashDash = _mm_movemask_epi8(masks.dashDash) != 0;
  return m;
#else
  for (std::size_t i = 0; i + 1 < n; ++i) {
    m.colonBlank |= p[i] == ':' && p[i + 1] == ' ';
    if constexpr (kEncodedWord) m.encodedWord |= p[i] == '=' && p[i + 1] == '?';
    m.dashDash |= p[i] == '-' && p[i + 1] == '-';
  }
  return m;
#endif
}

}  // namespace

LineMarks FindLineMarks(std::string_view line, bool encodedWord) {
  return encodedWord ? FindMarks<true>(line) : FindMarks<false>(line);
}

namespace {

// DecodeHeaderText(text, column) appended to `out`. Text without "=?" decodes to itself
// (from the column on), so it is copied without a call; `mayEncode` false says so.
void AppendDecoded(std::string& out, std::string_view text, std::size_t column, bool mayEncode) {
  if (column > text.size()) return;  // shorter than the column: nothing
  if (!mayEncode) {
    out.append(text.substr(column - 1));
  } else {
    out.append(DecodeHeaderText(text, column));
  }
}

// ---------------------------------------------------------------------------------------
// The scanner's state.

// The recognised header that the current line belongs to.
enum THeaderKind : std::uint8_t {
  hkNone,             // an empty line
  hkOther,            // a header line that matched none of the tests
  hkMultipart,        // a multipart content type
  hkTextPlain,        // "Content-Type: text/plain;"
  hkTextPlainName,    // a text/plain content type from its line holding "name=" on
  hkTextHtml,         // "Content-Type: text/html;"
  hkQuotedPrintable,  // "Content-Transfer-Encoding: quoted-printable"
  hkBase64,           // "Content-Transfer-Encoding: base64"
  hkUUEncode,         // "Content-Transfer-Encoding: X-uuencode"
  hkBinHex,           // "Content-Type: application/mac-binhex40"
  hkApplication,      // any other application content type
  hkImage,            // "Content-Type: image/"
  hkDisposition,      // "Content-Disposition: "
  hkDescription,      // "Content-Description: "
};

// What the current line is for.
enum TBodyPhase : std::uint8_t {
  bpText,           // ordinary text: lines outside header blocks go into the body
  bpPartHeader,     // a part for the table, or an HTML part, was declared; its header goes on
  bpPartBody,       // the lines belong to an attachment; the first non-empty one names it
  bpPartEnded,      // the attachment is over; the next non-empty line is passed over
  bpEncodedHeader,  // a single-part quoted-printable or base64 text was declared
  bpEncodedStart,   // waiting for the first line of that encoded text
  bpBase64Text,     // collecting base64 text lines, up to the next empty line
  bpQuotedText,     // collecting quoted-printable text lines, up to the end of the message
};

// The transfer encoding of a single-part encoded text.
enum TPendingEncoding : std::uint8_t { peNone, peBase64, peQuotedPrintable };

// The values of the parts being scanned.
struct HEAD_INFO {
  std::string Boundary;         // "--" + the latest multipart boundary; empty while none
  std::string TypeText;         // latest application/ or image/ content-type line, decoded
  std::string EntryName;        // the name chosen so far for the entry being named
  std::string DispositionText;  // latest "Content-Disposition: " line, decoded
  std::string PlainNameText;    // a text/plain content type from its "name=" line on
  std::string DescriptionText;  // the value of the latest "Content-Description: "
};

constexpr std::size_t kNoEntry = SIZE_MAX;

struct TScanState {
  bool InHeader = true;   // the line belongs to a header block
  bool SkipBlank = true;  // empty lines add nothing to the body
  bool SubjectContinues = false;
  bool FromContinues = false;
  bool ToContinues = false;
  bool DateContinues = false;
  THeaderKind HeaderKind = hkNone;
  bool KindContinues = false;  // the first line of the current kind has been taken
  std::string MultipartText;   // the latest multipart content type, decoded, continued
  bool PlainTextPart = false;  // text/plain met, and no text/html or application type since
  TBodyPhase BodyPhase = bpText;
  TPendingEncoding PendingEncoding = peNone;
  std::string PartText;                // lines of an encoded text, decoded in one piece
  // While PartText is empty, the text may still stand where the lines list holds it, as
  // it is collected: lines with their CR LF one after the other, then a few lines that do
  // not (the text is PartText, then PartRun, then PartAfterRun).
  std::string_view PartRun;
  std::string PartAfterRun;
  std::size_t CurrentEntry = kNoEntry;  // index of the entry added last and not yet named
  HEAD_INFO Head;
};

// ---------------------------------------------------------------------------------------
// The scanner.

class TScanner {
 public:
  TScanner(LinesList& lines, ScanResult& result, BodyPlace bodyPlace)
      : lines_(lines),
        reader_(lines),
        out_(result),
        bodyInLines_(bodyPlace == BodyPlace::kInLines) {}

  void Run() {
    count_ = lines_.size();
    // The body never holds much more than the message itself: reserving that once spares
    // the copies of a growing string (pages that stay unused cost no memory).
    ReserveLarge(out_.BodyText, lines_.TextBytes() + 2 * count_);
    for (std::size_t i = 0; i < count_; ++i) {
      if (!ScanLine(i)) break;
    }
  }

 private:
  // The twelve steps for line i; false when the line ends the scan.
  bool ScanLine(std::size_t i) {
    i_ = i;
    line_ = reader_.Next();
    marksFound_ = kNoMarks;

    if (EndOfMessage()) return false;  // 1
    EndOfHeaderBlock();                 // 2
    if (s_.InHeader) {
      HeaderContinuations();  // 3
      HeaderValues();         // 4
    }
    if (s_.SkipBlank) {
      Preamble();                                // 5
      if (!line_.empty()) s_.SkipBlank = false;  // 6
    }
    BoundaryLine();      // 7
    Classify();          // 8
    StartOfPartBody();   // 9
    StartOfEncoded();    // 10
    CollectValues();     // 11
    Dispatch();          // 12
    return true;
  }

  const LineMarks& Marks() {
    if (marksFound_ != kAllMarks) {
      marks_ = FindMarks<true>(line_);
      marksFound_ = kAllMarks;
    }
    return marks_;
  }
  // The marks but encodedWord (which is read only for lines that reach the body or a
  // header value): most lines need no more.
  const LineMarks& MarksButEncodedWord() {
    if (marksFound_ == kNoMarks) {
      marks_ = FindMarks<false>(line_);
      marksFound_ = kMarksButEncodedWord;
    }
    return marks_;
  }
  // The marks steps 3, 7 and 8 read: all three for a line that may reach the body (looked
  // for in one pass), but for the lines of an attachment.
  const LineMarks& StepMarks() {
    return s_.BodyPhase == bpPartBody ? MarksButEncodedWord() : Marks();
  }
  bool LineHoldsColonBlank() { return StepMarks().colonBlank; }

  // DecodeHeaderText of line_, or of a part of it, appended to `out`.
  void AppendLineDecoded(std::string& out, std::string_view partOfLine, std::size_t column) {
    AppendDecoded(out, partOfLine, column, Marks().encodedWord);
  }
  std::string LineDecoded(std::size_t column) {
    std::string out;
    AppendLineDecoded(out, line_, column);
    return out;
  }

  // 1. The line "." ends the scan; a quoted-printable text collected so far is added.
  bool EndOfMessage() {
    if (line_.size() != 1 || line_[0] != '.') return false;
    if (s_.BodyPhase == bpQuotedText) {
      // Each form is let go as soon as the next is made, so that a large text is held at
      // most twice besides the lines; the scan ends here.
      // Read where it stands while it stands in the lines list: both pieces end in CR LF,
      // which no escape runs across.
      std::string decoded;
      if (s_.PartText.empty()) {
        decoded = DecodeRun(s_.PartRun);
        if (!s_.PartAfterRun.empty()) decoded.append(DecodeQuotedPrintable(s_.PartAfterRun));
      } else {
        decoded = DecodeQuotedPrintable(PartText());
      }
      std::string().swap(s_.PartText);
      std::string().swap(s_.PartAfterRun);
      s_.PartRun = {};
      std::string converted = ToShiftJIS(decoded);
      std::string().swap(decoded);
      if (out_.BodySize() == 0) {
        out_.BodyText = std::move(converted);
      } else {
        BodyOwned(converted.size()).append(converted);
      }
    }
    return true;
  }

  // DecodeQuotedPrintable of a run of lines with their CR LF in the lines list. When the
  // lines are read no more once the scan is over (the body is left in them, and there are
  // no attachments to write from them), a large run is decoded a piece at a time, each
  // piece ending in CR LF, and the memory of the pieces decoded is given back as it goes:
  // the run and its decoding are not held whole together.
  std::string DecodeRun(std::string_view run) {
    constexpr std::size_t kPieceBytes = std::size_t{16} << 20;
    if (!bodyInLines_ || !out_.Attachments.empty() || run.size() <= 2 * kPieceBytes) {
      return DecodeQuotedPrintable(run);
    }
    std::string decoded;
    ReserveLarge(decoded, run.size());  // a decoding is never longer than its text
    std::size_t start = 0;
    while (start < run.size()) {
      const std::size_t cut = LinePieceEnd(run, start, kPieceBytes);
      const std::string piece = DecodeQuotedPrintable(run.substr(start, cut - start));
      GiveBackPages(const_cast<char*>(run.data()) + start, cut - start);
      decoded.append(piece);
      start = cut;
    }
    return decoded;
  }

  // 2. The first empty line of a header block ends it.
  void EndOfHeaderBlock() {
    if (!s_.InHeader || !line_.empty()) return;
    s_.InHeader = false;
    s_.SubjectContinues = s_.FromContinues = s_.ToContinues = s_.DateContinues = false;
    s_.SkipBlank = true;
  }

  // 3. A line without ": " continues Subject, From, To or Date, trimmed, joined with
  // nothing between; a line with ": " ends the continuation.
  void HeaderContinuations() {
    if (!(s_.SubjectContinues || s_.FromContinues || s_.ToContinues || s_.DateContinues)) return;
    const bool ends = LineHoldsColonBlank();
    const std::string_view trimmed = Trim(line_);
    auto go_on = [&](bool& flag, std::string& value, bool decode) {
      if (!flag) return;
      if (ends) {
        flag = false;
      } else if (decode) {
        AppendLineDecoded(value, trimmed, 1);
      } else {
        value.append(trimmed);
      }
    };
    go_on(s_.SubjectContinues, out_.MailSubject, true);
    go_on(s_.FromContinues, out_.MailFrom, true);
    go_on(s_.ToContinues, out_.MailTo, true);
    go_on(s_.DateContinues, out_.MailDate, false);
  }

  // 4. Header values, by the line's first characters (case-sensitive).
  void HeaderValues() {
    if (line_.empty()) return;
    switch (line_[0]) {
      case 'S':
        if (line_.starts_with("Subject: ")) {
          s_.SubjectContinues = true;
          out_.MailSubject = LineDecoded(10);
        }
        break;
      case 'F':
        if (line_.starts_with("From: ")) {
          s_.FromContinues = true;
          out_.MailFrom = LineDecoded(7);
        }
        break;
      case 'T':
        if (line_.starts_with("To: ")) {
          s_.ToContinues = true;
          out_.MailTo = LineDecoded(5);
        }
        break;
      case 'D':
        if (line_.starts_with("Date: ")) {
          s_.DateContinues = true;
          out_.MailDate.assign(line_.substr(6));
        }
        break;
      default:
        break;
    }
  }

  // 5. The MIME preamble sentence, met while empty lines are skipped, is emptied in the
  // lines list itself, where the extractor sees it too.
  void Preamble() {
    if (line_.empty() || !Contains(line_, kPreamble)) return;
    lines_.ClearLine(i_);
    line_ = reader_.Cleared();
    marksFound_ = kNoMarks;
  }

  // 7. A line holding the boundary (delimiter or closing delimiter) opens a header block.
  void BoundaryLine() {
    const std::string& boundary = s_.Head.Boundary;
    if (boundary.empty() || line_.size() < boundary.size()) return;
    if (!StepMarks().dashDash) return;  // the boundary begins with "--"
    // memmem is linear in the worst case, whatever the boundary looks like.
    if (memmem(line_.data(), line_.size(), boundary.data(), boundary.size()) == nullptr) return;
    s_.InHeader = true;
    s_.BodyPhase = bpText;
  }

  void SetKind(THeaderKind kind) {
    if (kind != s_.HeaderKind) s_.KindContinues = false;
    s_.HeaderKind = kind;
  }

  // A new table entry for the line, made current. An earlier current entry that was not
  // named stays in the table with an empty name.
  void NewEntry(AttachKind kind) {
    out_.Attachments.push_back(AttachEntry{std::string(), i_, kind});
    s_.CurrentEntry = out_.Attachments.size() - 1;
  }

  // 8. Header classification, for every line, in header blocks or not.
  void Classify() {
    if (line_.empty()) {
      SetKind(hkNone);
      return;
    }
    if (!LineHoldsColonBlank()) return;  // continues the kind of the line above
    static constexpr THeaderKind kRowKinds[] = {
        hkOther,       hkMultipart, hkTextPlain,   hkTextHtml,    hkQuotedPrintable,
        hkBase64,      hkUUEncode,  hkBinHex,      hkApplication, hkDisposition,
        hkDescription, hkImage,     hkOther};
    const THeaderKind kind = kRowKinds[ClassificationRow(line_, dashes_)];
    SetKind(kind);
    switch (kind) {
      case hkTextPlain:
        if (!s_.PlainTextPart && s_.BodyPhase != bpText && s_.BodyPhase != bpEncodedHeader) {
          s_.BodyPhase = bpText;
        }
        s_.PlainTextPart = true;
        break;
      case hkTextHtml:
        s_.BodyPhase = bpPartHeader;
        s_.PlainTextPart = false;
        break;
      case hkQuotedPrintable:
        if (!s_.Head.Boundary.empty()) {
          s_.BodyPhase = bpPartHeader;
          NewEntry(akHtmlText);
          s_.Head.EntryName = "(HTML TEXT)";
        } else {
          s_.PendingEncoding = peQuotedPrintable;
          s_.BodyPhase = bpEncodedHeader;
        }
        break;
      case hkBase64:
        if (!s_.Head.Boundary.empty() || s_.InHeader) {
          s_.BodyPhase = bpPartHeader;
          NewEntry(akBase64);
        } else {
          s_.PendingEncoding = peBase64;
          s_.BodyPhase = bpEncodedHeader;
        }
        break;
      case hkUUEncode:
        s_.BodyPhase = bpPartHeader;
        NewEntry(akUUEncode);
        break;
      case hkBinHex:
        s_.BodyPhase = bpPartHeader;
        NewEntry(akAsIs);
        break;
      case hkApplication:
        s_.PlainTextPart = false;
        break;
      default:
        break;
    }
  }

  // 9. The empty line after a declared part's header starts its body. A part without an
  // entry of its own (an HTML part) gets one here, starting on the line before.
  void StartOfPartBody() {
    if (!line_.empty() || s_.BodyPhase != bpPartHeader) return;
    s_.BodyPhase = bpPartBody;
    ClearPartText();
    if (s_.CurrentEntry == kNoEntry && !s_.Head.Boundary.empty()) {
      // bpPartHeader is only ever set by a non-empty line, so i_ >= 1 here.
      out_.Attachments.push_back(AttachEntry{std::string(), i_ - 1, akAsIs});
      s_.CurrentEntry = out_.Attachments.size() - 1;
      s_.Head.EntryName = "Binary.htm";
    }
  }

  // 10. The empty line after a single-part encoded text's header.
  void StartOfEncoded() {
    if (!line_.empty() || s_.BodyPhase != bpEncodedHeader) return;
    s_.BodyPhase = bpEncodedStart;
    ClearPartText();
  }

  // Appends line_ from the column to `value`, or takes it from column `first` as the first
  // line of the kind.
  void TakeValue(std::string& value, std::size_t first, std::size_t further) {
    if (!s_.KindContinues) {
      value = LineDecoded(first);
      s_.KindContinues = true;
    } else {
      AppendLineDecoded(value, line_, further);
    }
  }

  // 11. Value collection by the kind now in force.
  void CollectValues() {
    if (line_.empty()) return;  // hkNone
    // A continuation line begins with a blank or a TAB: its first character is dropped.
    // (Worked out only for the kinds that use it: most lines have none of them.)
    auto continuing = [this]() -> std::size_t {
      return (line_[0] == ' ' || line_[0] == '\t') ? 2 : 1;
    };
    switch (s_.HeaderKind) {
      case hkMultipart:
        if (!s_.KindContinues) boundaryTracker_.Reset();
        TakeValue(s_.MultipartText, 1, 2);
        boundaryTracker_.Update(s_.MultipartText, s_.Head.Boundary);
        break;
      case hkApplication:
      case hkImage:
        TakeValue(s_.Head.TypeText, 1, continuing());
        break;
      case hkDisposition:
        TakeValue(s_.Head.DispositionText, 1, continuing());
        break;
      case hkDescription:
        TakeValue(s_.Head.DescriptionText, 22, continuing());
        break;
      case hkTextPlain:
        if (!Contains(line_, "name=")) break;
        SetKind(hkTextPlainName);
        [[fallthrough]];
      case hkTextPlainName:
        // A value left from an earlier part is added to, not replaced.
        if (s_.Head.PlainNameText.empty()) {
          s_.Head.PlainNameText = LineDecoded(1);
        } else {
          AppendLineDecoded(s_.Head.PlainNameText, line_, continuing());
        }
        break;
      default:
        break;
    }
  }

  // Blank-line rule: while SkipBlank is set, an empty line adds nothing to the body.
  void AppendTextLine() {
    if (line_.empty()) {
      if (!s_.SkipBlank) AppendBodyLine(line_);
      return;
    }
    std::string_view text = line_;
    if (text[0] == '.') text.remove_prefix(1);
    if (!Marks().encodedWord) {
      AppendBodyLine(text);  // decodes to itself
    } else {
      std::string& body = BodyOwned(text.size() + 2);
      AppendLineDecoded(body, text, 1);
      AppendCrLf(body);
    }
  }

  // A part of line_ that runs to its end, and CR LF, added to the body. Where the body is
  // left in the lines list, lines that follow one another there with their CR LF are only
  // marked where they stand. (Inlined: it runs for most lines of a text.)
  [[gnu::always_inline]] void AppendBodyLine(std::string_view tail) {
    if (bodyInLines_ && reader_.FollowedByCrLf() && out_.BodyTail.empty()) {
      std::string_view& run = out_.BodyRun;
      if (run.empty()) {
        run = std::string_view(tail.data(), tail.size() + 2);
        return;
      }
      if (run.data() + run.size() == tail.data()) {
        run = std::string_view(run.data(), run.size() + tail.size() + 2);
        return;
      }
    }
    AppendBodyCopy(tail);
  }
  // The copying side of AppendBodyLine, kept out of line so that the marking side stays
  // small enough to be inlined where the lines are read.
  [[gnu::noinline]] void AppendBodyCopy(std::string_view tail) {
    AppendLineAndCrLf(BodyOwned(tail.size() + 2), tail);
  }

  // Where text that does not stand in the lines list is added to the body (about `bytes`
  // of it): BodyText while there is no run; after a run, BodyTail while that stays short,
  // else the whole body taken into BodyText.
  std::string& BodyOwned(std::size_t bytes) {
    constexpr std::size_t kTailBytes = 1 << 16;
    if (out_.BodyRun.empty()) return out_.BodyText;
    if (out_.BodyTail.size() + bytes <= kTailBytes) return out_.BodyTail;
    out_.TakeBodyWhole();
    return out_.BodyText;
  }

  // A part of line_ that runs to its end, and CR LF: one copy when the lines list holds
  // the line end right behind the line (a list split from CR LF text does).
  void AppendLineAndCrLf(std::string& out, std::string_view tail) {
    if (reader_.FollowedByCrLf()) {
      out.append(tail.data(), tail.size() + 2);
    } else {
      out.append(tail);
      AppendCrLf(out);
    }
  }

  // The collected text of an encoded part as one string.
  std::string& PartText() {
    if (!s_.PartRun.empty()) {
      s_.PartText.append(s_.PartRun);
      s_.PartRun = {};
      s_.PartText.append(s_.PartAfterRun);
      std::string().swap(s_.PartAfterRun);
    }
    return s_.PartText;
  }

  void ClearPartText() {
    s_.PartText.clear();
    s_.PartRun = {};
    s_.PartAfterRun.clear();
  }

  // A quoted-printable line and CR LF added to the part's text: while the lines follow one
  // another in the lines list with CR LF between them, the text is not copied but only
  // marked where it stands (a large text is then held once less until it is decoded).
  void AddQuotedLine() {
    // The lines after the run held apart (the closing empty line of the lines list, say).
    constexpr std::size_t kAfterRunBytes = 1 << 16;
    if (reader_.FollowedByCrLf() && s_.PartAfterRun.empty()) {
      const std::string_view run = s_.PartRun;
      if (!run.empty() && run.data() + run.size() == line_.data()) {
        s_.PartRun = std::string_view(run.data(), run.size() + line_.size() + 2);
        return;
      }
      if (run.empty() && s_.PartText.empty()) {
        s_.PartRun = std::string_view(line_.data(), line_.size() + 2);
        return;
      }
    }
    if (!s_.PartRun.empty() && s_.PartText.empty() &&
        s_.PartAfterRun.size() + line_.size() + 2 <= kAfterRunBytes) {
      s_.PartAfterRun.append(line_);
      AppendCrLf(s_.PartAfterRun);
      return;
    }
    AppendLineAndCrLf(PartText(), line_);
  }

  // Naming the current entry at the first non-empty, non-dash-framed line of its body.
  void NameEntry() {
    HEAD_INFO& h = s_.Head;
    if (h.EntryName.empty()) h.EntryName = QuotedValue(h.TypeText);
    if (h.EntryName.empty()) h.EntryName = QuotedValue(h.DispositionText);
    if (h.EntryName.empty()) h.EntryName = QuotedValue(h.PlainNameText);
    if (h.EntryName.empty()) h.EntryName = h.DescriptionText;
    if (h.EntryName.empty()) {
      if (s_.PlainTextPart) {
        // No name for a text part: it is read as base64 text instead, the entry goes.
        PartText().append(line_);
        s_.BodyPhase = bpBase64Text;
      } else {
        h.EntryName = "Binary.htm";
      }
    }
    const std::size_t index = s_.CurrentEntry;
    out_.Attachments[index].Name = h.EntryName;
    h.EntryName.clear();
    h.TypeText.clear();
    h.DispositionText.clear();
    h.PlainNameText.clear();
    h.DescriptionText.clear();
    if (out_.Attachments[index].Name.empty()) {
      out_.Attachments.erase(out_.Attachments.begin() + static_cast<std::ptrdiff_t>(index));
    }
    s_.CurrentEntry = kNoEntry;
  }

  // 12. Phase dispatch, by the phase after steps 1 to 11.
  void Dispatch() {
    switch (s_.BodyPhase) {
      case bpPartBody:
        if (line_.empty()) {
          if (i_ + 1 < count_) {
            const std::string_view next = reader_.Peek();
            if (IsDashFramed(next) || next == ".") s_.BodyPhase = bpPartEnded;
          }
        } else if (IsDashFramed(line_)) {
          AppendBodyLine(line_);
          s_.BodyPhase = bpPartEnded;
        } else if (s_.CurrentEntry != kNoEntry) {
          NameEntry();
        }
        break;
      case bpEncodedStart:
        if (line_.empty()) {
          if (!s_.SkipBlank) AppendBodyLine(line_);
        } else if (s_.PendingEncoding == peQuotedPrintable) {
          AddQuotedLine();
          s_.BodyPhase = bpQuotedText;
        } else {
          PartText().append(line_);
          s_.BodyPhase = bpBase64Text;
        }
        break;
      case bpBase64Text:
        if (!line_.empty()) {
          PartText().append(line_);
        } else {
          s_.BodyPhase = bpText;
          const std::string decoded = DecodeBase64Text(PartText());
          std::string& body = BodyOwned(decoded.size() + 2);
          body.append(decoded);
          AppendCrLf(body);
        }
        break;
      case bpQuotedText:
        AddQuotedLine();
        break;
      case bpPartEnded:
        if (!line_.empty()) s_.BodyPhase = bpText;
        break;
      case bpText:
      case bpPartHeader:
      case bpEncodedHeader:
        if (!s_.InHeader) AppendTextLine();
        break;
    }
  }

  LinesList& lines_;
  LinesList::Reader reader_;  // at line i_
  ScanResult& out_;
  TScanState s_;
  BoundaryTracker boundaryTracker_;
  std::size_t count_ = 0;
  std::size_t i_ = 0;        // index of the current line
  std::string_view line_;    // its current content
  // Which of its marks have been looked for.
  enum TMarksFound : std::uint8_t { kNoMarks, kMarksButEncodedWord, kAllMarks };
  LineMarks marks_;          // its marks, once looked for
  TMarksFound marksFound_ = kNoMarks;
  const bool bodyInLines_;           // BodyPlace::kInLines
  std::vector<std::size_t> dashes_;  // "content-" candidates of the line being classified
};

}  // namespace

// ---------------------------------------------------------------------------------------

int ClassificationRow(std::string_view line, std::vector<std::size_t>& scratch) {
  // A pattern is looked for only at the "content-" candidates; a candidate that matches
  // is confirmed by the exact search, which has the last word.
  FindContentDashes(line, scratch);
  if (scratch.empty()) return 12;
  auto anyCase = [&](std::string_view pattern, std::string_view lower) {
    for (const std::size_t p : scratch) {
      if (EqualsNoCaseAt(line, p, lower)) return PosNoCase(pattern, line) != 0;
    }
    return false;
  };
  auto exact = [&](std::string_view pattern) {
    for (const std::size_t p : scratch) {
      if (line.compare(p, pattern.size(), pattern) == 0) return true;
    }
    return false;
  };
  if (anyCase("Content-Type: MultiPart/", "content-type: multipart/")) return 1;
  if (anyCase("Content-Type: text/plain;", "content-type: text/plain;")) return 2;
  if (anyCase("Content-Type: text/html;", "content-type: text/html;")) return 3;
  if (anyCase("Content-Transfer-Encoding: quoted-printable",
              "content-transfer-encoding: quoted-printable")) {
    return 4;
  }
  if (anyCase("Content-Transfer-Encoding: base64", "content-transfer-encoding: base64")) return 5;
  if (anyCase("Content-Transfer-Encoding: X-uuencode", "content-transfer-encoding: x-uuencode")) {
    return 6;
  }
  if (anyCase("Content-Type: application/mac-binhex40",
              "content-type: application/mac-binhex40")) {
    return 7;
  }
  if (anyCase("Content-Type: application/", "content-type: application/")) return 8;
  if (anyCase("Content-Disposition: ", "content-disposition: ")) return 9;
  // "Begins with" in any case: the first byte always begins a character.
  if (EqualsNoCaseAt(line, 0, "content-description: ")) return 10;
  if (exact("Content-Type: image/")) return 11;
  return 12;
}

void BoundaryTracker::Update(std::string_view text, std::string& boundary) {
  constexpr std::string_view kKey = "boundary=";
  // The first two double quotes (a double quote is never the second byte of a character).
  for (std::size_t k = seen_; quote2_ == kNone && k < text.size(); ++k) {
    const void* hit = std::memchr(text.data() + k, '"', text.size() - k);
    if (hit == nullptr) break;
    k = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    (quote1_ == kNone ? quote1_ : quote2_) = k;
  }
  if (quote2_ != kNone && quote2_ > quote1_ + 1) {
    if (source_ != Source::kQuoted) {
      boundary.assign("--");
      boundary.append(text.substr(quote1_ + 1, quote2_ - quote1_ - 1));
      source_ = Source::kQuoted;
    }
    seen_ = text.size();
    return;
  }
  // The first "boundary=" that begins a character, before any NUL byte.
  while (key_ == kNone && !keyStopped_ && keyScan_ + kKey.size() <= text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[keyScan_]);
    if (c == 0) {
      keyStopped_ = true;
    } else if (EqualsNoCaseAt(text, keyScan_, kKey)) {
      key_ = keyScan_;
    } else if (IsLeadByte(c)) {
      if (text[keyScan_ + 1] == '\0') keyStopped_ = true;
      keyScan_ += 2;
    } else {
      ++keyScan_;
    }
  }
  const std::size_t from = key_ == kNone ? kNone : key_ + kKey.size();
  if (from != kNone && from < text.size()) {
    if (source_ == Source::kKey) {
      boundary.append(text.substr(seen_));
    } else {
      boundary.assign("--");
      boundary.append(text.substr(from));
      source_ = Source::kKey;
    }
  } else {
    boundary.clear();
    source_ = Source::kNothing;
  }
  seen_ = text.size();
}

ScanResult ScanMessage(LinesList& lines, BodyPlace bodyPlace) {
  ScanResult result;
  TScanner scanner(lines, result, bodyPlace);
  scanner.Run();
  return result;
}

void ScanResult::TakeBodyWhole() {
  if (BodyRun.empty() && BodyTail.empty()) return;
  BodyText.reserve(BodySize());
  BodyText.append(BodyRun);
  BodyText.append(BodyTail);
  BodyRun = {};
  std::string().swap(BodyTail);
}

void ScanResult::DropBody() {
  std::string().swap(BodyText);
  BodyRun = {};
  std::string().swap(BodyTail);
}

std::string QuotedValue(std::string_view text) {
  const std::size_t first = text.find('"');
  if (first == std::string_view::npos) return std::string();
  const std::size_t second = text.find('"', first + 1);
  if (second == std::string_view::npos) return std::string();
  return std::string(text.substr(first + 1, second - first - 1));
}

std::string BoundaryValue(std::string_view text) {
  std::string value = QuotedValue(text);
  if (!value.empty()) return value;
  const std::size_t p = PosNoCase("boundary=", text);  // 1-based, 0 when absent
  if (p != 0 && p + 9 <= text.size()) return std::string(text.substr(p + 8));
  return std::string();
}

}  // namespace brevoly
