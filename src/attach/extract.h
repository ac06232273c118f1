// Attachment extraction: writes one attachment table entry as a decoded file.
#pragma once

#include <string>

#include "attach/uucode.h"
#include "scan/lines.h"
#include "scan/scanner.h"

namespace brevoly {

// Writes the part that `entry` describes into `folder` (a path ending in "/"), decoded by
// its kind, under the entry's name made safe for the disk (numbered 1..999 in front when
// the name is taken). Returns the full path written, or an empty string when no file was
// written. File-system failures are never thrown; EUUError from the uudecoder is.
std::string ExtractAttachment(const AttachEntry& entry, const std::string& folder,
                              const LinesList& lines, TUUCode& uuCode);

// The first folder + "tmppm" + N + extension (N = 1..9999) that does not exist; empty when
// all are taken.
std::string FreeTempName(const std::string& folder, const std::string& extension);

}  // namespace brevoly
