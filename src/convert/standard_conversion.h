// SPDX-License-Identifier: MIT
// The conversion of one message by the standards reading (PageOptions::Standard): the
// message read, its UTF-8 page written as "<name>.htm" and the files it saves written into
// "<name>.files", each output created new under its final name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "convert/conversion.h"
#include "convert/convert.h"
#include "convert/prepare.h"
#include "standard/reading.h"

namespace brevoly {

// Converts `input` (a file, or bytes with a name; a ".txt" name is a body without header)
// into its output folder, whose lock (FolderLock) the caller holds. The page is named by
// the default's rules (the file name, or the decoded Subject with ModeSubject; numbered
// where "<name>.htm" or, with saved files, "<name>.files" is taken). Only a conversion
// that wrote every output whole is OK; otherwise what it wrote is removed, and it either
// returns the failure (no regular file, no page name free, the page cannot be created) or
// throws ConvertError (the message cannot be read, a file or the page cut short).
// Work read ahead (`prepared`, optional) stands for reading the file while it is the same
// file with the same options.
ConvertResult ConvertStandardLocked(MessageInput input, const PageOptions& options,
                                    PreparedMessage* prepared = nullptr);

// A page built ahead of its conversion, for the page name it takes when that name is free.
struct PageAhead {
  std::string_view Name;  // the page name, without ".htm"
  std::string_view Text;
};

// The outputs of a reading of the message file called `fileName` (its name gives the
// title without a Subject, and the page name), written into `folder` as above; `ahead`
// (optional) is written as the page when the page takes its name.
ConvertResult WriteStandardOutputs(standard::Reading reading, std::string_view fileName,
                                   const std::string& folder, const PageOptions& options,
                                   const PageAhead* ahead = nullptr);

// Reads the message `raw` of the file called `fileName` by the standards reading into
// `prepared` (Standard), its saved files' names made safe, with its page built for the name
// it takes when that is free (PageName, PageText).
void PrepareStandardReading(std::string raw, std::string_view fileName, const PageOptions& options,
                            PreparedMessage& prepared);

// Makes the saved files' names safe to create in one folder: no "/", no control
// character, not empty, "." or "..", no leading ".", at most 200 bytes keeping the
// extension, and no two alike (a later one numbered "name(2).ext" ...). Names that are
// already so stay as they are.
void MakeSavedNamesSafe(std::vector<standard::SavedFile>& files);

}  // namespace brevoly
