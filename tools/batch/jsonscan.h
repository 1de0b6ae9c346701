// A fast reader of JSON texts that the batch route reads twice over: the
// request it has just had grouped (which the plug-in therefore read) and the
// plug-in's own reply. It calls a RapidJSON SAX handler's member functions
// (Null, Bool, RawNumber, String, Key, StartObject, EndObject, StartArray,
// EndArray), so one handler serves both readers; unlike RapidJSON it hands
// texts over where they stand in the input, valid as long as the input
// (only texts with an escape are decoded, into a scratch buffer that the
// next such text overwrites: those come with `copy` true), which is what
// makes it several times faster on these short, flat documents.
//
// It checks the structure as far as it walks it and stops (false) at
// anything unexpected, without reading past the end; it does not check
// numbers or UTF-8. A caller that needs a verdict on an arbitrary text uses
// RapidJSON.
#ifndef VN_TOOLS_BATCH_JSONSCAN_H_
#define VN_TOOLS_BATCH_JSONSCAN_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/rapidjson.h>

namespace vn::batch {

namespace jsonscan_detail {

inline void AppendUtf8(uint32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

inline bool Hex4(std::string_view text, std::size_t at, uint32_t* value) {
  if (at + 4 > text.size()) return false;
  uint32_t v = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    char c = text[i];
    v <<= 4;
    if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
    else return false;
  }
  *value = v;
  return true;
}

// Decodes the escapes of a text's inside; false on a malformed escape.
inline bool Unescape(std::string_view raw, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    if (++i >= raw.size()) return false;
    switch (raw[i]) {
      case '"': out->push_back('"'); break;
      case '\\': out->push_back('\\'); break;
      case '/': out->push_back('/'); break;
      case 'b': out->push_back('\b'); break;
      case 'f': out->push_back('\f'); break;
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      case 't': out->push_back('\t'); break;
      case 'u': {
        uint32_t code;
        if (!Hex4(raw, i + 1, &code)) return false;
        i += 4;
        if (code >= 0xD800 && code <= 0xDBFF) {
          uint32_t low;
          if (i + 2 >= raw.size() || raw[i + 1] != '\\' || raw[i + 2] != 'u' || !Hex4(raw, i + 3, &low) ||
              low < 0xDC00 || low > 0xDFFF) {
            return false;
          }
          i += 6;
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(code, out);
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

}  // namespace jsonscan_detail

// Walks `text` (one JSON value, surrounding whitespace allowed), calling the
// handler. False when the text is not of that shape or a handler call
// returned false.
template <typename Handler>
bool ScanJson(std::string_view text, Handler& handler) {
  enum class Expect : uint8_t { kValue, kKeyOrEnd, kKey, kColon, kCommaOrEnd };
  // Per open container: true for an object.
  thread_local std::vector<bool> objects;
  thread_local std::string scratch;
  objects.clear();
  Expect expect = Expect::kValue;
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto afterValue = [&] { expect = Expect::kCommaOrEnd; };
  bool done = false;
  while (i < n) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (done) return false;  // text after the value
    if (c == '"') {
      // A text: up to the next quote not escaped.
      std::size_t begin = i + 1;
      std::size_t end = begin;
      // Most texts here are short codes: looked through inline up to the
      // first quote or backslash before handing long ones to memchr.
      bool escaped = false;
      const std::size_t inlineEnd = std::min(n, begin + 32);
      while (end < inlineEnd && text[end] != '"' && text[end] != '\\') ++end;
      if (end == inlineEnd || text[end] == '\\') {
        escaped = end < n && text[end] == '\\';
        for (;;) {
          const void* quote = end < n ? std::memchr(text.data() + end, '"', n - end) : nullptr;
          if (quote == nullptr) return false;
          end = static_cast<std::size_t>(static_cast<const char*>(quote) - text.data());
          std::size_t backslashes = 0;
          while (end - backslashes > begin && text[end - backslashes - 1] == '\\') ++backslashes;
          if (backslashes % 2 == 0) break;
          escaped = true;
          ++end;
        }
      }
      std::string_view raw = text.substr(begin, end - begin);
      if (escaped || (end - begin > 32 && raw.find('\\') != std::string_view::npos)) {
        if (!jsonscan_detail::Unescape(raw, &scratch)) return false;
        raw = scratch;
      }
      const bool decoded = raw.data() == scratch.data();
      i = end + 1;
      const auto length = static_cast<rapidjson::SizeType>(raw.size());
      if (expect == Expect::kKeyOrEnd || expect == Expect::kKey) {
        if (!handler.Key(raw.data(), length, decoded)) return false;
        expect = Expect::kColon;
      } else if (expect == Expect::kValue) {
        if (!handler.String(raw.data(), length, decoded)) return false;
        afterValue();
        done = objects.empty();
      } else {
        return false;
      }
      continue;
    }
    switch (c) {
      case '{':
      case '[':
        if (expect != Expect::kValue) return false;
        objects.push_back(c == '{');
        if (!(c == '{' ? handler.StartObject() : handler.StartArray())) return false;
        expect = c == '{' ? Expect::kKeyOrEnd : Expect::kValue;
        ++i;
        // An empty array closes at once.
        if (c == '[') {
          std::size_t j = i;
          while (j < n && (text[j] == ' ' || text[j] == '\t' || text[j] == '\n' || text[j] == '\r')) ++j;
          if (j < n && text[j] == ']') {
            objects.pop_back();
            if (!handler.EndArray(0)) return false;
            i = j + 1;
            afterValue();
            done = objects.empty();
          }
        }
        continue;
      case '}':
      case ']': {
        bool object = c == '}';
        if (objects.empty() || objects.back() != object) return false;
        if (object ? (expect != Expect::kKeyOrEnd && expect != Expect::kCommaOrEnd) : expect != Expect::kCommaOrEnd) {
          return false;
        }
        objects.pop_back();
        if (!(object ? handler.EndObject(0) : handler.EndArray(0))) return false;
        ++i;
        afterValue();
        done = objects.empty();
        continue;
      }
      case ':':
        if (expect != Expect::kColon) return false;
        expect = Expect::kValue;
        ++i;
        continue;
      case ',':
        if (expect != Expect::kCommaOrEnd || objects.empty()) return false;
        expect = objects.back() ? Expect::kKey : Expect::kValue;
        ++i;
        continue;
      default:
        break;
    }
    // A number, true, false or null.
    if (expect != Expect::kValue) return false;
    std::size_t end = i;
    while (end < n && std::strchr(",]} \t\r\n", text[end]) == nullptr) ++end;
    std::string_view word = text.substr(i, end - i);
    bool ok;
    if (word == "true" || word == "false") {
      ok = handler.Bool(word == "true");
    } else if (word == "null") {
      ok = handler.Null();
    } else if (!word.empty() && (word[0] == '-' || (word[0] >= '0' && word[0] <= '9'))) {
      ok = handler.RawNumber(word.data(), static_cast<rapidjson::SizeType>(word.size()), false);
    } else {
      return false;
    }
    if (!ok) return false;
    i = end;
    afterValue();
    done = objects.empty();
  }
  return done;
}

}  // namespace vn::batch

#endif  // VN_TOOLS_BATCH_JSONSCAN_H_
