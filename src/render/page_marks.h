// SPDX-License-Identifier: MIT
// The fixed Shift_JIS texts of the body page that more than the page writer depends on:
// the writer puts them on the page, and the final page's copy of it finds the header block
// and the end of the body by them. Both must read the same bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace brevoly::page_marks {

// The labels of the header block: "<B>発信:</B>", "<B>受信:</B>", "<B>日付:</B>" (the page
// writes a blank after each).
inline constexpr std::string_view kFromLabel = "<B>\x94\xAD\x90\x4D:</B>";
inline constexpr std::string_view kToLabel = "<B>\x8E\xF3\x90\x4D:</B>";
inline constexpr std::string_view kDateLabel = "<B>\x93\xFA\x95\x74:</B>";

// The longest label, so that a reader of the page in pieces knows how much to look ahead.
inline constexpr std::size_t kLongestLabel =
    kFromLabel.size() > kToLabel.size()
        ? (kFromLabel.size() > kDateLabel.size() ? kFromLabel.size() : kDateLabel.size())
        : (kToLabel.size() > kDateLabel.size() ? kToLabel.size() : kDateLabel.size());

// True when `text` starts with one of the three labels.
inline bool StartsWithLabel(std::string_view text) {
  return text.starts_with(kFromLabel) || text.starts_with(kToLabel) ||
         text.starts_with(kDateLabel);
}

// The line that closes a block (the header block or the body) holds this tag, in any
// letter case.
inline constexpr std::string_view kBlockEnd = "</pre>";

// The heading of the subject ("題名:") and of the attachment list ("【添付ファイル】").
inline constexpr std::string_view kSubjectHeading =
    "<FONT SIZE=4 COLOR=#008000><B>\x91\xE8\x96\xBC:</B></FONT>";
inline constexpr std::string_view kAttachmentHeading =
    "<FONT SIZE=3 COLOR=#008000><B>\x81\x79\x93\x59\x95\x74\x83\x74\x83\x40\x83\x43\x83\x8B"
    "\x81\x7A</B></FONT><BR>";

}  // namespace brevoly::page_marks
