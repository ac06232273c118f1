// SPDX-License-Identifier: MIT
// The standards reading of a message: its MIME tree read by the standards (RFC 5322 header,
// RFC 2045-2047 and 2231, the transfer encodings in use), turned into what its page shows and
// the files saved beside it. Nothing is lost: every leaf part is shown or saved.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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
// uuencoded or yEnc block saved from the text).
struct Segment {
  std::string Text;
  int File = -1;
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
  std::string Bytes;   // the decoded content
  bool Download = false;  // a browser would run it as a page (HTML, SVG, XML)
  bool Image = false;     // an image a page may show
};

struct Reading {
  HeaderView Header;               // the message's own header
  std::vector<PageItem> Items;     // the message's body and what follows it, in order
  std::vector<SavedFile> Files;    // in reading order
  std::vector<std::string> Notes;  // what had to be guessed or mended (notes.h)
};

struct ReadOptions {
  bool NoHeader = false;  // the bytes are a body only (a ".txt" file): no header is read
};

// Reads a message. Total: any bytes give a reading, never a crash or a hang; time and
// memory linear in the size of the message.
Reading ReadStandard(std::string_view message, const ReadOptions& options = {});

}  // namespace brevoly::standard
