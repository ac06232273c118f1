// SPDX-License-Identifier: MIT
// Makes names of saved files safe, unique and typed.
#include "standard/saved_names.h"

#include <algorithm>
#include <cstring>

#include "common/names.h"
#include "common/sjis.h"

namespace brevoly::standard {
namespace {

// The full-width forms (UTF-8) of the characters a name may not hold.
const char* FullWidthOf(char c) {
  // The dot is absent because only a leading one is replaced, in SafeDiskName; nullptr leaves the
  // character to the caller's other rules.
  switch (c) {
    case ',':
      return "\xEF\xBC\x8C";
    case '#':
      return "\xEF\xBC\x83";
    case '%':
      return "\xEF\xBC\x85";
    case '\\':
      return "\xEF\xBC\xBC";
    case '/':
      return "\xEF\xBC\x8F";
    case ':':
      return "\xEF\xBC\x9A";
    case ';':
      return "\xEF\xBC\x9B";
    case '*':
      return "\xEF\xBC\x8A";
    case '?':
      return "\xEF\xBC\x9F";
    case '"':
      return "\xEF\xBC\x82";
    case '<':
      return "\xEF\xBC\x9C";
    case '>':
      return "\xEF\xBC\x9E";
    case '|':
      return "\xEF\xBD\x9C";
    case '\t':
      return "\xE3\x80\x80";
    default:
      return nullptr;
  }
}

constexpr const char* kPageEndings[] = {"htm", "html", "shtml", "xhtml", "xht",   "svg", "svgz",
                                        "xml", "xsl",  "xslt",  "mht",   "mhtml", "hta"};

// Compares in lower case, so the rows of the table must be lower case and carry no dot.
bool IsPageEnding(std::string_view extension) {
  const std::string lower = AsciiLower(extension);
  for (const char* e : kPageEndings) {
    if (lower == e) return true;
  }
  return false;
}

// Takes what follows the last dot: "a.tar.gz" gives "gz", while a name with no dot or with a final
// one gives an empty view.
std::string_view ExtensionOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

struct TypeExtension {
  const char* Type;
  const char* Extension;
};
constexpr TypeExtension kExtensions[] = {
    {"image/jpeg", "jpg"},
    {"image/pjpeg", "jpg"},
    {"image/jpg", "jpg"},
    {"image/gif", "gif"},
    {"image/png", "png"},
    {"image/x-png", "png"},
    {"image/bmp", "bmp"},
    {"image/tiff", "tif"},
    {"image/webp", "webp"},
    {"image/heic", "heic"},
    {"text/plain", "txt"},
    {"text/html", "html"},
    {"text/enriched", "txt"},
    {"text/richtext", "txt"},
    {"text/calendar", "ics"},
    {"text/x-vcard", "vcf"},
    {"text/vcard", "vcf"},
    {"text/csv", "csv"},
    {"message/rfc822", "eml"},
    {"message/global", "eml"},
    {"application/pdf", "pdf"},
    {"application/zip", "zip"},
    {"application/msword", "doc"},
    {"application/json", "json"},
    {"audio/mpeg", "mp3"},
    {"audio/wav", "wav"},
    {"video/mp4", "mp4"},
    {"video/3gpp", "3gp"},
    {"application/pkcs7-signature", "p7s"},
    {"application/x-pkcs7-signature", "p7s"},
    {"application/pgp-signature", "asc"},
    {"application/octet-stream", "bin"},
};

}  // namespace

std::string SafeDiskName(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Must come before the control character test: TAB is below 0x20 and would otherwise become
    // "_" instead of U+3000.
    if (const char* wide = FullWidthOf(c)) {
      out += wide;
    } else if (u < 0x20 || u == 0x7F) {
      out.push_back('_');
    } else {
      out.push_back(c);
    }
  }
  // Only U+0020 is trimmed, so a TAB at either end, by now U+3000, stays.
  std::size_t begin = 0;
  while (begin < out.size() && out[begin] == ' ') ++begin;
  std::size_t end = out.size();
  while (end > begin && out[end - 1] == ' ') --end;
  out = out.substr(begin, end - begin);
  // Done after the trimming, so that the dot of " .profile" is caught too.
  if (!out.empty() && out[0] == '.') out.replace(0, 1, "\xEF\xBC\x8E");
  // The cut comes last because a replaced character grows from one byte to three: 100 "?" make 300
  // bytes.
  return CutName(out, 200, true);
}

std::string ExtensionForType(std::string_view type) {
  // The match is exact, so the type must come in lower case.
  for (const TypeExtension& row : kExtensions) {
    if (type == row.Type) return row.Extension;
  }
  const std::size_t slash = type.find('/');
  std::string_view sub = slash == std::string_view::npos ? type : type.substr(slash + 1);
  if (sub.starts_with("x-")) sub.remove_prefix(2);
  // A subtype serves as extension only when short and alphanumeric: "application/x-tar" gives
  // "tar", "image/svg+xml" fails on its "+" and gives "bin", and "text/xml" is refused as a page
  // ending and gives "txt".
  bool plain = !sub.empty() && sub.size() <= 8;
  for (char c : sub) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) plain = false;
  }
  if (plain && !IsPageEnding(sub)) return std::string(sub);
  return type.starts_with("text/") ? "txt" : "bin";
}

bool RunsAsPage(std::string_view type, std::string_view name) {
  // Either the type or the name is enough: an "image/png" part named "a.HTML" counts as a page.
  return type == "text/html" || type == "application/xhtml+xml" || type == "image/svg+xml" ||
         type == "text/xml" || type == "application/xml" || type.ends_with("+xml") ||
         IsPageEnding(ExtensionOf(name));
}

namespace {

// FNV-1a over the lower-case bytes of a name.
std::uint64_t LowerHash(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(AsciiLower(c));
    hash *= 1099511628211ull;
  }
  return hash;
}

// The slot a hash starts looking from in a table of `slots` slots: its bits mixed, then
// scaled to the table's size.
std::size_t HomeSlot(std::uint64_t hash, std::size_t slots) {
  const std::uint64_t mixed = hash * 0x9E3779B97F4A7C15ull;
  // `slots` must not be zero; InsertHash grows an empty table before it asks for a slot.
  return static_cast<std::size_t>(mixed % slots);
}

}  // namespace

void NameRegistry::Reserve(std::size_t count) {
  // Half as many again keeps `count` names within two thirds: 1000 names get 1516 slots, and 3000
  // does not exceed 3032, so no insert up to then rehashes.
  const std::size_t slots = count + count / 2 + 16;
  if (slots > taken_.size()) Rehash(slots);
}

void NameRegistry::Rehash(std::size_t slots) {
  std::vector<std::uint64_t> old(slots, 0);
  old.swap(taken_);
  // InsertHash counts each hash again as it goes back in; a home slot depends on the table's size,
  // so none can stay where it was.
  takenCount_ = 0;
  for (std::uint64_t hash : old) {
    if (hash != 0) InsertHash(hash);
  }
}

bool NameRegistry::InsertHash(std::uint64_t hash) {
  if (hash == 0) hash = 1;  // 0 marks a free slot
  // Growing first leaves a free slot, without which the search below might never end. An empty
  // table gets 16 slots, and the eleventh name (33 > 32) takes it to 48.
  if ((takenCount_ + 1) * 3 > taken_.size() * 2) Rehash(taken_.size() * 2 + 16);
  const std::size_t slots = taken_.size();
  std::size_t at = HomeSlot(hash, slots);
  // Nothing is ever removed singly, so the first free slot proves that the hash is absent.
  while (taken_[at] != 0) {
    if (taken_[at] == hash) return false;
    if (++at == slots) at = 0;
  }
  taken_[at] = hash;
  ++takenCount_;
  return true;
}

bool NameRegistry::Insert(const std::string& name) { return InsertHash(LowerHash(name)); }

std::string NameRegistry::Take(const std::string& name) {
  if (Insert(name)) return name;
  const std::string_view ext = ExtensionOf(name);
  // A dot at the very start begins no extension here: ".gif" becomes ".gif (2)", but "photo.jpg"
  // splits into "photo" and ".jpg".
  const std::size_t stemSize =
      ext.empty() || ext.size() + 1 >= name.size() ? name.size() : name.size() - ext.size() - 1;
  // The counter outlives the call, so many parts of one name do not each try again from 2; a new
  // entry starts at 0 and is raised to 2.
  int& next = nextNumber_[LowerHash(name)];
  if (next < 2) next = 2;
  const std::string_view stem = std::string_view(name).substr(0, stemSize);
  const std::string_view tail = std::string_view(name).substr(stemSize);
  while (true) {
    const std::string number = " (" + std::to_string(next++) + ")";
    // The number and extension are kept; the stem gives way to stay within 200 bytes.
    std::string candidate =
        CutName(stem, 200 - std::min<std::size_t>(200, number.size() + tail.size()), false);
    candidate += number;
    candidate += tail;
    // A numbered name may itself be taken: after "a.txt" and "a (2).txt", a second "a.txt" becomes
    // "a (3).txt". The name returned is recorded as well.
    if (Insert(candidate)) return candidate;
  }
}

}  // namespace brevoly::standard
