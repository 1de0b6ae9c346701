// Reading a request into a SpellData: which members are stored, how, and
// which win when a name repeats.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/requestreader.h"

namespace vn {
namespace {

struct Read {
  ReadStatus status;
  RequestHeader header;
  SpellData spell;
};

void ReadInto(const std::string& json, Read* read) {
  read->status = ReadRequest(json.c_str(), &read->header, &read->spell);
}

TEST(RequestReaderTest, StoresStringsAndArraysAndIgnoresOtherTypes) {
  Read read;
  ReadInto(R"({"Group":"T","Spell":{"Age":25,"SEX":"1","Flag":true,"N":null,"O":{"HRG":"X"},)"
           R"("Episodes":[{"Age":"40","Procedure":["A01",7,"B02",null,["C03"],{"k":"D04"},"E05"],)"
           R"("Diagnosis":[],"Invest":[1,2],"Episodes":["Z9"]},{}]}})",
           &read);
  ASSERT_EQ(read.status, ReadStatus::kOk);
  EXPECT_EQ(read.header.Group, "T");

  const GroupingRecord& spell = read.spell.Spell;
  EXPECT_EQ(spell.Fields.size(), 1u);  // "SEX" only: a number is not converted
  EXPECT_EQ(spell.Fields.ValueOr("SEX"), "1");
  EXPECT_EQ(spell.Fields.Find("Age"), nullptr);
  EXPECT_TRUE(spell.Lists.empty());
  EXPECT_EQ(read.spell.SpellOutput, &read.spell.Spell);

  ASSERT_EQ(read.spell.Episodes.size(), 2u);
  const GroupingRecord& first = read.spell.Episodes[0];
  EXPECT_EQ(first.Fields.ValueOr("Age"), "40");
  ASSERT_NE(first.Lists.Find("Procedure"), nullptr);
  EXPECT_EQ(*first.Lists.Find("Procedure"), (TextList{"A01", "B02", "E05"}));
  // Arrays create their list even when nothing in them is a string.
  ASSERT_NE(first.Lists.Find("Diagnosis"), nullptr);
  EXPECT_TRUE(first.Lists.Find("Diagnosis")->empty());
  ASSERT_NE(first.Lists.Find("Invest"), nullptr);
  EXPECT_TRUE(first.Lists.Find("Invest")->empty());
  // In an episode "Episodes" is a member like any other.
  ASSERT_NE(first.Lists.Find("Episodes"), nullptr);
  EXPECT_EQ(*first.Lists.Find("Episodes"), (TextList{"Z9"}));
  EXPECT_FALSE(first.Success);
  EXPECT_TRUE(read.spell.Episodes[1].Fields.empty());
}

TEST(RequestReaderTest, RepeatedNames) {
  Read read;
  ReadInto(R"({"Group":"T","Group":"U","ExtraSpellItems":["HRG"],"ExtraSpellItems":["PBC"],)"
           R"("Spell":{"Id":"S1","Id":"S2","Diagnosis":["A1"],"Diagnosis":["B2","C3"],)"
           R"("Procedure":"P0","Procedure":["P1"],)"
           R"("Episodes":[{"Id":"E1","Id":"E1b"}],"Episodes":[{"Id":"E2"}]},)"
           R"("Spell":{"Id":"S3","Episodes":[{"Id":"E3"}]}})",
           &read);
  ASSERT_EQ(read.status, ReadStatus::kOk);
  // Root members: the first occurrence counts.
  EXPECT_EQ(read.header.Group, "T");
  EXPECT_EQ(read.header.ExtraSpellItems, (TextList{"HRG"}));
  // Record members: a later string wins, arrays append, and the same name
  // may be held as a field and as a list.
  const GroupingRecord& spell = read.spell.Spell;
  EXPECT_EQ(spell.Fields.ValueOr("Id"), "S2");
  EXPECT_EQ(*spell.Lists.Find("Diagnosis"), (TextList{"A1", "B2", "C3"}));
  EXPECT_EQ(spell.Fields.ValueOr("Procedure"), "P0");
  EXPECT_EQ(*spell.Lists.Find("Procedure"), (TextList{"P1"}));
  ASSERT_EQ(read.spell.Episodes.size(), 2u);
  EXPECT_EQ(read.spell.Episodes[0].Fields.ValueOr("Id"), "E1b");
  EXPECT_EQ(read.spell.Episodes[1].Fields.ValueOr("Id"), "E2");
}

TEST(RequestReaderTest, ValuesAreStoredByteForByte) {
  Read read;
  ReadInto("{\"Group\":\"T\",\"Spell\":{\"Id\":\" a\\u0000b \",\"SEX\":\"\xc3\xa9\",\"Episodes\":[]}}", &read);
  ASSERT_EQ(read.status, ReadStatus::kOk);
  EXPECT_EQ(*read.spell.Spell.Fields.Find("Id"), std::string(" a\0b ", 5));
  EXPECT_EQ(*read.spell.Spell.Fields.Find("SEX"), "\xc3\xa9");
  EXPECT_TRUE(read.spell.Episodes.empty());
}

TEST(RequestReaderTest, MaxErrorsIsReadButOptional) {
  struct Case {
    const char* value;
    bool present;
    int32_t expected;
  };
  const Case cases[] = {
      {R"("12abc")", true, 12}, {"7", true, 7}, {"-3", true, -3}, {"3.9", true, 3},
      {R"("")", true, 0},       {"true", false, 0}, {"[5]", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Read read;
    ReadInto(std::string(R"({"Group":"T","MaxErrors":)") + c.value + R"(,"Spell":{}})", &read);
    ASSERT_EQ(read.status, ReadStatus::kOk);
    EXPECT_EQ(read.header.HasMaxErrors, c.present);
    EXPECT_EQ(read.header.MaxErrors, c.expected);
  }
}

TEST(RequestReaderTest, NumbersOfAnySizeAreAcceptedAndIgnored) {
  const std::string huge = "1" + std::string(400, '0');  // beyond the range of a double
  struct Case {
    std::string json;
    ReadStatus expected;
    bool hasMaxErrors;
    int32_t maxErrors;  // the leading digits of the number as written
  };
  const std::vector<Case> cases = {
      {R"({"Group":"T","Spell":{"Age":1e400,"SEX":"1"}})", ReadStatus::kOk, false, 0},
      {R"({"Group":"T","Spell":{"Age":)" + huge + R"(,"SEX":"1"}})", ReadStatus::kOk, false, 0},
      {R"({"Group":"T","Spell":{"SEX":"1","Diagnosis":["A01",-1e999999,"B02",)" + huge + ".5E+99]}}",
       ReadStatus::kOk, false, 0},
      {R"({"Group":"T","MaxErrors":-1e999999,"Spell":{"SEX":"1"}})", ReadStatus::kOk, true, -1},
      {R"({"Group":"T","MaxErrors":)" + huge + R"(,"Spell":{"SEX":"1"}})", ReadStatus::kOk, true, 2147483647},
      {R"({"Group":"T","MaxErrors":25.5e400,"Spell":{"SEX":"1"}})", ReadStatus::kOk, true, 25},
      {R"({"Group":"T","X":{"deep":[1e400,{"n":-1E+400}]},"Spell":{"SEX":"1"}})", ReadStatus::kOk, false, 0},
      // Still malformed: a leading zero, a fraction without digits, a bare sign.
      {R"({"Group":"T","Spell":{"Age":01e400,"SEX":"1"}})", ReadStatus::kNotJson, false, 0},
      {R"({"Group":"T","Spell":{"Age":1.e400,"SEX":"1"}})", ReadStatus::kNotJson, false, 0},
      {R"({"Group":"T","Spell":{"Age":-,"SEX":"1"}})", ReadStatus::kNotJson, false, 0},
      {R"({"Group":"T","Spell":{"Age":1e400x,"SEX":"1"}})", ReadStatus::kNotJson, false, 0},
      // Still of the wrong shape once the number has been read past.
      {R"({"Group":"T","Spell":{"Age":1e400,"Episodes":["E1"]}})", ReadStatus::kWrongShape, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json.substr(0, 80));
    Read read;
    ReadInto(c.json, &read);
    ASSERT_EQ(read.status, c.expected);
    if (c.expected != ReadStatus::kOk) continue;
    EXPECT_EQ(read.header.Group, "T");
    EXPECT_EQ(read.header.HasMaxErrors, c.hasMaxErrors);
    EXPECT_EQ(read.header.MaxErrors, c.maxErrors);
    EXPECT_EQ(read.spell.Spell.Fields.ValueOr("SEX"), "1");
    EXPECT_EQ(read.spell.Spell.Fields.Find("Age"), nullptr);
  }
  // Strings keep their text, escaped quotes and number-like content included;
  // the members read before the number are not read twice.
  Read read;
  ReadInto(R"({"Group":"T","Spell":{"Note":"a\"1e400","Diagnosis":["A01"],"Age":1e400,)"
           R"("Episodes":[{"Id":"E1"}]}})",
           &read);
  ASSERT_EQ(read.status, ReadStatus::kOk);
  EXPECT_EQ(read.spell.Spell.Fields.ValueOr("Note"), "a\"1e400");
  EXPECT_EQ(*read.spell.Spell.Lists.Find("Diagnosis"), TextList{"A01"});
  ASSERT_EQ(read.spell.Episodes.size(), 1u);
  EXPECT_EQ(read.spell.Episodes[0].Fields.ValueOr("Id"), "E1");
}

TEST(RequestReaderTest, DeepNestingNeedsNoStack) {
  constexpr int kDepth = 200000;
  const std::string open(kDepth, '['), close(kDepth, ']');
  struct Case {
    std::string json;
    ReadStatus expected;
  };
  const std::vector<Case> cases = {
      {R"({"Group":"T","X":)" + open + close + R"(,"Spell":{"L":)" + open + close + "}}", ReadStatus::kOk},
      {R"({"Group":)" + open + close + R"(,"Spell":{}})", ReadStatus::kWrongShape},
      {R"({"Group":"T","Spell":{"L":)" + open, ReadStatus::kNotJson},
  };
  for (const Case& c : cases) {
    Read read;
    ReadInto(c.json, &read);
    EXPECT_EQ(read.status, c.expected);
  }
  Read read;
  ReadInto(cases[0].json, &read);
  ASSERT_NE(read.spell.Spell.Lists.Find("L"), nullptr);  // the outer array, its nested ones skipped
  EXPECT_TRUE(read.spell.Spell.Lists.Find("L")->empty());

  // Shallow requests take a faster road than deep ones, which start over:
  // on either side of the change, what came before the deep value is read
  // once, and what follows it is read too.
  for (int depth : {28, 29, 30, 31, 32, 200}) {
    SCOPED_TRACE(depth);
    Read nested;
    ReadInto(R"({"Group":"T","ExtraSpellItems":["HRG"],"Spell":{"Procedure":["A"],"Episodes":[{"Id":"E1"}],)"
             R"("Deep":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"SEX":"1"}})",
             &nested);
    ASSERT_EQ(nested.status, ReadStatus::kOk);
    EXPECT_EQ(nested.header.ExtraSpellItems, (TextList{"HRG"}));
    EXPECT_EQ(*nested.spell.Spell.Lists.Find("Procedure"), (TextList{"A"}));
    EXPECT_EQ(nested.spell.Episodes.size(), 1u);
    EXPECT_EQ(nested.spell.Spell.Fields.ValueOr("SEX"), "1");
  }
}

}  // namespace
}  // namespace vn
