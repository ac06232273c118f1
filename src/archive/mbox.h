// SPDX-License-Identifier: MIT
// Reading an mbox file one message at a time, in chunks, never holding more than the message
// being read: separators, ">From " quoting and trusted Content-Length bodies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archive/source.h"

namespace brevoly::archive {

// The unread bytes of a file, read in chunks; everything before `Begin()` may be let go.
class ChunkBuffer {
 public:
  static constexpr std::size_t kChunk = 1u << 20;

  explicit ChunkBuffer(std::size_t chunk = kChunk) : chunk_(chunk > 0 ? chunk : 1) {}
  ~ChunkBuffer();
  ChunkBuffer(const ChunkBuffer&) = delete;
  ChunkBuffer& operator=(const ChunkBuffer&) = delete;

  // The bytes held, from the first one still wanted.
  const char* Data() const { return data_ + begin_; }
  std::size_t Size() const { return end_ - begin_; }
  // Lets go of the first `count` bytes held.
  void Drop(std::size_t count) { begin_ += count; }
  // Room for one more chunk at the end (moving the held bytes to the front, or growing the
  // block by a quarter, at least a chunk); returns where to write and how much to read.
  char* Room(std::size_t& free);
  void Grew(std::size_t count) { end_ += count; }
  // Gives back the room a large message needed once the bytes held are few again.
  void ShrinkWhenLarge();

 private:
  void MoveToFront();
  void Resize(std::size_t capacity);  // realloc: a large block is remapped, not copied

  std::size_t chunk_;
  char* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// An mbox file's messages. A separator is a line starting "From " at the start of the file
// or after an empty line; it is not part of the message, nor is the empty line before it.
// A body line matching /^>+From / loses one ">" (mboxrd, which also reads mboxo). When the
// header holds a Content-Length whose body ends at the end of the file or just before an
// empty line and a separator, that body is taken as it stands (mboxcl2).
class MboxSource : public MessageSource {
 public:
  // Throws ConvertError when the file cannot be opened. The file is read `chunk` bytes at a
  // time.
  MboxSource(const std::string& path, SourceErrorHandler onError,
             std::size_t chunk = ChunkBuffer::kChunk);
  ~MboxSource() override;
  MboxSource(const MboxSource&) = delete;
  MboxSource& operator=(const MboxSource&) = delete;

  bool Next(SourceMessage& message) override;

  // True once the file's first bytes are known to start with a separator line.
  bool StartsWithSeparator();
  // After a Next(): whether another separator follows (more messages in the file).
  bool MoreFollow();

 private:
  static constexpr std::size_t kUntrusted = static_cast<std::size_t>(-1);

  // Offsets below count from the first byte held: the start of the message being read.
  bool Fill();                   // one more chunk; false at the end (or a read error)
  bool Have(std::size_t count);  // at least `count` bytes held
  void Consume(std::size_t count);
  bool FindLineEnd(std::size_t from, std::size_t& lineEnd);  // the next '\n' at or after from
  bool AtSeparator();
  bool SkipSeparatorLine();  // false when the file ends within it
  // Walks the header from offset 0; sets `bodyStart` and the offset of its closing empty
  // line, and `contentLength` when a Content-Length field gives one. False: no empty line.
  bool ReadHeader(std::size_t& emptyLine, std::size_t& bodyStart, std::int64_t& contentLength);
  // The size of the empty line after a body of `length` bytes from `bodyStart` (0 at the end
  // of the file) when that body can be trusted, else kUntrusted.
  std::size_t TrustedLength(std::size_t bodyStart, std::int64_t length);
  // The empty line before the next separator at or after `from`, and where that separator
  // starts. False when the file ends first.
  bool FindSeparator(std::size_t from, std::size_t& emptyLine, std::size_t& separator);
  std::size_t WithoutTrailingEmptyLine(std::size_t size) const;

  SourceErrorHandler onError_;
  int fd_ = -1;
  std::uint64_t fileSize_ = 0;  // when opened
  std::uint64_t offset_ = 0;    // in the file, of buffer_.Data()
  ChunkBuffer buffer_;
  bool ended_ = false;   // read() said end of file, or failed
  bool failed_ = false;  // a read failed (reported)
  std::uint64_t count_ = 0;
};

// Removes one ">" from every line of `text` matching /^>+From /.
void UndoFromQuoting(std::string& text);

}  // namespace brevoly::archive
