#include "attach/uucode.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace brevoly {
namespace {

// A uuencoded character stands for (c - 32) and 63: the blank and the grave accent are
// both 0, and so are 0xA0 and 0xE0.
constexpr unsigned UUValue(unsigned char c) { return (c - 32u) & 63u; }

// Only the first 80 characters of a line count; the rest of a longer line is dropped.
constexpr std::size_t kLineMax = 80;
// Reads and writes go through blocks of this size.
constexpr std::size_t kBlockSize = 64 * 1024;

// The source's total size, or -1 when the stream cannot tell (it then counts as non-empty
// until reading finds it empty).
std::streamoff SourceSize(std::istream& source, std::streamoff& start) {
  start = source.tellg();
  if (start < 0) return -1;
  source.seekg(0, std::ios::end);
  const std::streamoff end = source.tellg();
  source.seekg(start);
  return end;
}

// Clears the three write-permission bits of a file and leaves everything else.
void MakeReadOnly(const std::string& fileName) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) return;
  ::chmod(fileName.c_str(), st.st_mode & 07777 & ~static_cast<mode_t>(0222));
}

}  // namespace

void TUUCode::DecodeStream(std::istream& source, std::ostream& dest,
                           const std::string& fileName) {
  std::streamoff start = 0;
  const std::streamoff size = SourceSize(source, start);
  if (size == 0) throw EUUError("Empty source stream");
  std::streambuf* in = source.rdbuf();

  std::string block(kBlockSize, '\0');
  std::size_t blockPos = 0;
  std::size_t blockLen = 0;
  std::streamoff consumed = 0;  // bytes read so far, from `start`
  bool atEnd = false;

  std::string out;
  out.reserve(kBlockSize + 64);
  auto flush = [&] {
    if (!out.empty()) dest.write(out.data(), static_cast<std::streamsize>(out.size()));
    out.clear();
  };

  bool begun = false;
  std::string mode;
  unsigned char line[kLineMax];
  bool readAnything = false;

  try {
    for (;;) {
      // One line: bytes up to and including the next LF; CR and LF do not count, and of
      // the rest only the first 80 are kept. The end of the source ends the last line.
      std::size_t len = 0;
      bool gotLine = false;
      while (!atEnd) {
        if (blockPos == blockLen) {
          const std::streamsize n = in->sgetn(block.data(), kBlockSize);
          blockPos = 0;
          blockLen = n > 0 ? static_cast<std::size_t>(n) : 0;
          if (blockLen == 0) {
            atEnd = true;
            break;
          }
          readAnything = true;
        }
        const char* p = block.data() + blockPos;
        const std::size_t avail = blockLen - blockPos;
        const void* lf = std::memchr(p, '\n', avail);
        const std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - p)
                                    : avail;
        for (std::size_t i = 0; i < take && len < kLineMax; ++i) {
          if (p[i] != '\r') line[len++] = static_cast<unsigned char>(p[i]);
        }
        gotLine = true;
        blockPos += take;
        consumed += static_cast<std::streamoff>(take);
        if (lf) {
          ++blockPos;
          ++consumed;
          break;
        }
      }
      if (!gotLine) break;  // the source has ended
      if (len == 0) continue;  // an empty line is passed over

      const unsigned n = UUValue(line[0]);
      if (n == 0) break;

      if (begun) {
        if (OnDecode) {
          const std::streamoff pos = start + consumed;
          OnDecode(*this, size > 0 ? static_cast<int>(pos * 100 / size) : 0);
        }
        // Groups of four characters from the second one give three bytes each; exactly n
        // bytes are written. Characters missing from a short line count 0.
        unsigned char data[kLineMax + 4];
        std::memset(data, ' ', sizeof data);  // a blank has the value 0
        std::memcpy(data, line + 1, len - 1);
        unsigned char bytes[66];
        for (unsigned g = 0, o = 0; o < n; g += 4, o += 3) {
          const unsigned a = UUValue(data[g]), b = UUValue(data[g + 1]);
          const unsigned c = UUValue(data[g + 2]), d = UUValue(data[g + 3]);
          bytes[o] = static_cast<unsigned char>(a * 4 + b / 16);
          bytes[o + 1] = static_cast<unsigned char>(b * 16 + c / 4);
          bytes[o + 2] = static_cast<unsigned char>(c * 64 + d);
        }
        out.append(reinterpret_cast<const char*>(bytes), n);
        if (out.size() >= kBlockSize) flush();
        if (OnIdle) OnIdle();
      } else if (std::string_view(reinterpret_cast<const char*>(line), len).find("begin") !=
                 std::string_view::npos) {
        begun = true;
        // The mode stands in columns 7 to 9 of the usual "begin 644 name".
        mode.assign(reinterpret_cast<const char*>(line) + (len > 6 ? 6 : len),
                    len > 6 ? std::min<std::size_t>(3, len - 6) : 0);
      }
      // Any other line before the begin line is passed over.
    }
  } catch (...) {
    flush();
    throw;
  }
  flush();
  dest.flush();

  if (!begun) {
    // Reading found nothing at all: a stream that could not tell its size was empty.
    if (size < 0 && !readAnything) throw EUUError("Empty source stream");
    throw EUUError("No begin line");
  }
  if (mode == "444" && !fileName.empty()) MakeReadOnly(fileName);
}

}  // namespace brevoly
