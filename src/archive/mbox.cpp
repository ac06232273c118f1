// SPDX-License-Identifier: MIT
// Reads an mbox file one message at a time: chunks of the file scanned for separators with
// memmem, so that only the message being read (and the chunk it ends in) is held.
#include "archive/mbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "common/big_buffer.h"
#include "common/error.h"

namespace brevoly::archive {
namespace {

// Blocks from this size on are advised onto huge pages.
constexpr std::size_t kLargeBlock = std::size_t{8} << 20;
constexpr char kSeparator[] = "From ";
constexpr std::size_t kSeparatorSize = 5;
// In lower case, because ContentLengthOf lowers only the letters of the line it compares.
constexpr char kContentLength[] = "content-length:";
constexpr std::size_t kContentLengthSize = sizeof(kContentLength) - 1;

bool StartsWith(const char* data, std::size_t size, const char* prefix, std::size_t count) {
  return size >= count && std::memcmp(data, prefix, count) == 0;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The value of a "Content-Length:" header line [line, line + size), or -1.
std::int64_t ContentLengthOf(const char* line, std::size_t size) {
  if (size < kContentLengthSize) return -1;
  for (std::size_t i = 0; i < kContentLengthSize; ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kContentLength[i]) return -1;
  }
  std::size_t i = kContentLengthSize;
  while (i < size && IsBlank(line[i])) ++i;
  std::int64_t value = 0;
  std::size_t digits = 0;
  for (; i < size && line[i] >= '0' && line[i] <= '9'; ++i) {
    // At 18 digits, leading zeros included, the value stays below 10^18, so neither the sum here
    // nor the file offset computed in TrustedLength can overflow.
    if (++digits > 18) return -1;
    value = value * 10 + (line[i] - '0');
  }
  if (digits == 0) return -1;
  while (i < size && (IsBlank(line[i]) || line[i] == '\r')) ++i;
  return i == size ? value : -1;
}

// "#12" for the 12th message.
std::string PlaceOf(std::uint64_t number) {
  std::string place(1, '#');
  place += std::to_string(number);
  return place;
}

// Whether offset `at` of `data` starts a line (the buffer starts with a line).
bool AtLineStart(const char* data, std::size_t at) { return at == 0 || data[at - 1] == '\n'; }

}  // namespace

ChunkBuffer::~ChunkBuffer() { std::free(data_); }

// Offsets counted from Data() stay right after this, but pointers into the buffer don't. The
// ranges may overlap, hence memmove.
void ChunkBuffer::MoveToFront() {
  if (begin_ == 0) return;
  std::memmove(data_, data_ + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
}

// The callers move the held bytes to the front first, and `capacity` must be at least end_. A
// small or shrinking block goes through realloc, whose result is checked before data_ changes, so
// a failure leaves the old block owned.
void ChunkBuffer::Resize(std::size_t capacity) {
  if (capacity < kLargeBlock || capacity < capacity_) {
    char* resized = static_cast<char*>(std::realloc(data_, capacity));
    if (resized == nullptr) throw std::bad_alloc();
    data_ = resized;
  } else {
    // A fresh block advised onto huge pages before the copy writes it: one page fault per
    // 2 MiB instead of one per 4 KiB.
    char* larger = static_cast<char*>(std::malloc(capacity));
    if (larger == nullptr) throw std::bad_alloc();
    larger[0] = 0;  // set: the compiler takes the advice's const pointer for a read
    AdviseHugePages(larger, capacity);
    // On the first allocation data_ is null and there is nothing to copy.
    if (end_ > 0) std::memcpy(larger, data_, end_);
    std::free(data_);
    data_ = larger;
  }
  capacity_ = capacity;
}

// Tries the free end first, then moving, then growing. With 1 MiB chunks the block starts at 2
// MiB; a full 2 MiB grows to 3, a full 8 MiB to 10. Growing by a quarter keeps the copying for a
// huge message in proportion to its size. `free` is never 0, which would make read() return 0 and
// look like the end of the file.
char* ChunkBuffer::Room(std::size_t& free) {
  if (capacity_ - end_ < chunk_) {
    MoveToFront();
    const std::size_t held = end_;
    if (capacity_ - held < chunk_) {
      Resize(std::max(2 * chunk_, held + std::max(chunk_, held / 4)));
    }
  }
  free = std::min(capacity_ - end_, chunk_);
  return data_ + end_;
}

// Shrinking starts above 4 chunks but goes down to 2, so that messages of middling size don't make
// the block shrink and grow in turn. What is held fits, being at most one chunk.
void ChunkBuffer::ShrinkWhenLarge() {
  if (capacity_ <= 4 * chunk_ || end_ - begin_ > chunk_) return;
  MoveToFront();
  Resize(2 * chunk_);
}

// Compacts in place: `write` never passes `read`, so the bytes from `read` on are still the
// original ones while the scan looks at them. For ">>From a" the hit is at 1, the walk back
// reaches 0, and ">From a" is left. In "a >From b" the hit doesn't start a line, so nothing
// changes.
void UndoFromQuoting(std::string& text) {
  static constexpr char kQuoted[] = ">From ";
  char* data = text.data();
  const std::size_t size = text.size();
  std::size_t scan = 0;
  std::size_t read = 0;   // bytes before this are already in place
  std::size_t write = 0;  // where they end
  while (scan < size) {
    const void* hit = ::memmem(data + scan, size - scan, kQuoted, sizeof(kQuoted) - 1);
    if (hit == nullptr) break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    std::size_t lineStart = at;
    while (lineStart > read && data[lineStart - 1] == '>') --lineStart;
    if (AtLineStart(data, lineStart)) {
      std::memmove(data + write, data + read, lineStart - read);
      write += lineStart - read;
      read = lineStart + 1;  // the first ">" goes
    }
    scan = at + sizeof(kQuoted) - 1;
  }
  if (read == 0) return;
  std::memmove(data + write, data + read, size - read);
  text.resize(write + size - read);
}

MboxSource::MboxSource(const std::string& path, SourceErrorHandler onError, std::size_t chunk)
    : onError_(std::move(onError)), buffer_(chunk) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the check below
  // then turns away whatever is not a regular file.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd_ < 0) throw ConvertError(ErrorKind::kCannotOpen, path, std::strerror(errno));
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    // close() may change errno. The descriptor is closed by hand because the destructor doesn't
    // run when the constructor throws.
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    throw ConvertError(ErrorKind::kCannotRead, path, std::strerror(error));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw ConvertError(NotAFileKind(st.st_mode), path);
  }
  fileSize_ = static_cast<std::uint64_t>(st.st_size);
}

MboxSource::~MboxSource() {
  if (fd_ >= 0) ::close(fd_);
}

// May move the held bytes, so a pointer from buffer_.Data() has to be fetched again after any call
// that can get here.
bool MboxSource::Fill() {
  if (ended_) return false;
  std::size_t free = 0;
  char* at = buffer_.Room(free);
  for (;;) {
    const ssize_t n = ::read(fd_, at, free);
    if (n > 0) {
      buffer_.Grew(static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    ended_ = true;
    if (n < 0) {
      failed_ = true;
      const std::string reason =
          std::string(ErrorReason(ErrorKind::kCannotRead)) + ": " + std::strerror(errno);
      // count_ goes up only when Next() hands a message over, so the one being read is count_ + 1.
      if (onError_) onError_(PlaceOf(count_ + 1), reason);
    }
    return false;
  }
}

bool MboxSource::Have(std::size_t count) {
  while (buffer_.Size() < count) {
    if (!Fill()) return false;
  }
  return true;
}

// The buffer and offset_ move together, so that offset_ plus a buffer offset is a place in the
// file, which TrustedLength counts on.
void MboxSource::Consume(std::size_t count) {
  buffer_.Drop(count);
  offset_ += count;
}

bool MboxSource::FindLineEnd(std::size_t from, std::size_t& lineEnd) {
  std::size_t scan = from;
  for (;;) {
    const std::size_t size = buffer_.Size();
    if (scan < size) {
      const char* data = buffer_.Data();
      const void* hit = std::memchr(data + scan, '\n', size - scan);
      if (hit != nullptr) {
        lineEnd = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
        return true;
      }
      // After a Fill() the search goes on where it stopped instead of going over a long line
      // again.
      scan = size;
    }
    if (!Fill()) return false;
  }
}

// Looks only at the first bytes held, so those must start a line.
bool MboxSource::AtSeparator() {
  return Have(kSeparatorSize) &&
         StartsWith(buffer_.Data(), buffer_.Size(), kSeparator, kSeparatorSize);
}

bool MboxSource::ReadHeader(std::size_t& emptyLine, std::size_t& bodyStart,
                            std::int64_t& contentLength) {
  contentLength = -1;
  std::size_t at = 0;
  for (;;) {
    if (!Have(at + 1)) return false;
    // A '\r' without a '\n' after it is no empty line and is left to the line search below.
    if (buffer_.Data()[at] == '\r' && Have(at + 2) && buffer_.Data()[at + 1] == '\n') {
      emptyLine = at;
      bodyStart = at + 2;
      return true;
    }
    if (buffer_.Data()[at] == '\n') {
      emptyLine = at;
      bodyStart = at + 1;
      return true;
    }
    std::size_t lineEnd = 0;
    if (!FindLineEnd(at, lineEnd)) return false;
    // The first field with a usable value wins; a malformed one gives -1 and lets a later one
    // count.
    if (contentLength < 0) contentLength = ContentLengthOf(buffer_.Data() + at, lineEnd - at);
    at = lineEnd + 1;
  }
}

std::size_t MboxSource::TrustedLength(std::size_t bodyStart, std::int64_t length) {
  const std::uint64_t end = offset_ + bodyStart + static_cast<std::uint64_t>(length);
  if (static_cast<std::uint64_t>(length) > fileSize_ || end > fileSize_) return kUntrusted;
  if (end == fileSize_) return 0;
  // The body's last byte ends a line, and an empty line follows: then a separator, or the
  // end of the file.
  char look[8];
  ssize_t n = sizeof(look);
  // Looks from the body's last byte. For a length of 0 that is the '\n' closing the header, so the
  // test on look[0] holds there too. Eight bytes cover it, an empty line of up to two bytes and
  // "From ".
  const std::size_t held = bodyStart + static_cast<std::size_t>(length) - 1;
  if (held + sizeof(look) <= buffer_.Size()) {
    std::memcpy(look, buffer_.Data() + held, sizeof(look));
  } else {
    do {
      // pread leaves the position Fill() reads from alone, and the body needn't be loaded just to
      // check its end.
      n = ::pread(fd_, look, sizeof(look), static_cast<off_t>(end - 1));
    } while (n < 0 && errno == EINTR);
  }
  // A failed or short pread isn't reported here; it only makes Next() look for a separator
  // instead.
  if (n < 2 || look[0] != '\n') return kUntrusted;
  const char* after = look + 1;
  const std::size_t count = static_cast<std::size_t>(n) - 1;
  const std::size_t emptyLine = after[0] == '\n'                                       ? 1
                                : (count >= 2 && after[0] == '\r' && after[1] == '\n') ? 2
                                                                                       : 0;
  if (emptyLine == 0) return kUntrusted;
  // The file ends right after the empty line: with end 99 and a size of 100, one "\n" remains and
  // 1 is returned.
  if (end + emptyLine == fileSize_ && count == emptyLine) return emptyLine;
  if (StartsWith(after + emptyLine, count - emptyLine, kSeparator, kSeparatorSize)) {
    return emptyLine;
  }
  return kUntrusted;
}

// `from` is the empty line closing the header, not the body's start, because with an empty body
// that same line precedes the separator. In "A: b\n\nFrom x" it is 5, and the hit at 6 gives
// emptyLine 5 and separator 6.
bool MboxSource::FindSeparator(std::size_t from, std::size_t& emptyLine, std::size_t& separator) {
  // "From " is rare in mail, where a line end is not: it is what the scan looks for.
  std::size_t scan = from + 1;
  for (;;) {
    const char* data = buffer_.Data();
    const std::size_t size = buffer_.Size();
    while (scan + kSeparatorSize <= size) {
      const void* hit = ::memmem(data + scan, size - scan, kSeparator, kSeparatorSize);
      if (hit == nullptr) break;
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
      scan = at + 1;
      if (data[at - 1] != '\n') continue;
      const std::size_t newLine = at - 1;  // >= from
      // With CRLF line ends the empty line starts at the '\r', which must itself start a line.
      if (newLine > from && data[newLine - 1] == '\r' && AtLineStart(data, newLine - 1)) {
        emptyLine = newLine - 1;
        separator = at;
        return true;
      }
      if (AtLineStart(data, newLine)) {
        emptyLine = newLine;
        separator = at;
        return true;
      }
    }
    // Keeps the last 4 bytes in the search, as a separator may be split between chunks: with 1000
    // bytes held it goes on from 996. The max keeps it from going back over hits already turned
    // down.
    scan = std::max(scan, size >= kSeparatorSize ? size - kSeparatorSize + 1 : 0);
    if (!Fill()) return false;
  }
}

// Takes off one empty line at most: "a\n\n" gives 2, while "a\n" stays 2 because its '\n' ends a
// line with text.
std::size_t MboxSource::WithoutTrailingEmptyLine(std::size_t size) const {
  const char* data = buffer_.Data();
  if (size == 0 || data[size - 1] != '\n') return size;
  const std::size_t emptyLine = size >= 2 && data[size - 2] == '\r' ? size - 2 : size - 1;
  return AtLineStart(data, emptyLine) ? emptyLine : size;
}

bool MboxSource::SkipSeparatorLine() {
  std::size_t lineEnd = 0;
  if (!FindLineEnd(0, lineEnd)) {
    Consume(buffer_.Size());  // a separator line cut short holds no message
    return false;
  }
  Consume(lineEnd + 1);
  return true;
}

// Meant to be asked before the first Next(), since offset_ is 0 only until something is consumed.
bool MboxSource::StartsWithSeparator() { return offset_ == 0 && AtSeparator(); }

bool MboxSource::MoreFollow() { return !failed_ && AtSeparator(); }

// Each call starts at a separator, or at the file's first bytes, which are read as a message even
// without one. It finds where the message ends by Content-Length or else by scanning, copies it
// out and leaves the buffer at the next separator.
bool MboxSource::Next(SourceMessage& message) {
  if (failed_ || !Have(1)) return false;
  if (AtSeparator() && !SkipSeparatorLine()) return false;
  if (failed_) return false;

  std::size_t end = 0;   // of the message
  std::size_t next = 0;  // where the next separator starts
  bool quoted = true;
  std::size_t emptyLine = 0;
  std::size_t bodyStart = 0;
  std::int64_t contentLength = -1;
  bool found = false;
  if (ReadHeader(emptyLine, bodyStart, contentLength)) {
    if (contentLength >= 0) {
      const std::size_t trailer = TrustedLength(bodyStart, contentLength);
      end = bodyStart + static_cast<std::size_t>(contentLength);
      // The kUntrusted test comes first, as adding that value would wrap. Have() fails if the file
      // has become shorter since it was opened, and the scan then decides.
      if (trailer != kUntrusted && Have(end + trailer)) {
        next = end + trailer;
        quoted = false;
        found = true;
      }
    }
    if (!found) found = FindSeparator(emptyLine, end, next);
  }
  // A message cut off by a read error is dropped, not handed over in part.
  if (failed_) return false;
  // Without a closing empty line or a further separator, the rest of the file is the message. It
  // may be empty, when a separator line ends the file.
  if (!found) {
    next = buffer_.Size();
    end = WithoutTrailingEmptyLine(next);
  }

  if (end >= kLargeBlock) {
    message.Bytes.clear();
    ReserveLarge(message.Bytes, end);
  }
  message.Bytes.assign(buffer_.Data(), end);
  if (quoted) UndoFromQuoting(message.Bytes);
  // Position counts from 0 and Place from 1: the first message has 0 and "#1".
  message.Position = count_;
  message.Place = PlaceOf(++count_);
  // Only now, since the copy above reads from the buffer; the shrinking after it depends on how
  // little is still held.
  Consume(next);
  buffer_.ShrinkWhenLarge();
  return true;
}

}  // namespace brevoly::archive
