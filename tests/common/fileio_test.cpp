// SPDX-License-Identifier: MIT
#include "common/fileio.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "temp_folder.h"

namespace brevoly {
namespace {

using testing::TempFolder;

TEST(FileIoTest, ExistsMeansAnyEntryRegularFollowsLinks) {
  TempFolder dir;
  dir.Write("file", "x");
  ASSERT_TRUE(MakeFolders(dir / "folder"));
  ASSERT_EQ(::symlink("missing", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(::symlink("file", (dir / "link").c_str()), 0);

  struct Row {
    const char* name;
    bool exists;
    bool regular;
  } const rows[] = {
      {"file", true, true}, {"folder", true, false},   {"dangling", true, false},
      {"link", true, true}, {"missing", false, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(PathExists(dir / row.name), row.exists) << row.name;
    EXPECT_EQ(IsRegularFile(dir / row.name), row.regular) << row.name;
  }
  EXPECT_FALSE(PathExists(""));
}

TEST(FileIoTest, ReadWholeFileKeepsEveryByteAndNamesTheFileOnError) {
  TempFolder dir;
  const std::string bytes("a\0b\r\n\xFF", 6);
  dir.Write("f", bytes);
  EXPECT_EQ(ReadWholeFile(dir / "f"), bytes);
  dir.Write("empty", "");
  EXPECT_EQ(ReadWholeFile(dir / "empty"), "");

  try {
    ReadWholeFile(dir / "no such");
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find(dir / "no such"), std::string::npos) << e.what();
  }
  EXPECT_THROW(ReadWholeFile(dir.path()), FileError);  // a folder cannot be read
}

TEST(FileIoTest, CreateNewNeverTouchesAnExistingFile) {
  TempFolder dir;
  dir.Write("taken", "old");
  OutFile out;
  EXPECT_FALSE(out.Open(dir / "taken", OutFile::Mode::kCreateNew));
  EXPECT_FALSE(out.Write("new"));
  EXPECT_EQ(dir.Read("taken"), "old");

  ASSERT_TRUE(out.Open(dir / "taken", OutFile::Mode::kReplace));
  EXPECT_TRUE(out.Write("new"));
  EXPECT_TRUE(out.Close());
  EXPECT_EQ(dir.Read("taken"), "new");
  EXPECT_FALSE(out.Close());  // closing twice is not a second success
}

TEST(FileIoTest, WritesOfEverySizeArriveInOrder) {
  TempFolder dir;
  std::string expected;
  OutFile out;
  ASSERT_TRUE(out.Open(dir / "f", OutFile::Mode::kCreateNew));
  // Small pieces that fill the buffer exactly and past it, then one larger than the buffer.
  for (int i = 0; i < 70000; ++i) {
    const std::string piece(1 + i % 3, static_cast<char>('a' + i % 26));
    expected += piece;
    ASSERT_TRUE(out.Write(piece));
  }
  const std::string big(200000, 'Z');
  expected += big;
  ASSERT_TRUE(out.Write(big));
  expected += "end";
  ASSERT_TRUE(out.Write("end"));
  ASSERT_TRUE(out.Close());
  EXPECT_EQ(dir.Read("f"), expected);
}

// A write that fails (here: past a file-size limit, in a child process) is reported by
// Write or, for bytes still buffered, by Close; once failed, the file stays failed.
TEST(FileIoTest, WriteErrorsReachWriteOrClose) {
  TempFolder dir;
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG
    const struct rlimit limit = {4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
    OutFile out;
    if (!out.Open(dir / "buffered", OutFile::Mode::kCreateNew)) ::_exit(11);
    for (int i = 0; i < 1000; ++i) out.Write("buffered");  // 8000 bytes, in the buffer
    if (out.Close()) ::_exit(12);
    if (!out.Open(dir / "direct", OutFile::Mode::kCreateNew)) ::_exit(13);
    if (out.Write(std::string(1 << 20, 'x'))) ::_exit(14);
    if (out.Write("x")) ::_exit(15);  // stays failed
    if (out.Close()) ::_exit(16);
    ::_exit(0);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(FileIoTest, RenameNeverReplaces) {
  TempFolder dir;
  dir.Write("a", "A");
  dir.Write("b", "B");
  ASSERT_TRUE(MakeFolders(dir / "folder"));
  EXPECT_FALSE(RenameNoReplace(dir / "a", dir / "b"));
  EXPECT_FALSE(RenameNoReplace(dir / "a", dir / "folder"));
  EXPECT_EQ(dir.Read("a"), "A");
  EXPECT_EQ(dir.Read("b"), "B");

  EXPECT_TRUE(RenameNoReplace(dir / "a", dir / "c"));
  EXPECT_FALSE(PathExists(dir / "a"));
  EXPECT_EQ(dir.Read("c"), "A");
  EXPECT_FALSE(RenameNoReplace(dir / "missing", dir / "d"));
  EXPECT_FALSE(RenameNoReplace(dir / "c", ""));
}

TEST(FileIoTest, CopyKeepsBytesAndPermissionBits) {
  TempFolder dir;
  const std::string bytes(300000, '\x81');
  dir.Write("src", bytes);
  ASSERT_EQ(::chmod((dir / "src").c_str(), 0444), 0);
  EXPECT_TRUE(CopyFile(dir / "src", dir / "dst"));
  EXPECT_EQ(dir.Read("dst"), bytes);
  EXPECT_EQ(dir.Mode("dst"), 0444u);

  ASSERT_EQ(::chmod((dir / "src").c_str(), 0751), 0);
  EXPECT_TRUE(CopyFile(dir / "src", dir / "dst2"));
  EXPECT_EQ(dir.Mode("dst2"), 0751u);

  EXPECT_FALSE(CopyFile(dir / "missing", dir / "dst3"));
  EXPECT_FALSE(CopyFile(dir.path(), dir / "dst3"));  // a folder is not copied
  EXPECT_FALSE(PathExists(dir / "dst3"));
  EXPECT_FALSE(CopyFile(dir / "src", dir / "no folder/dst"));
}

TEST(FileIoTest, RemoveAndMakeFolders) {
  TempFolder dir;
  dir.Write("f", "x");
  ASSERT_EQ(::chmod((dir / "f").c_str(), 0444), 0);
  EXPECT_TRUE(RemoveFile(dir / "f"));  // read-only files go too
  EXPECT_FALSE(RemoveFile(dir / "f"));

  EXPECT_TRUE(MakeFolders(dir / "a/b/c"));
  EXPECT_TRUE(MakeFolders(dir / "a/b/c"));  // already there
  EXPECT_TRUE(MakeFolders(dir / "a/b/c/"));
  dir.Write("file", "x");
  EXPECT_FALSE(MakeFolders(dir / "file"));
  EXPECT_FALSE(MakeFolders(dir / "file/sub"));
  EXPECT_FALSE(RemoveFile(dir / "a"));  // not for folders
}

TEST(FileIoTest, FolderAndFileNameSplitAtTheLastSlash) {
  struct Row {
    const char* path;
    const char* folder;
    const char* name;
  } const rows[] = {
      {"/tmp/a/b.eml", "/tmp/a", "b.eml"},
      {"b.eml", "", "b.eml"},
      {"/b.eml", "", "b.eml"},
      {"dir/", "dir", ""},
      {"\xE8\xA1\xA8/\xE8\xA1\xA8.eml", "\xE8\xA1\xA8", "\xE8\xA1\xA8.eml"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FolderOf(row.path), row.folder) << row.path;
    EXPECT_EQ(FileNameOf(row.path), row.name) << row.path;
  }
}

// A file written in place of an entry never writes through it: a hard link elsewhere keeps
// its content, a symbolic link's target is left alone, and the copy of a file does the
// same. Only the entry of that name is replaced.
TEST(FileIoTest, ReplacingAnEntryNeverWritesThroughIt) {
  TempFolder dir;
  dir.Write("victim", "victim text");
  ASSERT_EQ(::link((dir / "victim").c_str(), (dir / "hard").c_str()), 0);
  ASSERT_EQ(::symlink("victim", (dir / "soft").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere/new", (dir / "dangling").c_str()), 0);
  dir.Write("source", "new text");
  for (const char* name : {"hard", "soft", "dangling"}) {
    SCOPED_TRACE(name);
    OutFile out;
    ASSERT_TRUE(out.Open(dir / name, OutFile::Mode::kReplace));
    out.Write("new text");
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(dir.Read(name), "new text");
    EXPECT_EQ(dir.Read("victim"), "victim text");
  }
  ASSERT_EQ(::symlink("victim", (dir / "copy-to").c_str()), 0);
  EXPECT_FALSE(CopyFile(dir / "source", dir / "copy-to"));  // a taken name is not written
  EXPECT_EQ(dir.Read("victim"), "victim text");
  EXPECT_FALSE(PathExists(dir / "nowhere"));
}

// A folder made new is the folder made here: a name that is taken, by a folder or by a
// link to one, is refused rather than followed.
TEST(FileIoTest, CreateFolderNewNeverTakesAnEntryThatStands) {
  TempFolder dir;
  ASSERT_TRUE(MakeFolders(dir / "victim"));
  ASSERT_EQ(::symlink("victim", (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink("missing", (dir / "dangling").c_str()), 0);
  for (const char* taken : {"victim", "link", "dangling"}) {
    EXPECT_EQ(CreateFolderNew(dir / taken), -1) << taken;
  }
  EXPECT_FALSE(PathExists(dir / "missing"));
  const int fd = CreateFolderNew(dir / "new");
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_FALSE(IsRegularFile(dir / "new"));
  EXPECT_TRUE(PathExists(dir / "new"));
}

}  // namespace
}  // namespace brevoly
