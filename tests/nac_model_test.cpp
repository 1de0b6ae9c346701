// A differential test of the non-admitted consultation mode's own steps,
// above all the choice of the attendance's HRG: errors, "ProcHRG", the
// "X62" codes with their ties, the default "0" and the first-attendance
// table with and without "X622"/"X623". A plain model written from the
// rules runs beside the mode on the same random attendances (fixed seed,
// bounded number of cases); every field, list, error and Success flag must
// come out the same.
//
// The engine (combinations, the unbundling match, DeriveProcHrg, the
// trigger search) and the validator's field checks are called, not
// modelled, over small in-memory tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/codedeletelogic.h"
#include "engine/ruleevaluator.h"
#include "engine/triggers.h"
#include "engine/unbundling.h"
#include "model/record.h"
#include "modes/nac/nacprocessor.h"
#include "refdata/bindings.h"
#include "tests/enginefixture.h"
#include "tests/recorddump.h"
#include "validation/episodevalidator.h"

namespace vn {
namespace {

using fixture::LineSpec;

using testdump::Dump;

std::string Dump(const SpellData& spell) { return testdump::DumpRecords(spell, "attendance"); }

constexpr const char* kUnbundlingSets[] = {"Uassess", "UChem1",   "UChem2", "UDrugs", "URad",
                                           "URadiot1", "URadiot2", "Urehab", "URenal"};

// Ranks: A011 20, X622/X623 10 (no "Core1" row), X626/X627 8 (a tie, both
// with rows), X624 7, X621/X62/X625 5, X620 0, X629 -1. A011 triggers AB01Z
// under every rule; an X62 code only under a rule naming it alone, so
// DeriveProcHrg (which discounts the dominant code) never gives it but the
// "X62" search does. U107 is an invalid procedure whose error code has no
// message. "Core5" gives the default WG01Z to main specialty 420.
void BuildTables(fixture::TableBuilder& tables) {
  tables.ValidationList("Age", {"25", "7"});
  tables.ValidationList("SEX", {"1", "2"});
  tables.ValidationList("MAINSPEF", {"300", "420"});
  tables.ValidationList("TRETSPEF", {"300", "314", "420"});
  tables.ValidationList("FIRSTATT", {"1", "2", "3", "4", "9"});
  tables.ValidationList("OPCS", {"A011", "U101", "U102", "U104", "U107", "X62", "X620", "X621", "X622", "X623", "X624",
                                 "X625", "X626", "X627", "X629", "Z942", "Y534"});
  tables.Qualifiers({"Y534"}, {"Z942"});
  tables.List("ProcHier", {{"A011", 20}, {"X622", 10}, {"X623", 10}, {"X626", 8}, {"X627", 8}, {"X624", 7},
                           {"X621", 5}, {"X62", 5}, {"X625", 5}, {"X620", 0}, {"X629", -1}, {"", 30}});
  tables.Codes("Spef420", {"420"});
  tables.Rule("Always");
  tables.Rule("Spef420", {{RuleType::DataItemInList, "MAINSPEF", "Spef420"}});
  for (const char* set : kUnbundlingSets) tables.Data().Triggers[set]["OPCS"];
  tables.Trigger("Uassess", "OPCS", "U101", "Always", "AA11A", "Always");
  tables.Trigger("URenal", "OPCS", "U102", "Always", "UZ01Z", "Always", "UZ05");
  tables.Trigger("UChem2", "OPCS", "U107", "Always", "UZ01Z", "Always", "UZ09");
  tables.Trigger("Urehab", "OPCS", "U104", "Always", "VC01Z", "Always");
  tables.Trigger("USPC2", "TRETSPEF", "314", "Always", "SD01A", "Always");
  tables.Trigger("USPC2", "TRETSPEF", "420", "Always", "UZ99", "Always");
  tables.Trigger("Core1", "OPCS", "A011", "Always", "AB01Z", "Always");
  struct Row {
    const char* Code;
    const char* Hrg;
    const char* Error;
  };
  for (const Row& row : {Row{"X62", "WH12Z", ""}, Row{"X620", "WH10Z", ""}, Row{"X621", "WH11Z", ""},
                         Row{"X624", "WH14Z", ""}, Row{"X625", "WH15Z", "UZ07"}, Row{"X626", "WH16Z", ""},
                         Row{"X627", "WH17Z", "XX7"}, Row{"X629", "WH19Z", ""}}) {
    const std::string only = std::string(row.Code) + "Only";
    tables.Codes(only, {row.Code});
    tables.Rule(only, {LineSpec{RuleType::DataItemInList, "Procedure", only}});
    tables.Trigger("Core1", "OPCS", row.Code, only, row.Hrg, "Always", row.Error);
  }
  tables.Trigger("Core5", "Default", "0", "Always", "WG01Z", "Spef420");
  tables.Trigger("Core6", "MAINSPEF", "300", "Always", "WF99Z", "Always");
}

// The model's own bindings over the same tables.
struct Model {
  explicit Model(ReferenceData& data) : checks(&data.ValidationLists) {
    checks.AddField("Age", "Age", false);
    checks.AddField("SEX", "SEX", false);
    checks.AddField("MAINSPEF", "MAINSPEF", false);
    checks.AddField("TRETSPEF", "TRETSPEF", false);
    checks.AddField("FIRSTATT", "FIRSTATT", false);
    checks.AddField("Procedure", "OPCS", true);
    ok = deletion.Make(data) && evaluator.BindQualifierLists(data) &&
         combinations.Make(&evaluator, &deletion, data) &&
         MakeUnbundlingGroups(data, std::vector<std::string_view>(std::begin(kUnbundlingSets),
                                                                   std::end(kUnbundlingSets)),
                              &groups) &&
         procedures.Make(&evaluator, data);
    spc = FindTriggerMap(data, "USPC2", "TRETSPEF");
    procHier = FindList(data, "ProcHier");
    core1 = FindTriggerMap(data, "Core1", "OPCS");
    core5 = FindTriggerMap(data, "Core5", "Default");
  }

  const TriggerEntry* Search(const TriggerMap* map, std::string_view value, GroupingRecord& episode) const {
    const TriggerList* list = FindTriggers(map, value);
    TriggerMatch match;
    if (list == nullptr || !MatchTriggers(evaluator, episode, *list, false, &match)) return nullptr;
    return match.Entry;
  }

  static std::string Days(const GroupingRecord& episode, const char* field) {
    const std::string* value = episode.Fields.Find(field);
    return value == nullptr || value->empty() || *value == "0" ? std::string("1") : *value;
  }

  void SelectHrg(GroupingRecord& episode) const {
    FieldMap& fields = episode.Fields;
    if (!episode.Errors.empty()) {
      fields.Set("HRG", "UZ01Z");
      fields.Set("GroupingMethodFlag", "U");
      return;
    }
    if (!fields.ValueOr("ProcHRG").empty()) {
      fields.Set("HRG", std::string(fields.ValueOr("ProcHRG")));
      fields.Set("GroupingMethodFlag", "P");
      return;
    }
    const TextList& codes = episode.Lists.Get("Procedure");
    std::string chosen;
    int32_t best = 0;
    bool any = false;
    for (const std::string& code : codes) {
      if (code.rfind("X62", 0) != 0) continue;
      const int32_t* rank = FindListValue(procHier, code);
      if (rank == nullptr || *rank < 0) continue;
      if (!any || *rank > best) {
        any = true;
        best = *rank;
        chosen = code;
      }
    }
    if (any) {
      if (const TriggerEntry* entry = Search(core1, chosen, episode)) {
        if (entry->ErrorCode.rfind("UZ", 0) == 0) fields.Set("HRG_ERROR", entry->ErrorCode);
        fields.Set("HRG", entry->Hrg);
        fields.Set("GroupingMethodFlag", "P");
        return;
      }
    }
    if (const TriggerEntry* entry = Search(core5, "0", episode)) {
      fields.Set("HRG", entry->Hrg);
      fields.Set("GroupingMethodFlag", "G");
      return;
    }
    bool with = false;
    for (const std::string& code : codes) with = with || code == "X622" || code == "X623";
    const std::string first(fields.ValueOr("FIRSTATT"));
    std::string hrg = with ? "WF02" : "WF01";
    hrg += first == "3" ? "D" : first == "4" ? "C" : first == "1" ? "B" : "A";
    fields.Set("HRG", hrg);
    fields.Set("GroupingMethodFlag", "O");
  }

  void Group(SpellData& spell) const {
    spell.Spell.Success = false;
    if (spell.Episodes.empty()) return;
    bool overall = true;
    for (GroupingRecord& episode : spell.Episodes) {
      episode.Success = false;
      episode.Lists.Get("Diagnosis");
      episode.Lists.Get("DiagnosisCC");
      for (std::string& code : episode.Lists.Get("Procedure")) UpperAscii(code);
      const bool valid = checks.Validate(episode);
      episode.Lists.Get("ProcedureOld") = episode.Lists.Get("Procedure");
      episode.Fields.Set("EpiDur", "0");
      ApplyCombinations(combinations, episode);

      bool unbundled = true;
      episode.Fields.Set("GateTriggerField", "Procedure");
      for (std::size_t p = 0; p < episode.Lists.Get("Procedure").size(); ++p) {
        if (episode.Lists.Get("Procedure")[p].empty()) continue;
        episode.Fields.Set("GateTriggerPos", std::to_string(p));
        MatchUnbundlingGroups({.Groups = &groups, .Evaluator = &evaluator, .Deletion = &deletion,
                               .ReportCodingErrors = true},
                              static_cast<int32_t>(p), episode, &unbundled);
      }

      const std::string days = Days(episode, "SPCDAYS");
      const std::string specialty = episode.Fields.Get("TRETSPEF");
      if (const TriggerEntry* entry = Search(spc, specialty, episode); entry != nullptr && entry->Hrg != "UZ99") {
        episode.Lists.Get("UnbundledHRG").push_back(entry->Hrg + "*" + days);
      }

      DeriveProcHrg(procedures, episode);
      SelectHrg(episode);

      const bool forced = !valid || !unbundled;
      if (forced) {
        episode.Fields.Set("HRG", "UZ01Z");
        episode.Fields.Set("GroupingMethodFlag", "U");
      }
      if (episode.Fields.ValueOr("HRG") == "UZ01Z") episode.Fields.Set("ALT_HRG", "");
      // Forced to the error HRG: never a success, with or without a message.
      if (forced || !episode.Errors.empty()) {
        overall = false;
      } else {
        episode.Success = true;
      }
    }
    spell.Spell.Success = overall;
  }

  EpisodeValidator checks;
  RuleEvaluator evaluator;
  CodeDeletion deletion;
  CombinationReplacer combinations;
  std::vector<UnbundlingGroup> groups;
  ProcedureTriggers procedures;
  const TriggerMap* spc = nullptr;
  const ListMap* procHier = nullptr;
  const TriggerMap* core1 = nullptr;
  const TriggerMap* core5 = nullptr;
  bool ok = false;
};

void RandomAttendances(std::mt19937& engine, SpellData& spell) {
  auto pick = [&](const std::vector<std::string>& pool) -> const std::string& {
    return pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(engine)];
  };
  auto chance = [&](int percent) { return std::uniform_int_distribution<int>(1, 100)(engine) <= percent; };
  static const std::vector<std::string> kCodes = {"A011", "X62",  "X620", "X621", "X622", "X623", "x622",
                                                  "X624", "X625", "X626", "X627", "x627", "X629", "U101",
                                                  "U102", "U104", "U107", "",     "Q999", "X62Z", "Z942"};
  static const std::vector<std::string> kFirst = {"1", "2", "3", "4", "9", "", "7"};
  static const std::vector<std::string> kMain = {"300", "300", "420", "999"};
  static const std::vector<std::string> kTreatment = {"300", "314", "420"};
  static const std::vector<std::string> kDays = {"0", "", "3", "12"};
  const int count = chance(5) ? 0 : chance(90) ? 1 : 2;
  for (int i = 0; i < count; ++i) {
    GroupingRecord& episode = spell.Episodes.emplace_back();
    if (chance(97)) episode.Fields.Set("Age", chance(95) ? "25" : "x");
    if (chance(97)) episode.Fields.Set("SEX", "1");
    if (chance(97)) episode.Fields.Set("MAINSPEF", pick(kMain));
    if (chance(97)) episode.Fields.Set("TRETSPEF", pick(kTreatment));
    if (chance(97)) episode.Fields.Set("FIRSTATT", pick(kFirst));
    if (chance(20)) episode.Fields.Set("SPCDAYS", pick(kDays));
    if (chance(20)) episode.Fields.Set("REHABILITATIONDAYS", pick(kDays));
    if (chance(90)) {
      TextList& codes = episode.Lists.Get("Procedure");
      const int n = std::uniform_int_distribution<int>(0, 4)(engine);
      for (int k = 0; k < n; ++k) codes.push_back(pick(kCodes));
    }
  }
}

TEST(NacModelTest, AttendancesMatchTheModel) {
  fixture::TableBuilder tables;
  BuildTables(tables);
  NACProcessor mode;
  ASSERT_TRUE(mode.Prepare(tables.Data()));
  const Model model(tables.Data());
  ASSERT_TRUE(model.ok);
  std::mt19937 engine(6101);
  for (int c = 0; c < 3000; ++c) {
    SpellData theirs;
    RandomAttendances(engine, theirs);
    SpellData mine;
    mine.Spell = theirs.Spell;
    mine.Episodes = theirs.Episodes;
    const std::string input = Dump(theirs);
    ASSERT_TRUE(mode.Group(theirs));
    model.Group(mine);
    ASSERT_EQ(Dump(theirs), Dump(mine)) << "case " << c << "\ninput:\n" << input;
  }
}

// Before preparation: the "PLUGIN" error on the spell and false.
TEST(NacModelTest, UnpreparedModeReportsItself) {
  NACProcessor mode;
  SpellData spell;
  spell.Episodes.emplace_back();
  spell.Spell.Success = true;
  EXPECT_FALSE(mode.Group(spell));
  EXPECT_FALSE(spell.Spell.Success);
  ASSERT_EQ(spell.Spell.Errors.size(), 1u);
  EXPECT_EQ(spell.Spell.Errors[0].Field, "PLUGIN");
  EXPECT_EQ(spell.Spell.Errors[0].Value, "NAC Processor has not been initalised");
  EXPECT_EQ(spell.Spell.Errors[0].MessageId, kMsgFreeText);
  EXPECT_EQ(Dump(spell.Episodes[0]), "Failure\n");
}

}  // namespace
}  // namespace vn
