// A cursor for the shape-specialised readers of the batch route: each reads
// the few shapes that nearly every request and reply has, and gives up
// (false) at anything else, leaving the text to the general readers
// (jsonscan.h, RapidJSON), which then decide as they always have. Giving up
// is always safe; accepting a text promises that the general reader would
// have come to the same result.
#ifndef VN_TOOLS_BATCH_SHAPESCAN_H_
#define VN_TOOLS_BATCH_SHAPESCAN_H_

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "model/text.h"

namespace vn::batch {

class ShapeCursor {
 public:
  explicit ShapeCursor(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  // The next byte after blanks, or 0 at the end (a NUL byte gives up too).
  [[gnu::always_inline]] char Peek() {
    if (at_ < end_ && static_cast<unsigned char>(*at_) > ' ') return *at_;  // no blank: the usual case
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
    return at_ < end_ ? *at_ : '\0';
  }
  // Takes `c` after blanks; false when another byte comes.
  [[gnu::always_inline]] bool Take(char c) {
    if (Peek() != c) return false;
    ++at_;
    return true;
  }
  // A text at the cursor (Peek() saw its quote): its inside as written, and
  // whether it holds a backslash (then its inside is not its value).
  [[gnu::always_inline]] bool Text(std::string_view* inside, bool* escaped) {
    const char* begin = ++at_;
    bool backslash = false;
    for (;;) {
      SkipPlain();
      if (at_ >= end_) return false;
      if (*at_ == '"') break;
      backslash = true;
      at_ += 2;  // the backslash and the byte it escapes
      if (at_ > end_) return false;
    }
    *inside = std::string_view(begin, static_cast<std::size_t>(at_ - begin));
    *escaped = backslash;
    ++at_;
    return true;
  }
  // Whether `name` is the text `known` (a literal: compared as a few words).
  template <std::size_t N>
  static bool Is(std::string_view name, const char (&known)[N]) {
    return name.size() == N - 1 && std::memcmp(name.data(), known, N - 1) == 0;
  }

  // A text without a backslash.
  [[gnu::always_inline]] bool PlainText(std::string_view* inside) {
    bool escaped = false;
    return Peek() == '"' && Text(inside, &escaped) && !escaped;
  }
  // A key and its colon, without a backslash.
  [[gnu::always_inline]] bool Key(std::string_view* name) { return PlainText(name) && Take(':'); }
  // A word as the general reader takes it: true, false, null, or a number's
  // characters (its spelling not checked), up to the next separator. False
  // for anything else.
  bool Word() {
    const char* begin = at_;
    while (at_ < end_ && *at_ != ',' && *at_ != ']' && *at_ != '}' && *at_ != ' ' && *at_ != '\t' &&
           *at_ != '\n' && *at_ != '\r' && *at_ != '\0') {
      ++at_;
    }
    const std::string_view word(begin, static_cast<std::size_t>(at_ - begin));
    if (word.empty()) return false;
    if (word[0] == '-' || (word[0] >= '0' && word[0] <= '9')) return true;
    return Is(word, "true") || Is(word, "false") || Is(word, "null");
  }
  // After a member or an element: true with *more for a comma, true
  // without for `close`; false for anything else.
  [[gnu::always_inline]] bool Next(char close, bool* more) {
    const char c = Peek();
    if (c == ',') {
      ++at_;
      *more = true;
      return true;
    }
    if (c != close) return false;
    ++at_;
    *more = false;
    return true;
  }
  // Whether only blanks are left.
  bool AtEnd() { return Peek() == '\0' && at_ == end_; }

 private:
  // Moves to the next quote or backslash (or the end), eight bytes at a
  // time while eight are left.
  [[gnu::always_inline]] void SkipPlain() {
    while (end_ - at_ >= 8) {
      uint64_t word;
      std::memcpy(&word, at_, 8);
      // The lowest byte marked is the first quote or backslash.
      const uint64_t found = textwords::QuotesAndBackslashes(word);
      if (found != 0) {
        at_ += std::countr_zero(found) / 8;
        return;
      }
      at_ += 8;
    }
    while (at_ < end_ && *at_ != '"' && *at_ != '\\') ++at_;
  }

  const char* at_;
  const char* end_;
};

}  // namespace vn::batch

#endif  // VN_TOOLS_BATCH_SHAPESCAN_H_
