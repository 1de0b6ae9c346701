// Field checks of records against the validation lists.
#include "validation/episodevalidator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/enginefixture.h"

namespace vn {
namespace {

using fixture::Record;

struct Check {
  const char* name;
  const char* list;
  bool optional;
  const char* replacement = "";
  const char* reportAs = "";
  const char* invalidFlag = "";
};

struct ExpectedError {
  std::string field;
  std::string value;
  std::string index;
  int32_t message;
};

// A field's expected value after validation; nullopt: absent.
struct ExpectedField {
  std::string name;
  std::optional<std::string> value;
};

class EpisodeValidatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tables_.ValidationList("Age", {"19", "54"});
    tables_.ValidationList("SEX", {"1", "2"});
    tables_.ValidationList("EpiDur", {"0", "1", "2"});
    tables_.ValidationList("ICD", {"I219", "E119"});
  }

  static void ExpectErrors(const GroupingRecord& record, const std::vector<ExpectedError>& expected,
                           int32_t section, const std::string& label) {
    ASSERT_EQ(record.Errors.size(), expected.size()) << label;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const GroupingError& error = record.Errors[i];
      EXPECT_EQ(error.Field, expected[i].field) << label;
      EXPECT_EQ(error.Value, expected[i].value) << label;
      EXPECT_EQ(error.Index, expected[i].index) << label;
      EXPECT_EQ(error.MessageId, expected[i].message) << label;
      EXPECT_EQ(error.SectionId, section) << label;
    }
  }

  fixture::TableBuilder tables_;
};

TEST_F(EpisodeValidatorTest, SingleValuedChecks) {
  struct Case {
    const char* name;
    Check check;
    GroupingRecord record;
    std::vector<ExpectedError> errors;
    std::vector<ExpectedField> fields;
  };
  const Check epiDur{"EpiDur", "EpiDur", false, "0", "", "EpiDurV"};
  const Check pssAge{"PSSAge", "Age", false, "0", "Age"};
  const std::vector<Case> cases = {
      {"valid", {"SEX", "SEX", false}, Record({{"SEX", "2"}}), {}, {{"SEX", "2"}}},
      {"present but empty is blank and stays", {"SEX", "SEX", false}, Record({{"SEX", ""}}),
       {{"SEX", "", "", kMsgIsBlank}}, {{"SEX", ""}}},
      {"absent is blank and inserted empty", {"SEX", "SEX", false}, GroupingRecord{},
       {{"SEX", "", "", kMsgIsBlank}}, {{"SEX", ""}}},
      {"optional absent", {"SEX", "SEX", true}, GroupingRecord{}, {}, {{"SEX", std::nullopt}}},
      {"optional empty", {"SEX", "SEX", true}, Record({{"SEX", ""}}), {}, {{"SEX", ""}}},
      {"optional still rejects a wrong value", {"SEX", "SEX", true}, Record({{"SEX", "9"}}),
       {{"SEX", "9", "", kMsgIsInvalid}}, {{"SEX", "9"}}},
      {"invalid value replaced and flagged", epiDur, Record({{"EpiDur", "7"}}),
       {{"EpiDur", "7", "", kMsgIsInvalid}}, {{"EpiDur", "0"}, {"EpiDurV", "F"}}},
      {"blank value neither replaced nor flagged", epiDur, Record({{"EpiDur", ""}}),
       {{"EpiDur", "", "", kMsgIsBlank}}, {{"EpiDur", ""}, {"EpiDurV", std::nullopt}}},
      {"an existing flag field is kept", epiDur, Record({{"EpiDur", "-4"}, {"EpiDurV", "T"}}),
       {{"EpiDur", "-4", "", kMsgIsInvalid}}, {{"EpiDur", "0"}, {"EpiDurV", "T"}}},
      {"report-as names the error, the checked field is replaced", pssAge, Record({{"PSSAge", "130"}}),
       {{"Age", "130", "", kMsgIsInvalid}}, {{"PSSAge", "0"}, {"Age", std::nullopt}}},
      {"report-as names the blank error too", pssAge, GroupingRecord{}, {{"Age", "", "", kMsgIsBlank}},
       {{"PSSAge", ""}, {"Age", std::nullopt}}},
      {"age replaced after the error keeps the value received", {"Age", "Age", false, "0"},
       Record({{"Age", "x7"}}), {{"Age", "x7", "", kMsgIsInvalid}}, {{"Age", "0"}}},
      {"no list accepts any value", {"Age", "", false}, Record({{"Age", "x7"}}), {}, {{"Age", "x7"}}},
      {"no list still needs a value", {"Age", "", false}, Record({{"Age", ""}}), {{"Age", "", "", kMsgIsBlank}},
       {{"Age", ""}}},
      {"a name unknown to the catalogue is never checked", {"Colour", "SEX", false}, GroupingRecord{}, {},
       {{"Colour", std::nullopt}}},
      {"a single-valued check ignores a list of that name", {"SEX", "SEX", true},
       fixture::ListRecord({{"SEX", {"9"}}}), {}, {{"SEX", std::nullopt}}},
  };
  for (const Case& c : cases) {
    EpisodeValidator validator(&tables_.Data().ValidationLists);
    const Check& k = c.check;
    ASSERT_TRUE(validator.AddField(k.name, k.list, k.optional, k.replacement, k.reportAs, k.invalidFlag)) << c.name;
    GroupingRecord record = c.record;
    EXPECT_EQ(validator.Validate(record), c.errors.empty()) << c.name;
    ExpectErrors(record, c.errors, kSectionEpisode, c.name);
    for (const ExpectedField& field : c.fields) {
      const std::string* value = record.Fields.Find(field.name);
      if (!field.value) {
        EXPECT_EQ(value, nullptr) << c.name << ": " << field.name;
      } else if (value == nullptr) {
        ADD_FAILURE() << c.name << ": " << field.name << " absent";
      } else {
        EXPECT_EQ(*value, *field.value) << c.name << ": " << field.name;
      }
    }
  }
}

TEST_F(EpisodeValidatorTest, MultiValuedChecks) {
  struct Case {
    const char* name;
    Check check;
    GroupingRecord record;
    std::vector<ExpectedError> errors;
    std::optional<TextList> after;  // nullopt: the list stays absent
  };
  const TextList mixed = {"I219", "", "X999"};
  const std::vector<Case> cases = {
      {"optional passes over blanks", {"Diagnosis", "ICD", true}, fixture::ListRecord({{"Diagnosis", mixed}}),
       {{"Diagnosis", "X999", "2", kMsgIsInvalid}}, mixed},
      {"required reports blanks as invalid", {"Diagnosis", "ICD", false}, fixture::ListRecord({{"Diagnosis", mixed}}),
       {{"Diagnosis", "", "1", kMsgIsInvalid}, {"Diagnosis", "X999", "2", kMsgIsInvalid}}, mixed},
      {"replacement after each report", {"Diagnosis", "ICD", false, "R69X"},
       fixture::ListRecord({{"Diagnosis", {"X999", "I219", "X998"}}}),
       {{"Diagnosis", "X999", "0", kMsgIsInvalid}, {"Diagnosis", "X998", "2", kMsgIsInvalid}},
       TextList{"R69X", "I219", "R69X"}},
      {"report-as and flag are single-valued only", {"Diagnosis", "ICD", false, "", "Dx", "DiagnosisV"},
       fixture::ListRecord({{"Diagnosis", {"X999"}}}), {{"Diagnosis", "X999", "0", kMsgIsInvalid}},
       TextList{"X999"}},
      {"absent list is blank and created", {"Diagnosis", "ICD", false}, GroupingRecord{},
       {{"Diagnosis", "", "0", kMsgIsBlank}}, TextList{}},
      {"optional absent list", {"Diagnosis", "ICD", true}, GroupingRecord{}, {}, std::nullopt},
      {"present empty list raises nothing", {"Diagnosis", "ICD", false}, fixture::ListRecord({{"Diagnosis", {}}}), {},
       TextList{}},
      {"no list accepts anything", {"Procedure", "", false}, fixture::ListRecord({{"Procedure", {"", "Q"}}}), {},
       TextList{"", "Q"}},
      {"a multi-valued check ignores a field of that name", {"Diagnosis", "ICD", true},
       Record({{"Diagnosis", "X999"}}), {}, std::nullopt},
  };
  for (const Case& c : cases) {
    EpisodeValidator validator(&tables_.Data().ValidationLists);
    const Check& k = c.check;
    ASSERT_TRUE(validator.AddField(k.name, k.list, k.optional, k.replacement, k.reportAs, k.invalidFlag)) << c.name;
    GroupingRecord record = c.record;
    EXPECT_EQ(validator.Validate(record), c.errors.empty()) << c.name;
    ExpectErrors(record, c.errors, kSectionEpisode, c.name);
    const TextList* list = record.Lists.Find(k.name);
    if (!c.after) {
      EXPECT_EQ(list, nullptr) << c.name;
    } else if (list == nullptr) {
      ADD_FAILURE() << c.name << ": list absent";
    } else {
      EXPECT_EQ(*list, *c.after) << c.name;
    }
    EXPECT_FALSE(record.Fields.Contains("DiagnosisV")) << c.name;
  }
}

// A list long enough to be checked through its flat copy: the answers are
// the list's own for the empty code, codes of 15 bytes (the longest held
// flat), longer codes (left to the list itself) and codes that differ from
// a listed one only in their length or last byte.
TEST_F(EpisodeValidatorTest, LargeListsAnswerAsTheListItself) {
  std::vector<std::string> codes;
  for (int i = 0; i < 3000; ++i) codes.push_back("C" + std::to_string(i));
  codes.push_back("");
  codes.push_back("ABCDEFGHIJKLMNO");   // 15 bytes
  codes.push_back("ABCDEFGHIJKLMNOP");  // 16 bytes
  ValueSet& large = tables_.Data().ValidationLists["Large"];
  for (const std::string& code : codes) large.insert(code);
  EpisodeValidator validator(&tables_.Data().ValidationLists);
  ASSERT_TRUE(validator.AddField("Procedure", "Large", false));
  ASSERT_NE(validator.Checks().back().Flat, nullptr);

  const std::string withNul("C1\0", 3);  // "C1" and a zero byte: not "C1"
  const TextList values = {"C0", "C2999", "", "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNOP", "C3000", "C29990",
                           "C", "ABCDEFGHIJKLMNOQ", "ABCDEFGHIJKLMN", "ABCDEFGHIJKLMNOPQ", withNul};
  GroupingRecord record = fixture::ListRecord({{"Procedure", values}});
  EXPECT_FALSE(validator.Validate(record));
  ExpectErrors(record,
               {{"Procedure", "C3000", "5", kMsgIsInvalid},
                {"Procedure", "C29990", "6", kMsgIsInvalid},
                {"Procedure", "C", "7", kMsgIsInvalid},
                {"Procedure", "ABCDEFGHIJKLMNOQ", "8", kMsgIsInvalid},
                {"Procedure", "ABCDEFGHIJKLMN", "9", kMsgIsInvalid},
                {"Procedure", "ABCDEFGHIJKLMNOPQ", "10", kMsgIsInvalid},
                {"Procedure", withNul, "11", kMsgIsInvalid}},
               kSectionEpisode, "large list");
}

// Lists of values of at most 7 bytes are checked through their packed copy,
// for single-valued and multi-valued items alike: the answers are the
// list's own for the empty value, values of every length from 1 to 7 bytes
// (the two loads of 2 to 7 bytes overlap), values that differ only in their
// length, a zero byte, a middle or last byte or their case, and longer ones.
TEST_F(EpisodeValidatorTest, PackedListsAnswerAsTheListItself) {
  const std::vector<std::string> listed = {"", "A", "AB", "ABC", "ABCD", "ABCDE", "ABCDEF", "ABCDEFG", "12",
                                           std::string("A\0", 2)};
  const std::vector<std::string> probes = {"",        "A",       "AB",     "ABC",     "ABCD",     "ABCDE",
                                           "ABCDEF",  "ABCDEFG", "12",     "B",       "AC",       "ABD",
                                           "ABCE",    "ABXDE",   "ABCDEG", "ABCDEFH", "ABCDEFGH", "abc",
                                           "1",       "123",     "21",     std::string("A\0", 2),
                                           std::string("\0A", 2), std::string("AB\0", 3), "BCDEFGA"};
  ValueSet& packed = tables_.Data().ValidationLists["Packed"];
  for (const std::string& value : listed) packed.insert(value);
  EpisodeValidator validator(&tables_.Data().ValidationLists);
  ASSERT_TRUE(validator.AddField("SEX", "Packed", false));
  ASSERT_TRUE(validator.AddField("Procedure", "Packed", false));
  ASSERT_NE(validator.Checks().front().Packed, nullptr);
  ASSERT_NE(validator.Checks().back().Packed, nullptr);
  for (const std::string& probe : probes) {
    const bool expected = packed.contains(probe);
    EXPECT_EQ(validator.Checks().front().Packed->Contains(probe), expected) << '"' << probe << '"';
    GroupingRecord record = fixture::ListRecord({{"Procedure", {probe}}});
    record.Fields.Set("SEX", probe);
    const bool ok = validator.Validate(record);
    // A blank single value is an error of its own, whatever the list holds.
    EXPECT_EQ(ok, expected && !probe.empty()) << '"' << probe << '"';
    const bool procedureFailed = std::any_of(record.Errors.begin(), record.Errors.end(), [](const GroupingError& e) {
      return e.Field == "Procedure";
    });
    EXPECT_EQ(procedureFailed, !expected) << '"' << probe << '"';
  }

  // One value of 8 bytes leaves the list unpacked.
  tables_.Data().ValidationLists["Longer"] = {"A", "ABCDEFGH"};
  ASSERT_TRUE(validator.AddField("CLASSPAT", "Longer", false));
  EXPECT_EQ(validator.Checks().back().Packed, nullptr);
  PackedCodeSet set;
  EXPECT_FALSE(set.Build(std::vector<std::string>{"A", "ABCDEFGH"}));
  EXPECT_FALSE(set.Contains("A"));
}

TEST_F(EpisodeValidatorTest, AllChecksRunInOrderOfAddition) {
  EpisodeValidator validator(&tables_.Data().ValidationLists);
  ASSERT_TRUE(validator.AddField("SEX", "SEX", false));
  ASSERT_TRUE(validator.AddField("Diagnosis", "ICD", false));
  ASSERT_TRUE(validator.AddField("Age", "Age", false, "0"));
  ASSERT_TRUE(validator.AddField("EpiDur", "EpiDur", true));
  GroupingRecord record = Record({{"Age", "200"}, {"EpiDur", "1"}}, {{"Diagnosis", {"X999"}}});
  record.Errors.push_back(GroupingError::FreeText("PLUGIN", "earlier"));
  EXPECT_FALSE(validator.Validate(record));
  ExpectErrors(record,
               {{"PLUGIN", "earlier", "", kMsgFreeText},
                {"SEX", "", "", kMsgIsBlank},
                {"Diagnosis", "X999", "0", kMsgIsInvalid},
                {"Age", "200", "", kMsgIsInvalid}},
               kSectionEpisode, "in order");

  // True reports this call only: earlier errors do not count.
  EXPECT_FALSE(validator.Validate(record));  // SEX is still blank
  GroupingRecord clean = Record({{"SEX", "1"}, {"Age", "54"}}, {{"Diagnosis", {"E119"}}});
  clean.Errors.push_back(GroupingError::FreeText("PLUGIN", "earlier"));
  EXPECT_TRUE(validator.Validate(clean));
}

TEST_F(EpisodeValidatorTest, SpellValidatorReportsInTheSpellSection) {
  SpellValidator validator(&tables_.Data().ValidationLists);
  ASSERT_TRUE(validator.AddField("SEX", "SEX", false));
  ASSERT_TRUE(validator.AddField("Diagnosis", "ICD", false));
  GroupingRecord record = Record({{"SEX", "9"}});
  EXPECT_FALSE(validator.Validate(record));
  ExpectErrors(record, {{"SEX", "9", "", kMsgIsInvalid}, {"Diagnosis", "", "0", kMsgIsBlank}}, kSectionSpell,
               "spell");
}

TEST_F(EpisodeValidatorTest, AddFieldBindsTheListAndTheKind) {
  EpisodeValidator validator(&tables_.Data().ValidationLists);
  EXPECT_FALSE(validator.AddField("MAINSPEF", "MAINSPEF", false));
  EXPECT_TRUE(validator.Checks().empty());

  ASSERT_TRUE(validator.AddField("Diagnosis", "ICD", true, "R69X", "Dx", "DxV"));
  ASSERT_TRUE(validator.AddField("HRG", "", false));
  ASSERT_TRUE(validator.AddField("Colour", "", false));
  ASSERT_EQ(validator.Checks().size(), 3u);
  const FieldCheck& diagnosis = validator.Checks()[0];
  EXPECT_EQ(diagnosis.Name, "Diagnosis");
  EXPECT_EQ(diagnosis.List, &tables_.Data().ValidationLists.at("ICD"));
  EXPECT_TRUE(diagnosis.Optional);
  EXPECT_EQ(diagnosis.Kind, kItemList);
  EXPECT_EQ(diagnosis.Replacement, "R69X");
  EXPECT_EQ(diagnosis.ReportAs, "Dx");
  EXPECT_EQ(diagnosis.InvalidFlag, "DxV");
  EXPECT_EQ(validator.Checks()[1].List, nullptr);
  EXPECT_EQ(validator.Checks()[1].Kind, kItemSingle);
  EXPECT_EQ(validator.Checks()[2].Kind, kItemUnknown);

  EpisodeValidator noTables(nullptr);
  EXPECT_FALSE(noTables.AddField("SEX", "SEX", false));
  EXPECT_TRUE(noTables.AddField("SEX", "", false));
}

}  // namespace
}  // namespace vn
