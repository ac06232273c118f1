// SPDX-License-Identifier: MIT
// Reading and scanning a message ahead of its conversion.
//
// The first steps of a conversion (read the file, normalise its lines, convert the code,
// scan, build a small page's text; by the standards reading, read the file and build its
// page for the name it takes when that is free) write nothing, so a batch converter can
// take them for the next files while another file of the same folder is being written. The conversion
// uses the prepared work only while the file is still the one that was read (same file,
// size and times) and the page options are the ones it was prepared with; otherwise it
// reads the file itself, as it would have without it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "convert/convert.h"
#include "convert/read.h"
#include "scan/lines.h"
#include "scan/scanner.h"
#include "standard/reading.h"

namespace brevoly {

struct PreparedMessage {
  std::string Path;     // the absolute path that was read
  FileStamp Stamp;      // of the file that was read
  PageOptions Options;  // the options the page was built with
  LinesList Lines;
  ScanResult Scan;
  // The whole body page, built when the body is small; empty otherwise.
  std::string PageText;
  bool PageBuilt = false;
  // The standards reading's work: the reading, and its page (PageText) built for the page
  // name PageName, which it takes when that name is free.
  std::optional<standard::Reading> Standard;
  std::string PageName;
  bool Ready = false;

  // True when this work can stand for reading the file at `path` whose stamp is `stamp`
  // now, for a conversion with `options`.
  bool Matches(const std::string& path, const FileStamp& stamp,
               const PageOptions& options) const {
    return Ready && Path == path && Stamp == stamp && Options == options;
  }
};

// Lets go of everything `message` holds. (Assigning an empty message would keep the
// buffers: a string given a short string keeps its own allocation.)
inline void LetGo(PreparedMessage& message) {
  PreparedMessage gone = std::move(message);
}

// The largest message PrepareMessage takes: larger ones are read by the conversion itself,
// so that the files prepared ahead hold little memory.
inline constexpr std::size_t kPrepareMaxBytes = std::size_t{64} << 10;

// Reads, normalises and scans the regular file at `path` (absolute, as LongPathName gives
// it) and builds its page text when the body is small, with `options`. Returns false, with
// nothing prepared, for anything else (no regular file, more than `maxBytes`, unreadable,
// changed while read, or options with Standard set, whose conversion reads the message
// itself): the conversion then meets that case itself, in its place.
bool PrepareMessage(const std::string& path, const PageOptions& options, PreparedMessage& out,
                    std::size_t maxBytes = kPrepareMaxBytes);

}  // namespace brevoly
