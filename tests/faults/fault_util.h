// SPDX-License-Identifier: MIT
// Helpers of the fault tests: scratch folders, messages made to measure, folder snapshots
// and conversions run in a child process (under a file-size limit, as an unprivileged user,
// or simply so that a hang ends in a timeout instead of a stuck test).
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace brevoly::faults {

// A fresh folder under $TMPDIR, removed (permissions restored first) at the end.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// Every entry below `folder`: relative path -> content ("<dir>" for a folder, "-> target"
// for a symbolic link).
std::map<std::string, std::string> Snapshot(const std::string& folder);
std::vector<std::string> Names(const std::string& folder);

struct Attachment {
  std::string name;   // as it stands in the header (Shift_JIS or ASCII)
  std::string bytes;  // the decoded content
};

// A MIME message: Subject, From, body lines (CR LF), then one base64 part per attachment.
std::string MakeMessage(const std::string& subject, const std::string& body,
                        const std::vector<Attachment>& attachments);

// Pseudo-random bytes, the same for the same seed.
std::string RandomBytes(std::size_t size, unsigned seed);

// Base64 in lines of 76 characters, each ending in CR LF.
std::string Base64Lines(const std::string& bytes);

// A message with one base64 attachment "big.bin" of `size` pseudo-random bytes, written
// piece by piece (never whole in memory); HugeAttachmentMatches compares a file with it.
void WriteHugeMessage(const std::string& path, std::size_t size);
bool HugeAttachmentMatches(const std::string& path, std::size_t size);

// What a conversion came to, as text: "OK <page file name>", "NG" or "error: <what>".
std::string Convert(const std::string& message, const std::string& logPath,
                    bool modeSubject = false);

struct ChildLimits {
  long long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes; -1 leaves it
  bool unprivileged = false;     // drop to the user "nobody" when running as root
  unsigned timeoutSeconds = 120;
};
// Runs `fn` in a forked child under `limits` and returns the text it returned, or
// "killed by signal N" / "timed out".
std::string InChild(const std::function<std::string()>& fn, const ChildLimits& limits);

// The user id the child runs as when unprivileged (nobody), or the current one.
uid_t ChildUid(const ChildLimits& limits);

}  // namespace brevoly::faults
