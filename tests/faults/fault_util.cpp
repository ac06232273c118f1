// SPDX-License-Identifier: MIT
#include "fault_util.h"

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "attach/uucode.h"
#include "common/fileio.h"
#include "convert/convert.h"
#include "convert/log.h"

namespace brevoly::faults {

namespace fs = std::filesystem;

namespace {

// Used as both user id and group id when InChild gives up root.
constexpr uid_t kNobody = 65534;

// Works top-down: a folder needs owner rights before it can be listed and its entries removed.
// Links are skipped first because is_directory and permissions follow them, which would change
// folders outside the tree.
void MakeRemovable(const fs::path& p) {
  std::error_code ec;
  if (fs::is_symlink(p, ec)) return;
  if (fs::is_directory(p, ec)) {
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
    for (const auto& e : fs::directory_iterator(p, ec)) MakeRemovable(e.path());
  }
}

}  // namespace

// Turns each three bytes into four characters, with missing bytes read as 0 and shown as '='. The
// single byte "x" (0x78) gives indexes 30 and 0, so the output is "eA==" and CR LF. Empty input
// gives an empty string, without a line end.
std::string Base64Lines(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(bytes.size() * 4 / 3 + bytes.size() / 38 + 8);
  std::size_t column = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const unsigned b0 = static_cast<unsigned char>(bytes[i]);
    const unsigned b1 = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    const unsigned b2 = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0;
    out += kAlphabet[b0 >> 2];
    out += kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out += i + 1 < bytes.size() ? kAlphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[b2 & 63] : '=';
    column += 4;
    // 76 characters are 19 groups of four, that is 57 input bytes.
    if (column == 76) {
      out += "\r\n";
      column = 0;
    }
  }
  // Ends a partial last line only; a full one already has its CR LF, and a second would add a
  // blank line.
  if (column != 0) out += "\r\n";
  return out;
}

namespace {
// 57 bytes make one 76-character line, so pieces of this size join into whole lines.
constexpr std::size_t kHugePiece = 57 * 65536;
}  // namespace

Scratch::Scratch() {
  std::string templ = (fs::temp_directory_path() / "brevoly-faults-XXXXXX").string();
  // mkdtemp fills in the X's in place, so templ must be a writable buffer and holds the real path
  // afterwards.
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // mkdtemp creates the folder with mode 0700; without the wider mode set next, a child running as
  // kNobody could not enter it.
  path_ = templ;
  ::chmod(path_.c_str(), 0755);
}

Scratch::~Scratch() {
  MakeRemovable(path_);
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(folder);
       it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), folder).string();
    // Links are tested first because is_directory and is_regular_file look at the target.
    if (it->is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
      it.disable_recursion_pending();
    } else if (it->is_directory()) {
      out[rel] = "<dir>";
    } else if (it->is_regular_file()) {
      out[rel] = ReadFile(it->path().string());
    } else {
      // A FIFO ends up here unopened; opening one for reading would block until a writer came.
      out[rel] = "<special>";
    }
  }
  return out;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  // Directory order is unspecified, so sorting lets callers compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

// Subject, body and names go in as raw bytes, without encoding or quoting. With attachments, the
// body must end in CR LF, since the next boundary follows it directly and has to start a line.
std::string MakeMessage(const std::string& subject, const std::string& body,
                        const std::vector<Attachment>& attachments) {
  std::string m = "From: sender@example.jp\r\nTo: rcpt@example.jp\r\nSubject: " + subject +
                  "\r\nDate: Tue, 2 Jan 2001 10:00:00 +0900\r\nMIME-Version: 1.0\r\n";
  if (attachments.empty()) {
    m += "Content-Type: text/plain; charset=iso-2022-jp\r\n\r\n" + body;
    return m;
  }
  m += "Content-Type: multipart/mixed; boundary=\"=_fault_\"\r\n\r\n--=_fault_\r\n"
       "Content-Type: text/plain; charset=iso-2022-jp\r\n\r\n" + body;
  for (const Attachment& a : attachments) {
    m += "--=_fault_\r\nContent-Type: application/octet-stream; name=\"" + a.name +
         "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(a.bytes) + "\r\n";
  }
  m += "--=_fault_--\r\n";
  return m;
}

// Each draw supplies eight bytes, lowest first, and the last draw is cut to fit: size 10 takes two
// draws, using eight bytes and then two.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t v = rng();
    for (std::size_t k = 0; k < 8 && i + k < size; ++k) out[i + k] = static_cast<char>(v >> (8 * k));
  }
  return out;
}

// Only ConvertError becomes text; other exceptions pass to the caller. When ConvertFile throws, no
// log is written.
std::string Convert(const std::string& message, const std::string& logPath, bool modeSubject) {
  ConvertOptions options;
  options.ModeSubject = modeSubject;
  try {
    // The log is written as the programs write it: once the conversion has come to its end.
    const ConvertResult r = ConvertFile(message, options);
    WriteLogFile(logPath, r.Ok);
    if (!r.Ok) return "NG";
    return "OK " + fs::path(r.PagePath).filename().string();
  } catch (const ConvertError& e) {
    return std::string("error: ") + e.what();
  }
}

void WriteHugeMessage(const std::string& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string head = MakeMessage("huge", "body\r\n", {{"big.bin", ""}});
  // Cutting before the last CR LF and closing boundary leaves the headers and their blank line,
  // ready for the base64 lines.
  out << head.substr(0, head.rfind("\r\n--=_fault_--"));  // up to the empty part body
  for (std::size_t done = 0, i = 0; done < size; done += kHugePiece, ++i) {
    // Piece i is seeded with 1000 + i, and HugeAttachmentMatches must use the same seeds and piece
    // size. A size of 1 << 30 takes 288 pieces, the last of 1638400 bytes; only that one can be
    // short, so padding occurs only at the end.
    out << Base64Lines(RandomBytes(std::min(kHugePiece, size - done), 1000 + i));
  }
  out << "\r\n--=_fault_--\r\n";
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool HugeAttachmentMatches(const std::string& path, std::size_t size) {
  std::ifstream in(path, std::ios::binary);
  std::string piece;
  for (std::size_t done = 0, i = 0; done < size; done += kHugePiece, ++i) {
    const std::string want = RandomBytes(std::min(kHugePiece, size - done), 1000 + i);
    piece.resize(want.size());
    // A file that ends early fails the read and so does not match.
    if (!in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || piece != want) {
      return false;
    }
  }
  // Bytes left after the last piece mean the file is too long.
  return in.peek() == std::char_traits<char>::eof();
}

// Must keep the same condition as the privilege drop in InChild, so that tests can tell beforehand
// whether the child will still be root.
uid_t ChildUid(const ChildLimits& limits) {
  return limits.unprivileged && ::geteuid() == 0 ? kNobody : ::geteuid();
}

// The child works on a copy of the process's memory, so changes `fn` makes to captured variables
// are lost; only its returned string comes back, through the pipe.
std::string InChild(const std::function<std::string()>& fn, const ChildLimits& limits) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(limits.timeoutSeconds);
    if (limits.fileSizeLimit >= 0) {
      ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
      const rlimit rl{static_cast<rlim_t>(limits.fileSizeLimit),
                      static_cast<rlim_t>(limits.fileSizeLimit)};
      ::setrlimit(RLIMIT_FSIZE, &rl);
    }
    if (limits.unprivileged && ::geteuid() == 0) {
      // Groups go before the user id, because after setuid the process no longer has the right to
      // change them. A failure ends the child before `fn` runs, reported as "child exited with 3".
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        _exit(3);
      }
    }
    std::string result;
    try {
      result = fn();
    } catch (const std::exception& e) {
      result = std::string("exception: ") + e.what();
    }
    std::size_t done = 0;
    while (done < result.size()) {
      // A write may take only part of the text, so the loop continues from what was accepted.
      const ssize_t n = ::write(fds[1], result.data() + done, result.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
    // _exit skips the exit handlers and stdio buffers inherited from the test process, which would
    // otherwise run or be flushed twice.
    _exit(0);
  }
  ::close(fds[1]);
  std::string result;
  char buf[4096];
  // Reading comes before waitpid: a result larger than the pipe's buffer would block the child
  // while the parent waited for it. The end is seen only once all write ends are closed, hence the
  // parent's close above.
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An abnormal end takes precedence over any text already received. SIGALRM comes from the alarm
  // set in the child.
  if (WIFSIGNALED(status)) {
    return WTERMSIG(status) == SIGALRM ? "timed out" : "killed by signal " + std::to_string(WTERMSIG(status));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    return "child exited with " + std::to_string(WEXITSTATUS(status));
  }
  return result;
}

}  // namespace brevoly::faults
