// SPDX-License-Identifier: MIT
// Reads a message into its MIME tree in one pass: every line is looked at once, by the
// entity it belongs to, against the delimiters of all enclosing multiparts.
#include "standard/mime_tree.h"

#include <array>
#include <optional>
#include <utility>

#include "common/byte_scan.h"
#include "common/sjis.h"
#include "standard/transfer_decoding.h"

namespace brevoly::standard {
namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// Header lines to fields: a line starting with a blank continues the field before it (the
// line break dropped, the blank kept); a line that is neither is skipped.
std::vector<Field> ParseFields(std::string_view block) {
  std::vector<Field> fields;
  bool inField = false;
  std::size_t pos = 0;
  while (pos < block.size()) {
    const LineSpan span = LineAt(block, pos);
    const std::string_view line = block.substr(pos, span.End - pos);
    pos = span.Next;
    if (line.empty()) continue;
    if (line[0] == ' ' || line[0] == '\t') {
      if (inField) fields.back().Value.append(line);
      continue;
    }
    const std::string_view name = FieldNameOf(line);
    inField = !name.empty();
    if (inField) fields.push_back({AsciiLower(name), std::string(line.substr(line.find(':') + 1))});
  }
  for (Field& f : fields) {  // trimmed in place: a value may be very long
    const std::string_view trimmed = TrimBlanks(f.Value);
    const std::size_t front = static_cast<std::size_t>(trimmed.data() - f.Value.data());
    f.Value.resize(front + trimmed.size());
    f.Value.erase(0, front);
  }
  return fields;
}

bool HasField(std::string_view block) {
  for (std::size_t pos = 0; pos < block.size();) {
    const LineSpan span = LineAt(block, pos);
    if (!FieldNameOf(block.substr(pos, span.End - pos)).empty()) return true;
    pos = span.Next;
  }
  return false;
}

// A delimiter line that matched: which boundary (index into the stack) and whether it closes.
struct Delimiter {
  int Index = -1;
  bool Close = false;
};

// How an entity's header is found: a message always has one, a part of a multipart has one
// unless its first line is text, a headerless body has none.
enum class HeaderMode { kMessage, kPart, kNone };

class TreeReader {
 public:
  TreeReader(std::string_view text, MimeTree& tree, Notes& notes, int leafBase,
             int keepLeaves = std::numeric_limits<int>::max(), PartSink* sink = nullptr)
      : text_(text),
        tree_(tree),
        notes_(notes),
        sink_(sink),
        keepLeaves_(keepLeaves),
        leaves_(leafBase) {}

  int Leaves() const { return leaves_; }
  // False once more leaves than asked for were read: entities are then no longer kept.
  bool Keeps() const { return leaves_ <= keepLeaves_; }

  // `taken`: the entity is the message's own or a part of a multipart whose parts the sink
  // takes (then, when it is a multipart, the sink is asked whether it takes its parts too).
  // The header read is left in `read`, when asked for, unless the entity is kept raw.
  Entity ReadEntity(int depth, DefaultType defaultType, HeaderMode mode, bool taken = false,
                    std::optional<PartHeader>* read = nullptr) {
    if (depth > kMaxDepth) return ReadRaw();
    Entity e;
    e.Default = defaultType;
    const bool hasHeader =
        mode == HeaderMode::kMessage || (mode == HeaderMode::kPart && !StartsWithBody());
    if (hasHeader) {
      const std::size_t start = pos_;
      e.Header = ReadHeaderLines();
      if (!e.Header.empty() && !HasField(e.Header)) {  // text without a field: all body
        notes_.Add("A message has no header; all of it is read as body.");
        pos_ = start;
        e.Header = {};
      }
    }
    PartHeader header = ReadPartHeader(e);
    NoteCharset(header.Type);
    const ParamValue* boundary = header.Type.Param("boundary");
    if (header.Type.Value.starts_with("multipart/") && boundary != nullptr &&
        !boundary->Bytes.empty()) {
      e.How = Shape::kMultipart;
      const bool takeParts = taken && sink_ != nullptr && sink_->TakesParts(e, header);
      ReadMultipart(e, boundary->Bytes, header.Type.Value == "multipart/digest", depth, takeParts);
    } else if (IsMessageType(header.Type.Value)) {
      e.How = Shape::kMessage;
      ReadNestedMessage(e, header.Encoding, depth);
    } else {
      if (header.MultipartWithoutBoundary) {
        notes_.Add("A multipart part has no boundary; it is read as text.");
      }
      e.Body = ReadUntilDelimiter();
      e.Number = ++leaves_;
    }
    if (read != nullptr) read->emplace(std::move(header));
    return e;
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }

  std::string_view CurrentLine(std::size_t* next = nullptr) const {
    const LineSpan span = LineAt(text_, pos_);
    if (next != nullptr) *next = span.Next;
    return text_.substr(pos_, span.End - pos_);
  }

  // A part whose first line is neither a field nor empty has no header (inside a multipart
  // only: a message's own header may start with a line such as "From " that is skipped).
  bool StartsWithBody() const {
    if (AtEnd()) return false;
    const std::string_view line = CurrentLine();
    return !line.empty() && FieldNameOf(line).empty() && MatchDelimiter(line).Index < 0;
  }

  Delimiter MatchDelimiter(std::string_view line) const {
    if (line.size() < 2 || line[0] != '-' || line[1] != '-') return {};
    const std::string_view rest = line.substr(2);
    for (int k = static_cast<int>(boundaries_.size()) - 1; k >= 0; --k) {
      const std::string& b = boundaries_[static_cast<std::size_t>(k)];
      if (!rest.starts_with(b)) continue;
      std::string_view tail = rest.substr(b.size());
      const bool close = tail.starts_with("--");
      if (close) tail.remove_prefix(2);
      if (TrimBlanks(tail).empty()) return {k, close};
    }
    return {};
  }

  // Header lines up to the first empty line (consumed, not part of the result), a
  // delimiter line (left) or the end.
  std::string_view ReadHeaderLines() {
    const std::size_t start = pos_;
    while (!AtEnd()) {
      std::size_t next = 0;
      const std::string_view line = CurrentLine(&next);
      if (line.empty()) {
        const std::string_view block = text_.substr(start, pos_ - start);
        pos_ = next;
        return block;
      }
      if (!boundaries_.empty() && line[0] == '-' && MatchDelimiter(line).Index >= 0) break;
      pos_ = next;
    }
    return text_.substr(start, pos_ - start);
  }

  void NoteCharset(const StructuredValue& type) {
    const ParamValue* charset = type.Param("charset");
    if (tree_.FirstCharset.empty() && charset != nullptr && !charset->Bytes.empty() &&
        AsciiLower(charset->Bytes) != "us-ascii") {
      tree_.FirstCharset = charset->Bytes;
    }
  }

  // The bytes up to the next delimiter line of any enclosing multipart (the line break
  // before it belongs to the delimiter), leaving the position on that line.
  std::string_view ReadUntilDelimiter() {
    const std::size_t start = pos_;
    // Only a line starting with "-" can be a delimiter line; without a boundary none is.
    while (!AtEnd() && !boundaries_.empty()) {
      if (text_[pos_] == '-' && MatchDelimiter(CurrentLine()).Index >= 0) {
        std::size_t end = pos_;
        if (end > start && text_[end - 1] == '\n') --end;
        if (end > start && text_[end - 1] == '\r') --end;
        return text_.substr(start, end - start);
      }
      const std::size_t nl = FindNewlineThen(text_, pos_, '-', '-');
      pos_ = nl == std::string_view::npos ? text_.size() : nl + 1;
    }
    pos_ = text_.size();
    return text_.substr(start);
  }

  Entity ReadRaw() {
    notes_.Add("Parts nested more than " + std::to_string(kMaxDepth) +
               " levels deep are saved as raw bytes.");
    Entity e;
    e.Default = DefaultType::kOctetStream;
    e.How = Shape::kRaw;
    e.Body = ReadUntilDelimiter();
    e.Number = ++leaves_;
    return e;
  }

  // Reads the parts of a multipart into its Children, or hands them to the sink (`take`).
  void ReadMultipart(Entity& e, const std::string& boundary, bool digest, int depth, bool take) {
    boundaries_.push_back(boundary);
    const int own = static_cast<int>(boundaries_.size()) - 1;
    const std::string_view preamble = ReadUntilDelimiter();
    bool closed = false;
    std::size_t parts = 0;
    std::optional<PartHeader> header;  // of a part taken, as read
    const auto add = [&](Entity part) {
      ++parts;
      if (take) {
        sink_->Part(part, header ? &*header : nullptr);
      } else if (Keeps()) {
        e.Children.push_back(std::move(part));
      }
    };
    while (!AtEnd()) {
      std::size_t next = 0;
      const Delimiter d = MatchDelimiter(CurrentLine(&next));
      if (d.Index != own) break;  // an enclosing delimiter closes this multipart
      pos_ = next;
      if (d.Close) {
        closed = true;
        break;
      }
      header.reset();
      add(ReadEntity(depth + 1, digest ? DefaultType::kMessage : DefaultType::kTextPlain,
                     HeaderMode::kPart, take, take ? &header : nullptr));
    }
    boundaries_.pop_back();
    e.Children.shrink_to_fit();  // many parts: no room left over from the vector's growth
    if (closed) {
      ReadUntilDelimiter();  // the epilogue is not part of any body
    } else if (parts > 0) {
      notes_.Add("A multipart part ends without its close delimiter.");
    }
    if (parts == 0) {
      notes_.Add("A multipart part has no delimiter of its boundary; its text is shown as it is.");
      Entity text;
      text.Body = preamble;
      text.Number = ++leaves_;
      header.reset();
      add(std::move(text));
    }
  }

  void ReadNestedMessage(Entity& e, const std::string& encoding, int depth) {
    if (IsIdentityEncoding(encoding)) {
      e.Children.push_back(ReadEntity(depth + 1, DefaultType::kTextPlain, HeaderMode::kMessage));
      return;
    }
    const std::string_view body = ReadUntilDelimiter();
    // Decoded copies of nested messages may together be as large as the message and 8 MB: an
    // encoded message inside an encoded message... would otherwise cost its size per level.
    if (body.size() > tree_.DecodeBudget) {
      notes_.Add("An encoded nested message is saved as a file, not read: too many levels.");
      e.How = Shape::kLeaf;
      e.Body = body;
      e.Number = ++leaves_;
      return;
    }
    tree_.DecodeBudget -= body.size();
    const std::size_t slot = tree_.Decoded.size();
    tree_.Decoded.push_back(DecodeTransfer(body, encoding, notes_));
    TreeReader nested(tree_.Decoded.back(), tree_, notes_, leaves_, keepLeaves_);
    Entity message = nested.ReadEntity(depth + 1, DefaultType::kTextPlain, HeaderMode::kMessage);
    leaves_ = nested.Leaves();
    if (Keeps()) {
      e.Children.push_back(std::move(message));
    } else {  // nothing kept refers to this copy or to those read from it
      tree_.Decoded.resize(slot);
    }
  }

  std::string_view text_;
  MimeTree& tree_;
  Notes& notes_;
  PartSink* sink_ = nullptr;
  int keepLeaves_;
  int leaves_ = 0;
  std::size_t pos_ = 0;
  std::vector<std::string> boundaries_;  // outermost first
};

}  // namespace

namespace {

PartHeader ParsePartHeader(const Entity& e) {
  PartHeader h;
  h.Fields = ParseFields(e.Header);
  const Field* type = FindField(h.Fields, "content-type");
  if (type != nullptr) h.Type = ParseStructuredValue(type->Value);
  const ParamValue* boundary = h.Type.Param("boundary");
  const bool noBoundary =
      h.Type.Value.starts_with("multipart/") && (boundary == nullptr || boundary->Bytes.empty());
  h.MultipartWithoutBoundary = noBoundary;
  if (h.Type.Value.find('/') == std::string::npos || noBoundary) {
    StructuredValue fallback =
        ParseStructuredValue(noBoundary ? "text/plain" : DefaultTypeName(e.Default));
    fallback.Params = std::move(h.Type.Params);  // its charset and name still count
    fallback.Params.erase("boundary");
    h.Type = std::move(fallback);
  }
  const Field* disposition = FindField(h.Fields, "content-disposition");
  if (disposition != nullptr) h.Disposition = ParseStructuredValue(disposition->Value);
  const Field* encoding = FindField(h.Fields, "content-transfer-encoding");
  if (encoding != nullptr) h.Encoding = LowerTokenOf(encoding->Value);
  return h;
}

// The headers read last on this thread, by their bytes and default type: a message's
// entities are asked for their header several times while it is read and shown (each
// time, an entry is compared byte for byte, so that bytes of another message at the same
// address are never taken for them). A very long header is read every time.
class HeaderMemo {
 public:
  static constexpr std::size_t kEntries = 8;
  static constexpr std::size_t kMostBytes = 64 << 10;

  const PartHeader* Find(const Entity& e) const {
    for (const Entry& entry : entries_) {
      if (entry.Used && entry.Default == e.Default && std::string_view(entry.Bytes) == e.Header) {
        return &entry.Header;
      }
    }
    return nullptr;
  }

  void Keep(const Entity& e, const PartHeader& header) {
    if (e.Header.size() > kMostBytes) return;
    Entry& entry = entries_[next_];
    next_ = (next_ + 1) % kEntries;
    entry.Used = true;
    entry.Default = e.Default;
    entry.Bytes.assign(e.Header);
    entry.Header = header;
  }

 private:
  struct Entry {
    bool Used = false;
    DefaultType Default = DefaultType::kTextPlain;
    std::string Bytes;
    PartHeader Header;
  };
  std::array<Entry, kEntries> entries_;
  std::size_t next_ = 0;
};

}  // namespace

PartHeader ReadPartHeader(const Entity& e) {
  thread_local HeaderMemo memo;
  if (const PartHeader* known = memo.Find(e)) return *known;
  PartHeader h = ParsePartHeader(e);
  memo.Keep(e, h);
  return h;
}

void ReadMimeTree(std::string_view message, bool noHeader, MimeTree& tree, Notes& notes,
                  int keepLeaves) {
  tree.DecodeBudget = message.size() + kDecodeSlack;
  TreeReader reader(message, tree, notes, 0, keepLeaves);
  tree.Root = reader.ReadEntity(0, DefaultType::kTextPlain,
                                noHeader ? HeaderMode::kNone : HeaderMode::kMessage);
  tree.Leaves = reader.Leaves();
  tree.Whole = reader.Keeps();
  if (!tree.Whole) {
    tree.Root = {};
    tree.Decoded.clear();
  }
}

void ReadMimeTreeInto(std::string_view message, bool noHeader, MimeTree& tree, Notes& notes,
                      PartSink& sink) {
  tree.DecodeBudget = message.size() + kDecodeSlack;
  TreeReader reader(message, tree, notes, 0, std::numeric_limits<int>::max(), &sink);
  tree.Root = reader.ReadEntity(0, DefaultType::kTextPlain,
                                noHeader ? HeaderMode::kNone : HeaderMode::kMessage, true);
  tree.Leaves = reader.Leaves();
}

}  // namespace brevoly::standard
