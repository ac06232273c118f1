// SPDX-License-Identifier: MIT
// Checks shared by the fuzz harnesses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brevoly::fuzz {

// No stage may blow a text up by more than a constant factor.
inline bool LinearlyBounded(std::size_t out, std::size_t in) { return out <= 4 * in + 256; }

// A page shows message text escaped: the only "</PRE>" lines are the page's own (the
// header block's and the body's), and no markup of the message survives.
std::string CheckPageMarkup(std::string_view page);

}  // namespace brevoly::fuzz
