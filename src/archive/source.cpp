// Placeholder until the archive readers land: every input is one message.
#include "archive/source.h"

#include <sys/stat.h>

#include "common/fileio.h"

namespace brevoly::archive {
namespace {

class OneMessage : public MessageSource {
 public:
  explicit OneMessage(std::string path) : path_(std::move(path)) {}
  bool Next(SourceMessage& message) override {
    if (done_) return false;
    done_ = true;
    message.Bytes = brevoly::ReadWholeFile(path_);
    message.Place = path_;
    message.Position = 0;
    return true;
  }

 private:
  std::string path_;
  bool done_ = false;
};

}  // namespace

InputKind Classify(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return InputKind::kNone;
  return S_ISDIR(st.st_mode) ? InputKind::kFolder : InputKind::kMessage;
}

std::unique_ptr<MessageSource> OpenSource(const std::string& path, InputKind,
                                          SourceErrorHandler,
                                          const std::vector<std::string>&) {
  return std::make_unique<OneMessage>(path);
}

}  // namespace brevoly::archive
