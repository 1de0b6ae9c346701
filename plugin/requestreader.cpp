#include "plugin/requestreader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <rapidjson/reader.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vn {
namespace {

// Which root member a value belongs to.
enum class RootMember { kOther, kGroup, kMaxErrors, kSpell, kExtraSpell, kExtraEpisode };

// The root members met so far: the first occurrence of a name counts, later
// ones are skipped as members of no meaning.
class RootMembers {
 public:
  RootMember Classify(std::string_view name) {
    RootMember member = RootMember::kOther;
    bool* seen = nullptr;
    if (name == "Group") {
      member = RootMember::kGroup;
      seen = &seenGroup_;
    } else if (name == "Spell") {
      member = RootMember::kSpell;
      seen = &seenSpell_;
    } else if (name == "MaxErrors") {
      member = RootMember::kMaxErrors;
      seen = &seenMaxErrors_;
    } else if (name == "ExtraSpellItems") {
      member = RootMember::kExtraSpell;
      seen = &seenExtraSpell_;
    } else if (name == "ExtraEpisodeItems") {
      member = RootMember::kExtraEpisode;
      seen = &seenExtraEpisode_;
    } else {
      return RootMember::kOther;
    }
    if (*seen) return RootMember::kOther;
    *seen = true;
    return member;
  }
  bool hasGroup() const { return seenGroup_; }
  bool hasSpell() const { return seenSpell_; }

 private:
  bool seenGroup_ = false;
  bool seenSpell_ = false;
  bool seenMaxErrors_ = false;
  bool seenExtraSpell_ = false;
  bool seenExtraEpisode_ = false;
};

// "MaxErrors", from a string or from a number as written.
void SetMaxErrors(RequestHeader* header, std::string_view text) {
  header->HasMaxErrors = true;
  header->MaxErrors = LeadingInt(text);
}

// Which list an extra-items member fills.
TextList* ExtraItems(RequestHeader* header, RootMember member) {
  return member == RootMember::kExtraSpell ? &header->ExtraSpellItems : &header->ExtraEpisodeItems;
}

// Where the handler stands in the request.
enum class State {
  kDocument,      // before the root value
  kRootKey,       // in the root object, expecting a member name or its end
  kRootValue,     // expecting the value of a root member
  kExtraArray,    // inside "ExtraSpellItems" or "ExtraEpisodeItems"
  kRecordKey,     // in the spell or an episode, expecting a member name or its end
  kRecordValue,   // expecting the value of a spell or episode member
  kEpisodeArray,  // inside "Episodes", expecting an episode object or the end
  kFieldArray,    // inside an array member of the spell or an episode
  kSkip,          // inside a value that is ignored as a whole
  kDone,          // after the root value
};

// RapidJSON SAX handler. Every callback returns false to stop the parse
// when the request has the wrong shape; the reader then reports a
// termination, which ReadRequest tells apart from malformed text.
class RequestHandler {
 public:
  // `depthLimit`: the most objects and arrays open at once before the
  // handler stops the parse (tooDeep()); 0 for no limit.
  RequestHandler(RequestHeader* header, SpellData* spell, uint64_t depthLimit)
      : header_(header), spell_(spell), record_(&spell->Spell), depthLimit_(depthLimit) {}

  bool wrongShape() const { return wrongShape_; }
  bool tooDeep() const { return tooDeep_; }
  bool hasGroup() const { return roots_.hasGroup(); }
  bool hasSpell() const { return roots_.hasSpell(); }

  // --- Scalars ------------------------------------------------------------
  bool Null() { return Scalar(); }
  bool Bool(bool) { return Scalar(); }
  bool Int(int) { return Scalar(); }
  bool Uint(unsigned) { return Scalar(); }
  bool Int64(int64_t) { return Scalar(); }
  bool Uint64(uint64_t) { return Scalar(); }
  bool Double(double) { return Scalar(); }
  bool RawNumber(const char* str, rapidjson::SizeType length, bool) {
    if (state_ == State::kRootValue && member_ == RootMember::kMaxErrors) {
      SetMaxErrors(header_, std::string_view(str, length));
      state_ = State::kRootKey;
      return true;
    }
    return Scalar();
  }

  bool String(const char* str, rapidjson::SizeType length, bool) {
    std::string_view text(str, length);
    switch (state_) {
      case State::kRootValue:
        if (member_ == RootMember::kGroup) {
          header_->Group.assign(text);
        } else if (member_ == RootMember::kMaxErrors) {
          SetMaxErrors(header_, text);
        } else if (member_ == RootMember::kSpell) {
          return Fail();
        }
        state_ = State::kRootKey;
        return true;
      case State::kRecordValue:
        if (episodesMember_) return Fail();
        record_->Fields.Set(name_, text);
        state_ = State::kRecordKey;
        return true;
      case State::kFieldArray:
        list_->emplace_back(text);
        return true;
      case State::kExtraArray:
        extras_->emplace_back(text);
        return true;
      default:
        return Scalar();
    }
  }

  // --- Names ----------------------------------------------------------------
  bool Key(const char* str, rapidjson::SizeType length, bool) {
    std::string_view name(str, length);
    if (state_ == State::kRootKey) {
      member_ = roots_.Classify(name);
      state_ = State::kRootValue;
    } else if (state_ == State::kRecordKey) {
      episodesMember_ = record_ == &spell_->Spell && name == "Episodes";
      name_ = name;
      state_ = State::kRecordValue;
    }
    return true;  // names inside skipped values need nothing
  }

  // --- Containers -----------------------------------------------------------
  bool StartObject() {
    if (!Deeper()) return false;
    switch (state_) {
      case State::kDocument:
        state_ = State::kRootKey;
        return true;
      case State::kRootValue:
        if (member_ == RootMember::kSpell) {
          record_ = &spell_->Spell;
          state_ = State::kRecordKey;
          return true;
        }
        if (member_ == RootMember::kGroup) return Fail();
        return Skip(State::kRootKey);
      case State::kRecordValue:
        if (episodesMember_) return Fail();
        return Skip(State::kRecordKey);
      case State::kEpisodeArray:
        record_ = &spell_->AddEpisode();
        state_ = State::kRecordKey;
        return true;
      case State::kFieldArray:
      case State::kExtraArray:
        return Skip(state_);
      case State::kSkip:
        ++skipDepth_;
        return true;
      default:
        return Fail();
    }
  }

  bool EndObject(rapidjson::SizeType) {
    --depth_;
    switch (state_) {
      case State::kRootKey:
        state_ = State::kDone;
        return true;
      case State::kRecordKey:
        if (record_ == &spell_->Spell) {
          state_ = State::kRootKey;
        } else {
          record_ = &spell_->Spell;
          state_ = State::kEpisodeArray;
        }
        return true;
      case State::kSkip:
        return EndSkipped();
      default:
        return Fail();  // cannot happen in well-formed text
    }
  }

  bool StartArray() {
    if (!Deeper()) return false;
    switch (state_) {
      case State::kDocument:
        return Fail();
      case State::kRootValue:
        if (member_ == RootMember::kExtraSpell || member_ == RootMember::kExtraEpisode) {
          extras_ = ExtraItems(header_, member_);
          state_ = State::kExtraArray;
          return true;
        }
        if (member_ == RootMember::kGroup || member_ == RootMember::kSpell) return Fail();
        return Skip(State::kRootKey);
      case State::kRecordValue:
        if (episodesMember_) {
          state_ = State::kEpisodeArray;
          return true;
        }
        list_ = &record_->Lists.Get(name_);
        state_ = State::kFieldArray;
        return true;
      case State::kFieldArray:
      case State::kExtraArray:
        return Skip(state_);
      case State::kSkip:
        ++skipDepth_;
        return true;
      default:
        return Fail();  // an element of "Episodes" that is not an object
    }
  }

  bool EndArray(rapidjson::SizeType) {
    --depth_;
    switch (state_) {
      case State::kFieldArray:
        state_ = State::kRecordKey;
        return true;
      case State::kExtraArray:
        state_ = State::kRootKey;
        return true;
      case State::kEpisodeArray:
        state_ = State::kRecordKey;  // back in the spell
        return true;
      case State::kSkip:
        return EndSkipped();
      default:
        return Fail();
    }
  }

 private:
  // One more object or array open; false (the parse stops) beyond the limit.
  bool Deeper() {
    if (++depth_ > depthLimit_ && depthLimit_ != 0) {
      tooDeep_ = true;
      return false;
    }
    return true;
  }

  // A number, boolean or null.
  bool Scalar() {
    switch (state_) {
      case State::kDocument:
        return Fail();
      case State::kRootValue:
        if (member_ == RootMember::kGroup || member_ == RootMember::kSpell) return Fail();
        state_ = State::kRootKey;
        return true;
      case State::kRecordValue:
        if (episodesMember_) return Fail();
        state_ = State::kRecordKey;
        return true;
      case State::kEpisodeArray:
        return Fail();
      default:
        return true;  // skipped array elements and values inside skipped values
    }
  }

  bool Skip(State resume) {
    resume_ = resume;
    skipDepth_ = 1;
    state_ = State::kSkip;
    return true;
  }

  bool EndSkipped() {
    if (--skipDepth_ == 0) state_ = resume_;
    return true;
  }

  bool Fail() {
    wrongShape_ = true;
    return false;
  }

  RequestHeader* header_;
  SpellData* spell_;
  GroupingRecord* record_;       // the spell or the current episode
  TextList* list_ = nullptr;     // the list an array member appends to
  TextList* extras_ = nullptr;   // the extra-items list being read
  std::string_view name_;        // the pending spell or episode member name, in the text
  State state_ = State::kDocument;
  State resume_ = State::kDocument;
  uint64_t skipDepth_ = 0;
  uint64_t depth_ = 0;           // objects and arrays open
  uint64_t depthLimit_;
  RootMember member_ = RootMember::kOther;
  bool episodesMember_ = false;
  bool wrongShape_ = false;
  bool tooDeep_ = false;
  RootMembers roots_;
};

// In place: names and values are decoded where they stand in the text, and
// stay there (valid) for the whole parse. The recursive parser is the
// faster; it reads requests nested no deeper than kRecursiveDepth, and the
// iterative one, whose nesting costs heap instead of stack, reads the rest.
constexpr unsigned kRecursiveFlags = rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag;
constexpr unsigned kIterativeFlags = kRecursiveFlags | rapidjson::kParseIterativeFlag;
constexpr uint64_t kRecursiveDepth = 32;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The most integer digits a tamed number keeps: beyond ten the leading-
// digits reading of "MaxErrors" saturates anyway, and fifteen stay far
// below what the parser refuses.
constexpr std::size_t kTamedDigits = 15;

// A copy of `json` in which every number outside strings is cut to its
// sign and at most kTamedDigits integer digits (fraction and exponent
// dropped), so that numbers of any size pass the parser. Only text that
// is a number by the JSON grammar is cut, and it stays a number, so that
// malformed text stays malformed. Numbers are ignored except for the
// leading digits of "MaxErrors", which the cut keeps.
std::string TameNumbers(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  const auto keep = [&out](const char* from, const char* to) {
    out.append(from, static_cast<std::size_t>(to - from));
  };
  const char* p = json.data();
  const char* const end = p + json.size();
  while (p < end) {
    const char c = *p;
    if (c == '"') {
      // A string, copied whole: up to the quote that no backslash escapes.
      const char* q = p + 1;
      while (q < end && *q != '"') q += *q == '\\' && q + 1 < end ? 2 : 1;
      if (q < end) ++q;
      keep(p, q);
      p = q;
      continue;
    }
    const char* digits = c == '-' ? p + 1 : p;
    if (digits >= end || !IsDigit(*digits)) {
      out += c;
      ++p;
      continue;
    }
    const char* q = digits + 1;
    if (*digits != '0') {
      while (q < end && IsDigit(*q)) ++q;
    }
    const char* integerEnd = q;
    if (q + 1 < end && *q == '.' && IsDigit(q[1])) {
      q += 2;
      while (q < end && IsDigit(*q)) ++q;
    }
    if (q < end && (*q == 'e' || *q == 'E')) {
      const char* r = q + 1;
      if (r < end && (*r == '+' || *r == '-')) ++r;
      if (r < end && IsDigit(*r)) {
        while (r < end && IsDigit(*r)) ++r;
        q = r;
      }
    }
    keep(p, std::min(integerEnd, digits + kTamedDigits));  // the sign and the digits kept
    p = q;
  }
  return out;
}

// Parses `text` (NUL-terminated, and changed by the parse) in place. The
// recursive parse stops with *tooDeep set at a nesting beyond its depth.
template <unsigned kFlags>
ReadStatus Parse(char* text, RequestHeader* header, SpellData* spell, bool* numberTooBig, bool* tooDeep) {
  RequestHandler handler(header, spell, (kFlags & rapidjson::kParseIterativeFlag) != 0 ? 0 : kRecursiveDepth);
  rapidjson::Reader reader;
  rapidjson::InsituStringStream stream(text);
  rapidjson::ParseResult result = reader.Parse<kFlags>(stream, handler);
  *tooDeep = handler.tooDeep();
  if (handler.wrongShape()) return ReadStatus::kWrongShape;
  if (result.IsError()) {
    *numberTooBig = result.Code() == rapidjson::kParseErrorNumberTooBig;
    return ReadStatus::kNotJson;
  }
  if (!handler.hasGroup()) return ReadStatus::kNoGroup;
  if (!handler.hasSpell()) return ReadStatus::kWrongShape;
  return ReadStatus::kOk;
}


// --- The direct reader -------------------------------------------------------
//
// Requests are short objects of texts, lists of texts and an array of
// episode objects, written by programs: names and values are codes and
// numbers as text, almost never escaped, with little or no white space.
// The direct reader takes them straight from the request's bytes, without
// the copy the in-place parse needs, and hands everything else over to
// RapidJSON before any reply depends on it. It accepts only what RapidJSON
// with the flags above accepts the same way: white space is the four bytes
// of the grammar, a string ends at its quote and may hold any byte from
// 0x20 up (validation is off, so bytes from 0x80 are taken as they stand);
// an escape, a control byte, a malformed number or literal, a missing
// comma and the end of the text anywhere but after the root object are
// handed over, and so is every request of the wrong shape.
class DirectReader {
 public:
  DirectReader(std::string_view json, RequestHeader* header, SpellData* spell)
      : p_(json.data()), end_(json.data() + json.size()), header_(header), spell_(spell) {}

  bool Read() {
    Space();
    if (Peek() != '{') return false;
    Open();
    for (bool more = First('}'); more; more = Next('}')) {
      std::string_view name;
      if (!Name(&name)) return false;
      const RootMember member = roots_.Classify(name);
      switch (member) {
        case RootMember::kGroup: {
          std::string_view group;
          if (Peek() != '"' || !Text(&group)) return false;
          header_->Group.assign(group);
          break;
        }
        case RootMember::kSpell:
          if (Peek() != '{' || !Record(&spell_->Spell, true)) return false;
          break;
        case RootMember::kMaxErrors:
          if (!MaxErrors()) return false;
          break;
        case RootMember::kExtraSpell:
        case RootMember::kExtraEpisode:
          if (!(Peek() == '[' ? TextArray(ExtraItems(header_, member), 2) : SkipValue(2))) return false;
          break;
        case RootMember::kOther:
          if (!SkipValue(2)) return false;
          break;
      }
    }
    if (failed_) return false;
    Space();
    return p_ == end_ && roots_.hasGroup() && roots_.hasSpell();
  }

 private:
  static bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  // The byte at the cursor; NUL at the end, which nothing accepts.
  char Peek() const { return p_ < end_ ? *p_ : '\0'; }

  // Requests written by programs hold little white space: most calls
  // find none, after one comparison.
  void Space() {
    while (p_ < end_ && static_cast<unsigned char>(*p_) <= ' ' && IsSpace(*p_)) ++p_;
  }

  // --- Containers, their opening bracket at the cursor. A loop over the
  // members or elements reads `for (bool more = First(close); more; more =
  // Next(close))`; Next sets failed_ at a byte that is neither a comma nor
  // the closing bracket.
  void Open() {
    ++p_;
    Space();
  }
  // After the opening bracket: true when a first member or element
  // follows, false at the closing bracket (taken).
  bool First(char close) {
    if (Peek() != close) return true;
    ++p_;
    return false;
  }
  // After a member or element: true when a comma (taken) announces
  // another, false at the closing bracket (taken) or anything else.
  bool Next(char close) {
    if (Compact(',')) return true;
    Space();
    const char c = Peek();
    if (c == ',') {
      ++p_;
      Space();
      return true;
    }
    if (c == close) {
      ++p_;
    } else {
      failed_ = true;
    }
    return false;
  }

  // Without white space around it, `punctuation` at the cursor, taken:
  // how a request written by a program goes on after a name or a value.
  bool Compact(char punctuation) {
    if (end_ - p_ < 2 || p_[0] != punctuation || static_cast<unsigned char>(p_[1]) <= ' ') return false;
    ++p_;
    return true;
  }

  // A member's name and its colon, the cursor left at its value.
  bool Name(std::string_view* name) {
    if (Peek() != '"' || !Text(name)) return false;
    if (Compact(':')) return true;
    Space();
    if (Peek() != ':') return false;
    ++p_;
    Space();
    return true;
  }

  // A string, its quote at the cursor: the bytes up to the closing quote.
  // False at an escape, a control byte or the end of the text.
  bool Text(std::string_view* text) {
    const char* start = ++p_;
    const char* q = UnplainByte(start, end_);
    if (q == end_ || *q != '"') return false;
    *text = std::string_view(start, static_cast<std::size_t>(q - start));
    p_ = q + 1;
    return true;
  }

  // The first byte in [p, end) that a plain string cannot hold as it
  // stands (a quote, a backslash, a byte below 0x20), or `end`. Most
  // strings are codes shorter than sixteen bytes: one SSE2 comparison finds
  // their quote. Then eight bytes at a time: a byte of a word is flagged
  // when it equals the quote or the backslash (it is zero after the
  // exclusive or) or is below 0x20; each test flags exactly the first such
  // byte, and only ever wrongly flags bytes after it, so the lowest flag of
  // the three is the answer.
  static const char* UnplainByte(const char* p, const char* end) {
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i controls = _mm_set1_epi8(0x1f);
      const __m128i unplain =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
                       _mm_cmpeq_epi8(_mm_max_epu8(bytes, controls), controls));
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(unplain));
      if (mask != 0) return p + std::countr_zero(mask);
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
      for (; end - p >= 8; p += 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        const uint64_t flags = textwords::UnplainBytes(word);
        if (flags != 0) return p + std::countr_zero(flags) / 8;
      }
    }
    for (; p < end; ++p) {
      const unsigned char c = static_cast<unsigned char>(*p);
      if (c == '"' || c == '\\' || c < 0x20) return p;
    }
    return end;
  }

  // A number by the grammar, its first byte at the cursor: the text as
  // written (RapidJSON hands the same text on, and reads numbers of any
  // size in the end).
  bool Number(std::string_view* text) {
    const char* start = p_;
    if (Peek() == '-') ++p_;
    if (Peek() == '0') {
      ++p_;
    } else if (IsDigit(Peek())) {
      while (IsDigit(Peek())) ++p_;
    } else {
      return false;
    }
    if (Peek() == '.') {
      ++p_;
      if (!IsDigit(Peek())) return false;
      while (IsDigit(Peek())) ++p_;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++p_;
      if (Peek() == '+' || Peek() == '-') ++p_;
      if (!IsDigit(Peek())) return false;
      while (IsDigit(Peek())) ++p_;
    }
    *text = std::string_view(start, static_cast<std::size_t>(p_ - start));
    return true;
  }

  bool Literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  // A number, boolean or null, read past.
  bool SkipScalar() {
    switch (Peek()) {
      case 't':
        return Literal("true");
      case 'f':
        return Literal("false");
      case 'n':
        return Literal("null");
      default: {
        std::string_view number;
        return Number(&number);
      }
    }
  }

  // Any value, read past; `depth`: the nesting of the value (the root
  // object's is 1), which a container may not take beyond kDirectDepth.
  bool SkipValue(int depth) {
    switch (Peek()) {
      case '"': {
        std::string_view text;
        return Text(&text);
      }
      case '{':
        if (depth > kDirectDepth) return false;
        Open();
        for (bool more = First('}'); more; more = Next('}')) {
          std::string_view name;
          if (!Name(&name) || !SkipValue(depth + 1)) return false;
        }
        return !failed_;
      case '[':
        if (depth > kDirectDepth) return false;
        Open();
        for (bool more = First(']'); more; more = Next(']')) {
          if (!SkipValue(depth + 1)) return false;
        }
        return !failed_;
      default:
        return SkipScalar();
    }
  }

  // "MaxErrors": a string or a number is read, anything else skipped.
  bool MaxErrors() {
    std::string_view text;
    const char c = Peek();
    if (c == '"') {
      if (!Text(&text)) return false;
    } else if (c == '-' || IsDigit(c)) {
      if (!Number(&text)) return false;
    } else {
      return SkipValue(2);
    }
    SetMaxErrors(header_, text);
    return true;
  }

  // An array, `[` at the cursor, whose strings are appended to `list`; its
  // other elements are skipped. `depth`: the array's own nesting.
  bool TextArray(TextList* list, int depth) {
    Open();
    for (bool more = First(']'); more; more = Next(']')) {
      if (Peek() == '"') {
        std::string_view text;
        if (!Text(&text)) return false;
        list->emplace_back(text);
      } else if (!SkipValue(depth + 1)) {
        return false;
      }
    }
    return !failed_;
  }

  // The spell's or an episode's object, `{` at the cursor: strings become
  // fields, arrays lists, other values are skipped; in the spell,
  // "Episodes" must be an array of episode objects.
  bool Record(GroupingRecord* record, bool isSpell) {
    const int depth = isSpell ? 2 : 4;
    Open();
    for (bool more = First('}'); more; more = Next('}')) {
      std::string_view name;
      if (!Name(&name)) return false;
      const char c = Peek();
      if (isSpell && name == "Episodes") {
        if (c != '[' || !Episodes()) return false;
      } else if (c == '"') {
        std::string_view value;
        if (!Text(&value)) return false;
        record->Fields.Set(FieldKey(name), value);
      } else if (c == '[') {
        if (!TextArray(&record->Lists.Get(FieldKey(name)), depth + 1)) return false;
      } else if (!SkipValue(depth + 1)) {
        return false;
      }
    }
    return !failed_;
  }

  bool Episodes() {
    Open();
    for (bool more = First(']'); more; more = Next(']')) {
      if (Peek() != '{' || !Record(&spell_->AddEpisode(), false)) return false;
    }
    return !failed_;
  }

  const char* p_;
  const char* const end_;
  RequestHeader* header_;
  SpellData* spell_;
  RootMembers roots_;
  bool failed_ = false;  // a container went on with neither a comma nor its end
};

}  // namespace

ReadStatus ReadRequest(const char* json, RequestHeader* header, SpellData* spell) {
  std::string text;
  return ReadRequest(std::string_view(json), text, header, spell);
}

ReadStatus ReadRequest(std::string_view json, std::string& text, RequestHeader* header, SpellData* spell) {
  if (ReadRequestDirect(json, header, spell)) return ReadStatus::kOk;
  header->Clear();
  spell->Clear();
  return ReadRequestParsed(json, text, header, spell);
}

bool ReadRequestDirect(std::string_view json, RequestHeader* header, SpellData* spell) {
  // RapidJSON hands strings on with 32-bit lengths: a request of 4 GiB or
  // more (possible only with the request limit raised) is left to it whole.
  if (static_cast<uint64_t>(json.size()) > UINT32_MAX) return false;
  return DirectReader(json, header, spell).Read();
}

ReadStatus ReadRequestParsed(std::string_view json, std::string& text, RequestHeader* header, SpellData* spell) {
  text.assign(json.data(), json.size());  // with the NUL std::string keeps after it
  bool numberTooBig = false;
  bool tooDeep = false;
  ReadStatus status = Parse<kRecursiveFlags>(text.data(), header, spell, &numberTooBig, &tooDeep);
  if (tooDeep) {
    // From the start again, on a fresh copy (the first parse changed this
    // one), with the parser whose depth costs no stack.
    header->Clear();
    spell->Clear();
    text.assign(json.data(), json.size());
    numberTooBig = false;
    status = Parse<kIterativeFlags>(text.data(), header, spell, &numberTooBig, &tooDeep);
  }
  if (!numberTooBig) return status;
  // The parser refuses numbers beyond the range of a double, though the
  // grammar has no limit. Rare, so only then is the request read again,
  // from a copy with its numbers cut down, into the header and spell
  // cleared again.
  header->Clear();
  spell->Clear();
  text = TameNumbers(json);
  numberTooBig = false;
  return Parse<kIterativeFlags>(text.data(), header, spell, &numberTooBig, &tooDeep);
}

}  // namespace vn
