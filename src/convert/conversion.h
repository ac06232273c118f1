// SPDX-License-Identifier: MIT
// The conversion's first stage, before anything gets its final name: a message read,
// scanned, its attachments written into the output folder and its body page built, kept
// or written as "本文.htm" there.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "convert/convert.h"
#include "convert/read.h"
#include "scan/scanner.h"

namespace brevoly {

// The body page's working name and the page name used when every numbered name is taken,
// in UTF-8 as they stand on disk.
inline constexpr std::string_view kBodyPageName = "本文.htm";
inline constexpr std::string_view kFallbackPageName = "メール本文";

// The body text size up to which the page is built whole in memory (larger bodies are
// marked and written a piece at a time).
inline constexpr std::size_t kPageInMemoryBytes = std::size_t{1} << 20;

// A message to convert and where its outputs go.
struct MessageInput {
  std::string Path;          // the message file (absolute); empty when given as Bytes
  std::string Name;          // its file name: the title without a Subject, ".txt"
  std::string Bytes;         // the message itself when there is no file
  std::string OutputFolder;  // absolute, without a trailing "/"
  // What the caller already knows: the file's stamp (Stamped), taken just before the
  // output folder was locked, and, under the lock, that no entry called "本文.htm" stands
  // in the output folder.
  FileStamp Stamp;
  bool Stamped = false;
  bool BodyPageFree = false;
};

// What the first stage leaves: the output list (file names in the output folder, the body
// page "本文.htm" first when it was written or kept) and the scan's header values (its body
// text is not kept once the page is built).
struct MessageOutputs {
  std::vector<std::string> Files;
  bool PageWritten = false;  // written as "本文.htm", or kept in KeptPage
  ScanResult Scan;
  // Why there is no page, when PageWritten is false.
  std::optional<ConvertError> Failure;
  // A small body page kept in memory rather than written (see ConvertMessage).
  bool Kept = false;
  std::string KeptPage;
  // Where the attachments (the files after the body page) stand when not in the output
  // folder: a hidden working folder in it, made for them by this conversion (the caller
  // places them; see ConvertMessage). Their names are the ones they would have there.
  std::string AttachmentFolder;
};

// The hidden working folder of this process's conversions into `outputFolder`.
std::string AttachmentWorkingFolder(const std::string& outputFolder);

// The body page of a scanned message: every line ending in CR LF, with one more CR LF
// after it. `fileName` gives the title when the message has no Subject.
std::string BodyPageText(const ScanResult& scan, std::string_view fileName, bool modeLine);

// Reads the message (or takes `prepared`, when it matches), writes its attachments into
// the output folder in table order and builds its body page. With `keepSmallPage`, a page
// built in memory is kept in the outputs when no "本文.htm" stands in the folder (the
// caller then gives it its place); otherwise the page is written as "本文.htm". With
// `keepSmallPage` the attachments go into a working folder (AttachmentFolder) where one can
// be made, named as in the output folder, so that the caller can move them all at once. Throws
// ConvertError (the message cannot be read, an attachment or the page is cut short by a
// failed write, a uuencoded part without its begin line); what the conversion wrote is
// removed first.
MessageOutputs ConvertMessage(MessageInput input, const ConvertOptions& options,
                              PreparedMessage* prepared, bool keepSmallPage);

// Removes every output listed (the attachments from their working folder, which goes too).
void RemoveOutputs(const MessageOutputs& outputs, const std::string& folder);

// The same for the message file at `messagePath` (absolute), its outputs beside it, the
// page always written as "本文.htm".
MessageOutputs ConvertMessage(const std::string& messagePath, const ConvertOptions& options);

// Writes a page under the body page's working name at `path` (a link of that name is
// replaced, never written through). False when it cannot be created; throws ConvertError
// (kPageCutShort) when it is cut short (nothing is left then).
bool WriteBodyPageFile(const std::string& path, std::string_view text);

}  // namespace brevoly
