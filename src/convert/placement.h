// SPDX-License-Identifier: MIT
// Naming and placing a conversion's outputs: the page's final name "<name>.htm", chosen
// from the message file's name or its Subject and made unique in the output folder, and
// the folder "<name>.files" that the attachments move into (a name is chosen only where
// both are free, so nothing that stood there is reused or replaced).
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/fileio.h"
#include "convert/conversion.h"
#include "convert/convert.h"

namespace brevoly {

// The part of a file name before its last "." (the whole name when it has none).
std::string_view StemOf(std::string_view fileName);

// The page name from a Shift_JIS Subject: full-width forms for the unsafe characters,
// CP932 to UTF-8, control characters to "_", "_" in front of a leading "." (no hidden
// pages), cut to 200 bytes.
std::string PageNameFromSubject(std::string_view sjisSubject);

// The page name from a decoded UTF-8 Subject, by the same rules: full-width forms for the
// unsafe characters, control characters to "_", "_" in front of a leading ".", cut to 200
// bytes.
std::string PageNameFromUtf8Subject(std::string_view utf8Subject);

// The page name from a UTF-8 file name stem: the same full-width forms (in UTF-8), "_" in
// front of a leading ".", cut to 200 bytes.
std::string PageNameFromFileStem(std::string_view utf8Stem);

// The first free of `name`, name(001) ... name(999), then "メール本文", "メール本文(001)" ...
// "メール本文(999)" in `folder`; none when none is free. A name is free when "<name>.htm"
// is (a file called `alsoTaken` counts as taken) and, `withFolder`, "<name>.files" is too or
// is one of `movable` (attachments that will be moved out of its way). Any directory entry
// takes a name.
std::optional<std::string> UniquePageName(const std::string& folder, const std::string& name,
                                          std::string_view alsoTaken = {}, bool withFolder = false,
                                          const std::set<std::string>& movable = {});

// Creates the page "<name>.htm" new in `folder` (into `page`) under the first name
// UniquePageName would give without a folder of files: the creation itself tells whether a
// name is free, so that no name is looked up before it is taken. The name chosen (`page`
// is then open, unless it could not be created for another reason than the name being
// taken: page.Error() says why); none when every name is taken. A name whose page file is
// `alsoTaken` counts as taken.
std::optional<std::string> CreatePageUnderFreeName(const std::string& folder,
                                                   const std::string& name,
                                                   std::string_view alsoTaken, OutFile& page);

// Gives the outputs of the first stage their final names in `folder` (the output folder):
// the page "<name>.htm" (name from `fileName` or, with ModeSubject, the Subject) and, with
// attachments, the folder "<name>.files" holding them, listed at the end of the page. A
// page that cannot take its final name (or finds no free one) stays "本文.htm". Throws
// ConvertError when a kept page can be written neither under its name nor under the working
// name whole.
ConvertResult PlaceOutputs(MessageOutputs& outputs, const std::string& folder,
                           const std::string& fileName, const PageOptions& options);

}  // namespace brevoly
