// SPDX-License-Identifier: MIT
// Turns a message's MIME tree into what its page shows and the files saved beside it:
// the body and further inline texts, nested messages, HTML bodies in frames, and every
// other leaf as a named file. Nothing is lost.
#include "standard/reading.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "common/names.h"
#include "common/sjis.h"
#include "common/text.h"
#include "standard/mime_tree.h"
#include "standard/saved_names.h"
#include "standard/text.h"
#include "standard/transfer_decoding.h"

namespace brevoly::standard {
namespace {

constexpr std::string_view kHtmlPrefix =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data: "
    "cid: 'self'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\">\n"
    "<meta charset=\"utf-8\">\n";

std::string StripAngles(std::string_view id) {
  while (!id.empty() && (id.front() == ' ' || id.front() == '<')) id.remove_prefix(1);
  while (!id.empty() && (id.back() == ' ' || id.back() == '>')) id.remove_suffix(1);
  return std::string(id);
}

bool IsShownText(std::string_view type) {
  return type == "text/plain" || type == "text/enriched" || type == "text/richtext";
}

bool IsImage(std::string_view type) {
  return type == "image/gif" || type == "image/jpeg" || type == "image/pjpeg" ||
         type == "image/jpg" || type == "image/png" || type == "image/x-png" ||
         type == "image/webp" || type == "image/bmp";
}

// The values of `key` ("charset", "encoding") in one tag, as [begin, end) spans.
std::vector<std::pair<std::size_t, std::size_t>> ValueSpans(std::string_view tag,
                                                            std::string_view key) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (std::size_t k = 0; k + key.size() <= tag.size(); ++k) {
    if (!EqualsNoCaseAt(tag, k, key)) continue;
    std::size_t v = k + key.size();
    while (v < tag.size() && tag[v] == ' ') ++v;
    if (v >= tag.size() || tag[v] != '=') continue;
    ++v;
    while (v < tag.size() && (tag[v] == ' ' || tag[v] == '"' || tag[v] == '\'')) ++v;
    std::size_t e = v;
    while (e < tag.size() && std::string_view("\"' ;/?").find(tag[e]) == std::string_view::npos) {
      ++e;
    }
    spans.emplace_back(v, e);
    k = e;
  }
  return spans;
}

// Calls `onTag(tag, key)` for each <meta ...> (key "charset") and <?xml ...> (key
// "encoding") tag of `html`, and `onText(text)` for the text between them, in order.
template <typename OnTag, typename OnText>
void ForEachCharsetTag(std::string_view html, OnTag onTag, OnText onText) {
  std::size_t pos = 0;
  while (pos < html.size()) {
    std::size_t lt = html.find('<', pos);
    while (lt != std::string_view::npos && !EqualsNoCaseAt(html, lt, "<meta") &&
           !EqualsNoCaseAt(html, lt, "<?xml")) {
      lt = html.find('<', lt + 1);
    }
    if (lt == std::string_view::npos) break;
    std::size_t gt = html.find('>', lt);
    if (gt == std::string_view::npos) gt = html.size();
    onText(html.substr(pos, lt - pos));
    if (!onTag(html.substr(lt, gt - lt), html[lt + 1] == '?' ? "encoding" : "charset")) return;
    pos = gt;
  }
  onText(html.substr(pos));
}

// The charset an HTML text declares for itself in its first 8 KB, or empty.
std::string DeclaredCharset(std::string_view html) {
  std::string found;
  ForEachCharsetTag(
      html.substr(0, 8192),
      [&](std::string_view tag, std::string_view key) {
        const auto spans = ValueSpans(tag, key);
        if (!spans.empty()) {
          found = tag.substr(spans[0].first, spans[0].second - spans[0].first);
        }
        return found.empty();
      },
      [](std::string_view) {});
  return found;
}

// A <meta> tag of the message's HTML made inert: its "http-equiv" attribute renamed, so
// that no refresh (a navigation no content policy stops), cookie or policy of the sender's
// takes effect.
std::string InertMetaTag(std::string_view tag) {
  std::string out;
  out.reserve(tag.size() + 8);
  for (std::size_t k = 0; k < tag.size(); ++k) {
    if (EqualsNoCaseAt(tag, k, "http-equiv")) out.append("data-");
    out.push_back(tag[k]);
  }
  return out;
}

// Rewrites the charset an HTML text declares for itself (<meta ... charset=X>, <?xml
// encoding="X"?>) to utf-8, since the saved file is UTF-8; every <meta> tag is made inert.
// The HTML is `text` from `from` on, and is rewritten there: only up to the last tag that
// changes is built anew, and the rest moves up or down once.
void DeclareUtf8(std::string& text, std::size_t from) {
  const std::string_view html = std::string_view(text).substr(from);
  std::string head;  // the rewritten HTML up to `done`
  std::size_t done = 0;
  ForEachCharsetTag(
      html,
      [&](std::string_view tag, std::string_view key) {
        std::string rewritten;
        std::size_t end = 0;
        for (const auto& [begin, valueEnd] : ValueSpans(tag, key)) {
          rewritten.append(tag.substr(end, begin - end));
          rewritten.append("utf-8");
          end = valueEnd;
        }
        rewritten.append(tag.substr(end));
        if (key == "charset") rewritten = InertMetaTag(rewritten);
        if (rewritten != tag) {
          const auto at = static_cast<std::size_t>(tag.data() - html.data());
          head.append(html.substr(done, at - done));
          head.append(rewritten);
          done = at + tag.size();
        }
        return true;
      },
      [](std::string_view) {});
  if (done > 0) text.replace(from, done, head);
}

// Appends `html` to `out` with "cid:ID" replaced by the percent-encoded name of the saved
// part whose Content-ID is ID.
void AppendRewritingCids(std::string_view html, const std::map<std::string, std::string>& names,
                         std::string& out) {
  if (names.empty()) {  // no part has a Content-ID: nothing is replaced
    out.append(html);
    return;
  }
  std::size_t pos = 0;
  while (true) {
    std::size_t at = pos;
    while (at < html.size() && !EqualsNoCaseAt(html, at, "cid:")) {
      ++at;
      while (at < html.size() && (html[at] | 0x20) != 'c') ++at;
    }
    if (at >= html.size()) break;
    std::size_t end = at + 4;
    while (end < html.size() &&
           std::string_view("\"'<>() \t\r\n").find(html[end]) == std::string_view::npos) {
      ++end;
    }
    const auto it = names.find(StripAngles(PercentDecoded(html.substr(at + 4, end - at - 4))));
    out.append(html.substr(pos, at - pos));
    if (it != names.end()) {
      out.append(PercentEncodePath(it->second));
    } else {
      out.append(html.substr(at, end - at));
    }
    pos = end;
  }
  out.append(html.substr(pos));
}

// Builds a reading from a tree read whole (Build), or from the parts of its multiparts as
// they are read again (as the tree's PartSink, then BuildRest).
class ReadingBuilder final : public PartSink {
 public:
  // `tree` has been read whole, or read to its end without being kept: its FirstCharset and
  // Leaves are those of the whole message.
  ReadingBuilder(Reading& reading, const MimeTree& tree, bool noHeader, Notes& notes)
      : reading_(reading),
        firstCharset_(tree.FirstCharset),
        leaves_(tree.Leaves),
        noHeader_(noHeader),
        notes_(notes),
        keeping_(reading.Storage != nullptr) {}

  void Build(const Entity& root) {
    Start(ReadPartHeader(root));
    Visit(root, top_, false);
    Finish();
  }

  // After the tree was read again into this sink: what was kept of it.
  void BuildRest(const Entity& root) {
    if (!started_) {
      Build(root);
      return;
    }
    if (!rootTaken_) Visit(root, top_, false);
    Finish();
  }

  bool TakesParts(const Entity& /*multipart*/, const PartHeader& h) override {
    const bool root = !started_;
    if (root) Start(h);
    // An alternative or a related multipart shows one of its parts, chosen among all of
    // them: those are kept and visited whole. Any other's parts are visited in order.
    const std::string& type = h.Type.Value;
    const bool take = type != "multipart/alternative" && type != "multipart/related";
    if (root) rootTaken_ = take;
    return take;
  }

  void Part(const Entity& part, const PartHeader* header) override {
    // Parts are only taken below multiparts shown whole, so each is visited as the top
    // message's; a multipart whose own parts were taken has been visited part by part.
    if (part.How == Shape::kMultipart && part.Children.empty()) return;
    Visit(part, top_, false, header);
  }

 private:
  void Start(const PartHeader& root) {
    started_ = true;
    carrier_ = CarrierOf(root.Fields);
    reading_.TextCarrier = carrier_;
    if (!noHeader_) reading_.Header = ViewOf(root.Fields);
    reading_.Files.reserve(static_cast<std::size_t>(leaves_));
    names_.Reserve(static_cast<std::size_t>(leaves_));
  }

  void Finish() {
    for (Html& h : htmls_) {
      SavedFile& file = reading_.Files[static_cast<std::size_t>(h.File)];
      if (cidNames_.empty()) {  // nothing to rewrite: the text is the file
        file.SetBytes(std::move(h.Text));
        continue;
      }
      std::string rewritten;
      rewritten.reserve(h.Text.size());
      rewritten = kHtmlPrefix;
      AppendRewritingCids(std::string_view(h.Text).substr(kHtmlPrefix.size()), cidNames_,
                          rewritten);
      file.SetBytes(std::move(rewritten));
      std::string().swap(h.Text);  // let each go once it is copied
    }
  }

  // What one message (the top one or a nested one) has shown so far.
  struct Message {
    bool BodyShown = false;
  };

  struct Html {
    int File = -1;
    std::string Text;  // the page's prefix, then the UTF-8 text, its charset declaration rewritten
  };

  static Carrier CarrierOf(const std::vector<Field>& fields) {
    for (const char* name : {"from", "sender", "return-path", "reply-to"}) {
      const Field* f = FindField(fields, name);
      if (f == nullptr) continue;
      const Carrier c = CarrierOfAddress(f->Value);
      if (c != Carrier::kNone) return c;
    }
    return Carrier::kNone;
  }

  std::string HeaderText(std::string_view value) {
    return HeaderTextToUtf8(value, firstCharset_, carrier_, notes_);
  }

  HeaderView ViewOf(const std::vector<Field>& fields) {
    HeaderView view;
    const auto take = [&](const char* name, std::string& into) {
      const Field* f = FindField(fields, name);
      if (f != nullptr) into = HeaderText(f->Value);
      return f != nullptr;
    };
    view.HasSubject = take("subject", view.Subject);
    take("from", view.From);
    take("to", view.To);
    take("cc", view.Cc);
    take("date", view.Date);
    return view;
  }

  // `known`: the entity's header, when it has been read already.
  void Visit(const Entity& e, Message& m, bool saveOnly, const PartHeader* known = nullptr) {
    std::optional<PartHeader> read;
    if (known == nullptr) known = &read.emplace(ReadPartHeader(e));
    const PartHeader& h = *known;
    const std::string& type = h.Type.Value;
    if (e.How == Shape::kRaw) {
      if (keeping_) {
        SaveHeldFile(e, h, e.Body, "");
      } else {
        SaveFile(e, h, std::string(e.Body), "");
      }
    } else if (e.How == Shape::kMessage) {
      VisitNested(e);
    } else if (e.How == Shape::kMultipart) {
      const int chosen = saveOnly                          ? -1
                         : type == "multipart/alternative" ? ChooseAlternative(e)
                         : type == "multipart/related"     ? ChooseRelatedStart(e, h)
                                                           : -2;
      for (std::size_t k = 0; k < e.Children.size(); ++k) {
        const bool shown = chosen == -2 || chosen == static_cast<int>(k);
        Visit(e.Children[k], m, saveOnly || !shown);
      }
    } else {
      VisitLeaf(e, h, m, saveOnly);
    }
  }

  void VisitNested(const Entity& e) {
    PageItem begin;
    begin.What = PageItem::Kind::kNestedBegin;
    if (!e.Children.empty()) begin.Header = ViewOf(ReadPartHeader(e.Children[0]).Fields);
    reading_.Items.push_back(std::move(begin));
    Message nested;
    for (const Entity& child : e.Children) Visit(child, nested, false);
    PageItem end;
    end.What = PageItem::Kind::kNestedEnd;
    reading_.Items.push_back(std::move(end));
  }

  static bool IsAttachment(const PartHeader& h) {
    return h.Disposition.Value == "attachment" || h.Disposition.Param("filename") != nullptr ||
           h.Type.Param("name") != nullptr;
  }

  // The alternative shown: the plain text, else a multipart holding the richer body, else
  // the HTML, else the first.
  static int ChooseAlternative(const Entity& e) {
    int multipart = -1;
    int html = -1;
    for (std::size_t k = 0; k < e.Children.size(); ++k) {
      const PartHeader c = ReadPartHeader(e.Children[k]);
      const int index = static_cast<int>(k);
      if (c.Type.Value == "text/plain" && !IsAttachment(c)) return index;
      if (multipart < 0 && e.Children[k].How == Shape::kMultipart) multipart = index;
      if (html < 0 && c.Type.Value == "text/html") html = index;
    }
    if (multipart >= 0) return multipart;
    return html >= 0 ? html : 0;
  }

  // The start part of a multipart/related: named by its "start" parameter, else the first.
  static int ChooseRelatedStart(const Entity& e, const PartHeader& h) {
    const ParamValue* start = h.Type.Param("start");
    if (start != nullptr) {
      const std::string id = StripAngles(start->Bytes);
      for (std::size_t k = 0; k < e.Children.size(); ++k) {
        const PartHeader c = ReadPartHeader(e.Children[k]);
        const Field* cid = FindField(c.Fields, "content-id");
        if (cid != nullptr && StripAngles(cid->Value) == id) return static_cast<int>(k);
      }
    }
    return 0;
  }

  void VisitLeaf(const Entity& e, const PartHeader& h, Message& m, bool saveOnly) {
    const std::string& type = h.Type.Value;
    const bool attachment = IsAttachment(h);
    if (!saveOnly && !attachment && IsShownText(type) && IsIdentityEncoding(h.Encoding)) {
      ShowText(e.Body, Charset(h));  // no copy of a long text before its conversion
      m.BodyShown = true;
      return;
    }
    std::string owned;  // the decoded bytes, unless decoded over the body's own
    std::string_view bytes;
    bool held = false;
    if (keeping_ && IsUuencoding(h.Encoding)) {
      std::string name;
      bytes = DecodeUuencodeInPlace(e.Body, name, owned);
      held = bytes.data() != owned.data();
      if (!name.empty() && PartName(h).empty()) {  // the "begin" line names a part that has none
        if (held) {
          SaveHeldFile(e, h, bytes, type, HeaderText(name));
        } else {
          SaveFile(e, h, std::move(owned), type, HeaderText(name));
        }
        return;
      }
    } else if (IsUuencoding(h.Encoding)) {  // the "begin" line names a part that has no name
      EmbeddedFile uu = DecodeUuencode(e.Body);
      if (!uu.Name.empty() && PartName(h).empty()) {
        SaveFile(e, h, std::move(uu.Bytes), type, HeaderText(uu.Name));
        return;
      }
    }
    if (keeping_ && !IsUuencoding(h.Encoding)) {
      held = true;
      bytes = DecodeTransferInPlace(e.Body, h.Encoding, notes_);
    } else if (!keeping_) {
      owned = DecodeTransfer(e.Body, h.Encoding, notes_);
      bytes = owned;
    }
    if (type == "application/mac-binhex40") {
      EmbeddedFile binhex;
      if (DecodeBinHex(bytes, binhex, notes_)) {
        SaveFile(e, h, std::move(binhex.Bytes), "application/octet-stream",
                 HeaderText(binhex.Name));
        return;
      }
    }
    if (!saveOnly && !attachment && IsShownText(type)) {
      // (Bytes decoded into `owned` go with it: such a text is converted now.)
      ShowText(bytes, Charset(h), held || !keeping_);
      m.BodyShown = true;
    } else if (type == "text/html" && !attachment) {
      const bool frame = !saveOnly && !m.BodyShown;
      const int file = SaveHtml(e, h, bytes);
      if (frame) {
        PageItem item;
        item.What = PageItem::Kind::kFrame;
        item.File = file;
        reading_.Items.push_back(std::move(item));
        m.BodyShown = true;
      }
    } else if (held) {
      SaveHeldFile(e, h, bytes, type);
    } else {
      SaveFile(e, h, std::move(owned), type);
    }
  }

  static std::string Charset(const PartHeader& h) {
    const ParamValue* charset = h.Type.Param("charset");
    return charset == nullptr ? std::string() : charset->Bytes;
  }

  // A run of text, converted now, or when the reading keeps its message, as the page is
  // written (its notes then take their place among the others).
  // A segment of shown text; `lasting` says the bytes stay where they are until the page is
  // written (else the text is converted now, as when the message is not kept).
  Segment TextSegment(std::string_view bytes, const std::string& charset, bool lasting) {
    Segment segment;
    if (!keeping_ || !lasting) {
      segment.Text = TextToUtf8(bytes, charset, carrier_, notes_);
      return segment;
    }
    segment.Converted = false;
    segment.Source = bytes;
    segment.Charset = charset;
    reading_.NoteSlots.push_back(notes_.List().size());
    return segment;
  }

  // A text shown on the page; uuencoded and yEnc blocks in it saved as files and linked.
  // `lasting` as for TextSegment.
  void ShowText(std::string_view bytes, const std::string& charset, bool lasting = true) {
    PageItem item;
    std::size_t pos = 0;
    for (const TextBlock& block : FindEncodedBlocks(bytes)) {
      if (block.Begin > pos) {
        item.Segments.push_back(
            TextSegment(bytes.substr(pos, block.Begin - pos), charset, lasting));
      }
      const std::string_view blockText = bytes.substr(block.Begin, block.End - block.Begin);
      EmbeddedFile file = block.Yenc ? DecodeYenc(blockText, notes_) : DecodeUuencode(blockText);
      const int index = AddFile(
          NameOrNumbered(HeaderText(file.Name), "application/octet-stream", ++embedded_, "file"),
          std::move(file.Bytes), "application/octet-stream");
      Segment link;
      link.File = index;
      item.Segments.push_back(std::move(link));
      pos = block.End;
    }
    if (pos < bytes.size() || item.Segments.empty()) {
      item.Segments.push_back(TextSegment(bytes.substr(pos), charset, lasting));
    }
    reading_.Items.push_back(std::move(item));
  }

  int SaveHtml(const Entity& e, const PartHeader& h, std::string_view bytes) {
    Html html;
    std::string charset = Charset(h);
    if (charset.empty()) charset = DeclaredCharset(bytes);
    html.Text = kHtmlPrefix;
    AppendTextUtf8(bytes, charset, carrier_, notes_, html.Text);
    DeclareUtf8(html.Text, kHtmlPrefix.size());
    html.File = SaveFile(e, h, std::string(), "text/html");
    htmls_.push_back(std::move(html));
    return htmls_.back().File;
  }

  // The decoded name of a part: filename* > filename > name* > name (an extended value is
  // kept over the plain one by the parameter reader).
  std::string PartName(const PartHeader& h) {
    for (const ParamValue* p : {h.Disposition.Param("filename"), h.Type.Param("name")}) {
      if (p == nullptr || p->Bytes.empty()) continue;
      std::string name =
          p->Extended ? TextToUtf8(p->Bytes, p->Charset, carrier_, notes_) : HeaderText(p->Bytes);
      if (!SafeDiskName(name).empty()) return name;
    }
    return {};
  }

  std::string NameOrNumbered(const std::string& decoded, std::string_view type, int number,
                             std::string_view stem) {
    std::string safe = SafeDiskName(decoded);
    if (!safe.empty()) return safe;
    return std::string(stem) + std::to_string(number) + "." + ExtensionForType(type);
  }

  int SaveFile(const Entity& e, const PartHeader& h, std::string bytes, std::string_view type,
               const std::string& nameOverride = {}) {
    const std::string& name = nameOverride.empty() ? PartName(h) : nameOverride;
    const std::string_view fileType = type.empty() ? std::string_view(h.Type.Value) : type;
    const int index =
        AddFile(NameOrNumbered(name, fileType, e.Number, "part"), std::move(bytes), fileType);
    NoteContentId(h, index);
    return index;
  }

  // A part whose decoded bytes stay in the reading's storage.
  int SaveHeldFile(const Entity& e, const PartHeader& h, std::string_view bytes,
                   std::string_view type, const std::string& nameOverride = {}) {
    const int index = SaveFile(e, h, std::string(), type, nameOverride);
    reading_.Files[static_cast<std::size_t>(index)].Hold(bytes);
    return index;
  }

  void NoteContentId(const PartHeader& h, int index) {
    const Field* cid = FindField(h.Fields, "content-id");
    if (cid != nullptr) {
      cidNames_.emplace(StripAngles(cid->Value),
                        reading_.Files[static_cast<std::size_t>(index)].Name);
    }
  }

  int AddFile(const std::string& name, std::string bytes, std::string_view type) {
    SavedFile file;
    file.Name = names_.Take(name);
    file.SetBytes(std::move(bytes));
    file.Download = RunsAsPage(type, file.Name);
    file.Image = IsImage(type);
    reading_.Files.push_back(std::move(file));
    return static_cast<int>(reading_.Files.size()) - 1;
  }

  Reading& reading_;
  std::string firstCharset_;
  int leaves_ = 0;
  bool noHeader_ = false;
  Notes& notes_;
  Carrier carrier_ = Carrier::kNone;
  NameRegistry names_;
  std::vector<Html> htmls_;
  std::map<std::string, std::string> cidNames_;  // Content-ID -> saved name
  int embedded_ = 0;                             // files found inside texts so far
  bool keeping_ = false;                         // the reading keeps its message
  Message top_;
  bool started_ = false;    // the message's own header has been taken in
  bool rootTaken_ = false;  // the message is a multipart whose parts were taken
};

// Reads the tree of `message` and builds the reading from it; the decoded copies of nested
// messages the reading refers to go into `nested`.
void BuildReading(std::string_view message, const ReadOptions& options, Reading& reading,
                  Notes& notes, std::deque<std::string>& nested) {
  MimeTree tree;
  ReadMimeTree(message, options.NoHeader, tree, notes, options.WholeTreeLeaves);
  if (tree.Whole) {
    ReadingBuilder(reading, tree, options.NoHeader, notes).Build(tree.Root);
    nested.swap(tree.Decoded);  // the strings stay where they are: views hold
    return;
  }
  ReadingBuilder builder(reading, tree, options.NoHeader, notes);
  tree = MimeTree();
  Notes again;  // the tree's own notes were taken on the first reading
  ReadMimeTreeInto(message, options.NoHeader, tree, again, builder);
  builder.BuildRest(tree.Root);
  nested.swap(tree.Decoded);
}

}  // namespace

Reading ReadStandard(std::string_view message, const ReadOptions& options) {
  Reading reading;
  Notes notes;
  // Lines ended by CR alone (old Macintosh files) are read as lines.
  std::string crLines;
  if (message.find('\n') == std::string_view::npos &&
      message.find('\r') != std::string_view::npos) {
    crLines.assign(message);
    std::replace(crLines.begin(), crLines.end(), '\r', '\n');
    message = crLines;
    notes.Add("Lines end in CR alone; they are read as lines.");
  }
  std::deque<std::string> nested;  // what the reading refers to, while it is built
  BuildReading(message, options, reading, notes, nested);
  reading.Notes = notes.List();
  return reading;
}

Reading ReadStandardKeeping(std::string message, const ReadOptions& options) {
  Reading reading;
  reading.Storage = std::make_shared<ReadingStorage>();
  ReadingStorage& storage = *reading.Storage;
  storage.Message = std::move(message);
  Notes notes;
  // Lines ended by CR alone (old Macintosh files) are read as lines.
  std::string& bytes = storage.Message;
  if (bytes.find('\n') == std::string::npos && bytes.find('\r') != std::string::npos) {
    std::replace(bytes.begin(), bytes.end(), '\r', '\n');
    notes.Add("Lines end in CR alone; they are read as lines.");
  }
  BuildReading(bytes, options, reading, notes, storage.Nested);
  reading.Notes = notes.List();
  return reading;
}

}  // namespace brevoly::standard
