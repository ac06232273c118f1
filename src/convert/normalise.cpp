// SPDX-License-Identifier: MIT
// Normalising a message: raw bytes to the lines list, code-converted to Shift_JIS.

#include "convert/normalise.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "common/big_buffer.h"
#include "decode/japanese.h"

namespace brevoly {

bool NeedsCodeConversion(std::string_view text) {
  // Looked at in blocks without an early exit inside, so that the loop vectorises.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  constexpr std::size_t kBlock = 4096;
  for (std::size_t start = 0; start < size; start += kBlock) {
    const std::size_t end = std::min(size, start + kBlock);
    unsigned char any = 0;
    for (std::size_t i = start; i < end; ++i) {
      any |= static_cast<unsigned char>((p[i] == 0x1B) |
                                        (static_cast<unsigned char>(p[i] - 0xA1) <= 0xFE - 0xA1));
    }
    if (any != 0) return true;
  }
  return false;
}

namespace {

// True when each byte of the text but the last is a CR if and only if the byte after it is
// an LF. Looked at in blocks so that the loop vectorises.
bool CrExactlyBeforeLf(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  constexpr std::size_t kBlock = 4096;
  for (std::size_t start = 0; start + 1 < size; start += kBlock) {
    const std::size_t end = std::min(size - 1, start + kBlock);
    unsigned char bad = 0;
    for (std::size_t i = start; i < end; ++i) {
      bad |= static_cast<unsigned char>((p[i] == '\r') ^ (p[i + 1] == '\n'));
    }
    if (bad != 0) return false;
  }
  return true;
}

}  // namespace

void TextSurvey::Add(std::string_view piece) {
  if (ignoring_ || piece.empty() || nul_ != kNone) return;
  if (const void* nul = std::memchr(piece.data(), '\0', piece.size())) {
    nul_ = size_ + static_cast<std::size_t>(static_cast<const char*>(nul) - piece.data());
    return;  // the answers are for the text before it, looked at again
  }
  if (!needsConversion_) needsConversion_ = NeedsCodeConversion(piece);
  if (const void* esc = ::memrchr(piece.data(), 0x1B, piece.size())) {
    lastEsc_ = size_ + static_cast<std::size_t>(static_cast<const char*>(esc) - piece.data());
  }
  if (crLfOnly_) {
    // Where two pieces meet, the CR at the end of one needs the LF at the start of the
    // next; the text does not begin with an LF.
    const bool lfFirst = piece.front() == '\n';
    crLfOnly_ = (size_ == 0 ? !lfFirst : endsInCr_ == lfFirst) && CrExactlyBeforeLf(piece);
  }
  endsInCr_ = piece.back() == '\r';
  size_ += piece.size();
}

TextSurvey TextSurvey::Of(std::string_view text) {
  TextSurvey survey;
  survey.Add(text);
  return survey;
}

std::size_t UnchangedTailStart(std::string_view text) {
  const void* hit = ::memrchr(text.data(), 0x1B, text.size());
  return UnchangedTailStart(
      text, hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data())
                : std::string_view::npos);
}

std::size_t UnchangedTailStart(std::string_view text, std::size_t esc) {
  const std::size_t size = text.size();
  // The last ESC must open "ESC ( B" or "ESC ( J".
  if (esc == std::string_view::npos) return size;
  if (esc + 2 >= size || text[esc + 1] != '(' || (text[esc + 2] != 'B' && text[esc + 2] != 'J')) {
    return size;
  }
  // At least one byte after the sequence, through the end of that line.
  const void* lf = std::memchr(text.data() + esc + 3, '\n', size - esc - 3);
  if (lf == nullptr) return size;
  return static_cast<const char*>(lf) - text.data() + 1;
}

namespace {

// Texts larger than this are converted where they stand, over their own buffer (so never
// held twice, converted and not); smaller ones are converted into a new one.
constexpr std::size_t kWholeBytes = std::size_t{10} << 20;
// Large texts are joined with the memory of the raw text given back a step at a time.
constexpr std::size_t kJoinStepBytes = std::size_t{1} << 20;

// A text the code conversion cannot change keeps its own lines (line ends are never
// changed by the conversion either): joining them, converting and splitting again would
// give the same list.
LinesList LinesAsTheyStand(std::string raw, bool txtFile) {
  LinesList lines = LinesList::Split(std::move(raw));
  lines.PushBack("");
  if (txtFile) lines.PushFrontEmpty();
  lines.PushBack(".");
  return lines;
}

// The text as its lines joined again: every line end CR LF, a CR LF after the last line,
// and one more for the appended empty line (with a ".txt" file, one in front for the line
// put there). Sets `lastEsc` to the place of the last ESC byte in the result (npos: none).
std::string JoinedWithCrLf(std::string raw, bool txtFile, const TextSurvey& survey,
                           std::size_t& lastEsc) {
  if (!txtFile && survey.OnlyCrLf()) {
    // Already joined: the ESC bytes keep their places.
    lastEsc = survey.LastEsc();
    std::string text = std::move(raw);
    text.reserve(text.size() + 8);
    if (!text.empty() && !text.ends_with("\r\n")) text.append("\r\n");
    text.append("\r\n");
    return text;
  }
  std::string text;
  ReserveLarge(text, raw.size() + raw.size() / 8 + 8);
  if (txtFile) text.append("\r\n");
  const std::size_t size = raw.size();
  // The memory of the raw text read is given back as the joining goes on.
  const bool giveBack = size > kWholeBytes;
  std::size_t givenBack = 0;
  std::size_t start = 0;
  while (start < size) {
    std::size_t end = start;
    while (end < size && raw[end] != '\r' && raw[end] != '\n') ++end;
    text.append(raw, start, end - start);
    text.append("\r\n");
    if (end >= size) break;
    start = end + ((raw[end] == '\r' && end + 1 < size && raw[end + 1] == '\n') ? 2 : 1);
    if (giveBack && start - givenBack >= kJoinStepBytes) {
      GiveBackPages(raw.data() + givenBack, start - givenBack);
      givenBack = start;
    }
  }
  text.append("\r\n");
  std::string().swap(raw);
  const void* esc = ::memrchr(text.data(), 0x1B, text.size());
  lastEsc = esc ? static_cast<std::size_t>(static_cast<const char*>(esc) - text.data())
                : std::string_view::npos;
  return text;
}

// The code-converted text, ready to be split from `first` on.
struct Converted {
  std::string text;
  // The converted text may stand after some unused bytes of the buffer.
  std::size_t first = 0;
  // Only [first, convertedEnd) went through the conversion, so only it can hold a NUL byte
  // (the text had none before).
  std::size_t convertedEnd = 0;
  bool sentinelIn = false;  // the sentinel "." ends the text already
};

// Without an ESC the conversion reads EUC-JP, which pairs only bytes 0xA1-0xFE: the
// sentinel after the last line end converts to itself, so it goes in first and the
// converted text needs no room after it.
Converted ConvertWithSentinel(std::string text) {
  Converted out;
  if (text.size() <= kWholeBytes) {
    text.push_back('.');
    out.text = ToShiftJIS(text);
    std::string().swap(text);
  } else {
    // Without an ESC (and without a NUL byte) the text reads as EUC-JP.
    text.resize(EUCToShiftJISInPlace(text.data(), text.size()));
    text.push_back('.');
    out.text = std::move(text);
  }
  out.convertedEnd = out.text.size();
  out.sentinelIn = true;
  return out;
}

// ISO-2022-JP text returns to ASCII with "ESC ( B" (or "ESC ( J"), and from there every
// byte up to the next ESC stands for itself: when the last ESC of the text opens such a
// sequence, the text after the line that holds it reads the same converted or not, and
// only the part before it, up to `unchanged`, needs the conversion. So a large attachment
// after a short Japanese text part is neither converted nor copied.
Converted ConvertHeadOnly(std::string text, std::size_t unchanged) {
  Converted out;
  const std::size_t tail = text.size() - unchanged;
  if (unchanged > kWholeBytes) {
    // Converted where it stands; then the shorter of the two parts moves to meet the other.
    const std::size_t head = ToShiftJISInPlace(text.data(), unchanged);
    if (tail <= head) {
      std::memmove(text.data() + head, text.data() + unchanged, tail);
      text.resize(head + tail);
      out.convertedEnd = head;
    } else {
      out.first = unchanged - head;
      std::memmove(text.data() + out.first, text.data(), head);
      out.convertedEnd = unchanged;
    }
    out.text = std::move(text);
    return out;
  }
  std::string head = ToShiftJIS(std::string_view(text).substr(0, unchanged));
  if (head.capacity() >= head.size() + tail + 3) {
    // A short tail fits the room the consumed escape sequences left in the result.
    head.append(text, unchanged, tail);
    std::string().swap(text);
    out.text = std::move(head);
    out.convertedEnd = out.text.size() - tail;
  } else {
    // The result (never longer than what it replaces) is written right before the tail,
    // which stays where it is; the bytes before the result belong to no line.
    out.first = unchanged - head.size();
    std::memcpy(text.data() + out.first, head.data(), head.size());
    out.text = std::move(text);
    out.convertedEnd = unchanged;
  }
  return out;
}

Converted ConvertWhole(std::string text) {
  Converted out;
  if (text.size() > kWholeBytes) {
    text.resize(ToShiftJISInPlace(text.data(), text.size()));
    out.text = std::move(text);
    out.convertedEnd = out.text.size();
    return out;
  }
  out.text = ToShiftJIS(text);
  std::string().swap(text);
  out.convertedEnd = out.text.size();
  return out;
}

}  // namespace

LinesList NormaliseMessage(std::string raw, bool txtFile) {
  const TextSurvey survey = TextSurvey::Of(raw);
  return NormaliseMessage(std::move(raw), txtFile, survey);
}

LinesList NormaliseMessage(std::string raw, bool txtFile, TextSurvey survey) {
  // A NUL byte ends the text: the survey is taken again for the text before it.
  if (survey.FirstNul() != std::string_view::npos) {
    raw.resize(survey.FirstNul());
    survey = TextSurvey::Of(raw);
  }
  if (!survey.NeedsConversion()) return LinesAsTheyStand(std::move(raw), txtFile);

  // The whole text goes through the code conversion once, and the sentinel line "." is
  // appended after it. The text always ends with a line end here.
  std::size_t lastEsc = std::string_view::npos;
  std::string text = JoinedWithCrLf(std::move(raw), txtFile, survey, lastEsc);
  const std::size_t unchanged = UnchangedTailStart(text, lastEsc);
  Converted converted = lastEsc == std::string_view::npos ? ConvertWithSentinel(std::move(text))
                        : unchanged < text.size() ? ConvertHeadOnly(std::move(text), unchanged)
                                                  : ConvertWhole(std::move(text));

  // A NUL byte the conversion made ends the text there.
  std::string& out = converted.text;
  if (const void* nul = std::memchr(out.data() + converted.first, '\0',
                                    converted.convertedEnd - converted.first)) {
    out.resize(static_cast<const char*>(nul) - out.data());
    converted.sentinelIn = false;
  }
  if (!converted.sentinelIn) {
    if (out.size() > converted.first && out.back() != '\r' && out.back() != '\n') {
      out.append("\r\n");
    }
    out.push_back('.');
  }
  return LinesList::Split(std::move(out), converted.first);
}

}  // namespace brevoly
