// SPDX-License-Identifier: MIT
// The uudecoder component: decodes a uuencoded text from one stream into another.
#pragma once

#include <functional>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/error.h"

namespace brevoly {

// The uudecoder's error: ErrorKind::kEmptySource ("Empty source stream") or
// ErrorKind::kNoBeginLine ("No begin line").
class EUUError : public std::runtime_error {
 public:
  explicit EUUError(ErrorKind kind)
      : std::runtime_error(kind == ErrorKind::kEmptySource ? "Empty source stream"
                                                           : "No begin line"),
        kind_(kind) {}
  ErrorKind Kind() const { return kind_; }

 private:
  ErrorKind kind_;
};

class TUUCode;

// The lines of a uuencoded text held in memory, each without its line end (so holding no
// CR or LF).
class TUULineSource {
 public:
  virtual ~TUULineSource() = default;
  // The next line; false after the last.
  virtual bool Next(std::string_view& line) = 0;
  // Up to `max` (at least 1) next lines into `lines`, the ones that as many calls of Next
  // would give; returns how many, 0 only after the last line. A source that reads its lines
  // faster a run at a time overrides this; by default it is one call of Next.
  virtual std::size_t NextLines(std::string_view* lines, std::size_t max) {
    (void)max;
    return Next(lines[0]) ? 1 : 0;
  }
  // Starts again at the first line.
  virtual void Rewind() = 0;
};

// Progress notification: the component and a percentage from 0 to 100.
using TUUNotifyEvent = std::function<void(TUUCode& sender, int percent)>;

class TUUCode {
 public:
  TUUNotifyEvent OnEncode;  // never raised by decoding
  TUUNotifyEvent OnDecode;  // once per data line, before its bytes are written
  // Called after each decoded line, so that a caller (a window) can handle pending events.
  std::function<void()> OnIdle;

  // Decodes `source` from its current position into `dest`. When the begin line's mode is
  // exactly "444" and `fileName` is not empty, the file's write permissions are removed.
  // Throws EUUError.
  void DecodeStream(std::istream& source, std::ostream& dest, const std::string& fileName);

  // Decodes the text that the source's lines make with CR LF after each, exactly as
  // DecodeStream decodes a stream holding that text (progress, errors and mode included),
  // without the text ever being written out.
  void DecodeLines(TUULineSource& source, std::ostream& dest, const std::string& fileName);
};

}  // namespace brevoly
