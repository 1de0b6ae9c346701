#include "tools/batch/summary.h"

#include <algorithm>
#include <cstdio>

#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "tools/batch/jsonscan.h"
#include "tools/batch/shapescan.h"

namespace vn::batch {
namespace {

void Count(CountMap& counts, std::string_view key) {
  auto found = counts.find(key);
  if (found == counts.end()) found = counts.emplace(std::string(key), 0).first;
  ++found->second;
}

// Streams through a reply. The shape it knows: the spell object with
// "Success", "HRG", "GroupingMethodFlag", "Errors" (objects with "Field"
// and "Message") and "Episodes" (record objects with the same members).
class ReplyCounter {
 public:
  ReplyCounter(ReplyCounts* counts, bool spellUnits) : counts_(counts), spellUnits_(spellUnits) {}

  int64_t records() const { return records_; }
  bool answered() const { return members_ > 0; }

  bool Null() { return Value(); }
  bool Bool(bool) { return Value(); }
  bool Int(int) { return Value(); }
  bool Uint(unsigned) { return Value(); }
  bool Int64(int64_t) { return Value(); }
  bool Uint64(uint64_t) { return Value(); }
  bool Double(double) { return Value(); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return Value(); }
  bool String(const char* str, rapidjson::SizeType length, bool) {
    std::string_view text(str, length);
    if (inError_ && depth_ == errorDepth_) {
      if (key_ == Slot::kField) field_.assign(text);
      if (key_ == Slot::kMessage) message_.assign(text);
    } else if (depth_ == 1 || (depth_ == 3 && inEpisodes_)) {
      bool record = depth_ == 3;
      if (key_ == Slot::kHrg) {
        (record ? recordHrg_ : spellHrg_).assign(text);
        if (record && text == "UZ01Z") ++counts_->RecordsUZ01Z;
      } else if (key_ == Slot::kFlag) {
        (record ? recordFlag_ : spellFlag_).assign(text);
      }
    }
    return Value();
  }
  bool Key(const char* str, rapidjson::SizeType length, bool) {
    std::string_view name(str, length);
    key_ = Slot::kOther;
    if (depth_ == 1) ++members_;
    if (inError_ && depth_ == errorDepth_) {
      if (name == "Field") key_ = Slot::kField;
      else if (name == "Message") key_ = Slot::kMessage;
    } else if (depth_ == 1 || (depth_ == 3 && inEpisodes_)) {
      if (name == "HRG") key_ = Slot::kHrg;
      else if (name == "GroupingMethodFlag") key_ = Slot::kFlag;
      else if (name == "Errors") key_ = Slot::kErrors;
      else if (depth_ == 1 && name == "Episodes") key_ = Slot::kEpisodes;
    }
    return true;
  }
  bool StartObject() {
    ++depth_;
    if (depth_ == 3 && inEpisodes_ && !inErrors_) {
      ++records_;
      recordHrg_.clear();
      recordFlag_.clear();
    }
    if (inErrors_ && depth_ == errorsDepth_ + 1) {
      inError_ = true;
      errorDepth_ = depth_;
      field_.clear();
      message_.clear();
    }
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    if (inError_ && depth_ == errorDepth_) {
      inError_ = false;
      error_.assign(field_);
      error_.push_back(ReplyCounts::kErrorJoint);
      error_.append(message_);
      Count(counts_->ByError, error_);
    } else if (depth_ == 3 && inEpisodes_) {
      if (!spellUnits_) CountUnit(recordHrg_, recordFlag_);
    } else if (depth_ == 1 && spellUnits_) {
      CountUnit(spellHrg_, spellFlag_);
    }
    --depth_;
    return true;
  }
  bool StartArray() {
    ++depth_;
    if (depth_ == 2 && key_ == Slot::kEpisodes) {
      inEpisodes_ = true;
    } else if ((depth_ == 2 || depth_ == 4) && key_ == Slot::kErrors) {
      inErrors_ = true;
      errorsDepth_ = depth_;
    }
    key_ = Slot::kOther;
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    if (inEpisodes_ && depth_ == 2) inEpisodes_ = false;
    if (inErrors_ && depth_ == errorsDepth_) inErrors_ = false;
    --depth_;
    return true;
  }

 private:
  enum class Slot { kOther, kHrg, kFlag, kErrors, kEpisodes, kField, kMessage };

  bool inUnitObject() const { return (depth_ == 1 && !inEpisodes_) || (depth_ == 3 && inEpisodes_); }
  bool Value() {
    key_ = Slot::kOther;
    return true;
  }
  // A reply without an HRG (an unknown grouping method) has no unit to count.
  void CountUnit(const std::string& hrg, const std::string& flag) {
    if (!hrg.empty()) Count(counts_->ByHrg, hrg);
    if (!flag.empty()) Count(counts_->ByFlag, flag);
  }

  ReplyCounts* counts_;
  bool spellUnits_;
  int depth_ = 0;
  Slot key_ = Slot::kOther;
  bool inEpisodes_ = false;
  bool inErrors_ = false;
  bool inError_ = false;
  int errorsDepth_ = 0;
  int errorDepth_ = 0;
  int64_t records_ = 0;
  int64_t members_ = 0;
  std::string spellHrg_, spellFlag_, recordHrg_, recordFlag_, field_, message_, error_;
};

// The usual reply read in one pass, for what ReplyCounter counts: members
// whose values are texts, words and lists of texts and words, "Errors" lists
// of flat error objects, and "Episodes" lists of records of the same
// shapes, with no escape anywhere. Anything else is left to ReplyCounter
// (Read is false, and nothing has been counted yet).
class UsualReply {
 public:
  struct Unit {
    std::string_view hrg, flag;
  };
  struct Error {
    std::string_view field, message;
  };

  bool Read(std::string_view reply) {
    members_ = 0;
    uz01z_ = 0;
    spell_ = Unit{};
    records_.clear();
    errors_.clear();
    ShapeCursor cursor(reply);
    if (!cursor.Take('{')) return false;
    bool more = cursor.Peek() != '}';
    if (!more) cursor.Take('}');
    while (more) {
      std::string_view name;
      if (!cursor.Key(&name)) return false;
      ++members_;
      if (!Member(cursor, name, spell_, /*record=*/false) || !cursor.Next('}', &more)) return false;
    }
    return cursor.AtEnd();
  }

  int64_t members() const { return members_; }
  uint64_t uz01z() const { return uz01z_; }
  const Unit& spell() const { return spell_; }
  const std::vector<Unit>& records() const { return records_; }
  const std::vector<Error>& errors() const { return errors_; }

 private:
  // One member's value: of the spell (or the reply's root) or of a record.
  bool Member(ShapeCursor& cursor, std::string_view name, Unit& unit, bool record) {
    const char first = cursor.Peek();
    if (first == '"') {
      std::string_view text;
      if (!cursor.PlainText(&text)) return false;
      if (ShapeCursor::Is(name, "HRG")) {
        unit.hrg = text;
        if (record && ShapeCursor::Is(text, "UZ01Z")) ++uz01z_;
      } else if (ShapeCursor::Is(name, "GroupingMethodFlag")) {
        unit.flag = text;
      }
      return true;
    }
    if (first != '[') return first != '{' && cursor.Word();
    cursor.Take('[');
    bool element = cursor.Peek() != ']';
    if (!element) cursor.Take(']');
    const bool episodes = !record && ShapeCursor::Is(name, "Episodes");
    const bool errors = ShapeCursor::Is(name, "Errors");
    while (element) {
      if (episodes) {
        if (!Record(cursor)) return false;
      } else if (errors) {
        if (!ErrorObject(cursor)) return false;
      } else if (cursor.Peek() == '"') {
        std::string_view text;
        if (!cursor.PlainText(&text)) return false;
      } else if (cursor.Peek() == '[' || cursor.Peek() == '{' || !cursor.Word()) {
        return false;
      }
      if (!cursor.Next(']', &element)) return false;
    }
    return true;
  }

  bool Record(ShapeCursor& cursor) {
    if (!cursor.Take('{')) return false;
    const std::size_t index = records_.size();
    records_.emplace_back();
    Unit unit;
    bool more = cursor.Peek() != '}';
    if (!more) cursor.Take('}');
    while (more) {
      std::string_view name;
      if (!cursor.Key(&name) || !Member(cursor, name, unit, /*record=*/true) || !cursor.Next('}', &more)) {
        return false;
      }
    }
    records_[index] = unit;
    return true;
  }

  bool ErrorObject(ShapeCursor& cursor) {
    if (!cursor.Take('{')) return false;
    Error error;
    bool more = cursor.Peek() != '}';
    if (!more) cursor.Take('}');
    while (more) {
      std::string_view name;
      if (!cursor.Key(&name)) return false;
      if (cursor.Peek() == '"') {
        std::string_view text;
        if (!cursor.PlainText(&text)) return false;
        if (ShapeCursor::Is(name, "Field")) error.field = text;
        if (ShapeCursor::Is(name, "Message")) error.message = text;
      } else if (cursor.Peek() == '[' || cursor.Peek() == '{' || !cursor.Word()) {
        return false;
      }
      if (!cursor.Next('}', &more)) return false;
    }
    errors_.push_back(error);
    return true;
  }

  int64_t members_ = 0;
  uint64_t uz01z_ = 0;
  Unit spell_;
  std::vector<Unit> records_;
  std::vector<Error> errors_;
};

// Most frequent first; ties by name.
// The counts, most first and equal counts by name, as far as the first
// `most` (the text summary shows a few of thousands of codes).
std::vector<std::pair<std::string_view, uint64_t>> Ranked(const CountMap& counts, std::size_t most = SIZE_MAX) {
  std::vector<std::pair<std::string_view, uint64_t>> ranked(counts.begin(), counts.end());
  auto before = [](const auto& a, const auto& b) { return a.second != b.second ? a.second > b.second : a.first < b.first; };
  if (most < ranked.size()) {
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(most), ranked.end(), before);
    ranked.resize(most);
  } else {
    std::sort(ranked.begin(), ranked.end(), before);
  }
  return ranked;
}

std::string Grouped(uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace

int64_t ReplyCounts::Add(std::string_view reply, bool spellUnits) {
  // The usual reply in one pass; any other streamed through ReplyCounter.
  // Both count straight into this object: the plug-in's replies are well
  // formed, and {} holds nothing to count.
  thread_local UsualReply usual;
  if (usual.Read(reply)) {
    if (usual.members() == 0) return -1;
    ++Spells;
    const auto records = static_cast<int64_t>(usual.records().size());
    Records += static_cast<uint64_t>(records);
    RecordsUZ01Z += usual.uz01z();
    thread_local std::string error;
    for (const UsualReply::Error& each : usual.errors()) {
      error.assign(each.field);
      error.push_back(kErrorJoint);
      error.append(each.message);
      Count(ByError, error);
    }
    auto unit = [this](const UsualReply::Unit& counted) {
      if (!counted.hrg.empty()) Count(ByHrg, counted.hrg);
      if (!counted.flag.empty()) Count(ByFlag, counted.flag);
    };
    if (spellUnits) {
      unit(usual.spell());
    } else {
      for (const UsualReply::Unit& record : usual.records()) unit(record);
    }
    return records;
  }
  ReplyCounter counter(this, spellUnits);
  ScanJson(reply, counter);
  if (!counter.answered()) return -1;
  ++Spells;
  Records += static_cast<uint64_t>(counter.records());
  return counter.records();
}

void ReplyCounts::Merge(const ReplyCounts& other) {
  Spells += other.Spells;
  Records += other.Records;
  RecordsUZ01Z += other.RecordsUZ01Z;
  // Room for the larger at once, rather than growing step by step over the
  // merge (each thread's counts hold most of the same codes).
  ByHrg.reserve(std::max(ByHrg.size(), other.ByHrg.size()));
  ByError.reserve(std::max(ByError.size(), other.ByError.size()));
  for (const auto& [key, n] : other.ByHrg) ByHrg[key] += n;
  for (const auto& [key, n] : other.ByFlag) ByFlag[key] += n;
  for (const auto& [key, n] : other.ByError) ByError[key] += n;
}

std::string BatchSummary::Text() const {
  std::string out;
  out += Grouped(LinesRead) + " lines read; " + Grouped(Counts.Spells) + " spells and " + Grouped(Counts.Records) +
         " records grouped; " + Grouped(Counts.RecordsUZ01Z) + " records UZ01Z; " + Grouped(UnreadableLines) +
         " unreadable lines";
  if (!FirstUnreadable.empty()) {
    out += " (";
    for (std::size_t i = 0; i < FirstUnreadable.size(); ++i) {
      if (i > 0) out += ", ";
      out += std::to_string(FirstUnreadable[i]);
    }
    if (UnreadableLines > FirstUnreadable.size()) out += ", ...";
    out += ")";
  }
  out += "\n";
  auto list = [&out](const char* title, const CountMap& counts, std::size_t most, bool error) {
    if (counts.empty()) return;
    auto ranked = Ranked(counts, most);
    out += "  ";
    out += title;
    out += ":";
    for (std::size_t i = 0; i < ranked.size() && i < most; ++i) {
      out += i == 0 ? " " : ", ";
      std::string name(ranked[i].first.empty() ? std::string_view("(none)") : ranked[i].first);
      if (error) {
        // "Field: Message"
        std::size_t joint = name.find(ReplyCounts::kErrorJoint);
        std::string field = name.substr(0, joint);
        name = name.substr(joint + 1);
        out.push_back('"');
        if (!field.empty()) {
          out += field;
          out += ": ";
        }
        out += name;
        out.push_back('"');
      } else {
        out += name;
      }
      out.push_back(' ');
      out += Grouped(ranked[i].second);
    }
    if (counts.size() > most) out += ", ... (" + std::to_string(counts.size()) + " in all)";
    out += "\n";
  };
  list("HRG", Counts.ByHrg, 20, false);
  list("grouping method flag", Counts.ByFlag, 100, false);
  list("errors", Counts.ByError, 20, true);
  if (!Warnings.empty()) {
    out += "  warnings:";
    bool first = true;
    for (const auto& [kind, n] : Warnings) {
      out += first ? " " : ", ";
      first = false;
      out += std::string(WarningKindName(kind)) + " " + Grouped(n);
    }
    out += "\n";
  }
  char timing[128];
  std::snprintf(timing, sizeof timing, "  %.2f s, %s records/s\n", ElapsedSeconds,
                Grouped(static_cast<uint64_t>(RecordsPerSecond())).c_str());
  out += timing;
  if (!Version.empty()) out += "  version " + Version + (Build.empty() ? "" : " (" + Build + ")") + "\n";
  if (!DataFingerprint.empty()) out += "  data fingerprint " + DataFingerprint + "\n";
  return out;
}

std::string BatchSummary::Json() const {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  auto text = [&writer](std::string_view value) {
    writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
  };
  auto counted = [&](const char* member, const char* key, const CountMap& m) {
    writer.Key(member);
    writer.StartArray();
    for (const auto& [name, n] : Ranked(m)) {
      writer.StartObject();
      if (key == nullptr) {
        std::size_t joint = name.find(ReplyCounts::kErrorJoint);
        writer.Key("Field");
        text(name.substr(0, joint));
        writer.Key("Message");
        text(name.substr(joint + 1));
      } else {
        writer.Key(key);
        text(name);
      }
      writer.Key("Count");
      writer.Uint64(n);
      writer.EndObject();
    }
    writer.EndArray();
  };
  writer.StartObject();
  writer.Key("LinesRead");
  writer.Uint64(LinesRead);
  writer.Key("Spells");
  writer.Uint64(Counts.Spells);
  writer.Key("Records");
  writer.Uint64(Counts.Records);
  writer.Key("RecordsUZ01Z");
  writer.Uint64(Counts.RecordsUZ01Z);
  writer.Key("UnreadableLines");
  writer.Uint64(UnreadableLines);
  writer.Key("FirstUnreadableLines");
  writer.StartArray();
  for (uint64_t line : FirstUnreadable) writer.Uint64(line);
  writer.EndArray();
  counted("HRG", "HRG", Counts.ByHrg);
  counted("GroupingMethodFlag", "Flag", Counts.ByFlag);
  counted("Errors", nullptr, Counts.ByError);
  writer.Key("Warnings");
  writer.StartArray();
  for (const auto& [kind, n] : Warnings) {
    writer.StartObject();
    writer.Key("Kind");
    std::string_view name = WarningKindName(kind);
    writer.String(name.data(), static_cast<rapidjson::SizeType>(name.size()));
    writer.Key("Count");
    writer.Uint64(n);
    writer.EndObject();
  }
  writer.EndArray();
  writer.Key("ElapsedSeconds");
  writer.Double(ElapsedSeconds);
  writer.Key("RecordsPerSecond");
  writer.Double(RecordsPerSecond());
  const std::pair<const char*, const std::string*> described[] = {
      {"Version", &Version}, {"Build", &Build}, {"DataFingerprint", &DataFingerprint}};
  for (const auto& [member, value] : described) {
    if (value->empty()) continue;
    writer.Key(member);
    text(*value);
  }
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

}  // namespace vn::batch
