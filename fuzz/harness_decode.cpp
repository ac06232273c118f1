// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/sjis.h"
#include "decode/japanese.h"
#include "decode/transfer.h"
#include "harness.h"
#include "harness_util.h"

namespace brevoly::fuzz {
namespace {

std::string_view UpToNul(std::string_view s) {
  const std::size_t nul = s.find('\0');
  return nul == std::string_view::npos ? s : s.substr(0, nul);
}

}  // namespace

std::string CheckDecoders(std::string_view data) {
  const std::string text(data);

  if (!LinearlyBounded(ToShiftJIS(text).size(), text.size())) return "ToShiftJIS grew the text";
  if (!LinearlyBounded(DecodeBase64Text(text).size(), text.size()))
    return "DecodeBase64Text grew the text";
  if (!LinearlyBounded(DecodeQuotedPrintable(text).size(), text.size()))
    return "DecodeQuotedPrintable grew the text";

  // Every start column from 1 to one past the end; the scanner passes 1, 2, 5, 7, 10, 22.
  const std::size_t step = text.size() > 64 ? text.size() / 16 : 1;
  for (std::size_t from = 1; from <= text.size() + 1; from += step) {
    const std::string decoded = DecodeHeaderText(text, from);
    if (!LinearlyBounded(decoded.size(), text.size())) return "DecodeHeaderText grew the text";
    if (from > text.size() && !decoded.empty())
      return "DecodeHeaderText gave text from beyond the end";
  }

  // The buffer holds exactly the room the decoder asks for, so ASan sees any overrun.
  for (std::size_t count : {text.size(), text.size() / 2, std::min<std::size_t>(text.size(), 5)}) {
    const std::size_t room = 3 * ((count + 3) / 4);
    std::vector<unsigned char> dest(room);
    std::size_t destLen = 12345;
    DecodeBase64(text.data(), count, dest.data(), destLen);
    if (destLen > room) return "DecodeBase64 counted more bytes than it has room for";
  }
  std::string appended = "x";
  DecodeBase64Append(text, appended);
  if (appended.empty() || appended[0] != 'x') return "DecodeBase64Append changed what it appends to";

  // PosNoCase: the first byte gives the pattern's length, the rest is pattern and text.
  if (!data.empty()) {
    const std::size_t len = std::min<std::size_t>(static_cast<unsigned char>(data[0]) % 24,
                                                   data.size() - 1);
    const std::string_view pattern = data.substr(1, len);
    const std::string_view haystack = data.substr(1 + len);
    const std::size_t pos = PosNoCase(pattern, haystack);
    const std::string_view p = UpToNul(pattern);
    const std::string_view t = UpToNul(haystack);
    if (pos != 0) {
      if (p.empty() || pos - 1 + p.size() > t.size()) return "PosNoCase found a match beyond the text";
      if (AsciiLower(t.substr(pos - 1, p.size())) != AsciiLower(p))
        return "PosNoCase reported a place that does not match";
      if (ClassifyByte(t, pos - 1) == ByteClass::kTrail)
        return "PosNoCase matched on the second byte of a character";
    }
    // Also the scanner's own use: a header pattern against the whole input.
    PosNoCase("Content-Type: MultiPart/", data);
  }
  return {};
}

}  // namespace brevoly::fuzz
