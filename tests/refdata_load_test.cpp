// ReferenceData::Load: the six loaders, their row shapes and derived
// members, the load order and every way a load fails.
#include "refdata/referencedata.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <string>

#include <unistd.h>

#include "refdata/tablefilewriter.h"
#include "refdata/tablekey.h"

namespace vn {
namespace {

constexpr const char* kKey = "Load test key15";  // 15 characters
constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();

// Sets or clears the key variable for one test and restores it afterwards.
class ScopedKeyVariable {
 public:
  explicit ScopedKeyVariable(const char* value) {
    const char* old = std::getenv(kTableKeyVariable);
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    if (value == nullptr) {
      ::unsetenv(kTableKeyVariable);
    } else {
      ::setenv(kTableKeyVariable, value, 1);
    }
  }
  ~ScopedKeyVariable() {
    if (hadOld_) {
      ::setenv(kTableKeyVariable, old_.c_str(), 1);
    } else {
      ::unsetenv(kTableKeyVariable);
    }
  }

 private:
  bool hadOld_ = false;
  std::string old_;
};

class ReferenceDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vn_load_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    folder_ = dir_.string() + "/";
    // A small coherent data set; tests replace the tables they are about.
    tables_ = {
        {"ValidationLists", "SEX,1\nSEX,2\nSEX,1\nAge,45\n"},
        {"Lists", "Approach,Y751,1\nSite,Z941,1\nDxList,A419,3\nDx_CC_List,A419,2\n"},
        {"RuleDefs", "TRUE,True,,,,,\nSepsis,DataItemInList,Diagnosis,1,1,,DxList\n"},
        {"TriggerAndRulesToHrg",
         "TriggerSet,CodeType,TriggerValue,Rule,HRG,Description,GateRule,ErrorCode\n"
         "Core1,ICD,A419,Sepsis,WJ06A,Sepsis,TRUE,\n"},
        {"Combination", "Key,Rule,Value\nX622,TRUE,X62C\n"},
        {"Code", "HRG6,d,WJ06A,Sepsis with multiple interventions\n"},
    };
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void WriteAll() {
    for (const auto& [table, text] : tables_) {
      ASSERT_TRUE(WriteTableFile(folder_ + table + ".csv.enc", kKey, text)) << table;
    }
  }

  bool LoadWith(const std::string& table, const std::string& text) {
    tables_[table] = text;
    WriteAll();
    return data_.Load(folder_, kKey);
  }

  const TableLoadReport& ReportOf(const std::string& fileName) {
    for (const TableLoadReport& t : data_.Report().Tables) {
      if (t.FileName == fileName) return t;
    }
    ADD_FAILURE() << "no report for " << fileName;
    static TableLoadReport none;
    return none;
  }

  std::filesystem::path dir_;
  std::string folder_;
  std::map<std::string, std::string> tables_;
  ReferenceData data_;
};

TEST_F(ReferenceDataTest, LoadsTheSixTablesAndTheirLinks) {
  WriteAll();
  ASSERT_TRUE(data_.Load(folder_, kKey));
  const LoadReport& report = data_.Report();
  EXPECT_TRUE(report.StopError.empty());
  ASSERT_EQ(report.Tables.size(), 6u);
  const char* order[] = {"ValidationLists.csv.enc", "Lists.csv.enc", "RuleDefs.csv.enc",
                         "TriggerAndRulesToHrg.csv.enc", "Combination.csv.enc", "Code.csv.enc"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(report.Tables[i].FileName, order[i]);
    EXPECT_TRUE(report.Tables[i].Opened);
  }

  ASSERT_EQ(data_.ValidationLists.count("SEX"), 1u);
  EXPECT_EQ(data_.ValidationLists.at("SEX").size(), 2u) << "duplicates collapse";
  EXPECT_EQ(ReportOf("ValidationLists.csv.enc").RowsRead, 4);

  const TriggerList* list = FindIn(data_.Triggers.at("Core1").at("ICD"), "A419");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].Gate, FindIn(data_.Rules, "TRUE"));
  ASSERT_EQ((*list)[0].Entries.size(), 1u);
  EXPECT_EQ((*list)[0].Entries[0].Hrg, "WJ06A");
  EXPECT_EQ((*list)[0].Entries[0].ErrorCode, "");
  const RuleSet* sepsis = (*list)[0].Entries[0].Rule;
  ASSERT_EQ(sepsis, FindIn(data_.Rules, "Sepsis"));
  EXPECT_EQ(sepsis->Name, "Sepsis");
  EXPECT_EQ(sepsis->Lines[0].List, FindIn(data_.Lists, "DxList"));

  const auto& combination = data_.Combinations.at("X622");
  ASSERT_EQ(combination.size(), 1u);
  EXPECT_EQ(combination[0].Value, "X62C");
  EXPECT_EQ(combination[0].Unused, "");
  EXPECT_EQ(combination[0].Rule, FindIn(data_.Rules, "TRUE"));

  EXPECT_EQ(data_.Hrgs.at("WJ06A"), "Sepsis with multiple interventions");
}

TEST_F(ReferenceDataTest, ListValuesAreStrictSignedNumbers) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"7", 7},           {"+7", 7},         {"-3", -3},     {"007", 7},
      {"", -1},           {"abc", -1},       {"12x", -1},    {" 5", -1},
      {"5 ", -1},         {"-", -1},         {"+-5", -1},    {"2147483647", kMaxInt},
      {"2147483648", -1}, {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"-2147483649", -1}, {"99999999999999999999", -1},
  };
  std::string text;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    text.append("Weights,C").append(std::to_string(i)).append(",").append(cases[i].text).append("\n");
  }
  text += "Approach,Y751,1\nSite,Z941,1\nDxList,A419,1\nApproach,Y751,5\n";
  ASSERT_TRUE(LoadWith("Lists", text));
  const ListMap& weights = data_.Lists.at("Weights");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string item = "C";
    item += std::to_string(i);
    EXPECT_EQ(weights.at(item), cases[i].value) << "\"" << cases[i].text << "\"";
  }
  EXPECT_EQ(data_.Lists.at("Approach").at("Y751"), 5) << "a later row replaces the value";
}

TEST_F(ReferenceDataTest, RuleDefsRowsBecomeLines) {
  struct Expect {
    const char* row;
    RuleType type;
    const char* item;
    int32_t from, to;
    int16_t threshold;
    const char* list;  // nullptr: no list
  };
  const Expect cases[] = {
      {"R1,dataiteminlist,Diagnosis,2,99,,DxList", RuleType::DataItemInList, "Diagnosis", 2, 99, 0, "DxList"},
      {"R2,NESTEDDATAITEMINLIST,Procedure,1,5,3,DxList", RuleType::NestedDataItemInList, "Procedure", 1, 5, 3,
       "DxList"},
      {"R3,True,,,,,", RuleType::True, "", 1, kMaxInt, 0, nullptr},
      {"R4,SumListValues,Diagnosis,,,7,Default", RuleType::SumListValues, "Diagnosis", 1, kMaxInt, 7, nullptr},
      {"R5,DataItemInList,Diagnosis,1,x,3,DxList", RuleType::DataItemInList, "Diagnosis", 1, 1, 0, "DxList"},
      {"R6,DataItemInList,Age,1,1,70000,", RuleType::DataItemInList, "Age", 1, 1, 4464, nullptr},
      {"R7,DataItemInList,Age,1,1,-1,", RuleType::DataItemInList, "Age", 1, 1, -1, nullptr},
      {"R8,DataItemInList,Diagnosis,1,99,,Dx_CC_List", RuleType::DataItemInList, "DiagnosisCC", 1, 99, 0,
       "Dx_CC_List"},
      {"R9,SumListValues,EpiDur,1,4,5,DxList", RuleType::SumListValues, "EpiDurArray", 1, 4, 5, "DxList"},
      {"R10,SumListValues,EpiDur,1,04,5,DxList", RuleType::SumListValues, "EpiDur", 1, 4, 5, "DxList"},
      {"R11,NextDataItemInList,Procedure,,,,DxList", RuleType::NextDataItemInList, "Procedure", 1, kMaxInt, 0,
       "DxList"},
  };
  std::string text = "TRUE,True,,,,,\nSepsis,DataItemInList,Diagnosis,1,1,,DxList\n";
  for (const Expect& c : cases) text += std::string(c.row) + "\n";
  ASSERT_TRUE(LoadWith("RuleDefs", text));
  for (const Expect& c : cases) {
    SCOPED_TRACE(c.row);
    std::string name(c.row, std::string_view(c.row).find(','));
    const RuleSet* rule = FindIn(data_.Rules, name);
    ASSERT_NE(rule, nullptr);
    ASSERT_EQ(rule->Lines.size(), 1u);
    const RuleLine& line = rule->Lines[0];
    EXPECT_EQ(line.Type, c.type);
    EXPECT_EQ(line.DataItem, c.item);
    EXPECT_EQ(line.From, c.from);
    EXPECT_EQ(line.To, c.to);
    EXPECT_EQ(line.Threshold, c.threshold);
    EXPECT_EQ(line.List, c.list == nullptr ? nullptr : FindIn(data_.Lists, c.list));
    EXPECT_EQ(line.OldItem, std::string(c.item) + "Old");
    EXPECT_EQ(line.Kind, DataItemKind(c.item));
    EXPECT_EQ(line.IsProcedureItem, std::string_view(c.item).starts_with("Procedure"));
  }
  EXPECT_EQ(FindIn(data_.Rules, "R8")->Lines[0].Kind, kItemList) << "DiagnosisCC is multi-valued";
}

TEST_F(ReferenceDataTest, RuleDefsSkipsUnknownTypesAndEmptyNamesAndKeepsFileOrder) {
  ASSERT_TRUE(LoadWith("RuleDefs",
                       "TRUE,True,,,,,\n"
                       "Sepsis,DataItemInList,Diagnosis,1,1,,DxList\n"
                       "Multi,DataItemInList,Diagnosis,1,1,,DxList\n"
                       "Multi,DataItem,Diagnosis,1,1,,DxList\n"           // keyword cut short
                       ",True,,,,,\n"                                      // no rule name
                       "Other,True,,,,,\n"
                       "Multi,SumListValues,Diagnosis,2,3,4,DxList\n"));  // not adjacent
  const RuleSet& multi = data_.Rules.at("Multi");
  ASSERT_EQ(multi.Lines.size(), 2u);
  EXPECT_EQ(multi.Lines[0].Type, RuleType::DataItemInList);
  EXPECT_EQ(multi.Lines[1].Type, RuleType::SumListValues);
  EXPECT_EQ(FindIn(data_.Rules, ""), nullptr);
  EXPECT_EQ(ReportOf("RuleDefs.csv.enc").RowsSkipped, 2);
  EXPECT_EQ(ReportOf("RuleDefs.csv.enc").RowsRead, 5);
}

TEST_F(ReferenceDataTest, TriggerRowsWithTheSameGateShareAGroupOnlyWhileAdjacent) {
  ASSERT_TRUE(LoadWith("RuleDefs",
                       "TRUE,True,,,,,\nSepsis,DataItemInList,Diagnosis,1,1,,DxList\nG,True,,,,,\nH,True,,,,,\n"));
  tables_["TriggerAndRulesToHrg"] =
      "header\n"
      "Core1,ICD,A419,TRUE,WJ06A,,G,\n"
      "Core1,ICD,A419,Sepsis,WJ06B,,G,UZ02\n"
      "Core1,ICD,B200,TRUE,WJ07A,,G,\n"  // another trigger value in between
      "Core1,ICD,A419,TRUE,WJ06C,,H,\n"
      "Core1,ICD,A419,TRUE,WJ06D,,G,,extra,columns\n"
      "Core1,ICD,A419,TRUE,,,G,\n";  // no HRG: skipped
  ASSERT_TRUE(LoadWith("TriggerAndRulesToHrg", tables_["TriggerAndRulesToHrg"]));
  const RuleSet* g = FindIn(data_.Rules, "G");
  const RuleSet* h = FindIn(data_.Rules, "H");
  const TriggerList& list = data_.Triggers.at("Core1").at("ICD").at("A419");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Gate, g);
  ASSERT_EQ(list[0].Entries.size(), 2u);
  EXPECT_EQ(list[0].Entries[1].Hrg, "WJ06B");
  EXPECT_EQ(list[0].Entries[1].ErrorCode, "UZ02");
  // Gate and rule are the loaded rule sets, each row its own rule.
  EXPECT_EQ(list[0].Entries[0].Rule, FindIn(data_.Rules, "TRUE"));
  EXPECT_EQ(list[0].Entries[1].Rule, FindIn(data_.Rules, "Sepsis"));
  EXPECT_EQ(list[1].Gate, h);
  EXPECT_EQ(list[1].Entries.size(), 1u);
  EXPECT_EQ(list[2].Gate, g);
  ASSERT_EQ(list[2].Entries.size(), 1u);
  EXPECT_EQ(list[2].Entries[0].Hrg, "WJ06D");
  EXPECT_EQ(ReportOf("TriggerAndRulesToHrg.csv.enc").RowsSkipped, 1);
}

// A trigger file of 900 rows of about a kilobyte, large enough to be loaded
// in stretches at once: row i (file row i + 2) triggers A419 when i is even
// and a value of its own when odd; its gate is TRUE before row 450 and
// Sepsis from there; rows 98, 198, ... 898 have no HRG. A419's two gate
// groups run across every stretch boundary.
std::string LargeTriggerTable(int shortRow) {
  std::string text = "header\n";
  const std::string description(1000, 'd');
  for (int i = 0; i < 900; ++i) {
    if (i == shortRow) {
      text += "Core1,ICD,short\n";
      continue;
    }
    const std::string value = i % 2 == 0 ? "A419" : "C" + std::to_string(i);
    const std::string hrg = i % 100 == 98 ? "" : "H" + std::to_string(i);
    text += "Core1,ICD," + value + ",TRUE," + hrg + "," + description + "," + (i < 450 ? "TRUE" : "Sepsis") + ",\n";
  }
  return text;
}

TEST_F(ReferenceDataTest, LargeTriggerFileLoadsAsOneReadingWould) {
  const std::string text = LargeTriggerTable(-1);
  ASSERT_NE(text.size() % 8, 0u) << "the writer's zero padding makes a closing row";
  ASSERT_TRUE(LoadWith("TriggerAndRulesToHrg", text));
  const TableLoadReport& report = ReportOf("TriggerAndRulesToHrg.csv.enc");
  EXPECT_EQ(report.RowsRead, 891);
  EXPECT_EQ(report.RowsSkipped, 9);
  EXPECT_EQ(report.End, TableEnd::kPadding);
  EXPECT_EQ(report.EndRow, 902);
  EXPECT_EQ(report.EndReason, "all rows read; row 902 is the short padding row that closes the file");

  const RuleSet* always = FindIn(data_.Rules, "TRUE");
  const RuleSet* sepsis = FindIn(data_.Rules, "Sepsis");
  const TriggerMap& icd = data_.Triggers.at("Core1").at("ICD");
  EXPECT_EQ(icd.size(), 451u);  // A419 and the 450 odd rows' values
  const TriggerList& list = icd.at("A419");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Gate, always);
  EXPECT_EQ(list[1].Gate, sepsis);
  // Even rows 0-448 less 98, 198, 298, 398; even rows 450-898 less 498-898.
  ASSERT_EQ(list[0].Entries.size(), 221u);
  ASSERT_EQ(list[1].Entries.size(), 220u);
  int expected = 0;
  for (const TriggerGroup& group : list) {
    for (const TriggerEntry& entry : group.Entries) {
      if (expected % 100 == 98) expected += 2;
      EXPECT_EQ(entry.Source.Row, expected + 2);
      EXPECT_EQ(entry.Hrg, "H" + std::to_string(expected));
      EXPECT_EQ(entry.Rule, always);
      expected += 2;
    }
  }
  EXPECT_EQ(expected, 898);  // past row 896, the last even row with an HRG
  const TriggerList& late = icd.at("C899");
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].Gate, sepsis);
  EXPECT_EQ(late[0].Entries[0].Source.Row, 901);
}

TEST_F(ReferenceDataTest, LargeTriggerFileEndsAtARowOfTheWrongShapeAsOneReadingWould) {
  // Row 450 (file row 452), in the middle of the file, has 3 fields.
  EXPECT_FALSE(LoadWith("TriggerAndRulesToHrg", LargeTriggerTable(450)));
  const TableLoadReport& report = ReportOf("TriggerAndRulesToHrg.csv.enc");
  EXPECT_EQ(report.End, TableEnd::kWrongShape);
  EXPECT_EQ(report.EndRow, 452);
  EXPECT_EQ(report.RowsRead, 446);  // rows 0-449 less 98, 198, 298, 398
  EXPECT_EQ(report.RowsSkipped, 4);
  EXPECT_EQ(report.RowsNotRead, 450);  // rows 451-899 and the padding row
  EXPECT_EQ(report.EndReason,
            "row 452 has 3 fields where a TriggerAndRulesToHrg row has at least 8 fields, so the table ends "
            "there; the 450 rows after it were not loaded");
}

TEST_F(ReferenceDataTest, LargeListsFileLoadsAsOneReadingWould) {
  // About 700 KB, loaded in stretches at once: the long-named list A takes
  // rows 0-3999, its codes C0-C999 each four times with the row's number as
  // value, so it runs across the middle; list B takes rows 4000-5999, code
  // Di for row i, the last with a value that is no number.
  const std::string a = "A" + std::string(100, 'a');
  const std::string b = "B" + std::string(100, 'b');
  std::string text = "DxList,A419,3\n";
  for (int i = 0; i < 6000; ++i) {
    if (i < 4000) {
      text += a + ",C" + std::to_string(i % 1000) + "," + std::to_string(i) + "\n";
    } else {
      text += b + ",D" + std::to_string(i) + "," + (i == 5999 ? std::string("x") : std::to_string(i)) + "\n";
    }
  }
  ASSERT_NE(text.size() % 8, 0u) << "the writer's zero padding makes a closing row";
  ASSERT_TRUE(LoadWith("Lists", text));
  const TableLoadReport& report = ReportOf("Lists.csv.enc");
  EXPECT_EQ(report.RowsRead, 6001);
  EXPECT_EQ(report.End, TableEnd::kPadding);
  EXPECT_EQ(report.EndReason, "all rows read; row 6002 is the short padding row that closes the file");
  const ListMap& listA = data_.Lists.at(a);
  const ListMap& listB = data_.Lists.at(b);
  EXPECT_EQ(listA.size(), 1000u);
  EXPECT_EQ(listA.at("C0"), 3000);  // the last of rows 0, 1000, 2000, 3000
  EXPECT_EQ(listA.at("C999"), 3999);
  EXPECT_EQ(listB.size(), 2000u);
  EXPECT_EQ(listB.at("D4000"), 4000);
  EXPECT_EQ(listB.at("D5999"), -1);
  EXPECT_EQ(data_.Lists.at("DxList").at("A419"), 3);
}

TEST_F(ReferenceDataTest, CombinationCodeTypeIsFiledAsOpcsUnderCoreAndURadSets) {
  ASSERT_TRUE(LoadWith("TriggerAndRulesToHrg",
                       "header\n"
                       "Core1,Combination,X622,TRUE,HA01A,,TRUE,\n"
                       "URadiot1,Combination,X623,TRUE,SC01Z,,TRUE,\n"
                       "ABP1,Combination,X624,TRUE,HA02A,,TRUE,\n"
                       "EM,Combination,I 01+T 02,TRUE,VB01Z,,TRUE,\n"
                       "core1,Combination,X625,TRUE,HA03A,,TRUE,\n"));
  const auto& triggers = data_.Triggers;
  EXPECT_NE(FindIn(triggers.at("Core1").at("OPCS"), "X622"), nullptr);
  EXPECT_EQ(FindIn(triggers.at("Core1"), "Combination"), nullptr);
  EXPECT_NE(FindIn(triggers.at("URadiot1").at("OPCS"), "X623"), nullptr);
  EXPECT_NE(FindIn(triggers.at("ABP1").at("Combination"), "X624"), nullptr);
  EXPECT_NE(FindIn(triggers.at("EM").at("Combination"), "I 01+T 02"), nullptr);
  EXPECT_NE(FindIn(triggers.at("core1").at("Combination"), "X625"), nullptr) << "the prefix is case-sensitive";
}

TEST_F(ReferenceDataTest, CombinationAndCodeRows) {
  tables_["Combination"] = "Key,Rule,Value\nX622,TRUE,X62A\n,TRUE,X62Z\nX622,Sepsis,X62B\n";
  ASSERT_TRUE(LoadWith("Code",
                       "HRG6,a,WJ06A,First\n"
                       "HRG6,b,UZ01Z,Ungroupable\n"
                       "HRG5,c,WJ07A,Old design\n"
                       "HRG6,d,WJ06A,Second\n"));
  const auto& x622 = data_.Combinations.at("X622");
  ASSERT_EQ(x622.size(), 2u);
  EXPECT_EQ(x622[0].Value, "X62A");
  EXPECT_EQ(x622[1].Value, "X62B");
  EXPECT_EQ(x622[1].Rule, FindIn(data_.Rules, "Sepsis"));
  EXPECT_EQ(data_.Combinations.count(""), 0u);
  EXPECT_EQ(data_.Hrgs.size(), 1u);
  EXPECT_EQ(data_.Hrgs.at("WJ06A"), "Second");
}

// Every way a table's data can end. Only the end of the text and the
// closing padding row are clean; any other end fails the load, because
// rows are missing after it or in it.
TEST_F(ReferenceDataTest, OnlyACleanEndOfEveryTableLoads) {
  const struct {
    const char* name;
    const char* table;
    std::string text;
    std::uintmax_t cutTo;  // 0: the file as written
    TableEnd end;
    int64_t endRow;
    int64_t rowsRead;
  } cases[] = {
      // 25 bytes of text, 7 of padding: the padding row is row 5.
      {"padding row", "ValidationLists", "SEX,1\nSEX,2\nSEX,1\nAge,45\n", 0, TableEnd::kPadding, 5, 4},
      // 48 bytes: no padding, the text ends with its last line feed.
      {"end of the text", "Code", "HRG6,d,WJ06A,Sepsis with multiple interventions\n", 0, TableEnd::kEndOfText, 2, 1},
      {"row of the wrong shape", "Code", "HRG6,a,WJ06A,First\nHRG6,a,WJ06B,Second,extra\nHRG6,a,WJ06C,Third\n", 0,
       TableEnd::kWrongShape, 2, 1},
      {"wall of commas", "Code", "HRG6,a,WJ06A,First\n" + std::string(4000, ',') + "\n", 0,
       TableEnd::kTooManyFields, 2, 1},
      // Cut to 19 bytes: two whole blocks, two rows; the third block lacks
      // five of its bytes and deciphers to three bytes of noise.
      {"cut inside a block", "ValidationLists", "SEX,1\nSEX,12345\nSEX,9\n", 19, TableEnd::kPartialBlock, 3, 2},
      // Cut to 16 bytes: the last line "SEX," is dropped by the reader.
      {"cut after a delimiter", "ValidationLists", "SEX,1\nSEX,2\nSEX,9\n", 16, TableEnd::kUnfinishedRow, 3, 2},
      // Cut to 16 bytes: "SEX,123456" fits and loads, but its line feed is gone.
      {"cut before a line feed", "ValidationLists", "SEX,1\nSEX,123456\n", 16, TableEnd::kUnfinishedRow, 2, 2},
      // Cut to 24 bytes: "Site,Z94" has 2 fields and no line feed.
      {"cut inside a row", "Lists", "Approach,Y751,1\nSite,Z941,1\n", 24, TableEnd::kUnfinishedRow, 2, 1},
      // Cut to 8 bytes: the header line has lost its line feed.
      {"header without its line feed", "Combination", "Key,Rule\nX622,TRUE,X62C\n", 8, TableEnd::kUnfinishedRow, 1,
       0},
      {"no validation list", "ValidationLists", "", 0, TableEnd::kNoRows, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    tables_[c.table] = c.text;
    WriteAll();
    const std::string file = std::string(c.table) + ".csv.enc";
    if (c.cutTo != 0) std::filesystem::resize_file(folder_ + file, c.cutTo);
    const bool clean = c.end == TableEnd::kPadding || c.end == TableEnd::kEndOfText;
    EXPECT_EQ(data_.Load(folder_, kKey), clean);
    const TableLoadReport& report = ReportOf(file);
    EXPECT_EQ(report.End, c.end) << report.EndReason;
    EXPECT_EQ(report.EndRow, c.endRow) << report.EndReason;
    EXPECT_EQ(report.RowsRead, c.rowsRead);
    // The reason names the row: the last one read when the text ended.
    const int64_t named = c.end == TableEnd::kEndOfText ? c.endRow - 1 : c.endRow;
    if (c.end != TableEnd::kNoRows) {
      EXPECT_NE(report.EndReason.find("row " + std::to_string(named)), std::string::npos) << report.EndReason;
    }
    if (c.end == TableEnd::kTooManyFields) {
      EXPECT_EQ(report.EndFieldCount, 17) << "a row keeps no more fields than the bound and one";
    }
    if (clean) {
      EXPECT_EQ(data_.Report().FirstFailedTable(), nullptr);
    } else {
      ASSERT_NE(data_.Report().FirstFailedTable(), nullptr);
      EXPECT_EQ(data_.Report().FirstFailedTable()->FileName, file);
    }
  }
}

TEST_F(ReferenceDataTest, ARowOfTheWrongShapeFailsTheLoadButTheOtherTablesStillLoad) {
  EXPECT_FALSE(LoadWith("ValidationLists", "SEX,1\nSEX,2,3\nSEX,9\n"));
  const TableLoadReport& report = ReportOf("ValidationLists.csv.enc");
  // The third row and the padding row (20 bytes of text) were not loaded.
  EXPECT_EQ(report.RowsNotRead, 2);
  EXPECT_EQ(report.EndFieldCount, 3);
  EXPECT_EQ(data_.ValidationLists.at("SEX").size(), 1u);
  EXPECT_TRUE(ReportOf("Code.csv.enc").EndedCleanly());
  EXPECT_EQ(data_.Hrgs.size(), 1u);
}

TEST_F(ReferenceDataTest, MissingListOrRuleStopsTheLoad) {
  const struct {
    const char* table;
    const char* text;
    const char* error;
    const char* stoppedFile;
  } cases[] = {
      {"RuleDefs", "TRUE,True,,,,,\nSepsis,DataItemInList,Diagnosis,1,1,,NoSuchList\n",
       "InputRules - Rule list missing from list database", "RuleDefs.csv.enc"},
      {"TriggerAndRulesToHrg", "h\nCore1,ICD,A419,NoSuchRule,WJ06A,,TRUE,\n",
       "ImportTriggers  - Rule missing from table", "TriggerAndRulesToHrg.csv.enc"},
      {"TriggerAndRulesToHrg", "h\nCore1,ICD,A419,TRUE,WJ06A,,NoSuchGate,\n",
       "ImportTriggers  - Rule missing from table", "TriggerAndRulesToHrg.csv.enc"},
      {"Combination", "h\nX622,NoSuchRule,X62A\n", "ImportCombination - Rule missing from table",
       "Combination.csv.enc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SetUp();
    EXPECT_FALSE(LoadWith(c.table, c.text));
    const LoadReport& report = data_.Report();
    EXPECT_EQ(report.StopError, c.error);
    EXPECT_NE(report.StopDetail.find("NoSuch"), std::string::npos) << report.StopDetail;
    bool after = false;
    for (const TableLoadReport& t : report.Tables) {
      if (after) {
        EXPECT_FALSE(t.Attempted) << t.FileName << " ran after the stop";
      }
      if (t.FileName == c.stoppedFile) after = true;
    }
    EXPECT_TRUE(data_.Hrgs.empty()) << "Code is never loaded after a stop";
  }
  // The rows before the stopping row stay loaded.
  SetUp();
  EXPECT_FALSE(LoadWith("RuleDefs", "TRUE,True,,,,,\nBad,DataItemInList,Diagnosis,1,1,,NoSuchList\n"));
  EXPECT_NE(FindIn(data_.Rules, "TRUE"), nullptr);
  EXPECT_EQ(FindIn(data_.Rules, "Bad"), nullptr);
  EXPECT_TRUE(data_.Triggers.empty());

  // So for the triggers: the rows before the one naming no rule stay, each
  // linked to its rule, and the stop is at that row (the header is row 1).
  SetUp();
  EXPECT_FALSE(LoadWith("TriggerAndRulesToHrg",
                        "h\nCore1,ICD,A419,Sepsis,WJ06A,,TRUE,\nCore1,ICD,B200,NoSuchRule,WJ07A,,TRUE,\n"));
  EXPECT_EQ(ReportOf("TriggerAndRulesToHrg.csv.enc").EndRow, 3);
  EXPECT_EQ(ReportOf("TriggerAndRulesToHrg.csv.enc").RowsRead, 1);
  const TriggerMap& values = data_.Triggers.at("Core1").at("ICD");
  EXPECT_EQ(values.count("B200"), 0u);
  const TriggerList& kept = values.at("A419");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].Gate, FindIn(data_.Rules, "TRUE"));
  ASSERT_EQ(kept[0].Entries.size(), 1u);
  EXPECT_EQ(kept[0].Entries[0].Rule, FindIn(data_.Rules, "Sepsis"));
}

TEST_F(ReferenceDataTest, MissingFileFailsTheLoadButTheOthersStillLoad) {
  WriteAll();
  std::filesystem::remove(folder_ + "Combination.csv.enc");
  EXPECT_FALSE(data_.Load(folder_, kKey));
  EXPECT_FALSE(ReportOf("Combination.csv.enc").Opened);
  EXPECT_TRUE(data_.Combinations.empty());
  EXPECT_TRUE(ReportOf("Code.csv.enc").Opened);
  EXPECT_EQ(data_.Hrgs.size(), 1u);
  EXPECT_NE(ReportOf("Combination.csv.enc").EndReason.find("cannot be opened"), std::string::npos);
}

TEST_F(ReferenceDataTest, FolderWithoutItsTrailingSeparatorOpensNothing) {
  WriteAll();
  EXPECT_FALSE(data_.Load(dir_.string(), kKey));
  for (const TableLoadReport& t : data_.Report().Tables) EXPECT_FALSE(t.Opened) << t.FileName;
}

TEST_F(ReferenceDataTest, WrongKeyFailsTheLoad) {
  WriteAll();
  // The files open, but their deciphered text does not end cleanly.
  EXPECT_FALSE(data_.Load(folder_, "Another key 15c"));
  ASSERT_NE(data_.Report().FirstFailedTable(), nullptr);
  EXPECT_EQ(data_.Report().FirstFailedTable()->FileName, "ValidationLists.csv.enc");
  EXPECT_TRUE(data_.Rules.empty());
  EXPECT_TRUE(data_.Lists.empty());
  EXPECT_TRUE(data_.Triggers.empty());
}

TEST_F(ReferenceDataTest, ReloadReplacesEveryTable) {
  WriteAll();
  ASSERT_TRUE(data_.Load(folder_, kKey));
  tables_["ValidationLists"] = "SEX,9\n";
  tables_["Code"] = "HRG6,x,AA01A,Other\n";
  WriteAll();
  ASSERT_TRUE(data_.Load(folder_, kKey));
  EXPECT_EQ(data_.ValidationLists.at("SEX").size(), 1u);
  EXPECT_EQ(data_.ValidationLists.count("Age"), 0u);
  EXPECT_EQ(data_.Hrgs.count("WJ06A"), 0u);

  // A load that stops early leaves no table of the earlier load behind.
  tables_["RuleDefs"] = "Bad,DataItemInList,Diagnosis,1,1,,NoSuchList\n";
  WriteAll();
  EXPECT_FALSE(data_.Load(folder_, kKey));
  EXPECT_TRUE(data_.Triggers.empty());
  EXPECT_TRUE(data_.Combinations.empty());
  EXPECT_TRUE(data_.Hrgs.empty());
}

TEST_F(ReferenceDataTest, KeyComesFromTheEnvironmentOrElseTheKeyFile) {
  WriteAll();
  auto writeKeyFile = [&](const std::string& content) {
    std::FILE* f = std::fopen((folder_ + kTableKeyFileName).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(content.c_str(), f);
    std::fclose(f);
  };
  {
    ScopedKeyVariable unset(nullptr);
    EXPECT_FALSE(data_.Load(folder_));
    EXPECT_EQ(data_.Report().Key, KeySource::None);
    EXPECT_FALSE(data_.Report().KeyProblem.empty());

    writeKeyFile(std::string(kKey) + "\r\nsecond line\n");
    EXPECT_TRUE(data_.Load(folder_));
    EXPECT_EQ(data_.Report().Key, KeySource::KeyFile);
  }
  {
    ScopedKeyVariable empty("");  // an empty value counts as not set
    EXPECT_TRUE(data_.Load(folder_));
    EXPECT_EQ(data_.Report().Key, KeySource::KeyFile);
  }
  {
    writeKeyFile("Wrong key here!");
    ScopedKeyVariable env(kKey);
    EXPECT_TRUE(data_.Load(folder_));
    EXPECT_EQ(data_.Report().Key, KeySource::Environment);
  }
}

TEST_F(ReferenceDataTest, UnusableKeyOpensNoFile) {
  WriteAll();
  const struct {
    std::string key;
    const char* problem;
  } cases[] = {
      {"Load test key1", "the key has 14 characters; it must have 15"},
      {"Load test key156", "the key has 16 characters; it must have 15"},
      {"", "the key has 0 characters; it must have 15"},
      {"Load\ttest key15", "character 5 of the key is not a printable ASCII character"},
      {"Load test key1\xE9", "character 15 of the key is not a printable ASCII character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    EXPECT_FALSE(data_.Load(folder_, c.key));
    EXPECT_NE(data_.Report().KeyProblem.find(c.problem), std::string::npos) << data_.Report().KeyProblem;
    for (const TableLoadReport& t : data_.Report().Tables) EXPECT_FALSE(t.Opened);
    EXPECT_TRUE(data_.ValidationLists.empty());
  }
  {
    ScopedKeyVariable env("Load test key1");
    EXPECT_FALSE(data_.Load(folder_));
    EXPECT_EQ(data_.Report().Key, KeySource::Environment);
    EXPECT_EQ(data_.Report().KeyProblem.find("Load test"), std::string::npos) << "the key is never quoted";
  }
  // Nor is a byte of it: 0xE9 is 233.
  EXPECT_FALSE(data_.Load(folder_, "Load test key1\xE9"));
  EXPECT_EQ(data_.Report().KeyProblem.find("233"), std::string::npos) << data_.Report().KeyProblem;
  EXPECT_EQ(data_.Report().KeyProblem.find("E9"), std::string::npos) << data_.Report().KeyProblem;
}

}  // namespace
}  // namespace vn
