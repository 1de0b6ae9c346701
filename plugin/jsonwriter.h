// The compact JSON writer that replies and the schema share, over a
// ReplyBuffer, and the text rules both follow.
#ifndef VN_PLUGIN_JSONWRITER_H_
#define VN_PLUGIN_JSONWRITER_H_

#include <cstring>
#include <string_view>

#include <rapidjson/allocators.h>
#include <rapidjson/writer.h>

#include "plugin/replybuffer.h"

namespace vn {

// A RapidJSON Writer whose nesting stack lives in the object itself, so that
// writing a reply allocates nothing.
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
  void Key(std::string_view name) {
    std::size_t length = TextLength(name);
    writer_.Key(length == 0 ? "" : name.data(), static_cast<rapidjson::SizeType>(length));
  }
  void String(std::string_view text) {
    std::size_t length = TextLength(text);
    writer_.String(length == 0 ? "" : text.data(), static_cast<rapidjson::SizeType>(length));
  }
  void Bool(bool value) { writer_.Bool(value); }
  void Int(int value) { writer_.Int(value); }

  // A member whose value is a text.
  void Member(std::string_view name, std::string_view text) {
    Key(name);
    String(text);
  }

 private:
  // The part of a text before its first NUL byte.
  static std::size_t TextLength(std::string_view text) {
    if (text.empty()) return 0;
    const void* nul = std::memchr(text.data(), '\0', text.size());
    return nul == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
  }

  using Pool = rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>;
  static constexpr std::size_t kLevels = 16;  // replies nest five deep, the schema six

  alignas(16) char stackSpace_[512];
  Pool allocator_;
  rapidjson::Writer<ReplyBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, Pool> writer_;
};

}  // namespace vn

#endif  // VN_PLUGIN_JSONWRITER_H_
