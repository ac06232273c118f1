// SPDX-License-Identifier: MIT
// The errors that end a conversion, as a kind and its details, so that each program words
// them in its own language and style.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace brevoly {

enum class ErrorKind {
  kNoSuchFile,      // no directory entry at the message's path
  kNotRegularFile,  // a folder, a FIFO, a device ... where a message was expected
  kCannotOpen,      // the message cannot be opened (SystemText says why)
  kCannotRead,      // reading the message failed part way (SystemText says why)
  kPageNotCreated,  // the body page cannot be created in the output folder
  kPageCutShort,    // a write of the body page failed: the page was removed
  kNoBeginLine,     // a uuencoded part has no "begin" line
  kEmptySource,     // a uuencoded part has no lines at all
  kCannotWriteAttachment,  // an attachment (or the uudecoder's temporary copy) could not be
                           // written whole: the file was removed (SystemText says why)
};

// The plain English reason for an error of `kind` ("no such file", "No begin line" ...),
// as what() and the command line give it.
std::string_view ErrorReason(ErrorKind kind);

// An error with its kind, the file it is about (absolute) and the system's error text
// (strerror) when a system call failed. what() is a plain English sentence naming the file,
// for logs and tests; programs word the error themselves from its parts.
class ConvertError : public std::runtime_error {
 public:
  ConvertError(ErrorKind kind, std::string path, std::string systemText = {});

  ErrorKind Kind() const { return kind_; }
  const std::string& Path() const { return path_; }
  const std::string& SystemText() const { return systemText_; }

 private:
  ErrorKind kind_;
  std::string path_;
  std::string systemText_;
};

}  // namespace brevoly
