// SPDX-License-Identifier: MIT
// The MIME tree of a message: each entity's header, type and body, read in one pass over the
// message with the delimiters of every enclosing multipart in view.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "standard/header.h"
#include "standard/notes.h"

namespace brevoly::standard {

// What the fields of an entity's header say, read from its header lines.
struct PartHeader {
  std::vector<Field> Fields;
  StructuredValue Type;         // Value is "type/subtype" in lower case (a default applied)
  StructuredValue Disposition;  // Value is "inline", "attachment" or empty
  std::string Encoding;         // Content-Transfer-Encoding in lower case; empty when absent
  bool MultipartWithoutBoundary = false;  // a multipart type without boundary: read as text
};

// How an entity was read.
enum class Shape : std::uint8_t {
  kLeaf,       // a body (a multipart without a usable boundary is read as text/plain)
  kMultipart,  // Children are its parts
  kMessage,    // Children holds the one nested message
  kRaw,        // nested too deep: Body holds the whole entity, unread
};

// The type of an entity whose Content-Type says none (kept in a byte, as the tree holds an
// entity per part).
enum class DefaultType : std::uint8_t { kTextPlain, kMessage, kOctetStream };

inline const char* DefaultTypeName(DefaultType t) {
  switch (t) {
    case DefaultType::kMessage:
      return "message/rfc822";
    case DefaultType::kOctetStream:
      return "application/octet-stream";
    case DefaultType::kTextPlain:
      break;
  }
  return "text/plain";
}

// One entity of the tree. Only where its header and body lie is kept (the header is read
// again by ReadPartHeader when needed), so that a message of many parts stays small.
struct Entity {
  std::string_view Header;  // its header lines
  std::string_view Body;    // the raw body of a leaf (into the message or a decoded copy)
  std::vector<Entity> Children;
  int Number = 0;  // 1-based position among the leaves, in reading order
  Shape How = Shape::kLeaf;
  DefaultType Default = DefaultType::kTextPlain;  // the type when Content-Type says none
};

// The header of an entity: its fields unfolded, its type (the default when none is given,
// text/plain for a multipart type without a boundary), disposition and encoding.
PartHeader ReadPartHeader(const Entity& e);

struct MimeTree {
  Entity Root;
  std::string FirstCharset;         // the first charset parameter that is not US-ASCII
  int Leaves = 0;                   // leaves in the tree
  bool Whole = true;                // false: a tree of too many leaves, read but not kept
  std::deque<std::string> Decoded;  // bodies of encoded message/rfc822 parts, read as trees
  std::size_t DecodeBudget = 0;     // encoded bytes that may still be decoded into Decoded
};

// A type whose body is a whole message (read as a nested message).
inline bool IsMessageType(std::string_view type) {
  return type == "message/rfc822" || type == "message/global" || type == "message/news";
}

// 7bit, 8bit, binary or none: the body is its own bytes.
inline bool IsIdentityEncoding(std::string_view encoding) {
  return encoding.empty() || encoding == "7bit" || encoding == "8bit" || encoding == "binary";
}

// Bytes beyond the message's own size that decoded nested messages may take together.
inline constexpr std::size_t kDecodeSlack = 8u << 20;

// Nesting of multiparts and messages deeper than this is kept as raw bytes.
inline constexpr int kMaxDepth = 100;

// Reads the tree of `message` (which must outlive the result); with `noHeader` the bytes are
// a body without a header (text/plain). A tree of more than `keepLeaves` leaves is read to
// its end (its notes, FirstCharset and Leaves) but not kept: Whole is then false.
void ReadMimeTree(std::string_view message, bool noHeader, MimeTree& tree, Notes& notes,
                  int keepLeaves = std::numeric_limits<int>::max());

// Takes the parts of multiparts one by one, as they are read, so that a message of many
// parts is never held as one tree.
class PartSink {
 public:
  // The header of a multipart has been read (the message's own first, when it is one; then
  // only multiparts among parts taken): true takes its parts one by one (Part) rather than
  // keeping them as its Children.
  virtual bool TakesParts(const Entity& multipart, const PartHeader& header) = 0;
  // A part of a multipart whose parts are taken, read whole, with its header as read (null
  // when there is none to give). A multipart whose own parts were taken comes with no
  // Children.
  virtual void Part(const Entity& part, const PartHeader* header) = 0;

 protected:
  ~PartSink() = default;
};

// Reads the tree as ReadMimeTree does, handing the parts of the multiparts `sink` takes to it
// as they are read; what it does not take is kept in `tree`.
void ReadMimeTreeInto(std::string_view message, bool noHeader, MimeTree& tree, Notes& notes,
                      PartSink& sink);

}  // namespace brevoly::standard
