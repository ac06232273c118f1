// SPDX-License-Identifier: MIT
// Transfer decodings of MIME part bodies: base64 and quoted-printable (both lenient),
// uuencode, yEnc (CRC32 checked) and BinHex 4.0 (the data fork); blocks of uuencode and yEnc
// found inside a text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "standard/notes.h"

namespace brevoly::standard {

// Base64, skipping every byte outside the alphabet; "=" ends the data.
std::string DecodeBase64Lenient(std::string_view text);

// Quoted-printable: "=XX" in either case, soft line breaks ("=" then blanks then a line
// end); an "=" that starts neither is kept; blanks at the end of a line are dropped.
std::string DecodeQuotedPrintableLenient(std::string_view text);

// base64 or quoted-printable: encodings whose decoding never outgrows the bytes read so far.
bool DecodesInPlace(std::string_view encoding);

// Decodes a base64 or quoted-printable body over its own bytes, as DecodeTransfer would;
// returns the length of the decoded bytes, which start at `body`. Other encodings are left
// as they are (the whole size returned).
std::size_t DecodeInPlace(char* body, std::size_t size, std::string_view encoding);

// DecodeTransfer over the body's own bytes (which the caller owns; the view only spares it a
// copy): base64 and quoted-printable are decoded in place, every other encoding but the
// uuencodings is given as it stands (an unknown one with the same note). Returns the decoded
// bytes, at the start of the body.
std::string_view DecodeTransferInPlace(std::string_view body, std::string_view encoding,
                                       Notes& notes);

// x-uuencode, uuencode, x-uue or uue.
bool IsUuencoding(std::string_view encoding);

// A body by its Content-Transfer-Encoding (lower case; empty means 7bit). Unknown
// encodings give the bytes as they stand, with a note.
std::string DecodeTransfer(std::string_view body, std::string_view encoding, Notes& notes);

// A file found in or decoded from a text.
struct EmbeddedFile {
  std::string Name;  // as written (raw bytes), may be empty
  std::string Bytes;
};

// Uuencoded lines from "begin MODE NAME" (optional) to "end".
EmbeddedFile DecodeUuencode(std::string_view text);

// DecodeUuencode over the text's own bytes (which the caller owns) when the decoded bytes
// can take the place of the lines they come from, else into `copy`; returns the decoded
// bytes and sets `name`.
std::string_view DecodeUuencodeInPlace(std::string_view text, std::string& name,
                                       std::string& copy);

// One yEnc block ("=ybegin ... =yend"); a CRC32 that does not match is noted.
EmbeddedFile DecodeYenc(std::string_view text, Notes& notes);

// BinHex 4.0: the data fork named from the BinHex header; false when no BinHex data is found.
bool DecodeBinHex(std::string_view text, EmbeddedFile& out, Notes& notes);

// A uuencoded or yEnc block inside a text: [Begin, End) covers its lines.
struct TextBlock {
  std::size_t Begin = 0;
  std::size_t End = 0;
  bool Yenc = false;
};
std::vector<TextBlock> FindEncodedBlocks(std::string_view text);

std::uint32_t Crc32(std::string_view bytes);

}  // namespace brevoly::standard
