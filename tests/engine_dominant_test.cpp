// The dominant-code search and its callers: every grouping step that picks
// a dominant code passes over blank (deleted) codes, even when the
// hierarchy ranks the empty item above everything else.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/dominant.h"
#include "engine/ruleevaluator.h"
#include "engine/triggers.h"
#include "modes/apc/apcprocessor.h"
#include "modes/nac/nacprocessor.h"
#include "modes/ncc/nccprocessor.h"
#include "modes/pcc/pccprocessor.h"
#include "refdata/bindings.h"
#include "tests/apc_fixture.h"
#include "tests/enginefixture.h"

namespace vn {
namespace {

constexpr std::string_view kNone = "<none>";

struct SearchCase {
  const char* name;
  TextList codes;
  int32_t above;
  std::string_view prefix;
  std::string expected;  // the dominant code, or kNone
  std::size_t position;
  friend void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }
};

// Ranks: "" 90, "A" 10, "B" 20, "C" 20, "D" 0, "X621" 15, "X622" 5.
class DominantSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(DominantSearchTest, FindsTheFirstOfTheGreatestRank) {
  const ListMap ranks = {{"", 90}, {"A", 10}, {"B", 20}, {"C", 20}, {"D", 0}, {"X621", 15}, {"X622", 5}};
  const SearchCase& c = GetParam();
  const DominantCode found = FindDominantCode(c.codes, {.Ranks = &ranks, .Above = c.above, .Prefix = c.prefix});
  ASSERT_EQ(found ? *found.Code : std::string(kNone), c.expected);
  if (found) {
    EXPECT_EQ(found.Position, c.position);
    EXPECT_EQ(found.Rank, FindIn(ranks, c.expected) == nullptr ? -99 : *FindIn(ranks, c.expected));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DominantSearchTest,
    ::testing::Values(SearchCase{"FirstOfEqualRanksWins", {"A", "C", "B"}, -1, "", "C", 1},
                      SearchCase{"BlankNeverRanks", {"", "A", ""}, -1, "", "A", 1},
                      SearchCase{"OnlyBlanksFindNothing", {"", ""}, -1, "", std::string(kNone), 0},
                      SearchCase{"UnlistedCodesFindNothing", {"Q", "R"}, -1, "", std::string(kNone), 0},
                      SearchCase{"RankZeroCountsAboveMinusOne", {"Q", "D"}, -1, "", "D", 1},
                      SearchCase{"RankZeroDoesNotCountAboveZero", {"D"}, 0, "", std::string(kNone), 0},
                      SearchCase{"PrefixFiltersBeforeRanking", {"B", "X622", "X621"}, -1, "X62", "X621", 2}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

TEST(DominantSearchBindingTest, AnUnboundListFindsNothing) {
  const TextList codes = {"A"};
  EXPECT_FALSE(FindDominantCode(codes, {.Ranks = nullptr}));
}

// --- Every caller ----------------------------------------------------------
//
// Each caller gets a hierarchy of its own that ranks the empty item 90 and
// "X621" 10, and a trigger for "X621". Given the codes, it answers with the
// code it took as dominant (kNone when it took none).

using Caller = std::string (*)(const TextList& codes);

std::string ProcedureHrg(const TextList& codes) {
  fixture::TableBuilder tables;
  tables.Qualifiers({}, {});
  tables.List("ProcHier", {{"", 90}, {"X621", 10}});
  tables.Rule("Always");
  tables.Trigger("Core1", "OPCS", "X621", "Always", "FA01A", "Always");
  RuleEvaluator evaluator;
  ProcedureTriggers triggers;
  if (!evaluator.BindQualifierLists(tables.Data()) || !triggers.Make(&evaluator, tables.Data())) return "unbound";
  GroupingRecord record = fixture::ListRecord({{"Procedure", codes}});
  DeriveProcHrg(triggers, record);
  return std::string(record.Fields.ValueOr("DGVP", kNone));
}

std::string TraumaProcedure(const TextList& codes) {
  apctest::ApcTables tables;
  tables.List("MTPH", "", 90);
  tables.List("MTPH", "X621", 10);
  tables.Trigger("Core4", "ICD", "S720", "VA01Z");
  APCProcessor mode;
  if (!mode.Prepare(tables.data)) return "unprepared";
  GroupingRecord record = apctest::ValidEpisode({}, {"S720"}, codes);
  mode.DeriveTraumaHrg(record);
  return std::string(record.Fields.ValueOr("DomTraumaProcedure", kNone));
}

// The spell's combined procedures, one episode behind each code; the
// dominant episode is the one whose "SpellReportFlag" is "1".
std::string SpellEpisode(const TextList& codes) {
  apctest::ApcTables tables;
  tables.List("ProcHier", "", 90);
  tables.List("ProcHier", "X621", 10);
  APCProcessor mode;
  if (!mode.Prepare(tables.data)) return "unprepared";
  SpellData spell;
  for (const std::string& code : codes) {
    spell.Episodes.push_back(apctest::ValidEpisode({{"Id", code.empty() ? "blank" : code.c_str()}}));
  }
  spell.Spell.Lists.Get("Procedure") = codes;
  for (GroupingRecord& episode : spell.Episodes) spell.EpisodeRefs.push_back(&episode);
  mode.CombineSpell(spell);
  for (const GroupingRecord& episode : spell.Episodes) {
    if (episode.Fields.ValueOr("SpellReportFlag") == "1") return std::string(episode.Fields.ValueOr("Id"));
  }
  return std::string(kNone);
}

// The outpatient procedure: its trigger holds only where the procedure is
// not passed over as the dominant one, so the attendance's HRG comes from
// the outpatient search alone.
std::string OutpatientProcedure(const TextList& codes) {
  fixture::TableBuilder tables;
  tables.Qualifiers({}, {});
  tables.List("ProcHier", {{"", 90}, {"X621", 10}});
  tables.Codes("X621Only", {"X621"});
  tables.Rule("Always");
  tables.Rule("X621Only", {{RuleType::DataItemInList, "Procedure", "X621Only"}});
  for (const char* set : {"Uassess", "UChem1", "UChem2", "UDrugs", "URad", "URadiot1", "URadiot2", "Urehab",
                          "URenal"}) {
    tables.Data().Triggers[set]["OPCS"];
  }
  tables.Data().Triggers["USPC2"]["TRETSPEF"];
  tables.Data().Triggers["Core5"]["Default"];
  tables.Data().Triggers["Core6"]["MAINSPEF"];
  tables.Trigger("Core1", "OPCS", "X621", "X621Only", "WH11Z", "Always");
  NACProcessor mode;
  if (!mode.Prepare(tables.Data())) return "unprepared";
  SpellData spell;
  GroupingRecord& attendance = spell.Episodes.emplace_back();
  attendance.Fields.Set("FIRSTATT", "1");
  attendance.Lists.Get("Procedure") = codes;
  mode.Group(spell);
  return attendance.Fields.ValueOr("HRG") == "WH11Z" ? "X621" : std::string(kNone);
}

GroupingRecord CareDay(const TextList& codes) {
  GroupingRecord day = fixture::Record({{"CCDate", "20210401"}, {"DISDATE", "20210430"}, {"DISMETH", "1"},
                                        {"Age_days", "10"}, {"GestLen", "40"}, {"PCC_CCUF", "04"},
                                        {"NCC_CCUF", "01"}});
  day.Lists.Get("CCAC") = codes;
  return day;
}

std::string PaediatricActivity(const TextList& codes) {
  fixture::TableBuilder tables;
  tables.Qualifiers({}, {});
  tables.List("PCCHier", {{"", 90}, {"X621", 10}});
  tables.Rule("Always");
  tables.Trigger("PCC1", "CCAC", "X621", "Always", "XB01Z", "Always");
  tables.Data().Triggers["PCC2"]["HRG6"];
  PCCProcessor mode;
  if (!mode.Prepare(tables.Data())) return "unprepared";
  SpellData spell;
  spell.Episodes.push_back(CareDay(codes));
  mode.Group(spell);
  return std::string(spell.Episodes.front().Fields.ValueOr("DomCC", kNone));
}

std::string NeonatalActivity(const TextList& codes) {
  fixture::TableBuilder tables;
  tables.Qualifiers({}, {});
  tables.List("NCCHier", {{"", 90}, {"X621", 10}});
  tables.Rule("Always");
  tables.Trigger("NCC1", "CCAC", "X621", "Always", "XA01Z", "Always");
  NCCProcessor mode;
  if (!mode.Prepare(tables.Data())) return "unprepared";
  SpellData spell;
  spell.Episodes.push_back(CareDay(codes));
  mode.Group(spell);
  return std::string(spell.Episodes.front().Fields.ValueOr("DomCC", kNone));
}

struct CallerCase {
  const char* name;
  Caller caller;
  friend void PrintTo(const CallerCase& c, std::ostream* out) { *out << c.name; }
};

class DominantCallerTest : public ::testing::TestWithParam<CallerCase> {};

TEST_P(DominantCallerTest, PassesOverABlankCodeRankedAboveEverything) {
  const Caller caller = GetParam().caller;
  EXPECT_EQ(caller({"", "X621"}), "X621");
  EXPECT_EQ(caller({"X621", ""}), "X621");
}

INSTANTIATE_TEST_SUITE_P(Callers, DominantCallerTest,
                         ::testing::Values(CallerCase{"ProcedureHrg", ProcedureHrg},
                                           CallerCase{"TraumaProcedure", TraumaProcedure},
                                           CallerCase{"SpellEpisode", SpellEpisode},
                                           CallerCase{"OutpatientProcedure", OutpatientProcedure},
                                           CallerCase{"PaediatricActivity", PaediatricActivity},
                                           CallerCase{"NeonatalActivity", NeonatalActivity}),
                         [](const ::testing::TestParamInfo<CallerCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vn
