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
  kNotRegularFile,  // something else than a file where a message was expected, when it is
                    // none of the four below
  kIsFolder,        // a folder where a message file was expected
  kIsDevice,        // a character or block device where a message file was expected
  kIsPipe,          // a FIFO (named pipe) where a message file was expected
  kIsSocket,        // a socket where a message file was expected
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

// What kind of error a directory entry of mode `mode` (a stat's st_mode) is where a message
// file was expected: kIsFolder, kIsDevice, kIsPipe, kIsSocket, else kNotRegularFile.
ErrorKind NotAFileKind(unsigned mode);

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

// The error for `path` when there is no regular file to read there (following links): what
// stands there instead (NotAFileKind), kNoSuchFile when nothing does (a link to nothing
// included), or kCannotOpen with the system's text when the path cannot be looked up.
ConvertError NoMessageFileError(const std::string& path);

}  // namespace brevoly
