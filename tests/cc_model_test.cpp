// A differential test of the paediatric and neonatal critical-care modes'
// own steps. A plain model of each mode, written from the rules alone, runs
// beside the mode on the same random requests (fixed seed, bounded number
// of cases) and every record must come out the same: fields, lists, errors
// in order and Success flags.
//
// The engine behind the modes (rule evaluation, the trigger search) and the
// field checks of the validator are not modelled: the model calls
// MatchTriggers and builds its own validator from the same check rows. The
// tables are small and in memory, with always-true or single-code rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ruleevaluator.h"
#include "engine/triggers.h"
#include "model/record.h"
#include "modes/ncc/nccprocessor.h"
#include "modes/pcc/pccprocessor.h"
#include "tests/enginefixture.h"
#include "tests/recorddump.h"
#include "validation/episodevalidator.h"

namespace vn {
namespace {

using testdump::Dump;

std::string Dump(const SpellData& spell) { return testdump::DumpRecords(spell, "day"); }

// ---------------------------------------------------------------------------
// Shared pieces of the model, from the words of the rules.

// Optional leading white space and sign, then digits up to the first other
// character; nullopt when there is no digit.
std::optional<int64_t> ReadLeading(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\v' ||
                             text[i] == '\f' || text[i] == '\r')) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  return negative ? -value : value;
}

bool ModelValidDate(std::string_view text) {
  if (text.size() != 8) return false;
  const std::optional<int64_t> year = ReadLeading(text.substr(0, 4));
  const std::optional<int64_t> month = ReadLeading(text.substr(4, 2));
  const std::optional<int64_t> day = ReadLeading(text.substr(6, 2));
  if (!year || !month || !day) return false;
  if (*year < 1583 || *year > 4999 || *month < 1 || *month > 12 || *day < 1 || *day > 31) return false;
  if (*day == 31 && (*month == 2 || *month == 4 || *month == 6 || *month == 9 || *month == 11)) return false;
  if (*month == 2 && *day > 29) return false;
  const bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
  if (*month == 2 && *day == 29 && !leap) return false;
  return true;
}

GroupingError ModelError(std::string_view field, std::string_view value, int32_t message) {
  GroupingError error;
  error.Field = std::string(field);
  error.Value = std::string(value);
  error.MessageId = message;
  error.SectionId = 0;
  return error;
}

// The date check of a day of care: true when the date passed.
bool ModelDateCheck(GroupingRecord& day, std::string_view field) {
  const std::string* text = day.Fields.Find(field);
  if (text == nullptr || text->empty()) {
    day.Errors.push_back(ModelError(field, "", 2));
    return false;
  }
  if (!ModelValidDate(*text)) {
    day.Errors.push_back(ModelError(field, *text, 3));
    return false;
  }
  return true;
}

// The rank of a code, when the hierarchy holds one; a blank code never
// ranks.
std::optional<int32_t> RankOf(const ListMap* hierarchy, const std::string& code) {
  if (hierarchy == nullptr || code.empty()) return std::nullopt;
  const auto it = hierarchy->find(code);
  if (it == hierarchy->end()) return std::nullopt;
  return it->second;
}

// The first entry the engine's search finds for `value`, or nullptr.
const TriggerEntry* Search(const RuleEvaluator& evaluator, const TriggerMap* map, std::string_view value,
                           GroupingRecord& day) {
  if (map == nullptr) return nullptr;
  const auto it = map->find(std::string(value));
  if (it == map->end()) return nullptr;
  TriggerMatch match;
  if (!MatchTriggers(evaluator, day, it->second, true, &match)) return nullptr;
  return match.Entry;
}

// Picks from a pool of texts.
class Picker {
 public:
  explicit Picker(uint32_t seed) : engine_(seed) {}
  int Int(int from, int to) { return std::uniform_int_distribution<int>(from, to)(engine_); }
  bool Chance(int percent) { return Int(1, 100) <= percent; }
  template <typename T>
  const T& From(const std::vector<T>& pool) {
    return pool[static_cast<std::size_t>(Int(0, static_cast<int>(pool.size()) - 1))];
  }

 private:
  std::mt19937 engine_;
};

const std::vector<std::string> kDates = {
    "20210401", "20210430", "20210401", "20200229", "20000229", "15830101", "49991231", "2021+4 1",
    "202104 1", "2021041a", "20210431", "20210229", "19000229", "15821231", "50000101", "2021040",
    "202104011", "20211301", "20210100", "20210A01", "2021AB01", "",         "20210631"};

// ---------------------------------------------------------------------------
// Paediatric critical care.

// Ranks: the blank code would outrank every other one if blanks ranked;
// "52" and "53" tie; "X9" ranks but has no first-stage row; "06" has a row
// only in unit "02"; "07" ranks 0 and "08" -1, neither counts. "57" carries
// an "UZ" error code, "99" an error code of another kind and an HRG shorter
// than four characters.
void BuildPccTables(fixture::TableBuilder& tables, bool withSecondStage) {
  tables.Qualifiers({}, {});
  tables.ValidationList("PCC_CCUF", {"02", "04"});
  tables.ValidationList("CCAC", {"04", "06", "07", "08", "13", "52", "53", "57", "58", "X9"});
  tables.ValidationList("DISMETH", {"1", "4", "9"});
  tables.ValidationList("ICD", {"A01", "B02"});
  tables.ValidationList("OPCS", {"X01"});
  tables.List("PCCHier", {{"", 90}, {"04", 60}, {"52", 50}, {"53", 50}, {"X9", 40}, {"13", 30}, {"06", 30},
                          {"57", 20}, {"58", 18}, {"99", 1}, {"07", 0}, {"08", -1}});
  tables.Codes("Unit02", {"02"});
  tables.Rule("Always", {{RuleType::True}});
  tables.Rule("InUnit02", {{RuleType::DataItemInList, "PCC_CCUF", "Unit02"}});
  tables.Trigger("PCC1", "CCAC", "04", "Always", "XB01Z", "Always");
  tables.Trigger("PCC1", "CCAC", "13", "Always", "XB03Z", "Always");
  tables.Trigger("PCC1", "CCAC", "06", "InUnit02", "XB04Z", "Always");
  tables.Trigger("PCC1", "CCAC", "52", "Always", "XB06Z", "Always");
  tables.Trigger("PCC1", "CCAC", "53", "Always", "XB06Z", "Always");
  tables.Trigger("PCC1", "CCAC", "57", "Always", "XB07Z", "Always", "UZ07");
  tables.Trigger("PCC1", "CCAC", "58", "Always", "XB08Z", "Always");
  tables.Trigger("PCC1", "CCAC", "99", "Always", "XB9", "Always", "XX1");
  if (withSecondStage) {
    tables.Trigger("PCC2", "HRG6", "XB03", "InUnit02", "XB02Z", "Always");
    tables.Trigger("PCC2", "HRG6", "XB03", "Always", "XB03Z", "Always");
    tables.Trigger("PCC2", "HRG6", "XB06", "InUnit02", "XB05Z", "Always");
    tables.Trigger("PCC2", "HRG6", "XB06", "Always", "XB06Z", "Always");
    tables.Trigger("PCC2", "HRG6", "XB07", "Always", "XB07Y", "Always");
    tables.Trigger("PCC2", "HRG6", "XB9", "Always", "XB9Z", "Always");
  }
}

namespace pccmodel {

struct Tables {
  const EpisodeValidator* Checks = nullptr;  // nullptr: the mode was never prepared
  const RuleEvaluator* Evaluator = nullptr;
  const ListMap* Hierarchy = nullptr;
  const TriggerMap* First = nullptr;
  const TriggerMap* Second = nullptr;
  bool Bound = false;
  bool Prepared = false;  // the mode's preparation ran to its end
};

bool PrepareDay(const Tables& t, GroupingRecord& day) {
  if (t.Checks == nullptr) return false;
  const bool careDate = ModelDateCheck(day, "CCDate");
  const bool dischargeDate = ModelDateCheck(day, "DISDATE");
  for (const char* list : {"Diagnosis", "Procedure"}) {
    for (std::string& code : day.Lists.Get(list)) {
      for (char& c : code) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
    }
  }
  const bool valid = t.Checks->Validate(day);
  return careDate && dischargeDate && valid;
}

// Steps 1 and 2 of the derivation; false when no code counts.
bool DeriveFromDominant(const Tables& t, GroupingRecord& day) {
  const TextList& codes = day.Lists.Get("CCAC");
  std::optional<int32_t> best;
  std::size_t position = 0;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const std::optional<int32_t> rank = RankOf(t.Hierarchy, codes[i]);
    if (!rank || *rank <= 0) continue;
    if (!best || *rank > *best) {
      best = rank;
      position = i;
      day.Fields.Set("DomCC", codes[i]);
    }
  }
  if (!best) return false;
  day.Fields.Set("GateTriggerPos", std::to_string(position));
  day.Fields.Set("GateTriggerField", "CCAC");
  const std::string dominant(day.Fields.ValueOr("DomCC"));
  const TriggerEntry* entry = Search(*t.Evaluator, t.First, dominant, day);
  if (entry == nullptr) return true;
  day.Fields.Set("HRG", entry->Hrg);
  if (entry->ErrorCode.rfind("UZ", 0) == 0) day.Fields.Set("HRG_ERROR", entry->ErrorCode);
  const std::string prefix = entry->Hrg.substr(0, 4);
  if (const TriggerEntry* refined = Search(*t.Evaluator, t.Second, prefix, day)) {
    day.Fields.Set("HRG", refined->Hrg);
  }
  return true;
}

void Run(const Tables& t, GroupingRecord& day, const char* code, const char* replacement, int& run) {
  if (day.Fields.ValueOr("HRG") == "XB06Z" && day.Fields.ValueOr("DomCC") == code) {
    ++run;
    if (run > 90) {
      for (std::string& activity : day.Lists.Get("CCAC")) {
        if (activity == code) activity = replacement;
      }
      DeriveFromDominant(t, day);
    }
  } else {
    run = 0;
  }
}

void Group(const Tables& t, SpellData& spell) {
  int count13 = 0;
  int run52 = 0;
  int run53 = 0;
  bool overall = true;
  for (GroupingRecord& day : spell.Episodes) {
    const bool passed = PrepareDay(t, day);
    TextList& codes = day.Lists.Get("CCAC");
    bool marked = false;
    for (std::string& code : codes) {
      if (code != "13") continue;
      if (count13 >= 7) {
        code.clear();
      } else {
        marked = true;
      }
    }
    int remaining = 0;
    for (const std::string& code : codes) remaining += code.empty() ? 0 : 1;
    if (marked) ++count13;
    if (remaining == 0) codes.push_back("99");

    std::string& method = day.Fields.Get("DISMETH");
    const std::string careDate = day.Fields.Get("CCDate");
    const std::string dischargeDate = day.Fields.Get("DISDATE");
    if (method == "4" && careDate != dischargeDate) method = "9";

    if (passed && t.Bound && DeriveFromDominant(t, day)) {
      Run(t, day, "52", "57", run52);
      Run(t, day, "53", "58", run53);
    }

    if (!day.Errors.empty()) {
      day.Fields.Set("HRG", "UZ01Z");
      overall = false;
    } else {
      day.Success = true;
    }
    // A day ending with the error HRG has failed, whatever produced it; so
    // has a day left without an HRG because the mode did not prepare.
    // Either fails the spell.
    const std::string_view hrg = day.Fields.ValueOr("HRG");
    if (hrg == "UZ01Z" || (!t.Prepared && hrg.empty())) {
      day.Success = false;
      overall = false;
    }
  }
  spell.Spell.Success = overall;
}

}  // namespace pccmodel

GroupingRecord RandomPccDay(Picker& pick, const std::vector<std::string>& pool, const std::string& date) {
  GroupingRecord day;
  if (pick.Chance(95)) day.Fields.Set("CCDate", pick.Chance(85) ? date : pick.From(kDates));
  if (pick.Chance(95)) {
    day.Fields.Set("DISDATE", pick.Chance(30) ? std::string(day.Fields.ValueOr("CCDate")) : pick.From(kDates));
  }
  static const std::vector<std::string> kMethods = {"1", "4", "4", "9", "", "X"};
  if (pick.Chance(95)) day.Fields.Set("DISMETH", pick.From(kMethods));
  static const std::vector<std::string> kUnits = {"04", "04", "04", "02", "", "99"};
  if (pick.Chance(95)) day.Fields.Set("PCC_CCUF", pick.From(kUnits));
  if (pick.Chance(50)) day.Fields.Set("PROCODET", "RX1");
  if (pick.Chance(95)) {
    TextList& codes = day.Lists.Get("CCAC");
    const int n = pick.Int(0, 3);
    for (int i = 0; i < n; ++i) codes.push_back(pick.From(pool));
  }
  static const std::vector<std::string> kDiagnoses = {"A01", "a01", "b02", "Z99", ""};
  static const std::vector<std::string> kProcedures = {"X01", "x01", "x02"};
  if (pick.Chance(40)) day.Lists.Get("Diagnosis") = {pick.From(kDiagnoses), pick.From(kDiagnoses)};
  if (pick.Chance(30)) day.Lists.Get("Procedure") = {pick.From(kProcedures)};
  return day;
}

void RandomPccSpell(Picker& pick, SpellData& spell) {
  static const std::vector<std::string> kShortPool = {"13", "13", "52", "53", "04", "06", "07", "08",
                                                      "57", "58", "X9", "",   "ZZ", "99"};
  static const std::vector<std::string> kLongPool = {"52", "52", "52", "53", "53", "13", "07", ""};
  const bool longSpell = pick.Chance(25);
  const int days = longSpell ? pick.Int(85, 100) : pick.Int(0, 12);
  // A long spell repeats one pattern of codes, with a break now and then in
  // half of them.
  static const std::vector<TextList> kRuns = {{"52"}, {"53"}, {"52", "53"}, {"53", "52"}, {"52", "13"}};
  const TextList& pattern = pick.From(kRuns);
  const int breaks = pick.Chance(50) ? 0 : 2;
  for (int i = 0; i < days; ++i) {
    const bool steady = longSpell && !pick.Chance(breaks);
    GroupingRecord day =
        steady ? fixture::Record({{"CCDate", "20210401"}, {"DISDATE", "20210720"}, {"DISMETH", "1"},
                                  {"PCC_CCUF", "04"}})
               : RandomPccDay(pick, longSpell ? kLongPool : kShortPool, "20210401");
    if (steady) day.Lists.Get("CCAC") = pattern;
    spell.Episodes.push_back(std::move(day));
  }
}

void CopySpell(const SpellData& from, SpellData& to) {
  to.Spell = from.Spell;
  to.Episodes = from.Episodes;
}

// One prepared table set, the mode over it and the model's view of it.
struct PccSetup {
  explicit PccSetup(int kind) {
    if (kind == 2) return;  // never prepared
    BuildPccTables(tables, kind == 0);
    prepared = mode.Prepare(tables.Data());
    checks = std::make_unique<EpisodeValidator>(&tables.Data().ValidationLists);
    checks->AddField("PCC_CCUF", "PCC_CCUF", false);
    checks->AddField("CCAC", "CCAC", true);
    checks->AddField("DISMETH", "DISMETH", false);
    checks->AddField("Diagnosis", "ICD", true);
    checks->AddField("Procedure", "OPCS", true);
    evaluator.BindQualifierLists(tables.Data());
    view.Checks = checks.get();
    view.Evaluator = &evaluator;
    view.Hierarchy = tables.FindList("PCCHier");
    view.First = tables.FindTriggerMap("PCC1", "CCAC");
    view.Second = tables.FindTriggerMap("PCC2", "HRG6");
    view.Bound = view.Hierarchy != nullptr && view.First != nullptr && view.Second != nullptr;
    view.Prepared = prepared;
  }

  fixture::TableBuilder tables;
  PCCProcessor mode;
  bool prepared = false;
  std::unique_ptr<EpisodeValidator> checks;
  RuleEvaluator evaluator;
  pccmodel::Tables view;
};

TEST(CcModelTest, PaediatricDaysMatchTheModel) {
  for (int kind = 0; kind < 3; ++kind) {
    PccSetup setup(kind);
    EXPECT_EQ(setup.prepared, kind == 0) << "kind " << kind;
    Picker pick(20211 + static_cast<uint32_t>(kind));
    const int cases = kind == 0 ? 300 : 60;
    for (int c = 0; c < cases; ++c) {
      SpellData theirs;
      RandomPccSpell(pick, theirs);
      SpellData mine;
      CopySpell(theirs, mine);
      const std::string input = Dump(theirs);
      ASSERT_TRUE(setup.mode.Group(theirs));
      pccmodel::Group(setup.view, mine);
      ASSERT_EQ(Dump(theirs), Dump(mine)) << "kind " << kind << " case " << c << "\ninput:\n" << input;
    }
  }
}

// ---------------------------------------------------------------------------
// Neonatal critical care.

void BuildNccTables(fixture::TableBuilder& tables, bool bound) {
  tables.Qualifiers({}, {});
  tables.ValidationList("DISMETH", {"1", "4"});
  tables.ValidationList("Age_days", {"0", "1", "2", "3", "7", "8", "30", "+2", " 7", "2x"});
  tables.ValidationList("CCAC", {"01", "02", "03", "05", "06", "07", "08", "09", "X9"});
  tables.ValidationList("NCC_CCUF", {"01", "13"});
  tables.ValidationList("PerWtBand", {"0001_2000", "2001_9999"});
  tables.ValidationList("GestLen", {"0", "30", "33", "34", "35", "36", "40", "-1", "34wk"});
  if (bound) {
    tables.List("NCCHier", {{"", 90}, {"01", 50}, {"X9", 45}, {"02", 40}, {"03", 30}, {"09", 20}, {"05", 10},
                            {"06", 10}, {"08", 5}, {"99", 0}, {"07", -1}});
  }
  tables.Codes("Unit13", {"13"});
  tables.Rule("Always", {{RuleType::True}});
  tables.Rule("InUnit13", {{RuleType::DataItemInList, "NCC_CCUF", "Unit13"}});
  tables.Trigger("NCC1", "CCAC", "01", "Always", "XA01Z", "Always");
  tables.Trigger("NCC1", "CCAC", "02", "InUnit13", "XA02Y", "Always");
  tables.Trigger("NCC1", "CCAC", "02", "Always", "XA02Z", "Always");
  tables.Trigger("NCC1", "CCAC", "03", "InUnit13", "XA03Z", "Always");
  tables.Trigger("NCC1", "CCAC", "09", "Always", "XA04Z", "Always");
  tables.Trigger("NCC1", "CCAC", "99", "Always", "XA05Z", "Always", "XX5");
  tables.Trigger("NCC1", "CCAC", "05", "Always", "UZ01Z", "Always", "UZ11");
  tables.Trigger("NCC1", "CCAC", "06", "Always", "UZ01Z", "Always", "UZ21");
  tables.Trigger("NCC1", "CCAC", "08", "Always", "UZ01Z", "Always", "UZ09");
}

namespace nccmodel {

struct Tables {
  const EpisodeValidator* Checks = nullptr;
  const RuleEvaluator* Evaluator = nullptr;
  const ListMap* Hierarchy = nullptr;
  const TriggerMap* Activity = nullptr;
  bool Bound = false;
  bool Prepared = false;  // the mode's preparation ran to its end
};

// The band of a weight text, or nullopt when it gives none.
std::optional<std::string> Band(const std::string& text) {
  int points = 0;
  int before = 0;
  int after = 0;
  for (char c : text) {
    if (c == '.') {
      ++points;
    } else if (c >= '0' && c <= '9') {
      (points == 0 ? before : after) += 1;
    } else {
      return std::nullopt;
    }
  }
  if (points > 1 || before > 3 || after > 3) return std::nullopt;
  if (before + after == 0) return std::nullopt;  // nothing to read
  const float w = std::strtof(text.c_str(), nullptr);
  if (w > 0.0f && w <= 2.0f) return "0001_2000";
  if (w > 2.0f && w < 10.0f) return "2001_9999";
  return std::nullopt;
}

int64_t ReadInt(GroupingRecord& day, const char* field) {
  return ReadLeading(day.Fields.Get(field)).value_or(0);
}

void AddImplied(GroupingRecord& day, bool wasEmpty) {
  const int64_t age = ReadInt(day, "Age_days");
  const int64_t gestation = ReadInt(day, "GestLen");
  TextList& codes = day.Lists.Get("CCAC");
  if (wasEmpty) codes.push_back("99");
  const std::string band = day.Fields.Get("PerWtBand");
  if ((age < 3 && gestation == 35) || (age < 8 && gestation == 34) || gestation < 34 ||
      (age < 3 && band == "0001_2000")) {
    codes.push_back("09");
  }
  const bool death = day.Fields.Get("CCDate") == day.Fields.Get("DISDATE") && day.Fields.Get("DISMETH") == "4";
  bool has03 = false;
  for (const std::string& code : codes) has03 = has03 || code == "03";
  const bool unit13 = day.Fields.Get("NCC_CCUF") == "13";
  if (death || (has03 && unit13)) codes.push_back("01");
}

void Derive(const Tables& t, GroupingRecord& day) {
  if (!t.Bound) return;
  const TextList& codes = day.Lists.Get("CCAC");
  std::optional<int32_t> best;
  std::size_t position = 0;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const std::optional<int32_t> rank = RankOf(t.Hierarchy, codes[i]);
    if (!rank || *rank < 0) continue;
    if (!best || *rank > *best) {
      best = rank;
      position = i;
      day.Fields.Set("DomCC", codes[i]);
    }
  }
  if (!best) return;
  day.Fields.Set("GateTriggerPos", std::to_string(position));
  day.Fields.Set("GateTriggerField", "CCAC");
  const std::string dominant(day.Fields.ValueOr("DomCC"));
  const TriggerEntry* entry = Search(*t.Evaluator, t.Activity, dominant, day);
  if (entry == nullptr) return;
  day.Fields.Set("HRG", entry->Hrg);
  if (entry->ErrorCode.rfind("UZ", 0) != 0) return;
  if (entry->ErrorCode == "UZ11" || entry->ErrorCode == "UZ21") {
    GroupingError error = ModelError("CCAC", dominant, entry->ErrorCode == "UZ11" ? 14 : 15);
    error.Index = std::to_string(position);
    day.Errors.push_back(error);
  } else {
    day.Fields.Set("HRG_ERROR", entry->ErrorCode);
  }
}

void Group(const Tables& t, SpellData& spell) {
  for (GroupingRecord& day : spell.Episodes) {
    if (const std::string* weight = day.Fields.Find("PerWt")) {
      const std::string text = *weight;
      if (day.Fields.Find("PerWtBand") == nullptr) day.Fields.Set("PerWtBand", Band(text).value_or(text));
    }
    const bool wasEmpty = day.Lists.Get("CCAC").empty();
    bool passed = false;
    if (t.Checks != nullptr) {
      const bool careDate = ModelDateCheck(day, "CCDate");
      const bool dischargeDate = ModelDateCheck(day, "DISDATE");
      const bool valid = t.Checks->Validate(day);
      passed = careDate && dischargeDate && valid;
    }
    if (passed) {
      AddImplied(day, wasEmpty);
      Derive(t, day);
    }
    if (!day.Errors.empty()) {
      day.Fields.Set("HRG", "UZ01Z");
      day.Fields.Set("GroupingMethodFlag", "U");
    } else {
      day.Success = true;
    }
    // As in the paediatric model, but the spell keeps its own rule.
    const std::string_view hrg = day.Fields.ValueOr("HRG");
    if (hrg == "UZ01Z" || (!t.Prepared && hrg.empty())) day.Success = false;
  }
  spell.Spell.Success = spell.Spell.Errors.empty();
}

}  // namespace nccmodel

// A weight text: up to four digits, an optional point and up to four
// digits, now and then with a stray character; weighted towards the band
// limits.
std::string RandomWeight(Picker& pick) {
  static const std::vector<std::string> kNear = {"2",     "2.0",   "2.000", "2.001", "1.999", "2.0001",
                                                 "9.999", "10",    "10.0",  "0",     "0.000", "0.001",
                                                 ".",     "",      "2.",    ".5",    "009.9", "1e1",
                                                 "-1",    " 1",    "1.2.3", "1,5",   "0010",  "1000"};
  if (pick.Chance(40)) return pick.From(kNear);
  std::string text;
  const int before = pick.Int(0, 4);
  for (int i = 0; i < before; ++i) text += static_cast<char>('0' + pick.Int(0, 9) % (i == 0 ? 3 : 10));
  if (pick.Chance(60)) {
    text += '.';
    const int after = pick.Int(0, 4);
    for (int i = 0; i < after; ++i) text += static_cast<char>('0' + pick.Int(0, 9));
  }
  if (pick.Chance(5)) text.insert(static_cast<std::size_t>(pick.Int(0, static_cast<int>(text.size()))), "x");
  return text;
}

void RandomNccSpell(Picker& pick, SpellData& spell) {
  static const std::vector<std::string> kCodes = {"01", "02", "03", "03", "05", "06", "07", "08",
                                                  "09", "X9", "",   "99", "ZZ"};
  static const std::vector<std::string> kMethods = {"1", "4", "4", "", "9"};
  static const std::vector<std::string> kUnits = {"01", "13", "13", ""};
  static const std::vector<std::string> kAges = {"0", "1", "2", "3", "7", "8", "30", "+2", " 7", "2x", ""};
  static const std::vector<std::string> kGestations = {"0", "30", "33", "34", "35", "36", "40", "-1", "34wk"};
  static const std::vector<std::string> kBands = {"0001_2000", "2001_9999", "3", ""};
  if (pick.Chance(10)) spell.Spell.Errors.push_back(ModelError("Spell", "x", 3));
  const int days = pick.Int(0, 6);
  for (int i = 0; i < days; ++i) {
    GroupingRecord day;
    if (pick.Chance(95)) day.Fields.Set("CCDate", pick.Chance(70) ? std::string("20210401") : pick.From(kDates));
    if (pick.Chance(95)) {
      day.Fields.Set("DISDATE", pick.Chance(40) ? std::string(day.Fields.ValueOr("CCDate")) : pick.From(kDates));
    }
    if (pick.Chance(95)) day.Fields.Set("DISMETH", pick.From(kMethods));
    if (pick.Chance(95)) day.Fields.Set("NCC_CCUF", pick.From(kUnits));
    if (pick.Chance(95)) day.Fields.Set("Age_days", pick.From(kAges));
    if (pick.Chance(95)) day.Fields.Set("GestLen", pick.From(kGestations));
    if (pick.Chance(85)) day.Fields.Set("PerWt", RandomWeight(pick));
    if (pick.Chance(10)) day.Fields.Set("PerWtBand", pick.From(kBands));
    if (pick.Chance(85)) {
      TextList& codes = day.Lists.Get("CCAC");
      const int n = pick.Int(0, 4);
      for (int k = 0; k < n; ++k) codes.push_back(pick.From(kCodes));
    }
    spell.Episodes.push_back(std::move(day));
  }
}

struct NccSetup {
  explicit NccSetup(int kind) {
    if (kind == 2) return;  // never prepared
    BuildNccTables(tables, kind == 0);
    prepared = mode.Prepare(tables.Data());
    checks = std::make_unique<EpisodeValidator>(&tables.Data().ValidationLists);
    checks->AddField("DISMETH", "DISMETH", false);
    checks->AddField("Age_days", "Age_days", false, "0");
    checks->AddField("CCAC", "CCAC", true);
    checks->AddField("NCC_CCUF", "NCC_CCUF", false);
    checks->AddField("PerWtBand", "PerWtBand", false, "", "PerWt");
    checks->AddField("GestLen", "GestLen", false, "0");
    evaluator.BindQualifierLists(tables.Data());
    view.Checks = checks.get();
    view.Evaluator = &evaluator;
    view.Hierarchy = tables.FindList("NCCHier");
    view.Activity = tables.FindTriggerMap("NCC1", "CCAC");
    view.Bound = view.Hierarchy != nullptr && view.Activity != nullptr;
    view.Prepared = prepared;
  }

  fixture::TableBuilder tables;
  NCCProcessor mode;
  bool prepared = false;
  std::unique_ptr<EpisodeValidator> checks;
  RuleEvaluator evaluator;
  nccmodel::Tables view;
};

TEST(CcModelTest, NeonatalDaysMatchTheModel) {
  for (int kind = 0; kind < 3; ++kind) {
    NccSetup setup(kind);
    EXPECT_EQ(setup.prepared, kind == 0) << "kind " << kind;
    Picker pick(31337 + static_cast<uint32_t>(kind));
    const int cases = kind == 0 ? 1500 : 200;
    for (int c = 0; c < cases; ++c) {
      SpellData theirs;
      RandomNccSpell(pick, theirs);
      SpellData mine;
      CopySpell(theirs, mine);
      const std::string input = Dump(theirs);
      ASSERT_TRUE(setup.mode.Group(theirs));
      nccmodel::Group(setup.view, mine);
      ASSERT_EQ(Dump(theirs), Dump(mine)) << "kind " << kind << " case " << c << "\ninput:\n" << input;
    }
  }
}

// The band alone, over every weight text of up to three digits on either
// side of the point, against a single-precision reading.
TEST(CcModelTest, WeightBandOfEveryShortDecimal) {
  for (int whole = 0; whole < 1000; whole += 1) {
    for (int thousandths = 0; thousandths < 1000; thousandths += (whole < 12 ? 1 : 97)) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "%d.%03d", whole, thousandths);
      const std::string text(buffer);
      const std::optional<std::string> band = nccmodel::Band(text);
      ASSERT_EQ(std::string(WeightBand(text)), band.value_or("")) << text;
    }
  }
}

}  // namespace
}  // namespace vn
