#include "plugin/requestreader.h"

#include <algorithm>
#include <string>
#include <string_view>

#include <rapidjson/reader.h>

namespace vn {
namespace {

// Which root member a value belongs to.
enum class RootMember { kOther, kGroup, kMaxErrors, kSpell, kExtraSpell, kExtraEpisode };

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
  bool hasGroup() const { return seenGroup_; }
  bool hasSpell() const { return seenSpell_; }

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
      SetMaxErrors(std::string_view(str, length));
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
          SetMaxErrors(text);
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
      member_ = ClassifyRootMember(name);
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
          extras_ = member_ == RootMember::kExtraSpell ? &header_->ExtraSpellItems
                                                       : &header_->ExtraEpisodeItems;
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

  RootMember ClassifyRootMember(std::string_view name) {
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
    if (*seen) return RootMember::kOther;  // the first occurrence counts
    *seen = true;
    return member;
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

  void SetMaxErrors(std::string_view text) {
    header_->HasMaxErrors = true;
    header_->MaxErrors = LeadingInt(text);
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
  bool seenGroup_ = false;
  bool seenSpell_ = false;
  bool seenMaxErrors_ = false;
  bool seenExtraSpell_ = false;
  bool seenExtraEpisode_ = false;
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

}  // namespace

ReadStatus ReadRequest(const char* json, RequestHeader* header, SpellData* spell) {
  std::string text;
  return ReadRequest(std::string_view(json), text, header, spell);
}

ReadStatus ReadRequest(std::string_view json, std::string& text, RequestHeader* header, SpellData* spell) {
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
