// SPDX-License-Identifier: MIT
// The standards reading of a message: its MIME tree read by the standards (RFC 5322 header,
// RFC 2045-2047 and 2231, the transfer encodings in use), turned into what its page shows and
// the files saved beside it. Nothing is lost: every leaf part is shown or saved.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "standard/text.h"

namespace brevoly::standard {

// The header fields a page shows, decoded to UTF-8 (empty when the field is absent).
struct HeaderView {
  std::string Subject;
  std::string From;
  std::string To;
  std::string Cc;
  std::string Date;
  bool HasSubject = false;  // a Subject field is present (it may still be empty)
};

// A run of shown text (UTF-8) or, when File >= 0, a link in its place to Files[File] (an
// uuencoded or yEnc block saved from the text). A reading that keeps its message converts
// a text only while its page is written: Text is then empty and Source holds the text's
// bytes, labelled with Charset.
struct Segment {
  std::string Text;
  int File = -1;
  bool Converted = true;     // false: the page converts Source
  std::string_view Source;   // in the reading's own storage
  std::string Charset;
};

// One thing the page shows, in reading order.
struct PageItem {
  enum class Kind {
    kText,        // a text part: Segments
    kFrame,       // an HTML body shown through a sandboxed frame: File
    kNestedBegin,  // a message/rfc822 part begins: Header is its header
    kNestedEnd,    // the nested message that began last ends
  };
  Kind What = Kind::kText;
  std::vector<Segment> Segments;
  int File = -1;
  HeaderView Header;
};

// A file saved in "<page>.files/".
struct SavedFile {
  // Its name in the folder: UTF-8, decoded, safe on disk (no "/", no control character, not
  // "." or "..", no leading "."), at most 200 bytes (the extension kept), unique among the
  // files of the reading (a name taken before gets a number), never empty.
  std::string Name;
  bool Download = false;  // a browser would run it as a page (HTML, SVG, XML)
  bool Image = false;     // an image a page may show

  SavedFile() = default;
  SavedFile(SavedFile&&) noexcept = default;
  SavedFile& operator=(SavedFile&&) noexcept = default;
  SavedFile(const SavedFile& other) { *this = other; }
  SavedFile& operator=(const SavedFile& other) {
    if (this == &other) return *this;
    Name = other.Name;
    Download = other.Download;
    Image = other.Image;
    if (other.owned_) {
      SetBytes(*other.owned_);
    } else {
      Hold(other.content_);
    }
    releasedSize_ = other.releasedSize_;
    return *this;
  }
  ~SavedFile() = default;

  // The decoded content: bytes of its own (SetBytes) or, with a reading that keeps its
  // message, a view into the reading's storage (Hold). A message of many parts has a file
  // per part, so the record stays small: the bytes of its own lie apart.
  std::string_view Content() const { return content_; }
  void SetBytes(std::string bytes) {
    if (bytes.empty()) {  // nothing to keep apart
      Hold({});
      return;
    }
    owned_ = std::make_unique<std::string>(std::move(bytes));
    content_ = *owned_;
  }
  void Hold(std::string_view bytes) {
    owned_.reset();
    content_ = bytes;
  }
  // The content's size, also once it has been written and let go of (Release).
  std::size_t Size() const {
    return releasedSize_ == kNotReleased ? content_.size() : releasedSize_;
  }
  // Lets go of the content, keeping its size for the page's list of files.
  void Release() {
    releasedSize_ = content_.size();
    content_ = {};
    owned_.reset();
  }

 private:
  static constexpr std::size_t kNotReleased = std::string_view::npos;  // not let go of
  std::unique_ptr<std::string> owned_;
  std::string_view content_;  // into *owned_ or the reading's storage
  std::size_t releasedSize_ = kNotReleased;
};

// The bytes a reading that keeps its message refers to: the message (its parts decoded
// over their own bytes) and the decoded bodies of encoded nested messages.
struct ReadingStorage {
  std::string Message;
  std::deque<std::string> Nested;
};

struct Reading {
  HeaderView Header;               // the message's own header
  std::vector<PageItem> Items;     // the message's body and what follows it, in order
  std::vector<SavedFile> Files;    // in reading order
  std::vector<std::string> Notes;  // what had to be guessed or mended (notes.h)
  // Texts still to be converted add their notes while the page is written: the notes of
  // the k-th such text (in reading order) come before Notes[NoteSlots[k]].
  std::vector<std::size_t> NoteSlots;
  std::shared_ptr<ReadingStorage> Storage;  // with a reading that keeps its message
  Carrier TextCarrier = Carrier::kNone;     // whose emoji the texts may carry
};

struct ReadOptions {
  bool NoHeader = false;  // the bytes are a body only (a ".txt" file): no header is read
  // A message of more leaves is read twice rather than held as one tree beside its files:
  // the same reading, in less memory.
  int WholeTreeLeaves = 4096;
};

// Reads a message. Total: any bytes give a reading, never a crash or a hang; time and
// memory linear in the size of the message.
Reading ReadStandard(std::string_view message, const ReadOptions& options = {});

// The same reading, which keeps the message: its parts are decoded over their own bytes and
// its texts are converted only as its page is written, so that it takes little more memory
// than the message. Its saved files are Held and its Notes are complete only on the page.
Reading ReadStandardKeeping(std::string message, const ReadOptions& options = {});

}  // namespace brevoly::standard
