// SPDX-License-Identifier: MIT
#include "harness_util.h"

#include "common/sjis.h"

namespace brevoly::fuzz {
namespace {

std::size_t CountNoCase(std::string_view text, std::string_view lowerNeedle) {
  const std::string lower = AsciiLower(text);
  std::size_t n = 0;
  for (std::size_t p = lower.find(lowerNeedle); p != std::string::npos;
       p = lower.find(lowerNeedle, p + 1)) {
    ++n;
  }
  return n;
}

}  // namespace

std::string CheckPageMarkup(std::string_view page) {
  if (CountNoCase(page, "</pre>") > 2) return "message text closed a <PRE> block of the page";
  if (CountNoCase(page, "<script") > 0) return "message markup reached the page";
  return {};
}

}  // namespace brevoly::fuzz
