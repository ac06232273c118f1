// Reads a message into its MIME tree in one pass: every line is looked at once, by the
// entity it belongs to, against the delimiters of all enclosing multiparts.
#include "standard/mime_tree.h"

#include <utility>

#include "common/text.h"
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

bool IsIdentityEncoding(std::string_view encoding) {
  return encoding.empty() || encoding == "7bit" || encoding == "8bit" || encoding == "binary";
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
  TreeReader(std::string_view text, MimeTree& tree, Notes& notes, int leafBase)
      : text_(text), tree_(tree), notes_(notes), leaves_(leafBase) {}

  int Leaves() const { return leaves_; }

  Entity ReadEntity(int depth, std::string_view defaultType, HeaderMode mode) {
    Entity e;
    if (depth > kMaxDepth) return ReadRaw();
    const bool hasHeader =
        mode == HeaderMode::kMessage || (mode == HeaderMode::kPart && !StartsWithBody());
    if (hasHeader) ReadFields(e.Fields);
    ReadTypes(e, defaultType);
    const ParamValue* boundary = e.Type.Param("boundary");
    if (e.Type.Value.starts_with("multipart/") && boundary != nullptr && !boundary->Bytes.empty()) {
      ReadMultipart(e, boundary->Bytes, depth);
    } else if (IsMessageType(e.Type.Value)) {
      ReadNestedMessage(e, depth);
    } else {
      if (e.Type.Value.starts_with("multipart/")) {
        notes_.Add("A multipart part has no boundary; it is read as text.");
        e.Type = ParseStructuredValue("text/plain");
      }
      e.Body = ReadUntilDelimiter();
      e.Number = ++leaves_;
    }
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

  // Header lines up to the first empty line (consumed), a delimiter line (left) or the end.
  void ReadFields(std::vector<Field>& fields) {
    bool inField = false;
    while (!AtEnd()) {
      std::size_t next = 0;
      const std::string_view line = CurrentLine(&next);
      if (line.empty()) {
        pos_ = next;
        return;
      }
      if (!boundaries_.empty() && MatchDelimiter(line).Index >= 0) return;
      pos_ = next;
      if (line[0] == ' ' || line[0] == '\t') {
        if (inField) fields.back().Value.append(line);
        continue;
      }
      const std::string_view name = FieldNameOf(line);
      inField = !name.empty();
      if (!inField) continue;  // neither a field nor a continuation: skipped
      std::string_view value = line.substr(line.find(':') + 1);
      fields.push_back({AsciiLower(name), std::string(value)});
    }
  }

  void ReadTypes(Entity& e, std::string_view defaultType) {
    for (Field& f : e.Fields) f.Value = std::string(TrimBlanks(f.Value));
    const Field* type = FindField(e.Fields, "content-type");
    if (type != nullptr) e.Type = ParseStructuredValue(type->Value);
    if (e.Type.Value.find('/') == std::string::npos) {
      StructuredValue fallback = ParseStructuredValue(defaultType);
      if (type != nullptr) fallback.Params = std::move(e.Type.Params);  // keep its charset, name
      e.Type = std::move(fallback);
    }
    const Field* disposition = FindField(e.Fields, "content-disposition");
    if (disposition != nullptr) e.Disposition = ParseStructuredValue(disposition->Value);
    const Field* encoding = FindField(e.Fields, "content-transfer-encoding");
    if (encoding != nullptr) e.Encoding = LowerTokenOf(encoding->Value);
    const ParamValue* charset = e.Type.Param("charset");
    if (tree_.FirstCharset.empty() && charset != nullptr && !charset->Bytes.empty() &&
        AsciiLower(charset->Bytes) != "us-ascii") {
      tree_.FirstCharset = charset->Bytes;
    }
  }

  // The bytes up to the next delimiter line of any enclosing multipart (the line break
  // before it belongs to the delimiter), leaving the position on that line.
  std::string_view ReadUntilDelimiter() {
    const std::size_t start = pos_;
    while (!AtEnd()) {
      if (text_[pos_] == '-' && !boundaries_.empty()) {
        std::size_t next = 0;
        if (MatchDelimiter(CurrentLine(&next)).Index >= 0) {
          std::size_t end = pos_;
          if (end > start && text_[end - 1] == '\n') --end;
          if (end > start && text_[end - 1] == '\r') --end;
          return text_.substr(start, end - start);
        }
      }
      pos_ = LineAt(text_, pos_).Next;
    }
    return text_.substr(start);
  }

  Entity ReadRaw() {
    notes_.Add("Parts nested more than " + std::to_string(kMaxDepth) +
               " levels deep are saved as raw bytes.");
    Entity e;
    e.Type = ParseStructuredValue("application/octet-stream");
    e.KeptRaw = true;
    e.Body = ReadUntilDelimiter();
    e.Number = ++leaves_;
    return e;
  }

  void ReadMultipart(Entity& e, const std::string& boundary, int depth) {
    const bool digest = e.Type.Value == "multipart/digest";
    boundaries_.push_back(boundary);
    const int own = static_cast<int>(boundaries_.size()) - 1;
    const std::string_view preamble = ReadUntilDelimiter();
    bool closed = false;
    while (!AtEnd()) {
      std::size_t next = 0;
      const Delimiter d = MatchDelimiter(CurrentLine(&next));
      if (d.Index != own) break;  // an enclosing delimiter closes this multipart
      pos_ = next;
      if (d.Close) {
        closed = true;
        break;
      }
      e.Children.push_back(ReadEntity(depth + 1, digest ? "message/rfc822" : "text/plain", HeaderMode::kPart));
    }
    boundaries_.pop_back();
    if (closed) {
      ReadUntilDelimiter();  // the epilogue is not part of any body
    } else if (!e.Children.empty()) {
      notes_.Add("A multipart part ends without its close delimiter.");
    }
    if (e.Children.empty()) {
      notes_.Add("A multipart part has no delimiter of its boundary; its text is shown as it is.");
      Entity text;
      text.Type = ParseStructuredValue("text/plain");
      text.Body = preamble;
      text.Number = ++leaves_;
      e.Children.push_back(std::move(text));
    }
  }

  void ReadNestedMessage(Entity& e, int depth) {
    if (IsIdentityEncoding(e.Encoding)) {
      e.Children.push_back(ReadEntity(depth + 1, "text/plain", HeaderMode::kMessage));
      return;
    }
    const std::string_view body = ReadUntilDelimiter();
    tree_.Decoded.push_back(DecodeTransfer(body, e.Encoding, notes_));
    TreeReader nested(tree_.Decoded.back(), tree_, notes_, leaves_);
    e.Children.push_back(nested.ReadEntity(depth + 1, "text/plain", HeaderMode::kMessage));
    leaves_ = nested.Leaves();
  }

  std::string_view text_;
  MimeTree& tree_;
  Notes& notes_;
  int leaves_ = 0;
  std::size_t pos_ = 0;
  std::vector<std::string> boundaries_;  // outermost first
};

}  // namespace

void ReadMimeTree(std::string_view message, bool noHeader, MimeTree& tree, Notes& notes) {
  TreeReader reader(message, tree, notes, 0);
  tree.Root = reader.ReadEntity(0, "text/plain", noHeader ? HeaderMode::kNone : HeaderMode::kMessage);
}

}  // namespace brevoly::standard
