// Pieces of the conversion pipeline that the tests reach directly.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/convert.h"
#include "scan/lines.h"

namespace brevoly::convert_internal {

// The body text size up to which the page is built whole in memory (larger bodies are
// marked and written a piece at a time).
inline constexpr std::size_t kPageInMemoryBytes = std::size_t{1} << 20;

// The fixed names, in UTF-8 as they stand on disk.
inline constexpr std::string_view kBodyPageName = "本文.htm";
inline constexpr std::string_view kFallbackPageName = "メール本文";

// The raw bytes of a message as the lines list that the scanner reads: split at CR LF,
// lone CR or lone LF (a NUL byte ends the text), one empty line appended (and one put in
// front for a ".txt" file), the whole text converted to Shift_JIS, split again, and the
// sentinel "." appended. An ISO-2022-JP text with an unchanged tail (see below) converts
// only the part before it.
LinesList NormaliseMessage(std::string raw, bool txtFile);

// What the normalisation needs to know of a raw text, taken from its consecutive pieces
// (so that a file can be looked at piece by piece as it is read, while each piece is
// fresh in the cache). The answers hold for the text before its first NUL byte; once a
// NUL byte is found, they stand as they were and only its place counts.
class TextSurvey {
 public:
  void Add(std::string_view piece);
  static TextSurvey Of(std::string_view text);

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
};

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

// The part of a file name before its last "." (the whole name when it has none).
std::string_view StemOf(std::string_view fileName);

// The page name from a Shift_JIS Subject: full-width forms for the unsafe characters,
// CP932 to UTF-8, control characters to "_", cut to 200 bytes.
std::string PageNameFromSubject(std::string_view sjisSubject);

// The page name from a UTF-8 file name stem: the same full-width forms (in UTF-8), cut to
// 200 bytes.
std::string PageNameFromFileStem(std::string_view utf8Stem);

// `name`, or name(001) ... name(999) when name.htm is taken in `folder`, or "メール本文"
// when all of those are taken. A file called `alsoTaken` counts as taken too.
std::string UniquePageName(const std::string& folder, const std::string& name,
                           std::string_view alsoTaken = {});

// The final page: the body page's lines through the line that closes the body block, then
// the attachment list for `entries` (names in the "<page>.files" folder) and the closing
// lines. Every line ends in CR LF.
std::string FinalPageText(std::string_view bodyPage, const std::string& pageName,
                          const std::vector<std::string>& entries);

// The attachment list and the closing lines that end the final page.
std::string AttachmentListText(const std::string& pageName,
                               const std::vector<std::string>& entries);

// The part of the final page before the attachment list, made from a body page read in
// pieces of any size: the same bytes as FinalPageText gives for the whole page, while only
// a few bytes of a line are held back at a time.
class BodyBlockCopy {
 public:
  using Sink = std::function<void(std::string_view)>;
  // Takes the next piece of the body page and hands what goes to the final page to `out`;
  // false once the line that closes the body block has been copied (nothing more is read).
  bool Add(std::string_view piece, const Sink& out);
  // The body page has ended: its last line, when it has no line end, is closed.
  void Finish(const Sink& out);

 private:
  // The longest text searched for at a '<' ("<B>発信:</B>" and its kind).
  static constexpr std::size_t kLongestMark = 12;
  std::size_t ScanMarks(std::string_view bytes, std::size_t pos, std::size_t limit, bool more);
  void ScanSegment(std::string_view segment, bool more);
  bool EndLine(const Sink& out);

  bool done_ = false;
  bool headerBlock_ = false;
  bool afterCr_ = false;   // the last piece ended in CR
  bool lineOpen_ = false;  // bytes of the current line have been copied
  bool label_ = false;     // marks of the current line so far
  bool preEnd_ = false;
  // The current line's bytes from the first character start still undecided.
  std::string carry_;
};

// A body page that ConvertMessageKeepingPage kept in memory instead of writing it as
// "本文.htm".
struct KeptPage {
  bool Kept = false;
  std::string Text;
};

// ConvertMessage, except that a small body page is kept in `kept` rather than written,
// when no "本文.htm" stands in the folder; the caller then places the page and writes the
// log (WriteLogFile). A larger page, or one whose working name is taken, is written as
// ConvertMessage writes it.
MessageOutputs ConvertMessageKeepingPage(const std::string& messagePath,
                                         const ConvertOptions& options, KeptPage& kept);

// Writes a page under the body page's working name at `path` as ConvertMessage does (a link
// of that name is replaced, never written through). False when it cannot be created;
// throws FileError when it is cut short (nothing is left then).
bool WriteBodyPageFile(const std::string& path, std::string_view text);


}  // namespace brevoly::convert_internal
