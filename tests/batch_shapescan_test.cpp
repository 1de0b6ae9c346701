// The batch route's one-pass readers of the usual request and reply: the
// request inspector against the general inspector it stands in for, and
// the reply counts worked out by hand, for replies it reads itself and for
// those it leaves to the streaming counter.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/batch/diagnostics.h"
#include "tools/batch/summary.h"

namespace vn::batch {
namespace {

std::vector<ModeSchema> Modes() {
  ModeSchema apc;
  apc.Name = "APC";
  apc.InputSpell = {{"Id", FieldType::kString}, {"Notes", FieldType::kStringArray}};
  apc.InputRecord = {{"Id", FieldType::kString},
                     {"Age", FieldType::kString},
                     {"Diagnosis", FieldType::kStringArray},
                     {"Procedure", FieldType::kStringArray}};
  ModeSchema nac;
  nac.Name = "NAC";
  nac.InputSpell = {{"Id", FieldType::kString}, {"Age", FieldType::kString}};
  return {apc, nac};
}

std::string Describe(const RequestGlance& glance, const std::vector<InputWarning>& warnings) {
  std::string text = (glance.Readable ? "readable " : "unreadable ") + glance.Group + " " + glance.SpellId;
  for (const InputWarning& warning : warnings) text += " | " + std::to_string(warning.Line) + " " + DescribeWarning(warning);
  return text;
}

// Every request, of the usual shape or not, inspected as the general
// inspector does it, with the mode of its "Group".
TEST(RequestInspectorTest, GivesTheGeneralInspectorsWarningsAndGlance) {
  const std::vector<std::string> requests = {
      // The usual shapes.
      R"({"Group":"APC","Spell":{"Id":"S1","Episodes":[{"Id":"01","Age":"72","Diagnosis":["J181","E119"],"Procedure":[]}]}})",
      R"({"Group":"APC","Spell":{"Id":"S2","Notes":["a"],"Episodes":[{"Id":"01"},{"Id":"02","Diagnosis":[]}]}})",
      R"( { "Group" : "NAC" , "Spell" : { "Id" : "S3" , "Age" : "40" } } )",
      R"({"Group":"APC","Spell":{}})",
      R"({"Group":"APC"})",
      R"({})",
      // Unknown fields, an unknown mode, and the last spell Id.
      R"({"Group":"APC","Spell":{"Id":"S4","Other":["x"],"Episodes":[{"More":"y","Id":"01"}],"Id":"S5"}})",
      R"({"Group":"XYZ","Spell":{"Id":"S6","Age":["1"],"Episodes":[{"Diagnosis":"J181"}]}})",
      // What the general inspector warns of.
      R"({"Group":"APC","Spell":{"Id":"S7","Episodes":[{"Age":72,"Diagnosis":"J181"}]}})",
      R"({"Group":"APC","Spell":{"Id":"S8","Episodes":[{"Age":["72"],"Diagnosis":["J181",1]}]}})",
      R"({"Group":"APC","Spell":{"Id":"S9","Notes":"a","Episodes":[{"Age":null,"Procedure":[["X"]],"Id":{}}]}})",
      R"({"Group":"NAC","Spell":{"Id":"S10","Age":[]}})",
      R"({"Group":"APC","Spell":{"Id":"S22","Episodes":[{"Id":"01","Diagnosis":"J181"}]}})",
      R"({"Group":"APC","Spell":{"Notes":"a","Id":"S23"}})",
      R"({"Group":"APC","Spell":{"Id":"S24","Episodes":[{"Id":["01"]}]}})",
      // A name as long as a list field's that is none, beside a list field given a text.
      R"({"Group":"APC","Spell":{"Id":"S25","Episodes":[{"Id":"01","Diagnosix":"J181","Procedure":"X1"}]}})",
      R"({"Group":"XYZ","Spell":{"Id":"S11","Age":true}})",
      // Shapes left to the general inspector.
      R"({"Spell":{"Id":"S12","Episodes":[{"Age":1}]},"Group":"APC"})",
      R"({"Group":"APC","Group":"NAC","Spell":{"Id":"S13","Age":"1"}})",
      R"({"Group":"APC","Spell":{"Id":"S14"},"Spell":{"Id":"S15","Age":1}})",
      R"({"Group":"APC","Extra":5,"Spell":{"Id":"S16"}})",
      R"({"Group":"APC","Spell":{"Id":"S\"17","Episodes":[{"A\u0067e":1}]}})",
      R"({"Group":"APC","Spell":{"Id":"S18","Episodes":["x",{"Age":"1"}]}})",
      R"({"Group":"APC","Spell":{"Id":"S19"}} x)",
      R"({"Group":"APC","Spell":{"Id":"S20","Episodes":[{"Age":1})",
      R"([{"Group":"APC"}])",
      R"({"Group":7,"Spell":{"Id":"S21"}})",
  };
  const std::vector<ModeSchema> modes = Modes();
  const RequestInspector inspector(modes);
  for (const std::string& request : requests) {
    RequestGlance expected, glance;
    std::vector<InputWarning> expectedWarnings, warnings;
    InspectReadRequest(request, 3, modes, &expected, &expectedWarnings);
    const ModeSchema* mode = &modes.front();
    warnings.push_back(InputWarning{.Line = 9, .Field = "kept"});  // appended to, never cleared
    inspector.Inspect(request, 3, &glance, &warnings, &mode);
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.front().Field, "kept");
    warnings.erase(warnings.begin());
    EXPECT_EQ(Describe(glance, warnings), Describe(expected, expectedWarnings)) << request;
    EXPECT_EQ(mode, FindMode(modes, expected.Group)) << request;
  }
}

// Counts of one reply each: records, UZ01Z records, HRGs and flags by unit
// and errors, worked out by hand.
TEST(ReplyCountsTest, CountsTheUsualReplyAndEveryOther) {
  struct Case {
    const char* reply;
    bool spellUnits;
    int64_t records;  // -1: not an answer
    uint64_t uz01z;
    std::vector<std::pair<std::string, uint64_t>> hrgs, flags, errors;
  };
  const std::string joint(1, ReplyCounts::kErrorJoint);
  const std::vector<Case> cases = {
      {R"({})", true, -1, 0, {}, {}, {}},
      {R"(  {}  )", false, -1, 0, {}, {}, {}},
      // A spell of two records counted by the spell; the records' UZ01Z still count.
      {R"({"Success":true,"HRG":"AB12C","GroupingMethodFlag":"P","EpiCount":3,"List":["x",1,null],)"
       R"("Errors":[{"Field":"Age","Message":"is blank"}],)"
       R"("Episodes":[{"Id":"01","HRG":"UZ01Z","GroupingMethodFlag":"U","Errors":[{"Field":"","Message":"M1"}]},)"
       R"({"Id":"02","HRG":"AB12C","GroupingMethodFlag":"P","Errors":[]}]})",
       true, 2, 1, {{"AB12C", 1}}, {{"P", 1}}, {{"Age" + joint + "is blank", 1}, {joint + "M1", 1}}},
      // The same counted by the records.
      {R"({"Success":true,"HRG":"AB12C","GroupingMethodFlag":"P","Episodes":[{"HRG":"UZ01Z","GroupingMethodFlag":"U"},)"
       R"({"HRG":"UZ01Z","GroupingMethodFlag":"U"},{"HRG":"CD34Z"}]})",
       false, 3, 2, {{"CD34Z", 1}, {"UZ01Z", 2}}, {{"U", 2}}, {}},
      // No HRG: no unit counted; the spell's UZ01Z is not a record's.
      {R"({"Success":false,"Errors":[{"Message":"unknown"},{"Field":"Id"}]})", true, 0, 0, {}, {},
       {{joint + "unknown", 1}, {"Id" + joint, 1}}},
      {R"({"HRG":"UZ01Z","Episodes":[]})", false, 0, 0, {}, {}, {}},
      // Escapes, nested lists and objects: streamed, counted the same way.
      {R"({"HRG":"A\"B","GroupingMethodFlag":"P","Episodes":[{"HRG":"UZ01Z","Errors":[{"Field":"F","Message":"say \"no\""}]}]})",
       true, 1, 1, {{"A\"B", 1}}, {{"P", 1}}, {{"F" + joint + "say \"no\"", 1}}},
      {R"({"HRG":"XY01Z","Nested":[["a"],{"HRG":"no"}],"Episodes":[{"HRG":"XY01Z","Extra":{"HRG":"no"}}]})", false, 1,
       0, {{"XY01Z", 1}}, {}, {}},
  };
  for (const Case& c : cases) {
    ReplyCounts counts;
    EXPECT_EQ(counts.Add(c.reply, c.spellUnits), c.records) << c.reply;
    EXPECT_EQ(counts.Spells, c.records < 0 ? 0u : 1u) << c.reply;
    EXPECT_EQ(counts.Records, c.records < 0 ? 0u : static_cast<uint64_t>(c.records)) << c.reply;
    EXPECT_EQ(counts.RecordsUZ01Z, c.uz01z) << c.reply;
    auto sorted = [](const CountMap& map) {
      std::vector<std::pair<std::string, uint64_t>> list(map.begin(), map.end());
      std::sort(list.begin(), list.end());
      return list;
    };
    auto expected = [](std::vector<std::pair<std::string, uint64_t>> list) {
      std::sort(list.begin(), list.end());
      return list;
    };
    EXPECT_EQ(sorted(counts.ByHrg), expected(c.hrgs)) << c.reply;
    EXPECT_EQ(sorted(counts.ByFlag), expected(c.flags)) << c.reply;
    EXPECT_EQ(sorted(counts.ByError), expected(c.errors)) << c.reply;
  }
}

}  // namespace
}  // namespace vn::batch
