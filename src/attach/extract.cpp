// SPDX-License-Identifier: MIT
#include "attach/extract.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fileio.h"
#include "common/names.h"
#include "decode/transfer.h"

namespace brevoly {
namespace {

constexpr std::string_view kCrLf = "\r\n";
// A base64 chunk is decoded once the text collected for it is longer than this.
constexpr std::size_t kChunkChars = 512;
// Decoded bytes gather in a buffer of about this size before they go to the file.
constexpr std::size_t kOutBlock = 48 * 1024;

// Lets the uudecoder write through an OutFile (create-new, buffered, errors kept).
class OutFileBuf : public std::streambuf {
 public:
  explicit OutFileBuf(OutFile& file) : file_(file) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    file_.Write(std::string_view(s, static_cast<std::size_t>(n)));
    return n;  // failures are kept by the file and reported at its close
  }
  int_type overflow(int_type ch) override {
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      const char c = traits_type::to_char_type(ch);
      file_.Write(std::string_view(&c, 1));
    }
    return traits_type::not_eof(ch);
  }

 private:
  OutFile& file_;
};

// A base64 part's lines are gathered up to this many characters before they are decoded
// (a longer line is decoded where it stands).
constexpr std::size_t kGatherChars = 4096;

// Decodes the lines of a base64 part into the file, chunk by chunk.
//
// A chunk is the text of whole lines joined without separators, closed at the first line
// end where it has grown past 512 characters, and at the end of the part. Each chunk is
// decoded as one base64 text, so a short group can only stand at a chunk's end, where it
// counts three bytes. Groups never straddle chunks. The lines of a chunk are gathered and
// decoded together, so that groups run on across line ends; a long line is decoded where
// it stands, carrying at most three characters from what was gathered into its first group.
class Base64Writer {
 public:
  // (The output block is left unfilled: only the bytes decoded into it are written out.)
  explicit Base64Writer(OutFile& file)
      : file_(file), out_(std::make_unique_for_overwrite<unsigned char[]>(kOutSize)) {
    gathered_.reserve(kGatherChars);
  }

  void AddLine(std::string_view line) {
    chunkChars_ += line.size();
    if (gathered_.size() + line.size() <= kGatherChars) {
      gathered_.append(line);
    } else {
      const std::size_t whole = gathered_.size() / 4 * 4;
      DecodePieces(gathered_.data(), whole);
      gathered_.erase(0, whole);
      if (!gathered_.empty()) {
        const std::size_t fill = std::min<std::size_t>(4 - gathered_.size(), line.size());
        gathered_.append(line.substr(0, fill));
        line.remove_prefix(fill);
        if (gathered_.size() == 4) {
          Decode(gathered_.data(), 4);
          gathered_.clear();
        }
      }
      const std::size_t lineWhole = line.size() / 4 * 4;
      DecodePieces(line.data(), lineWhole);
      gathered_.append(line.substr(lineWhole));
    }
    if (chunkChars_ > kChunkChars) EndChunk();
  }

  // Ends the current chunk (a short last group counts three bytes) and writes all bytes.
  void Finish() {
    EndChunk();
    Flush();
  }

 private:
  void EndChunk() {
    DecodePieces(gathered_.data(), gathered_.size());
    gathered_.clear();
    chunkChars_ = 0;
  }

  // Decodes characters in pieces that fit the output block (whole groups but for a short
  // group at the very end).
  void DecodePieces(const char* text, std::size_t count) {
    for (std::size_t at = 0; at < count;) {
      const std::size_t piece = std::min<std::size_t>(count - at, kOutBlock / 3 * 4);
      Decode(text + at, piece);
      at += piece;
    }
  }

  void Decode(const char* text, std::size_t count) {
    if (outLen_ + (count + 3) / 4 * 3 > kOutSize) Flush();
    std::size_t got = 0;
    DecodeBase64(text, count, out_.get() + outLen_, got);
    outLen_ += got;
  }

  void Flush() {
    file_.Write(std::string_view(reinterpret_cast<const char*>(out_.get()), outLen_));
    outLen_ = 0;
  }

  static constexpr std::size_t kOutSize = kOutBlock + 1024;

  OutFile& file_;
  std::unique_ptr<unsigned char[]> out_;
  std::size_t outLen_ = 0;
  std::string gathered_;  // the chunk's characters not yet decoded
  std::size_t chunkChars_ = 0;
};

// Closes a file written at `path`; one that could not be written whole is removed and ends
// the conversion with the system's reason, naming the file as `shown`.
void CloseWhole(OutFile& file, const std::string& path, const std::string& shown) {
  if (file.Close()) return;
  const int error = file.Error() != 0 ? file.Error() : EIO;
  RemoveFile(path);
  throw ConvertError(ErrorKind::kCannotWriteAttachment, shown, std::strerror(error));
}

void CloseWhole(OutFile& file, const std::string& path) { CloseWhole(file, path, path); }

// Index of the first line after the part's header block (the lines up to and including
// the first empty line from `start`), or the list's size.
std::size_t BodyStart(const LinesList& lines, std::size_t start) {
  std::size_t i = start;
  LinesList::Reader reader(lines, start);
  while (i < lines.size() && !reader.Next().empty()) ++i;
  return i < lines.size() ? i + 1 : i;
}

// The line after `i`, read by `reader` at line i, when there is one.
std::string_view NextLine(const LinesList& lines, const LinesList::Reader& reader, std::size_t i) {
  return i + 1 < lines.size() ? reader.Peek() : std::string_view();
}

bool HasNext(const LinesList& lines, std::size_t i) { return i + 1 < lines.size(); }

void WriteBase64Part(const LinesList& lines, std::size_t from, OutFile& file) {
  Base64Writer writer(file);
  LinesList::Reader reader(lines, from);
  for (std::size_t i = from; i < lines.size(); ++i) {
    const std::string_view line = reader.Next();
    if (line.empty()) {
      // An empty line ends the part only before a boundary or the closing ".".
      if (HasNext(lines, i)) {
        const std::string_view next = reader.Peek();
        if (next.starts_with("--") || next == ".") break;
      }
      continue;
    }
    if (line.starts_with("--")) break;
    writer.AddLine(line);
  }
  writer.Finish();
}

// Writes lines, each followed by CR LF. Lines that stand one after the other in the lines
// list's single text buffer with CR LF between them (the usual case) go out as one piece.
class LineWriter {
 public:
  explicit LineWriter(OutFile& file) : file_(file) {}
  ~LineWriter() { Flush(); }

  void Add(std::string_view line) {
    const auto at = reinterpret_cast<std::uintptr_t>(line.data());
    const auto end = reinterpret_cast<std::uintptr_t>(run_.data() + run_.size());
    if (!run_.empty() && at == end + 2 && run_.data()[run_.size()] == '\r' &&
        run_.data()[run_.size() + 1] == '\n') {
      run_ = std::string_view(run_.data(), run_.size() + 2 + line.size());
      return;
    }
    Flush();
    run_ = line;
  }

  void Flush() {
    if (run_.empty()) return;
    file_.Write(run_);
    file_.Write(kCrLf);
    run_ = {};
  }

 private:
  OutFile& file_;
  std::string_view run_;
};

// The lines of a uuencoded part. Up to the line "`" nothing ends the part: lines before
// "begin", boundaries, later parts and the sentinel all belong to it (the uudecoder sorts
// them out), only empty lines are left out. From "`" on, an empty line or a boundary ends it.
class UUPartLines : public TUULineSource {
 public:
  UUPartLines(const LinesList& lines, std::size_t from)
      : lines_(lines), from_(from), i_(from), reader_(lines, from) {}

  bool Next(std::string_view& line) override {
    while (i_ < lines_.size()) {
      // Line i_ (a line that ends the part ends the reading).
      const std::string_view text = reader_.Next();
      if (!graveSeen_ && text != "`") {
        ++i_;
        if (text.empty()) continue;
        line = text;
        return true;
      }
      graveSeen_ = true;
      if (text.empty() || text.starts_with("--")) break;
      ++i_;
      line = text;
      return true;
    }
    i_ = lines_.size();
    return false;
  }

  // Up to the line "`" (read with them) every non-empty line is taken: runs of lines of one
  // length, where the lines list holds them so, are handed out at once, any other line as
  // Next reads it; from "`" on, a line at a time.
  std::size_t NextLines(std::string_view* lines, std::size_t max) override {
    if (graveSeen_) return TUULineSource::NextLines(lines, max);
    std::size_t k = 0;
    while (k < max && !graveSeen_ && i_ < lines_.size()) {
      const char* first;
      std::size_t length;
      std::size_t stride;
      std::size_t run = reader_.RunAhead(first, length, stride);
      // (A run of lines of two bytes or more holds no line "`".)
      if (run != 0 && length >= 2) {
        run = std::min({run, max - k, lines_.size() - i_});
        for (std::size_t r = 0; r < run; ++r) lines[k + r] = std::string_view(first + r * stride, length);
        reader_.SkipRun(run);
        k += run;
        i_ += run;
      } else if (Next(lines[k])) {
        ++k;
      }
    }
    return k;
  }

  void Rewind() override {
    i_ = from_;
    reader_ = LinesList::Reader(lines_, from_);
    graveSeen_ = false;
  }

 private:
  const LinesList& lines_;
  std::size_t from_;
  std::size_t i_;
  LinesList::Reader reader_;  // before line i_
  bool graveSeen_ = false;
};

void WriteUUEncodedLines(UUPartLines& part, OutFile& file) {
  part.Rewind();
  LineWriter out(file);
  std::string_view line;
  while (part.Next(line)) out.Add(line);
}

// Calls `take` with each line of a text part that reaches the file, from line `from` on:
// empty lines never do, and the part ends before a boundary line ("-->" closes an HTML
// comment, not the part) or an empty line before one, and before the lines list's closing
// ".". The file holds each line taken followed by CR LF.
template <class Take>
void ForEachTextPartLine(const LinesList& lines, std::size_t from, Take take) {
  LinesList::Reader reader(lines, from);
  for (std::size_t i = from; i < lines.size(); ++i) {
    const std::string_view line = reader.Next();
    if (line.empty()) {
      const std::string_view next = NextLine(lines, reader, i);
      if (next.starts_with("--") && next != "-->") break;
      continue;
    }
    if (line.starts_with("--") && line != "-->") break;
    if (i + 1 == lines.size() && line == ".") break;
    take(line);
  }
}

void WriteTextPart(const LinesList& lines, std::size_t from, OutFile& file) {
  LineWriter out(file);
  ForEachTextPartLine(lines, from, [&out](std::string_view line) { out.Add(line); });
}

// The text of a quoted-printable part (its lines, each with CR LF) is decoded a piece of
// about this size at a time, through two buffers that are used again for every piece.
constexpr std::size_t kQuotedPiece = 256 * 1024;

// Writes a quoted-printable part decoded: the bytes DecodeQuotedPrintable gives for the
// part's whole text (which a NUL byte ends), without that text ever being held whole.
void WriteQuotedPrintablePart(const LinesList& lines, std::size_t from, OutFile& file) {
  std::string text;  // the piece being gathered (an "=" held back from the piece before)
  text.reserve(kQuotedPiece + 1024);
  std::string bytes;
  bool ended = false;  // a NUL ended the text
  auto decode = [&](bool last) {
    if (const void* nul = std::memchr(text.data(), 0, text.size())) {
      text.resize(static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
      ended = last = true;
    }
    if (bytes.size() < text.size() + 16) bytes.resize(text.size() + 16);
    std::size_t got = 0;
    const std::size_t taken = DecodeQuotedPrintablePiece(
        text, last, reinterpret_cast<unsigned char*>(bytes.data()), got);
    file.Write(std::string_view(bytes.data(), got));
    text.erase(0, taken);
  };
  ForEachTextPartLine(lines, from, [&](std::string_view line) {
    if (ended) return;
    text.append(line);
    text.append(kCrLf);
    if (text.size() >= kQuotedPiece) decode(false);
  });
  if (!ended) decode(true);
}

// Decodes a uuencoded part straight into `file` (open at `outPath`, named `shown` in
// errors). The result is the
// one of decoding a copy of the lines that moved to a temporary file: without a free
// temporary name the lines stay in the file and the file is not reported (false). On an
// EUUError the lines are copied into the temporary file; that copy and the file are then
// removed and the error passes through. A file (or the copy) that cannot be written whole
// is removed and ends the conversion (ConvertError). True when the decoded file was written.
bool WriteUUDecoded(const LinesList& lines, std::size_t from, const std::string& folder,
                    const std::string& outPath, const std::string& shown, OutFile& file,
                    TUUCode& uuCode) {
  UUPartLines part(lines, from);
  const std::string tempPath = FreeTempName(folder, ".txt");
  if (tempPath.empty()) {
    WriteUUEncodedLines(part, file);
    CloseWhole(file, outPath, shown);
    return false;
  }
  OutFileBuf buf(file);
  std::ostream dest(&buf);
  try {
    uuCode.DecodeLines(part, dest, outPath);
  } catch (const EUUError&) {
    file.Close();
    RemoveFile(outPath);
    OutFile temp;
    if (temp.Open(tempPath, OutFile::Mode::kCreateNew)) {
      WriteUUEncodedLines(part, temp);
      CloseWhole(temp, tempPath);
      RemoveFile(tempPath);
    }
    throw;
  }
  CloseWhole(file, outPath, shown);
  return true;
}

}  // namespace

std::string FreeTempName(const std::string& folder, const std::string& extension) {
  for (int n = 1; n <= 9999; ++n) {
    std::string path = folder + "tmppm" + std::to_string(n) + extension;
    if (!PathExists(path)) return path;
  }
  return std::string();
}

AttachmentNames::AttachmentNames() : exists_(PathExists) {}

AttachmentNames::AttachmentNames(ExistsTest exists) : exists_(std::move(exists)) {}

void AttachmentNames::WriteInto(int dir, const std::string& path) {
  into_ = dir;
  intoPath_ = path;
  createFailed_ = false;
}

std::string AttachmentNames::CreateNew(const std::string& folder, const std::string& name,
                                       OutFile& file) {
  createFailed_ = false;
  for (;;) {
    std::string path = FreePath(folder, name);
    if (path.empty()) return path;
    const std::string entry = path.substr(folder.size());
    if (file.OpenNewAt(into_, entry)) return path;
    if (file.Error() != EEXIST) {
      createFailed_ = true;
      return path;
    }
    // Made by this conversion before: the search goes on past it.
    int& n = next_[folder + name];
    n = entry == name ? 1 : n + 1;
  }
}

std::string AttachmentNames::FreePath(const std::string& folder, const std::string& name) {
  std::string path = folder + name;
  // Only a name whose search went past the name itself is kept: a message of 10^5 parts
  // with names of their own keeps none.
  const auto it = next_.find(path);
  int n = it == next_.end() ? 0 : it->second;
  for (; n <= 999; ++n) {
    if (n > 0) path = folder + std::to_string(n) + name;
    if (!exists_(path)) break;
  }
  if (n > 0) {
    if (it != next_.end()) {
      it->second = n;
    } else {
      next_.emplace(folder + name, n);
    }
  }
  return n <= 999 ? path : std::string();
}

std::string ExtractAttachment(const AttachEntry& entry, const std::string& folder,
                              const LinesList& lines, TUUCode& uuCode, AttachmentNames* names) {
  const std::string name =
      entry.Name == "(HTML TEXT)" ? std::string("BindFile.htm") : DiskNameFromMessage(entry.Name);
  if (name.empty()) return std::string();  // an entry without a name writes no file

  AttachmentNames ownNames;
  OutFile file;
  std::string outPath;  // the path reported: the attachment's name in `folder`
  std::string filePath;  // where it is written
  if (names != nullptr && names->WritesElsewhere()) {
    outPath = names->CreateNew(folder, name, file);
    if (outPath.empty()) return std::string();
    filePath = names->WrittenPath(outPath.substr(folder.size()));
  } else {
    outPath = (names != nullptr ? *names : ownNames).FreePath(folder, name);
    if (outPath.empty()) return std::string();
    filePath = outPath;
    file.Open(outPath, OutFile::Mode::kCreateNew);
  }
  if (!file.IsOpen()) {
    // An attachment that cannot even be created is not dropped silently.
    throw ConvertError(ErrorKind::kCannotWriteAttachment, outPath, std::strerror(file.Error()));
  }

  const std::size_t from = BodyStart(lines, entry.StartLine);
  switch (entry.Kind) {
    case akBase64:
      WriteBase64Part(lines, from, file);
      break;
    case akUUEncode:
      if (WriteUUDecoded(lines, from, folder, filePath, outPath, file, uuCode)) return outPath;
      // Not reported, it stays where an unreported file always stood: in `folder`.
      if (filePath != outPath) RenameNoReplace(filePath, outPath);
      return std::string();
    case akAsIs:
    case akHtmlText:
      if (entry.Name == "(HTML TEXT)") {
        WriteQuotedPrintablePart(lines, from, file);
      } else {
        WriteTextPart(lines, from, file);
      }
      break;
  }
  // A file that could not be written completely is not left behind.
  CloseWhole(file, filePath, outPath);
  return outPath;
}

}  // namespace brevoly
