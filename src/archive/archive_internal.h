// SPDX-License-Identifier: MIT
// The archive conversion over any source of messages, so that it can run on messages made
// in memory as well as on an archive read by OpenSource.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "archive/source.h"

namespace brevoly::archive {

// Opens the archive's messages from the start; called once for each pass over them.
using SourceOpener = std::function<std::unique_ptr<MessageSource>(SourceErrorHandler onError)>;

// ConvertArchive with the messages from `open` and the output folder `outputFolder`.
ArchiveResult ConvertMessages(const SourceOpener& open, const std::string& outputFolder,
                              const ArchiveOptions& options);

}  // namespace brevoly::archive
