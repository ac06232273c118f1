// SPDX-License-Identifier: MIT
// What the standards reading had to guess or mend in a message (a charset sniffed or
// overruled, a boundary missing, a malformed encoded word, a part kept raw, an emoji
// unmapped), shown at the end of the page so that a reader can see why it looks as it does.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevoly::standard {

class Notes {
 public:
  // Adds a note (a short English sentence, which may quote bytes of the message: a byte
  // that is not part of a UTF-8 character becomes U+FFFD); a note already taken is not
  // repeated.
  void Add(std::string note) {
    note = ValidUtf8(note);
    if (std::find(notes_.begin(), notes_.end(), note) == notes_.end() && notes_.size() < kMax) {
      notes_.push_back(std::move(note));
    }
  }
  const std::vector<std::string>& List() const { return notes_; }

 private:
  static std::string ValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
      const auto c = static_cast<unsigned char>(text[i]);
      std::size_t length = c < 0x80                 ? 1
                           : c >= 0xC2 && c <= 0xDF ? 2
                           : (c & 0xF0) == 0xE0     ? 3
                           : c >= 0xF0 && c <= 0xF4 ? 4
                                                    : 0;
      for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
          length = 0;
        }
      }
      if (length == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
    }
    return out;
  }

  static constexpr std::size_t kMax = 100;  // hostile mail cannot grow the page with notes
  std::vector<std::string> notes_;
};

}  // namespace brevoly::standard
