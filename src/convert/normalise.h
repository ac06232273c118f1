// SPDX-License-Identifier: MIT
// Normalising a message: its raw bytes to the lines list the scanner reads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "scan/lines.h"

namespace brevoly {

// What the normalisation needs to know of a raw text, taken from its consecutive pieces
// (so that a file can be looked at piece by piece as it is read, while each piece is
// fresh in the cache). The answers hold for the text before its first NUL byte; once a
// NUL byte is found, they stand as they were and only its place counts.
class TextSurvey {
 public:
  void Add(std::string_view piece);
  static TextSurvey Of(std::string_view text);
  // A survey that takes no note of what is added, for a text whose answers are not asked
  // for (its answers are those of an empty text).
  static TextSurvey Ignoring() {
    TextSurvey survey;
    survey.ignoring_ = true;
    return survey;
  }

  // The position of the first NUL byte; npos without one.
  std::size_t FirstNul() const { return nul_; }
  // NeedsCodeConversion of the text.
  bool NeedsConversion() const { return needsConversion_; }
  // Every line end is CR LF already (no lone CR, no lone LF).
  bool OnlyCrLf() const { return crLfOnly_ && !endsInCr_; }
  // The position of the last ESC byte; npos without one.
  std::size_t LastEsc() const { return lastEsc_; }

 private:
  static constexpr std::size_t kNone = std::string_view::npos;
  std::size_t size_ = 0;
  std::size_t nul_ = kNone;
  bool needsConversion_ = false;
  bool crLfOnly_ = true;
  bool endsInCr_ = false;
  std::size_t lastEsc_ = kNone;
  bool ignoring_ = false;
};

// The raw bytes of a message as the lines list that the scanner reads: split at CR LF,
// lone CR or lone LF (a NUL byte ends the text), one empty line appended (and one put in
// front for a ".txt" file), the whole text converted to Shift_JIS, split again, and the
// sentinel "." appended. An ISO-2022-JP text with an unchanged tail (see below) converts
// only the part before it.
LinesList NormaliseMessage(std::string raw, bool txtFile);
// The same, with the survey of `raw` given.
LinesList NormaliseMessage(std::string raw, bool txtFile, TextSurvey survey);

// Where the part of a CR LF text begins that the code conversion leaves as it is, because
// the text's last ESC opens "ESC ( B" or "ESC ( J" (back to ASCII) and that part starts
// after the line holding it; the text's size when there is no such part.
std::size_t UnchangedTailStart(std::string_view text);
// The same, with the position of the text's last ESC given (npos: none).
std::size_t UnchangedTailStart(std::string_view text, std::size_t lastEsc);

// False when the code conversion cannot change the text: no ESC byte (so no ISO-2022-JP
// escape) and no byte 0xA1-0xFE (the only bytes the EUC-JP reading pairs).
bool NeedsCodeConversion(std::string_view text);

}  // namespace brevoly
