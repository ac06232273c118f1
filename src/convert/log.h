// SPDX-License-Identifier: MIT
// The log file: the word of the last conversion that came to an end ("OK" or "NG").
#pragma once

#include <string>

namespace brevoly {

// Replaces the log's content by "OK" or "NG" and CR LF. Nothing happens when `logPath` is
// empty or the file cannot be written; a symbolic link of that name is not followed.
void WriteLogFile(const std::string& logPath, bool ok);

}  // namespace brevoly
