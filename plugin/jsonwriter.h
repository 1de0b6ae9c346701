// The compact JSON writer of the schema, over a ReplyBuffer, and the text
// rules it and the reply follow (the reply writes its fixed shape itself
// and uses the plain-text test and the escaping from here).
#ifndef VN_PLUGIN_JSONWRITER_H_
#define VN_PLUGIN_JSONWRITER_H_

#include <cstdint>
#include <cstring>
#include <string_view>

#include <rapidjson/allocators.h>
#include <rapidjson/writer.h>

#include "model/text.h"
#include "plugin/replybuffer.h"

namespace vn {

// A RapidJSON Writer whose nesting stack lives in the object itself, so that
// writing allocates nothing.
//
// Texts are written up to their first NUL byte. Escaping is RapidJSON's:
// the quote and the backslash get a backslash; 0x08, 0x09, 0x0A, 0x0C and
// 0x0D become \b \t \n \f \r; every other byte below 0x20 becomes \u00XX
// with upper-case hexadecimal digits; all other bytes, 0x80 and above
// included, are written unchanged (no encoding check).
class JsonWriter {
 public:
  explicit JsonWriter(ReplyBuffer& out)
      : allocator_(stackSpace_, sizeof(stackSpace_)), writer_(out, &allocator_, kLevels) {}
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void StartObject() { writer_.StartObject(); }
  // Closing the root object terminates the stream (ReplyBuffer::Flush).
  void EndObject() { writer_.EndObject(); }
  void StartArray() { writer_.StartArray(); }
  void EndArray() { writer_.EndArray(); }
  // (A name is written as a text is: RapidJSON's Key is its String.)
  void Key(std::string_view name) { Text(name); }
  void String(std::string_view text) { Text(text); }
  void Bool(bool value) { writer_.Bool(value); }
  void Int(int value) { writer_.Int(value); }

  // A member whose value is a text.
  void Member(std::string_view name, std::string_view text) {
    Key(name);
    String(text);
  }

  // For a writer of a fixed shape that writes its own separators (the
  // reply): a text in quotes, escaped as String escapes it, on its own.
  static void WriteQuoted(ReplyBuffer& out, std::string_view text) {
    JsonWriter writer(out);
    writer.writer_.QuotedText(text);
  }
  // True when `text` is written unchanged (as above); then its bytes are
  // copied to `to`, which has room for them. Otherwise nothing is written.
  static bool CopyIfPlain(char* to, std::string_view text) { return ScanPlain<true>(text, to); }

 private:
  using Pool = rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>;
  using Base = rapidjson::Writer<ReplyBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, Pool>;

  // RapidJSON's writer, which can also write a text that needs no escape
  // in one piece (the same separator and quotes, the bytes copied at once),
  // and a text in quotes with no separator.
  class Writer : public Base {
   public:
    using Base::Base;
    void PlainString(std::string_view text) {
      Prefix(rapidjson::kStringType);
      os_->WriteQuoted(text.data(), text.size());
      EndValue(true);
    }
    void QuotedText(std::string_view text) {
      std::size_t length = TextLength(text);
      Base::WriteString(length == 0 ? "" : text.data(), static_cast<rapidjson::SizeType>(length));
    }
  };

  // Most texts are codes and names written as they are; the others go
  // through RapidJSON's escaping.
  void Text(std::string_view text) {
    if (Plain(text)) {
      writer_.PlainString(text);
      return;
    }
    std::size_t length = TextLength(text);
    writer_.String(length == 0 ? "" : text.data(), static_cast<rapidjson::SizeType>(length));
  }

  // True when every byte is written unchanged: none below 0x20 (so no NUL
  // either), no quote and no backslash.
  static bool Plain(std::string_view text) { return ScanPlain<false>(text, nullptr); }

  // Plain, and with kCopy the bytes of a plain text copied to `to` from the
  // words the test loaded. Eight bytes at a time; the bytes of a short
  // text, and the last ones of a longer, gathered into words that may hold
  // some of them twice. A text of more than 16 bytes is tested whole
  // before it is copied, so nothing is written for one that is not plain.
  template <bool kCopy>
  static bool ScanPlain(std::string_view text, char* to) {
    const char* p = text.data();
    const std::size_t n = text.size();
    if (n > 16) {
      std::size_t i = 0;
      for (; i + 8 < n; i += 8) {
        if (MayNeedEscape(Load8(p + i))) return false;
      }
      if (MayNeedEscape(Load8(p + n - 8))) return false;  // the last eight, some looked at already
      if constexpr (kCopy) std::memcpy(to, p, n);
      return true;
    }
    if (n >= 8) {
      const uint64_t first = Load8(p);
      const uint64_t last = Load8(p + n - 8);
      if (MayNeedEscape(first) || MayNeedEscape(last)) return false;
      if constexpr (kCopy) {
        std::memcpy(to, &first, 8);
        std::memcpy(to + n - 8, &last, 8);
      }
      return true;
    }
    if (n >= 4) {
      const uint32_t first = Load4(p);
      const uint32_t last = Load4(p + n - 4);
      if (MayNeedEscape((static_cast<uint64_t>(first) << 32) | last)) return false;
      if constexpr (kCopy) {
        std::memcpy(to, &first, 4);
        std::memcpy(to + n - 4, &last, 4);
      }
      return true;
    }
    if (n == 0) return true;
    // 1 to 3 bytes: the first, middle and last cover them all, in a word
    // filled with a byte that needs no escape.
    const char first = p[0];
    const char middle = p[n / 2];
    const char last = p[n - 1];
    const auto byte = [](char c) { return static_cast<uint64_t>(static_cast<unsigned char>(c)); };
    if (MayNeedEscape((textwords::kOnes * '0' << 24) | byte(first) | (byte(middle) << 8) | (byte(last) << 16))) {
      return false;
    }
    if constexpr (kCopy) {
      to[0] = first;
      to[n / 2] = middle;
      to[n - 1] = last;
    }
    return true;
  }
  static uint64_t Load8(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
  }
  static uint32_t Load4(const char* p) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
  }
  // Whether one of the eight bytes of `word` is below 0x20, a quote or a
  // backslash.
  // Most texts are codes, whose bytes all lie from '#' to '[' (above the
  // quote, below the backslash): one test of the eight passes those; the
  // other words are looked at byte by byte's rule.
  static bool MayNeedEscape(uint64_t word) {
    using textwords::kHighs;
    using textwords::kOnes;
    const uint64_t outside = (word - kOnes * 0x23) | (word + kOnes * (0x80 - '\\')) | word;
    if ((outside & kHighs) == 0) return false;
    return textwords::UnplainBytes(word) != 0;
  }

  // The part of a text before its first NUL byte.
  static std::size_t TextLength(std::string_view text) {
    if (text.empty()) return 0;
    const void* nul = std::memchr(text.data(), '\0', text.size());
    return nul == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
  }

  static constexpr std::size_t kLevels = 16;  // replies nest five deep, the schema six

  alignas(16) char stackSpace_[512];
  Pool allocator_;
  Writer writer_;
};

}  // namespace vn

#endif  // VN_PLUGIN_JSONWRITER_H_
