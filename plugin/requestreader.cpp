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
  RequestHandler(RequestHeader* header, SpellData* spell)
      : header_(header), spell_(spell), record_(&spell->Spell) {}

  bool wrongShape() const { return wrongShape_; }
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
      name_.assign(name);
      state_ = State::kRecordValue;
    }
    return true;  // names inside skipped values need nothing
  }

  // --- Containers -----------------------------------------------------------
  bool StartObject() {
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
  std::string name_;             // the pending spell or episode member name
  State state_ = State::kDocument;
  State resume_ = State::kDocument;
  uint64_t skipDepth_ = 0;
  RootMember member_ = RootMember::kOther;
  bool episodesMember_ = false;
  bool wrongShape_ = false;
  bool seenGroup_ = false;
  bool seenSpell_ = false;
  bool seenMaxErrors_ = false;
  bool seenExtraSpell_ = false;
  bool seenExtraEpisode_ = false;
};

constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;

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

ReadStatus Parse(const char* json, RequestHeader* header, SpellData* spell, bool* numberTooBig) {
  RequestHandler handler(header, spell);
  rapidjson::Reader reader;
  rapidjson::StringStream stream(json);
  rapidjson::ParseResult result = reader.Parse<kParseFlags>(stream, handler);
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
  bool numberTooBig = false;
  const ReadStatus status = Parse(json, header, spell, &numberTooBig);
  if (!numberTooBig) return status;
  // The parser refuses numbers beyond the range of a double, though the
  // grammar has no limit. Rare, so only then is the request read again,
  // from a copy with its numbers cut down, into the header and spell
  // cleared again.
  header->Clear();
  spell->Clear();
  const std::string tamed = TameNumbers(json);
  numberTooBig = false;
  return Parse(tamed.c_str(), header, spell, &numberTooBig);
}

}  // namespace vn
