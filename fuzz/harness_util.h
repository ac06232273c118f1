// SPDX-License-Identifier: MIT
// Checks shared by the fuzz harnesses.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace brevoly::fuzz {

// No stage may blow a text up by more than a constant factor.
inline bool LinearlyBounded(std::size_t out, std::size_t in) { return out <= 4 * in + 256; }

// A page shows message text escaped: the only "</PRE>" lines are the page's own (the
// header block's and the body's), and no markup of the message survives.
std::string CheckPageMarkup(std::string_view page);

// The whole content of a file (empty when it cannot be read).
std::string ReadAll(const std::filesystem::path& path);

// The scratch folder of a conversion target: $BREVOLY_FUZZ_SCRATCH/`sub` when that is set,
// else a fresh folder under $TMPDIR (or /tmp), removed when the process exits.
std::string MakeScratchFolder(const char* sub);

}  // namespace brevoly::fuzz
