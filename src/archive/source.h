// SPDX-License-Identifier: MIT
// Mail archives as inputs: what an input is (by its content and layout, never by its name)
// and its messages read one at a time, in the archive's order, so that an archive of any
// size is never held whole.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brevoly::archive {

enum class InputKind {
  kNone,     // nothing readable there
  kMessage,  // a file holding one message ("From " line or not)
  kMbox,     // a file holding more than one message in mbox form (mboxo, mboxrd, mboxcl2)
  kMaildir,  // a folder with cur/ and new/
  kMh,       // a folder of numbered message files
  kFolder,   // any other folder: every message file in it, recursively
};

// What `path` is. A regular file is an mbox when it begins with a "From " separator line and
// holds a second message in mbox form; a folder holding cur/ and new/ folders is a Maildir;
// a folder whose files are all numbered ("1", "2", ...; MH's own dot files aside) is an MH
// folder; any other folder is a folder of message files.
InputKind Classify(const std::string& path);

// The name of the state file in an archive's output folder; a folder holding one is the
// tool's own output and is never read as input.
inline constexpr const char* kStateFileName = ".brevoly-archive";

struct SourceMessage {
  std::string Bytes;  // the message (an mbox's separator line removed, its quoting undone)
  // Where it is in the archive: "#12" for the 12th message of an mbox (1-based), else its
  // path relative to the archive's folder ("cur/123.host:2,S", "sub/m.eml", "17").
  std::string Place;
  std::uint64_t Position = 0;  // 0-based, in the archive's order
};

// Called for a message that cannot be read (unreadable, vanished, cut short): its place
// and the reason. The reading goes on with the next message.
using SourceErrorHandler =
    std::function<void(const std::string& place, const std::string& reason)>;

class MessageSource {
 public:
  virtual ~MessageSource() = default;
  // The next message, false at the end. Never holds more than one message.
  virtual bool Next(SourceMessage& message) = 0;
};

// The messages of the archive at `path` of kind `kind` (kMbox, kMaildir, kMh or kFolder; a
// kMessage gives its one message), in the archive's order: an mbox from its start; a
// Maildir's cur/ then new/, each sorted by name; an MH folder by number; a folder's message
// files sorted by path, recursively, passing over the tool's own outputs (pages, their
// ".files" folders, folders holding a state file), the folders in `skip` and symbolic-link
// loops. Throws ConvertError when the archive itself cannot be opened.
std::unique_ptr<MessageSource> OpenSource(const std::string& path, InputKind kind,
                                          SourceErrorHandler onError,
                                          const std::vector<std::string>& skip = {});

}  // namespace brevoly::archive
