// SPDX-License-Identifier: MIT
// The lines list: a message as an ordered list of lines without line-end characters.
//
// Split at CR LF, lone CR or lone LF; a last line without a line end still forms a line; a
// line end at the very end of the text gives no extra empty line; LF CR is two line ends; a
// NUL byte ends the text; an empty text gives no lines. Joining puts CR LF after every line.
//
// Storage is the text itself and one byte a line for its length and whether its line end
// is CR LF (nine bytes for a line of 127 bytes or more; three bytes for three or more
// lines in a row that share a byte, as the lines of an encoded attachment do), with where
// every 128th line begins: a line costs at most about a byte besides its text, however
// short it is. A line is found
// from the line before it, so the lines are read in order with a Reader; operator[] walks
// to its line from the nearest stored start (up to 127 steps) and remembers nothing.
// Reading changes nothing in the list, so a list nobody edits may be read by several
// threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brevoly {

class LinesList {
 public:
  LinesList() = default;
  LinesList(LinesList&&) noexcept = default;
  LinesList& operator=(LinesList&&) noexcept = default;

  // Splits `text` from `from` on into lines, keeping the text as the storage (the bytes
  // before `from` belong to no line).
  static LinesList Split(std::string text, std::size_t from = 0);

  std::size_t size() const { return count_; }
  // Bytes held by the lines, line ends not counted (an upper bound after ClearLine).
  std::size_t TextBytes() const { return buffer_.size(); }
  bool empty() const { return size() == 0; }
  // Line i, found from the nearest stored start: for tests and single look-ups; reading
  // many lines goes through a Reader.
  std::string_view operator[](std::size_t i) const {
    const Span s = Find(i);
    return std::string_view(buffer_.data() + s.offset, s.length);
  }

  // True when the storage holds CR LF right after line i (so `operator[](i)` extended by
  // two bytes reads the line with its line end), as it does for a list split from a text
  // with CR LF line ends. Lets a reader copy a line and its line end in one piece.
  bool FollowedByCrLf(std::size_t i) const { return CrLfAfter(Find(i)); }

  // Replaces line i by an empty line.
  void ClearLine(std::size_t i);
  // Appends a line at the end.
  void PushBack(std::string_view line);
  // Inserts an empty line before the first line.
  void PushFrontEmpty();

  // Every line followed by CR LF.
  std::string Join() const;

 private:
  struct Span {
    std::size_t offset;
    std::size_t length;
  };
  // A place between split lines: where the next line begins, where its code stands, and
  // how many lines of a repeated code there have been read already.
  struct Cursor {
    std::size_t next;
    std::size_t codeAt;
    std::size_t repeated = 0;
  };
  // A stored start, before a line that no repeated code runs across.
  struct Start {
    std::size_t next;
    std::size_t codeAt;
  };
  // The code of a split line: its length times two, plus one for a CR LF line end; kLong
  // and the code in the next eight bytes when that is kRepeat or more. kRepeat, a code and
  // a count (3 to 128) stand for that many lines of that code, all between two stored
  // starts.
  static constexpr unsigned char kRepeat = 0xFE;
  static constexpr unsigned char kLong = 0xFF;
  static constexpr std::size_t kStartStep = 128;  // lines between two stored starts

 public:
  // Reads the lines of a list in order, from a given line on. The list must not change
  // while it is read, but for ClearLine of the current line (followed by Cleared()).
  class Reader {
   public:
    explicit Reader(const LinesList& list, std::size_t first = 0);
    // Moves on to the next line (the first call: line `first`) and returns it. Only while
    // lines remain (the index of the line returned is below size()).
    std::string_view Next() {
      const std::size_t k = k_++;
      if (k < plainEnd_) {
        if (repeat_ != 0) {
          --repeat_;
          return Take(repeatCode_);
        }
        const std::size_t code = *codeAt_;
        if (code < kRepeat) {
          ++codeAt_;
          return Take(code);
        }
      }
      return Other(k);
    }
    // The line after the current one, without moving on (only while there is one).
    std::string_view Peek() const {
      if (k_ < plainEnd_) {
        if (repeat_ != 0) return std::string_view(next_, repeatCode_ >> 1);
        if (*codeAt_ < kRepeat) return std::string_view(next_, *codeAt_ >> 1);
      }
      Reader ahead = *this;
      return ahead.Next();
    }
    // When the next lines share one code as lines of a run (as the lines of an encoded
    // attachment do) and none of them was emptied: how many of them there are, each
    // `length` bytes long, the first at `first` and every one `stride` bytes after the one
    // before. 0 otherwise (the next line is then read by Next). Moves on to none of them.
    std::size_t RunAhead(const char*& first, std::size_t& length, std::size_t& stride) const {
      if (repeat_ == 0 || k_ >= plainEnd_) return 0;
      first = next_;
      length = repeatCode_ >> 1;
      stride = length + 1 + (repeatCode_ & 1);
      return repeat_ < plainEnd_ - k_ ? repeat_ : plainEnd_ - k_;
    }
    // Moves on past `n` lines of what RunAhead gave (n from 1 up to its count), as n calls
    // of Next would.
    void SkipRun(std::size_t n) {
      k_ += n;
      repeat_ -= n;
      next_ += n * ((repeatCode_ >> 1) + 1 + (repeatCode_ & 1));
      followed_ = (repeatCode_ & 1) != 0;
    }
    // FollowedByCrLf of the current line.
    bool FollowedByCrLf() const { return followed_; }
    // The current line has been emptied by ClearLine: what it reads now.
    std::string_view Cleared() {
      followed_ = false;
      return std::string_view(data_, 0);
    }

   private:
    // The split line at next_ with this code, moved past.
    std::string_view Take(std::size_t code) {
      const char* start = next_;
      next_ = start + (code >> 1) + 1 + (code & 1);
      followed_ = (code & 1) != 0;
      return std::string_view(start, code >> 1);
    }
    // Next() for any line but a split line of fewer than 127 bytes that was not emptied.
    std::string_view Other(std::size_t k);

    const LinesList* list_;
    const char* data_;
    const unsigned char* codes_;
    std::size_t k_;  // the split line Next() reads (wrapped below zero for the front)
    // Split lines below this one are read as they stand: the first line emptied, or the
    // number of split lines.
    std::size_t plainEnd_;
    bool followed_ = false;
    // Before split line k_: where it begins and where its code stands; while repeat_ is
    // not zero, the next repeat_ lines have the code repeatCode_ and codeAt_ stands after
    // them.
    const char* next_;
    const unsigned char* codeAt_;
    std::size_t repeat_ = 0;
    std::size_t repeatCode_ = 0;
  };

 private:
  bool CrLfAfter(Span s) const {
    const std::size_t end = s.offset + s.length;
    return end + 2 <= buffer_.size() && buffer_[end] == '\r' && buffer_[end + 1] == '\n';
  }
  // Where line i lies (a line emptied by ClearLine keeps its offset, with length 0).
  Span Find(std::size_t i) const;
  // The split line after `c`, and whether its line end is CR LF; `c` moves past it.
  Span Advance(Cursor& c, bool& crLf) const {
    std::size_t code = codes_[c.codeAt];
    if (code < kRepeat) {
      ++c.codeAt;
    } else if (code == kLong) {
      code = LongCode(c.codeAt + 1);
      c.codeAt += 9;
    } else {
      const std::size_t count = codes_[c.codeAt + 2];
      code = codes_[c.codeAt + 1];
      if (++c.repeated == count) {
        c.repeated = 0;
        c.codeAt += 3;
      }
    }
    const Span s{c.next, code >> 1};
    crLf = (code & 1) != 0;
    c.next += (code >> 1) + 1 + (code & 1);
    return s;
  }
  std::size_t LongCode(std::size_t at) const;
  // The cursor before split line k.
  Cursor Before(std::size_t k) const;
  bool IsCleared(std::size_t k) const;

  std::string buffer_;
  std::unique_ptr<unsigned char[]> codes_;  // the codes of the split lines
  // Where split line 128 * n begins: the cursor before it.
  std::vector<Start> starts_;
  std::size_t splitCount_ = 0;
  std::size_t splitEnd_ = 0;    // where the split text ends
  std::size_t frontEmpty_ = 0;  // empty lines put in front
  std::size_t count_ = 0;       // all lines
  std::vector<Span> tail_;      // lines appended after the split lines
  std::vector<std::size_t> cleared_;  // split lines emptied, in order
};

}  // namespace brevoly
