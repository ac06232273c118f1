// What the standards reading had to guess or mend in a message (a charset sniffed or
// overruled, a boundary missing, a malformed encoded word, a part kept raw, an emoji
// unmapped), shown at the end of the page so that a reader can see why it looks as it does.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace brevoly::standard {

class Notes {
 public:
  // Adds a note (a short English sentence); a note already taken is not repeated.
  void Add(std::string note) {
    if (std::find(notes_.begin(), notes_.end(), note) == notes_.end() && notes_.size() < kMax) {
      notes_.push_back(std::move(note));
    }
  }
  const std::vector<std::string>& List() const { return notes_; }

 private:
  static constexpr std::size_t kMax = 100;  // hostile mail cannot grow the page with notes
  std::vector<std::string> notes_;
};

}  // namespace brevoly::standard
