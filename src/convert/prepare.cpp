// SPDX-License-Identifier: MIT
// Reading a message ahead of its conversion.

#include "convert/prepare.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/error.h"
#include "common/fileio.h"
#include "convert/conversion.h"
#include "convert/standard_conversion.h"

namespace brevoly {

bool PrepareMessage(const std::string& path, const PageOptions& options, PreparedMessage& out,
                    std::size_t maxBytes) {
  LetGo(out);
  // Opened without waiting, so that a FIFO cannot block a worker; only a regular file of
  // a bounded size is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat before {};
  bool ok = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode) &&
            static_cast<std::uint64_t>(before.st_size) <= maxBytes;
  if (ok) {
    try {
      // (The standards reading reads the bytes as they are: their survey is not needed.)
      TextSurvey survey = options.Standard ? TextSurvey::Ignoring() : TextSurvey();
      std::string raw = ReadMessage(fd, path, before, survey);
      // A file that was not read whole is left to the conversion. (One that changes
      // after it was opened is too: the conversion finds its stamp changed.)
      ok = raw.size() == static_cast<std::size_t>(before.st_size);
      if (ok && options.Standard) {
        PrepareStandardReading(std::move(raw), FileNameOf(path), options, out);
      } else if (ok) {
        out.Lines = NormaliseMessage(std::move(raw), IsTxtFile(FileNameOf(path)), survey);
      }
    } catch (const ConvertError&) {
      ok = false;
    }
  }
  ::close(fd);
  if (!ok) {
    LetGo(out);
    return false;
  }
  out.Path = path;
  out.Stamp = StampOf(before);
  out.Options = options;
  if (options.Standard) {
    out.Ready = true;
    return true;
  }
  out.Scan = ScanMessage(out.Lines);
  if (out.Scan.BodyText.size() <= kPageInMemoryBytes) {
    out.PageText = BodyPageText(out.Scan, FileNameOf(path), options.ModeLine);
    out.PageBuilt = true;
    std::string().swap(out.Scan.BodyText);
  }
  out.Ready = true;
  return true;
}

}  // namespace brevoly
