// SPDX-License-Identifier: MIT
// One message of an archive written into its output folder: its page "<name>.htm" (with
// the archive's navigation) and the files it saves in "<name>.files/", each rewritten only
// when its bytes change.
#pragma once

#include <string>
#include <string_view>

#include "standard/page.h"

namespace brevoly::archive {

struct PageOutcome {
  bool Ok = false;
  bool Written = false;  // the page or one of its files was rewritten
  std::string Reason;    // why not Ok
};

// Reads `message` by the standards reading and brings its page and saved files in
// `folder` up to date; a saved file no longer read from it leaves its ".files" folder.
// `fresh`: neither the page nor its folder of files stands yet (nothing is looked for).
PageOutcome WriteMessagePage(const std::string& folder, const std::string& name,
                             std::string_view message, const standard::PageLinks& links,
                             bool fresh = false);

// A digest of the navigation a page is written with.
std::uint64_t LinksKey(const standard::PageLinks& links);

}  // namespace brevoly::archive
