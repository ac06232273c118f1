// The MIME tree of a message: each entity's header, type and body, read in one pass over the
// message with the delimiters of every enclosing multipart in view.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "standard/header.h"
#include "standard/notes.h"

namespace brevoly::standard {

struct Entity {
  std::vector<Field> Fields;
  StructuredValue Type;         // Value is "type/subtype" in lower case (a default applied)
  StructuredValue Disposition;  // Value is "inline", "attachment" or empty
  std::string Encoding;         // Content-Transfer-Encoding in lower case; empty when absent
  std::string_view Body;        // the raw body of a leaf (into the message or a decoded copy)
  std::vector<Entity> Children;  // the parts of a multipart; the message of message/rfc822
  bool KeptRaw = false;          // nested too deep: Body holds the whole entity, unread
  int Number = 0;                // 1-based position among the leaves, in reading order
};

struct MimeTree {
  Entity Root;
  std::string FirstCharset;  // the first charset parameter that is not US-ASCII
  std::deque<std::string> Decoded;  // bodies of encoded message/rfc822 parts, read as trees
};

// A type whose body is a whole message (read as a nested message).
inline bool IsMessageType(std::string_view type) {
  return type == "message/rfc822" || type == "message/global" || type == "message/news";
}

// Nesting of multiparts and messages deeper than this is kept as raw bytes.
inline constexpr int kMaxDepth = 100;

// Reads the tree of `message` (which must outlive the result); with `noHeader` the bytes are
// a body without a header (text/plain).
void ReadMimeTree(std::string_view message, bool noHeader, MimeTree& tree, Notes& notes);

}  // namespace brevoly::standard
