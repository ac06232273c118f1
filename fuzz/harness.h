// SPDX-License-Identifier: MIT
// What the fuzz targets (and the regression test that replays their findings) run on one
// input. Each function returns an empty string when every check held, else a description
// of what went wrong; memory errors and undefined behaviour are the sanitizers' to report.
#pragma once

#include <string>
#include <string_view>

namespace brevoly::fuzz {

// The decoders on the input as it stands: ToShiftJIS, DecodeHeaderText, DecodeBase64Text,
// DecodeQuotedPrintable, DecodeBase64 (into a buffer of exactly the room it asks for) and
// PosNoCase (the input split into a pattern and a text).
std::string CheckDecoders(std::string_view data);

// The input as a message file's bytes, prepared as the pipeline prepares it (split into
// lines, an empty line appended, the joined text converted with ToShiftJIS and split again,
// the sentinel "." appended), then ScanMessage and BuildPage.
std::string CheckScanPage(std::string_view data);

// The input written as a message into `scratch`/m/ and converted with ConvertFile; the
// folder is emptied first. Checks that nothing lands outside the message folder, that the
// log agrees with the result, and that a page reported as written is a whole page.
std::string CheckConvert(std::string_view data, const std::string& scratch);

// The input read by the standards reading (every name safe and distinct, every link and
// frame to a saved file, shown text in UTF-8), then converted as a message in memory with
// the standard option into `scratch`/s/: a page always, in UTF-8 with its policy and no
// script, linking exactly the files of its folder, each framed HTML body with its policy.
std::string CheckStandard(std::string_view data, const std::string& scratch);

}  // namespace brevoly::fuzz
