// SPDX-License-Identifier: MIT
// The page of a standards reading, written in pieces.

#include "standard/page.h"

#include <string>

#include "common/names.h"
#include "standard/links.h"
#include "standard/text.h"

namespace brevoly::standard {
namespace {

// The page's head up to its title. The policy lets the page load nothing but its own
// inline style and, from its own folder or data: addresses, images and frames: no script,
// no remote content, no form, no base address.
constexpr std::string_view kHead =
    "<!DOCTYPE html>\n"
    "<html lang=\"ja\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
    "style-src 'unsafe-inline'; img-src 'self' data:; frame-src 'self' data:; "
    "base-uri 'none'; form-action 'none'\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<meta name=\"color-scheme\" content=\"light dark\">\n"
    "<style>\n"
    ":root { color-scheme: light dark; }\n"
    "body { margin: 1em; background: #fcfcfc; color: #1a1a1a; font-family: sans-serif; }\n"
    "a { color: #0645ad; }\n"
    "table.header { border-collapse: collapse; margin-bottom: 0.5em; }\n"
    "table.header th { text-align: left; vertical-align: top; padding-right: 0.7em;"
    " white-space: nowrap; color: #1d6b1d; }\n"
    "table.header td { white-space: pre-wrap; overflow-wrap: anywhere; }\n"
    "h2 { font-size: 1.1em; }\n"
    "pre { white-space: pre-wrap; overflow-wrap: anywhere; font-family: monospace;"
    " font-size: 1rem; }\n"
    "section.message { border-left: 3px solid #9aa; margin: 1em 0; padding-left: 1em; }\n"
    "iframe { width: 100%; height: 70vh; border: 1px solid #999; background: #fff; }\n"
    "ul.files img { display: block; max-width: 100%; max-height: 60vh; margin: 0.3em 0; }\n"
    "details.notes { margin-top: 1em; color: #555; }\n"
    "@media (prefers-color-scheme: dark) {\n"
    "  body { background: #1c1c1e; color: #e4e4e4; }\n"
    "  a { color: #8ab4f8; }\n"
    "  table.header th { color: #8fd18f; }\n"
    "  section.message { border-left-color: #566; }\n"
    "  details.notes { color: #aaa; }\n"
    "}\n"
    "</style>\n"
    "<title>";

// The labels of the header block and the headings, as the default page has them.
constexpr std::string_view kSubjectLabel = "題名:";
constexpr std::string_view kFromLabel = "発信:";
constexpr std::string_view kToLabel = "受信:";
constexpr std::string_view kCcLabel = "Cc:";
constexpr std::string_view kDateLabel = "日付:";
constexpr std::string_view kFilesHeading = "【添付ファイル】";
constexpr std::string_view kNotesHeading = "読み取りの注記";
constexpr std::string_view kIndexLabel = "一覧";
constexpr std::string_view kPreviousLabel = "前のメール";
constexpr std::string_view kNextLabel = "次のメール";

// The page as it is written: small parts gather until they make a piece, which is then
// handed on; long texts are escaped and marked a step at a time.
class PageWriter {
 public:
  PageWriter(const std::function<void(std::string_view)>& write, std::size_t pieceSize)
      : write_(write), piece_(pieceSize == 0 ? 1 : pieceSize) {}

  void Add(std::string_view markup) {
    page_ += markup;
    FlushFull();
  }

  void AddEscaped(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); at += piece_) {
      AppendEscaped(text.substr(at, piece_), page_);
      FlushFull();
    }
  }

  // The text escaped, with its addresses as anchors.
  void AddMarked(std::string_view text) {
    SplitLinks(text, [this](LinkKind kind, std::string_view piece) {
      if (kind == LinkKind::kText) {
        AddEscaped(piece);
        return;
      }
      Add(kind == LinkKind::kMail ? "<a href=\"mailto:" : "<a href=\"");
      AddEscaped(piece);
      Add("\">");
      AddEscaped(piece);
      Add("</a>");
    });
  }

  void Flush() {
    if (page_.empty()) return;
    write_(page_);
    page_.clear();
  }

 private:
  void FlushFull() {
    if (page_.size() >= piece_) Flush();
  }

  const std::function<void(std::string_view)>& write_;
  std::size_t piece_;
  std::string page_;
};

// A saved file's link target: "<folder>/<name>" percent-encoded (a "/" in the name too,
// so that a link never reaches out of the folder).
std::string FileHref(std::string_view filesFolder, std::string_view name) {
  std::string href = PercentEncodePath(filesFolder);
  href += '/';
  for (const char c : PercentEncodePath(name)) {
    if (c == '/') {
      href += "%2F";
    } else {
      href += c;
    }
  }
  return href;
}

// "12,345" for 12345.
std::string GroupedDigits(std::size_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, 1, ',');
  return digits;
}

class PageBody {
 public:
  PageBody(const Reading& reading, std::string_view filesFolder, PageWriter& out)
      : reading_(reading), folder_(filesFolder), out_(out) {}

  void HeaderBlock(const HeaderView& header, std::string_view subject) {
    out_.Add("<table class=\"header\">\n");
    Row(kSubjectLabel, subject);
    Row(kFromLabel, header.From);
    Row(kToLabel, header.To);
    Row(kCcLabel, header.Cc);
    Row(kDateLabel, header.Date);
    out_.Add("</table>\n");
  }

  void Items() {
    int open = 0;  // nested messages begun and not yet ended
    for (const PageItem& item : reading_.Items) {
      switch (item.What) {
        case PageItem::Kind::kText:
          Text(item);
          break;
        case PageItem::Kind::kFrame:
          Frame(item.File);
          break;
        case PageItem::Kind::kNestedBegin:
          out_.Add("<section class=\"message\">\n");
          HeaderBlock(item.Header, item.Header.Subject);
          ++open;
          break;
        case PageItem::Kind::kNestedEnd:
          if (open == 0) break;  // an end without its begin closes nothing
          out_.Add("</section>\n");
          --open;
          break;
      }
    }
    for (; open > 0; --open) out_.Add("</section>\n");
  }

  void FileList() {
    if (reading_.Files.empty()) return;
    out_.Add("<hr>\n<h2>");
    out_.Add(kFilesHeading);
    out_.Add("</h2>\n<ul class=\"files\">\n");
    for (std::size_t i = 0; i < reading_.Files.size(); ++i) {
      const SavedFile& file = reading_.Files[i];
      out_.Add("<li>");
      FileLink(static_cast<int>(i));
      out_.Add(" (");
      out_.Add(GroupedDigits(file.Size()));
      out_.Add(" バイト)");
      if (file.Image) {
        out_.Add("<img src=\"");
        out_.AddEscaped(FileHref(folder_, file.Name));
        out_.Add("\" alt=\"");
        out_.AddEscaped(file.Name);
        out_.Add("\" loading=\"lazy\">");
      }
      out_.Add("</li>\n");
    }
    out_.Add("</ul>\n");
  }

  void NoteList() {
    TakeNotesBefore(reading_.Notes.size());
    if (notes_.List().empty()) return;
    out_.Add("<details class=\"notes\">\n<summary>");
    out_.Add(kNotesHeading);
    out_.Add("</summary>\n<ul>\n");
    for (const std::string& note : notes_.List()) {
      out_.Add("<li>");
      out_.AddEscaped(note);
      out_.Add("</li>\n");
    }
    out_.Add("</ul>\n</details>\n");
  }

 private:
  bool IsFile(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < reading_.Files.size();
  }

  void Row(std::string_view label, std::string_view value) {
    if (value.empty()) return;
    out_.Add("<tr><th>");
    out_.Add(label);
    out_.Add("</th><td>");
    out_.AddMarked(value);
    out_.Add("</td></tr>\n");
  }

  // The reading's notes up to Notes[end] taken into the page's.
  void TakeNotesBefore(std::size_t end) {
    for (; taken_ < end && taken_ < reading_.Notes.size(); ++taken_) {
      notes_.Add(reading_.Notes[taken_]);
    }
  }

  // A text part: its runs marked, a saved block as a link to its file.
  void Text(const PageItem& item) {
    out_.Add("<pre>");
    for (const Segment& segment : item.Segments) {
      if (IsFile(segment.File)) {
        out_.Add("[");
        FileLink(segment.File);
        out_.Add("]");
      } else if (!segment.Converted) {
        // Converted now, in pieces that no address runs across; its notes in their place.
        if (slot_ < reading_.NoteSlots.size()) TakeNotesBefore(reading_.NoteSlots[slot_]);
        ++slot_;
        TextToUtf8Pieces(segment.Source, segment.Charset, reading_.TextCarrier, notes_,
                         [this](std::string_view piece) { out_.AddMarked(piece); });
      } else {
        out_.AddMarked(segment.Text);
      }
    }
    out_.Add("</pre>\n");
  }

  // An HTML body in a frame that may run nothing: no script, no plugin, no form, no popup,
  // no navigation of the page. Only its origin is left as the page's, which, without
  // scripts, gives it nothing but the right to show the images saved beside it (a browser
  // refuses local files to a frame of an origin of its own).
  void Frame(int index) {
    if (!IsFile(index)) return;
    const SavedFile& file = reading_.Files[index];
    out_.Add("<iframe sandbox=\"allow-same-origin\" referrerpolicy=\"no-referrer\" src=\"");
    out_.AddEscaped(FileHref(folder_, file.Name));
    out_.Add("\" title=\"");
    out_.AddEscaped(file.Name);
    out_.Add("\"></iframe>\n");
  }

  void FileLink(int index) {
    const SavedFile& file = reading_.Files[index];
    out_.Add("<a href=\"");
    out_.AddEscaped(FileHref(folder_, file.Name));
    out_.Add(file.Download ? "\" download>" : "\">");
    out_.AddEscaped(file.Name);
    out_.Add("</a>");
  }

  const Reading& reading_;
  std::string_view folder_;
  PageWriter& out_;
  Notes notes_;            // the page's notes: the reading's, and those of its texts
  std::size_t taken_ = 0;  // of the reading's notes
  std::size_t slot_ = 0;   // texts converted so far
};

// The archive's navigation: index, previous and next message; nothing without links.
void Navigation(const PageLinks& links, PageWriter& out) {
  if (links.Empty()) return;
  out.Add("<nav class=\"archive\">");
  const auto link = [&out](std::string_view href, std::string_view label, bool first) {
    if (href.empty()) return;
    if (!first) out.Add(" | ");
    out.Add("<a href=\"");
    out.AddEscaped(PercentEncodePath(href));
    out.Add("\">");
    out.Add(label);
    out.Add("</a>");
  };
  link(links.Index, kIndexLabel, true);
  link(links.Previous, kPreviousLabel, links.Index.empty());
  link(links.Next, kNextLabel, links.Index.empty() && links.Previous.empty());
  out.Add("</nav>\n");
}

}  // namespace

std::string PageTitle(const HeaderView& header, std::string_view fileName) {
  if (!header.Subject.empty()) return header.Subject;
  const std::size_t dot = fileName.rfind('.');
  return std::string(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
}

void WritePage(const Reading& reading, std::string_view title, std::string_view filesFolder,
               const std::function<void(std::string_view)>& write, std::size_t pieceSize) {
  WritePage(reading, title, filesFolder, PageLinks{}, write, pieceSize);
}

void WritePage(const Reading& reading, std::string_view title, std::string_view filesFolder,
               const PageLinks& links, const std::function<void(std::string_view)>& write,
               std::size_t pieceSize) {
  PageWriter out(write, pieceSize);
  out.Add(kHead);
  out.AddEscaped(title);
  out.Add("</title>\n</head>\n<body>\n");
  Navigation(links, out);
  PageBody body(reading, filesFolder, out);
  body.HeaderBlock(reading.Header, title);
  out.Add("<hr>\n");
  body.Items();
  body.FileList();
  body.NoteList();
  Navigation(links, out);
  out.Add("</body>\n</html>\n");
  out.Flush();
}

std::string_view PageHeadUpToTitle() { return kHead; }

std::string BuildPage(const Reading& reading, std::string_view title,
                      std::string_view filesFolder) {
  std::string page;
  WritePage(reading, title, filesFolder, [&page](std::string_view piece) { page += piece; });
  return page;
}

}  // namespace brevoly::standard
