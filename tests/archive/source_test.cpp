// SPDX-License-Identifier: MIT
// The archive readers: what an input is, and the messages of an mbox, a Maildir, an MH folder
// and a plain folder read back byte for byte, in order, with their places.
#include "archive/source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../common/shared_folder.h"
#include "../common/temp_folder.h"
#include "../convert/test_util.h"
#include "archive/mbox.h"
#include "common/error.h"

namespace brevoly::archive {
namespace {

using testing::NeedsShared;
using testing::SharedFolder;
using testing::TempFolder;
using namespace std::string_literals;

// Writes small archives into temporary folders, reads them back through OpenSource and compares
// the bytes, places and errors with what was written. Most tests go through ReadArchive, which
// drains a source into a Read; Bytes() and Places() then give plain lists that one comparison
// checks for content, count and order. Classify is tested beside the readers, as the kind it
// returns is the kind OpenSource is given. Tests that delete a file between listing and reading
// open the source themselves, because the removal has to fall between OpenSource and the first
// Next.
struct Read {
  std::vector<SourceMessage> Messages;
  std::vector<std::pair<std::string, std::string>> Errors;  // place, reason

  std::vector<std::string> Bytes() const {
    std::vector<std::string> out;
    for (const SourceMessage& m : Messages) out.push_back(m.Bytes);
    return out;
  }
  std::vector<std::string> Places() const {
    std::vector<std::string> out;
    for (const SourceMessage& m : Messages) out.push_back(m.Place);
    return out;
  }
};

// Drains a source to its end and returns what came out. The error callback holds a reference to
// the local result, which is declared before the source and so outlives it.
Read ReadArchive(const std::string& path, InputKind kind,
                 const std::vector<std::string>& skip = {}) {
  Read read;
  auto source = OpenSource(
      path, kind,
      [&read](const std::string& place, const std::string& reason) {
        read.Errors.emplace_back(place, reason);
      },
      skip);
  SourceMessage message;
  while (source->Next(message)) {
    // Compared before the push, so the first message must have Position 0 and the numbers must run
    // on without a gap.
    EXPECT_EQ(message.Position, read.Messages.size()) << message.Place;
    read.Messages.push_back(message);
  }
  // Asks once more after the end, so a reader that starts over or repeats its last message is
  // caught here for each archive read this way.
  EXPECT_FALSE(source->Next(message)) << "the end stays the end";
  return read;
}

// "#1" for the first message of an mbox.
std::string MboxPlace(std::size_t position) {
  // Positions count from 0 and places from 1, so position 0 gives "#1".
  std::string place = std::to_string(position + 1);
  place.insert(place.begin(), '#');
  return place;
}

// create_directories also makes missing parents and accepts a folder that exists, so "maildir/cur"
// needs no separate step for "maildir".
void MakeFolder(const std::string& path) { std::filesystem::create_directories(path); }

// Writes messages as mboxrd: a separator line, lines matching /^>*From / quoted with one
// more ">", an empty line after each message.
std::string AsMbox(const std::vector<std::string>& messages) {
  std::string mbox;
  for (const std::string& message : messages) {
    mbox += "From sender@example.com Mon Jan  1 00:00:00 2024\n";
    std::size_t start = 0;
    while (start < message.size()) {
      std::size_t end = message.find('\n', start);
      // end is one past the line's LF, or the message's size when the last line has none. It is
      // thus greater than start on each turn, and the loop ends.
      end = end == std::string::npos ? message.size() : end + 1;
      const std::string line = message.substr(start, end - start);
      // Quotes by what follows the leading ">" signs: ">>From twice" has quotes = 2, matches there
      // and becomes ">>>From twice". ">From" with no space after it does not match and stays as it
      // is. npos means that a last line without LF holds nothing but ">".
      const std::size_t quotes = line.find_first_not_of('>');
      if (quotes != std::string::npos && line.compare(quotes, 5, "From ") == 0) mbox += '>';
      mbox += line;
      start = end;
    }
    // Without this the next LF would only end the last line, and the following separator would
    // have no empty line before it. It also means that such a message reads back one byte longer
    // than it was.
    if (!message.empty() && message.back() != '\n') mbox += "\n";  // mbox lines end
    mbox += "\n";
  }
  return mbox;
}

// Messages that an mbox must carry through its separators and quoting untouched.
const std::vector<std::string>& SampleMessages() {
  // Static, so the returned reference stays valid for the whole run. The message of raw bytes
  // holds a NUL, and its s suffix keeps the bytes after it, where a plain literal would stop. In
  // the last message Content-Length: 3 ends inside "body", so the reader has to pass over the
  // field and look for the separator.
  static const std::vector<std::string> messages = {
      "Subject: plain\n\nbody\n",
      "Subject: crlf\r\nFrom: a@example.com\r\n\r\nline one\r\nline two\r\n",
      "Subject: mixed\r\n\nfirst\r\nsecond\nthird\r\n",
      "Subject: from lines\n\nFrom the start of a paragraph\n\nFrom after an empty line\n",
      "Subject: quoted\n\n>From once\n>>From twice\n>From\nFrom\n",
      "Subject: broken\n\nbody\nFrom not a separator\n",
      "Subject: empty body\n\n",
      "Subject: no body\n",
      "Subject: ends with empty lines\n\nbody\n\n\n",
      "Subject: bytes\n\n\x1b$B$3$s\x1b(B \0\xff\x82\xa0\n"s,
      "Subject: \xe6\x97\xa5\xe6\x9c\xac\r\n\r\nFrom\r\n\r\nFrom x\r\n",
      "Subject: a length that lies\nContent-Length: 3\n\nbody\n",
  };
  return messages;
}

// Stores the same twelve messages in four layouts and expects equal bytes from all of them. Each
// layout also gets its own list of places, built in the order the reader must return.
TEST(SourceTest, EveryArchiveKindReadsTheSameMessagesBackInOrder) {
  const std::vector<std::string>& messages = SampleMessages();
  TempFolder dir;
  dir.Write("archive.mbox", AsMbox(messages));

  // Maildir: the first half in cur/, the rest in new/, each listed out of order; tmp/ and
  // dot files are never read.
  MakeFolder(dir / "maildir/cur");
  MakeFolder(dir / "maildir/new");
  MakeFolder(dir / "maildir/tmp");
  std::vector<std::string> maildirPlaces;
  // Counts down from 11 to 0: the test comes before the decrement, so the unsigned index does not
  // wrap inside the loop. Writing in reverse keeps creation order from passing for sorted order.
  for (std::size_t i = messages.size(); i-- > 0;) {
    // With twelve messages, indexes 0 to 5 go to cur/ and 6 to 11 to new/, so the expected order
    // has all of cur/ before new/.
    const std::string sub = i < messages.size() / 2 ? "cur/" : "new/";
    // The numbers all have ten digits, so sorting the names as text gives the order of the
    // messages.
    const std::string name = std::to_string(1700000000 + i) + ".M1P2.host:2,S";
    dir.Write("maildir/" + sub + name, messages[i]);
    // Inserting at the front undoes the backward loop, so the places end up in ascending order.
    maildirPlaces.insert(maildirPlaces.begin(), sub + name);
  }
  // Valid messages in places that must be passed over: if either were read, the comparison of
  // bytes would show an extra entry.
  dir.Write("maildir/tmp/1.x", "Subject: half written\n\n");
  dir.Write("maildir/cur/.hidden", "Subject: hidden\n\n");

  // MH: numbered from 1, so that "10" comes after "9"; MH's own files aside.
  MakeFolder(dir / "mh");
  std::vector<std::string> mhPlaces;
  // The names run from 1 to 12. Sorted as text, 10, 11 and 12 would come between 1 and 2, so this
  // fails unless the names are compared as numbers.
  for (std::size_t i = 0; i < messages.size(); ++i) {
    dir.Write("mh/" + std::to_string(i + 1), messages[i]);
    mhPlaces.push_back(std::to_string(i + 1));
  }
  dir.Write("mh/.mh_sequences", "unseen: 1-3\n");
  // A name that is no plain number, yet the folder must still be classified as MH and this message
  // must not be returned.
  dir.Write("mh/,4", "Subject: deleted\n\n");

  // A folder of files, some in subfolders, in path order.
  MakeFolder(dir / "files/a/b");
  MakeFolder(dir / "files/c");
  std::vector<std::string> folderPlaces;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    // Indexes 0 to 2 go to a/, 3 and 4 to a/b/, 5 to 7 to c/. The rest get "d" without a slash, so
    // they are files of the top folder, d18.eml to d21.eml. In path order a/12.eml comes before
    // a/b/13.eml, and the top-level files come last.
    const char* sub = i < 3 ? "a/" : i < 5 ? "a/b/" : i < 8 ? "c/" : "d";
    folderPlaces.push_back(sub + std::to_string(10 + i) + ".eml");
  }
  // Written last to first, so that a reader which returns files as they were created fails.
  for (std::size_t i = messages.size(); i-- > 0;)
    dir.Write("files/" + folderPlaces[i], messages[i]);

  std::vector<std::string> mboxPlaces;
  for (std::size_t i = 0; i < messages.size(); ++i) mboxPlaces.push_back(MboxPlace(i));

  // kind serves twice: it is what Classify must answer for the path, and what the archive is then
  // opened as.
  struct Row {
    const char* name;
    InputKind kind;
    std::vector<std::string> places;
  } const rows[] = {
      {"archive.mbox", InputKind::kMbox, mboxPlaces},
      {"maildir", InputKind::kMaildir, maildirPlaces},
      {"mh", InputKind::kMh, mhPlaces},
      {"files", InputKind::kFolder, folderPlaces},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Classify(dir / row.name), row.kind);
    const Read read = ReadArchive(dir / row.name, row.kind);
    EXPECT_EQ(read.Bytes(), messages);
    EXPECT_EQ(read.Places(), row.places);
    EXPECT_TRUE(read.Errors.empty());
  }
}

// The real messages of the shared corpus, in one mbox and in a folder, read back as they
// were (a last line without a line end gets one in the mbox, as mbox lines end).
TEST(SourceTest, RealMessagesReadBackFromAnMboxAndAFolder) {
  const std::filesystem::path corpus = SharedFolder("corpus/real");
  // The corpus is optional: a checkout without it skips the test and does not fail it.
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << NeedsShared("corpus/real");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    const std::string name = entry.path().filename().string();
    // Dot files are left out because the folder reader passes over them too; counting them here
    // would make the lists differ.
    if (entry.is_regular_file() && name[0] != '.') names.push_back(name);
  }
  // directory_iterator gives no particular order, while the folder reader returns path order. The
  // sorted names are the expected places, and they also fix the order of the messages in the mbox.
  std::sort(names.begin(), names.end());
  TempFolder dir;
  MakeFolder(dir / "folder");
  std::vector<std::string> messages;
  std::vector<std::string> inMbox;
  for (const std::string& name : names) {
    std::ifstream in(corpus / name, std::ios::binary);
    // istreambuf_iterator hands over the raw characters, white space included, which a comparison
    // byte for byte needs.
    messages.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    dir.Write("folder/" + name, messages.back());
    // Two expectations are kept: messages for the folder, byte for byte, and inMbox with the LF
    // that AsMbox adds to a last line without one.
    inMbox.push_back(messages.back());
    if (!inMbox.back().empty() && inMbox.back().back() != '\n') inMbox.back() += '\n';
  }
  // With an empty corpus the comparisons below would say nothing about real messages, so stop
  // here.
  ASSERT_FALSE(messages.empty());
  dir.Write("all.mbox", AsMbox(messages));

  // This needs at least two messages in the corpus, since a file with a single separator is
  // classified as a message.
  EXPECT_EQ(Classify(dir / "all.mbox"), InputKind::kMbox);
  EXPECT_EQ(ReadArchive(dir / "all.mbox", InputKind::kMbox).Bytes(), inMbox);
  EXPECT_EQ(Classify(dir / "folder"), InputKind::kFolder);
  const Read folder = ReadArchive(dir / "folder", InputKind::kFolder);
  EXPECT_EQ(folder.Bytes(), messages);
  EXPECT_EQ(folder.Places(), names);
}

// "From a ..." separator lines, shortened.
std::string Separator(const std::string& who) {
  // Carries no line end, so that each caller can add LF, CR LF or nothing.
  return "From " + who + " Mon Jan  1 00:00:00 2024";
}

TEST(SourceTest, MboxSeparatorsQuotingAndContentLength) {
  const std::string a = Separator("a") + "\n";
  const std::string b = Separator("b") + "\n";
  // A plain second message for many rows. Getting it back whole shows that the reader found the
  // boundary after the message under test.
  const std::string last = "S: 2\n\nz\n";
  const std::string honestBody = "hi\n\n" + b + ">From kept\n";  // 4 + 33 + 11 bytes
  // The length comes from size(), so the field stays right when honestBody is edited.
  const std::string honest = "Content-Length: " + std::to_string(honestBody.size()) + "\n\n";

  // A Content-Length counts only if the body it measures ends where a message can end. With 3,
  // "hi" and its LF are used up and "there" follows, so the field is ignored and the next
  // separator after an empty line ends the message. One empty line before a separator belongs to
  // the mbox and is dropped; further ones stay, as in "S: 0". A complete separator line at the end
  // of the file starts an empty message, while "From b" without its line end yields none.
  struct Row {
    const char* name;
    std::string mbox;
    std::vector<std::string> messages;
  } const rows[] = {
      {"mboxrd quoting undone by one level",
       a + "S: 1\n\n>From x\n>>From y\n>From\nx>From z\n\n" + b + "S: 2\n\n>>>From w\n",
       {"S: 1\n\nFrom x\n>From y\n>From\nx>From z\n", "S: 2\n\n>>From w\n"}},
      {"a From line without an empty line before it is body text",
       a + "S: 1\n\nbody\nFrom here on\n\n" + b + last,
       {"S: 1\n\nbody\nFrom here on\n", last}},
      {"a From line right after the header's empty line is a separator",
       a + "S: 1\n\n" + b + "S: 2\n\nx\n",
       {"S: 1\n", "S: 2\n\nx\n"}},
      {"truncated last message",
       a + "S: 1\n\nx\n\n" + b + "S: 2\n\npart",
       {"S: 1\n\nx\n", "S: 2\n\npart"}},
      {"truncated header", a + "S: 1\n\nx\n\n" + b + "Subj", {"S: 1\n\nx\n", "Subj"}},
      {"separator line cut short", a + "S: 1\n\nx\n\nFrom b", {"S: 1\n\nx\n"}},
      {"CR LF",
       Separator("a") + "\r\nS: 1\r\n\r\nx\r\n\r\n" + Separator("b") + "\r\nS: 2\r\n\r\ny\r\n\r\n",
       {"S: 1\r\n\r\nx\r\n", "S: 2\r\n\r\ny\r\n"}},
      {"CR LF line, LF empty line",
       a + "S: 1\r\n\r\nx\r\n\n" + b + last,
       {"S: 1\r\n\r\nx\r\n", last}},
      {"LF line, CR LF empty line", a + "S: 1\n\nx\n\r\n" + b + last, {"S: 1\n\nx\n", last}},
      {"CR LF From line without an empty line",
       a + "S: 1\r\n\r\nx\r\nFrom y\r\n",
       {"S: 1\r\n\r\nx\r\nFrom y\r\n"}},
      {"a lone CR is no empty line", a + "S: 1\n\nx\n\r" + b, {"S: 1\n\nx\n\r" + b}},
      {"empty messages", a + "\n" + b + "\n" + a, {"", "", ""}},
      {"text before the first separator is a message",
       "S: 0\n\n\n" + b + "S: 1\n\n",
       {"S: 0\n\n", "S: 1\n"}},
      {"empty file", "", {}},
      {"honest Content-Length: separators inside the body are body, quoting stays",
       a + "S: 1\n" + honest + honestBody + "\n" + b + last,
       {"S: 1\n" + honest + honestBody, last}},
      {"honest Content-Length to the end of the file",
       a + "S: 1\n" + honest + honestBody,
       {"S: 1\n" + honest + honestBody}},
      {"honest Content-Length before a last empty line",
       a + "S: 1\n" + honest + honestBody + "\n",
       {"S: 1\n" + honest + honestBody}},
      {"Content-Length zero",
       a + "content-length:0\n\n\n" + b + last,
       {"content-length:0\n\n", last}},
      {"Content-Length too short",
       a + "Content-Length: 3\n\nhi\nthere\n\n" + b + last,
       {"Content-Length: 3\n\nhi\nthere\n", last}},
      {"Content-Length too long",
       a + "Content-Length: 12\n\nhi\n\n" + b + last,
       {"Content-Length: 12\n\nhi\n", last}},
      {"Content-Length past the end of the file",
       a + "Content-Length: 99999999999999\n\nhi\n\n" + b + last,
       {"Content-Length: 99999999999999\n\nhi\n", last}},
      {"Content-Length not a number",
       a + "Content-Length: 4x\n\nhi\n\n" + b + last,
       {"Content-Length: 4x\n\nhi\n", last}},
      {"Content-Length ending mid-line",
       a + "Content-Length: 2\n\nhi\n\n" + b + ">From x\n\n" + b + "S: 3\n\n",
       {"Content-Length: 2\n\nhi\n", "From x\n", "S: 3\n"}},
  };
  TempFolder dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dir.Write("m", row.mbox);
    const Read read = ReadArchive(dir / "m", InputKind::kMbox);
    EXPECT_EQ(read.Bytes(), row.messages);
    // Runs over the messages that were read and not over the expected ones, so a wrong count is
    // reported above and does not lead to an index past the end here.
    for (std::size_t i = 0; i < read.Messages.size(); ++i) {
      EXPECT_EQ(read.Messages[i].Place, MboxPlace(i));
    }
    EXPECT_TRUE(read.Errors.empty());
  }
}

// The file is read in chunks of 1 MiB: separators, quoted lines, empty lines and trusted
// bodies that straddle a chunk's end, and a message of several chunks.
TEST(SourceTest, MboxPartsAcrossChunkEnds) {
  // Has to equal the reader's chunk size: with another value the shifts below would no longer put
  // the tail across a chunk's end.
  constexpr std::size_t kChunk = 1u << 20;
  TempFolder dir;
  const std::string a = Separator("a") + "\n";
  const std::string header = "S: 1\n\n";
  // The tail is ten bytes long (2 + 2 + 6), so shifts 0 to 9 let the chunk end before each of its
  // bytes in turn. With shift 4, for example, the chunk ends between the empty line and "From b".
  for (std::size_t shift = 0; shift < 10; ++shift) {
    SCOPED_TRACE(shift);
    // The tail "\r\n\r\nFrom b" starts `shift` bytes before the chunk's end.
    const std::size_t fill = kChunk - shift - a.size() - header.size() + 2;
    // The separator, the header and fill - 2 letters add up to kChunk - shift bytes, so the CR LF
    // appended here is the start of the tail.
    const std::string first = header + std::string(fill - 2, 'x') + "\r\n";
    // The quoted line shows that unquoting still works after the chunk's end has been crossed: it
    // must come back as "From q".
    const std::string second = "S: 2\r\n\r\n>From q\r\n";
    const std::string mbox = a + first + "\r\n" + Separator("b") + "\r\n" + second;
    dir.Write("m", mbox);
    const Read read = ReadArchive(dir / "m", InputKind::kMbox);
    EXPECT_EQ(read.Bytes(), (std::vector<std::string>{first, "S: 2\r\n\r\nFrom q\r\n"}));
  }

  // Nine and a half chunks in one message (the buffer grows into a fresh large block), quoted
  // lines at the chunk ends, then a trusted body of more than a chunk holding separators.
  std::string big = "S: big\n\n";
  // Two copies grow side by side: big is what must be read back, bigQuoted is what the file holds.
  std::string bigQuoted = big;
  while (big.size() < 9 * kChunk + kChunk / 2) {
    // The padding varies between 997 and 1009 bytes with the size reached so far, so the chunk
    // ends do not keep falling at the same spot of a line.
    const std::string pad(997 + big.size() % 13, 'y');
    big += pad + "\nFrom z\n\n";
    bigQuoted += pad + "\n>From z\n\n";
  }
  // Each round adds a separator after an empty line, which would split the message if the reader
  // did not go by Content-Length.
  std::string body;
  while (body.size() < kChunk + 100) body += "line\n\n" + Separator("inside") + "\n";
  const std::string trusted = "Content-Length: " + std::to_string(body.size()) + "\n\n" + body;
  // The short third message shows that the reader finds its way again after the long body.
  dir.Write("m", a + bigQuoted + "\n" + a + trusted + "\n" + a + "S: 3\n\nz\n");
  const Read read = ReadArchive(dir / "m", InputKind::kMbox);
  EXPECT_EQ(read.Bytes(), (std::vector<std::string>{big, trusted, "S: 3\n\nz\n"}));
}

// Random mbox-like files of separators, line ends, quotes and Content-Length fields read
// alike whatever the size of the chunks the file is read in: a message never depends on
// where a read ended.
TEST(SourceTest, MboxReadsAlikeInChunksOfAnySize) {
  // Pieces that gain their meaning from their neighbours: "\r" before "\n" makes a CR LF, and
  // "From " before "hello" can make a separator. The lengths 0, 3 and 12 fit the body only by
  // chance, so both the accepted and the refused case can come up.
  const char* const pieces[] = {"From a\n",
                                "From ",
                                "\n",
                                "\r\n",
                                "\r",
                                ">",
                                ">From x\n",
                                "Content-Length: 3\n",
                                "Content-Length: 0\n",
                                "x",
                                "hello\n",
                                "\n\nFrom b\n",
                                "content-length:12\r\n"};
  // A fixed seed, and the plain remainder in place of a library distribution, give the same files
  // on every platform, so a failure can be repeated.
  std::mt19937 random(7);
  TempFolder dir;
  for (int file = 0; file < 400; ++file) {
    // Files with an even number start with a separator; the others start with whatever is drawn,
    // often text before the first separator.
    std::string mbox = file % 2 == 0 ? "From a\n" : "";
    const int count = static_cast<int>(random() % 120);
    for (int i = 0; i < count; ++i) mbox += pieces[random() % std::size(pieces)];
    dir.Write("m", mbox);
    SCOPED_TRACE(::testing::PrintToString(mbox));

    // Builds the MboxSource directly, as OpenSource takes no chunk size. Place and bytes are
    // joined, so a difference in either shows.
    const auto readInChunks = [&dir](std::size_t chunk) {
      std::vector<std::string> read;
      MboxSource source(dir / "m", nullptr, chunk);
      SourceMessage message;
      while (source.Next(message)) read.push_back(message.Place + "|" + message.Bytes);
      return read;
    };
    // The files have at most 119 short pieces, so a read with the full chunk size takes in the
    // whole file at once. That result is the reference; no expected messages are worked out by
    // hand.
    const std::vector<std::string> whole = readInChunks(ChunkBuffer::kChunk);
    // A size of 1 puts a read's end after each byte; the others cut the same file at changing
    // offsets.
    for (std::size_t chunk : {1, 2, 3, 5, 8, 13}) {
      ASSERT_EQ(readInChunks(chunk), whole) << "chunks of " << chunk;
    }
  }
}

TEST(SourceTest, ClassifyByContentAndLayout) {
  TempFolder dir;
  const std::string a = Separator("a") + "\n";
  const std::string b = Separator("b") + "\n";
  // Holds a real separator after an empty line. Measured by Content-Length it is body text, so the
  // file has one message and is no mbox.
  const std::string inner = "x\n\n" + b + "\n";
  // The rows called mbox start with a separator line and have a second one after an empty line.
  // Taking away either, as in "two, no From line first" or "a broken From line only", makes the
  // file a single message, and so does a first line that is quoted, in small letters or lacking
  // the space after From.
  struct FileRow {
    const char* name;
    std::string bytes;
    InputKind kind;
  } const files[] = {
      {"empty", "", InputKind::kMessage},
      {"message.eml", "Subject: x\n\nbody\n", InputKind::kMessage},
      {"one with a From line", a + "Subject: x\n\nbody\n", InputKind::kMessage},
      {"one with a From line and an empty line", a + "Subject: x\n\nbody\n\n", InputKind::kMessage},
      {"two.txt", a + "S: 1\n\nx\n\n" + b + "S: 2\n\ny\n", InputKind::kMbox},
      {"two CR LF", a + "S: 1\r\n\r\nx\r\n\r\n" + b + "S: 2\r\n", InputKind::kMbox},
      {"two, no From line first", "S: 1\n\nx\n\n" + b + "S: 2\n\ny\n", InputKind::kMessage},
      {"a broken From line only", a + "S: 1\n\nx\n" + b + "S: 2\n", InputKind::kMessage},
      {"quoted From line first", ">" + a + "S: 1\n\nx\n\n" + b, InputKind::kMessage},
      {"From without a space", "From:a\n\nx\n\n" + b + "S: 2\n", InputKind::kMessage},
      {"shorter than a separator", "From", InputKind::kMessage},
      {"a separator's first bytes only", "From ", InputKind::kMessage},
      {"a separator in small letters", "from a\n\nx\n\n" + b + "S: 2\n", InputKind::kMessage},
      {"one trusted body holding a separator",
       a + "Content-Length: " + std::to_string(inner.size()) + "\n\n" + inner, InputKind::kMessage},
  };
  for (const FileRow& row : files) {
    dir.Write(row.name, row.bytes);
    EXPECT_EQ(Classify(dir / row.name), row.kind) << row.name;
  }

  MakeFolder(dir / "maildir/cur");
  MakeFolder(dir / "maildir/new");
  // Has cur/ but no new/, and so stays a plain folder. The maildir above has no tmp/ and must be
  // recognised without it.
  MakeFolder(dir / "half maildir/cur");
  MakeFolder(dir / "mh");
  dir.Write("mh/1", "S: 1\n\n");
  dir.Write("mh/20", "S: 20\n\n");
  dir.Write("mh/.mh_sequences", "");
  MakeFolder(dir / "mh with a note");
  dir.Write("mh with a note/1", "S: 1\n\n");
  // One visible file whose name is no number is enough to make this a plain folder, while
  // .mh_sequences above does not count.
  dir.Write("mh with a note/notes.txt", "");
  MakeFolder(dir / "mh with a subfolder/sub");
  dir.Write("mh with a subfolder/1", "S: 1\n\n");
  MakeFolder(dir / "empty folder");
  // The target is relative to the link's own folder, so it leads to the maildir made above and
  // Classify has to follow it.
  ASSERT_EQ(::symlink("maildir", (dir / "link to maildir").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // never opened: no wait

  struct PathRow {
    const char* name;
    InputKind kind;
  } const paths[] = {
      {"maildir", InputKind::kMaildir},       {"link to maildir", InputKind::kMaildir},
      {"half maildir", InputKind::kFolder},   {"mh", InputKind::kMh},
      {"mh with a note", InputKind::kFolder}, {"mh with a subfolder", InputKind::kFolder},
      {"empty folder", InputKind::kFolder},   {"missing", InputKind::kNone},
      {"fifo", InputKind::kMessage},
  };
  for (const PathRow& row : paths) {
    EXPECT_EQ(Classify(dir / row.name), row.kind) << row.name;
  }
  // An empty path is answered like a missing one and does not stand for the current folder.
  EXPECT_EQ(Classify(""), InputKind::kNone);
}

// Sets one trap for each kind of entry the walk must leave out, then compares the complete lists
// of places and errors, so both a missing and an extra entry fail.
TEST(SourceTest, FolderWalkPassesOverOutputsLoopsAndSkippedFolders) {
  TempFolder dir;
  const std::string root = dir / "mail";
  for (const char* folder :
       {"a", "a/deeper", "msg.files", "orphan.files", "out.html", "skipme", ".hidden"}) {
    MakeFolder(root + "/" + folder);
  }
  // msg.files has msg.htm beside it and is left out, while orphan.files has no such neighbour and
  // its message is read. Pages are left out whatever the case of their ending, as page.HTML shows;
  // "z" is read although it has no ending.
  for (const char* file : {"a/1.eml", "a/deeper/2.eml", "msg.eml", "msg.htm", "page.HTML",
                           "msg.files/saved.txt", "orphan.files/kept.eml", "out.html/00001.htm",
                           "out.html/x.eml", "skipme/x.eml", ".hidden/x.eml", ".dot.eml", "z"}) {
    // The subject repeats the file's own path, so the bytes tell which file was read.
    dir.Write("mail/" + std::string(file), "Subject: " + std::string(file) + "\n\n");
  }
  dir.Write("mail/out.html/" + std::string(kStateFileName), "");
  // Both links lead back to mail/a. If the walk entered it again, a/1.eml would turn up twice or
  // the walk would not end.
  ASSERT_EQ(::symlink("..", (root + "/a/deeper/up").c_str()), 0);          // a loop
  ASSERT_EQ(::symlink("../../a", (root + "/a/deeper/again").c_str()), 0);  // entered already
  ASSERT_EQ(::symlink("missing.eml", (root + "/dangling.eml").c_str()), 0);
  ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);
  // The link must be followed to its target for the error to say that it is a pipe.
  ASSERT_EQ(::symlink("fifo", (root + "/fifo link").c_str()), 0);
  ASSERT_TRUE(brevoly::testing_util::MakeSocket(root + "/socket"));

  // "vanished" is listed, then removed before it is read.
  dir.Write("mail/vanished.eml", "Subject: gone\n\n");
  Read read;
  // Opened here and not through ReadArchive, because vanished.eml has to be removed after the
  // folder is listed and before the first Next.
  auto source = OpenSource(root, InputKind::kFolder,
                           [&read](const std::string& place, const std::string& reason) {
                             read.Errors.emplace_back(place, reason);
                           },
                           {root + "/skipme"});
  ASSERT_EQ(::unlink((root + "/vanished.eml").c_str()), 0);
  SourceMessage message;
  while (source->Next(message)) read.Messages.push_back(message);

  EXPECT_EQ(read.Places(), (std::vector<std::string>{"a/1.eml", "a/deeper/2.eml", "msg.eml",
                                                     "orphan.files/kept.eml", "z"}));
  EXPECT_EQ(read.Messages[4].Bytes, "Subject: z\n\n");
  const std::string vanished =
      std::string(ErrorReason(ErrorKind::kCannotOpen)) + ": " + std::strerror(ENOENT);
  // Errors come in path order as well. The dangling link has the same reason as the vanished file,
  // since opening it follows the link to a target that is not there.
  EXPECT_EQ(read.Errors, (std::vector<std::pair<std::string, std::string>>{
                             {"dangling.eml", vanished},
                             {"fifo", "is a pipe"},
                             {"fifo link", "is a pipe"},
                             {"socket", "is a socket"},
                             {"vanished.eml", vanished}}));

  // The tool's own output folder read as an input holds nothing to read.
  EXPECT_TRUE(ReadArchive(root + "/out.html", InputKind::kFolder).Messages.empty());
}

// Removes one message after the listing and expects the reader to report it once and go on with
// the next.
TEST(SourceTest, MessagesThatVanishOrCannotBeReadAreReportedAndPassedOver) {
  TempFolder dir;
  MakeFolder(dir / "md/cur");
  MakeFolder(dir / "md/new");
  dir.Write("md/cur/1", "S: 1\n\n");
  dir.Write("md/cur/2", "S: 2\n\n");
  dir.Write("md/new/3", "S: 3\n\n");
  MakeFolder(dir / "md/cur/4");  // a folder in cur/ is no message
  MakeFolder(dir / "mh");
  dir.Write("mh/1", "S: 1\n\n");
  dir.Write("mh/2", "S: 2\n\n");
  dir.Write("mh/3", "S: 3\n\n");

  struct Row {
    const char* folder;
    InputKind kind;
    const char* removed;
    std::vector<std::string> places;
  } const rows[] = {
      {"md", InputKind::kMaildir, "cur/2", {"cur/1", "new/3"}},
      {"mh", InputKind::kMh, "2", {"1", "3"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder);
    std::vector<std::string> errors;
    auto source = OpenSource(dir / row.folder, row.kind,
                             [&errors](const std::string& place, const std::string& reason) {
                               errors.push_back(place + ": " + reason);
                             });
    // Has to come after OpenSource: removed earlier, the file would not be listed and there would
    // be no error to report.
    ASSERT_EQ(::unlink((dir / row.folder + "/" + row.removed).c_str()), 0);
    std::vector<std::string> places;
    SourceMessage message;
    while (source->Next(message)) {
      // Positions count the messages returned and not the files listed: with cur/2 gone, new/3 has
      // Position 1.
      EXPECT_EQ(message.Position, places.size());
      places.push_back(message.Place);
    }
    EXPECT_EQ(places, row.places);
    // Exactly one error is expected, so the folder md/cur/4 must be passed over without a report.
    EXPECT_EQ(errors, (std::vector<std::string>{row.removed + std::string(": ") +
                                                std::string(ErrorReason(ErrorKind::kCannotOpen)) +
                                                ": " + std::strerror(ENOENT)}));
  }
}

TEST(SourceTest, ArchivesThatCannotBeOpenedThrow) {
  TempFolder dir;
  for (InputKind kind : {InputKind::kMbox, InputKind::kMaildir, InputKind::kMh, InputKind::kFolder,
                         InputKind::kNone}) {
    // There is no callback to report to: a failure of the archive itself arrives as an exception,
    // unlike that of a single message.
    EXPECT_THROW(OpenSource(dir / "missing", kind, nullptr), ConvertError)
        << static_cast<int>(kind);
  }
  // A folder can be opened for reading on POSIX systems, and the failure may show only at the
  // first read, so this is a case apart from a missing path.
  EXPECT_THROW(OpenSource(dir.path(), InputKind::kMbox, nullptr), ConvertError);
}

TEST(SourceTest, AMessageFileIsItsOneMessageAsItStands) {
  TempFolder dir;
  // Everything an mbox reader would change is in here: a separator line, a quoted line and an
  // empty line at the end. As a message file all of it has to stay, and the place is the file's
  // name, not "#1".
  const std::string bytes = Separator("a") + "\nS: 1\n\n>From x\n\n";
  dir.Write("one.eml", bytes);
  const Read read = ReadArchive(dir / "one.eml", InputKind::kMessage);
  EXPECT_EQ(read.Bytes(), std::vector<std::string>{bytes});
  EXPECT_EQ(read.Places(), std::vector<std::string>{"one.eml"});
}

}  // namespace
}  // namespace brevoly::archive
