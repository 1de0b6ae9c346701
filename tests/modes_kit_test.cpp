// The mode kit: the registry's orders and factories, the preparation frame
// every mode shares, and the error outcome.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/outcome.h"
#include "modes/ncc/nccprocessor.h"
#include "modes/registry.h"
#include "refdata/needs.h"
#include "tests/enginefixture.h"

namespace vn {
namespace {

std::vector<std::string> Names(std::span<const std::string_view> names) { return {names.begin(), names.end()}; }

TEST(ModeRegistryTest, RegistrationAndSchemaOrders) {
  std::vector<std::string> registered;
  for (const ModeEntry& entry : RegisteredModes()) {
    registered.emplace_back(entry.Name);
    EXPECT_EQ(std::string(entry.Make()->Name()), entry.Name);
  }
  EXPECT_EQ(registered, (std::vector<std::string>{"NRD", "NAC", "APC", "NCC", "ACC", "EM", "PCC"}));
  EXPECT_EQ(Names(SchemaModeOrder()), (std::vector<std::string>{"APC", "NAC", "EM", "ACC", "NCC", "PCC", "NRD"}));
}

TEST(ModeRegistryTest, EachSetIsIndependent) {
  ReferenceData data;
  ASSERT_TRUE(data.Load(VN_SAMPLE_DATA_DIR));
  std::vector<std::unique_ptr<ModeBase>> first = MakeModeSet();
  std::vector<std::unique_ptr<ModeBase>> second = MakeModeSet();
  ASSERT_EQ(first.size(), RegisteredModes().size());
  ASSERT_EQ(second.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    SCOPED_TRACE(first[i]->Name());
    EXPECT_NE(first[i].get(), second[i].get());
    EXPECT_TRUE(first[i]->Prepare(data));
    EXPECT_EQ(first[i]->State(), Preparation::kComplete);
    EXPECT_FALSE(first[i]->OutputEpisodeFields().empty());
    // Preparing one set leaves the other as it was made.
    EXPECT_EQ(second[i]->State(), Preparation::kNever);
    EXPECT_TRUE(second[i]->OutputEpisodeFields().empty());
  }
}

// The frame of every preparation, shown on the neonatal mode: a missing
// name stops it with empty field lists, a later complete one publishes them.
TEST(ModeKitTest, PreparationKeepsTheFirstMissingNameAndPublishesOnlyWhenComplete) {
  fixture::TableBuilder withoutHierarchy;
  withoutHierarchy.Qualifiers({}, {});
  withoutHierarchy.Data().Triggers["NCC1"]["CCAC"];
  NCCProcessor mode;
  EXPECT_EQ(mode.State(), Preparation::kNever);
  EXPECT_FALSE(mode.Prepare(withoutHierarchy.Data()));
  EXPECT_EQ(mode.State(), Preparation::kStopped);
  ASSERT_NE(mode.FirstMissing(), nullptr);
  EXPECT_EQ(*mode.FirstMissing(), need::kNccHier);
  EXPECT_TRUE(mode.InputEpisodeFields().empty());
  EXPECT_TRUE(mode.OutputEpisodeFields().empty());

  fixture::TableBuilder complete;
  complete.Qualifiers({}, {});
  complete.List("NCCHier", {{"01", 1}});
  complete.Data().Triggers["NCC1"]["CCAC"];
  EXPECT_TRUE(mode.Prepare(complete.Data()));
  EXPECT_EQ(mode.State(), Preparation::kComplete);
  EXPECT_EQ(mode.FirstMissing(), nullptr);
  EXPECT_EQ(mode.OutputEpisodeFields(), (FieldNameList{"HRG"}));
  EXPECT_EQ(mode.InputEpisodeFields().size(), 9u);

  // A repeat that stops forgets the published lists again.
  EXPECT_FALSE(mode.Prepare(withoutHierarchy.Data()));
  EXPECT_TRUE(mode.OutputEpisodeFields().empty());
}

TEST(ModeKitTest, ABindingCannotTakeANameItsModeDidNotDeclare) {
  fixture::TableBuilder tables;
  tables.Qualifiers({}, {});
  const Need declared[] = {need::kApproach};
  NeedResolver found(tables.Data(), declared);
  EXPECT_TRUE(found.Complete());
  EXPECT_NE(found.List(need::kApproach), nullptr);
  EXPECT_EQ(found.List(need::kSite), nullptr);  // present in the tables, not declared
  EXPECT_FALSE(found.Complete());
}

TEST(ErrorOutcomeTest, ErrorHrgWithOrWithoutTheMethodFlag) {
  GroupingRecord reported = fixture::Record({{"HRG", "FA01A"}});
  reported.Success = true;
  SetErrorOutcome(reported, MethodFlag::kReported);
  EXPECT_EQ(reported.Fields.ValueOr("HRG"), "UZ01Z");
  EXPECT_EQ(reported.Fields.ValueOr("GroupingMethodFlag"), "U");
  EXPECT_FALSE(reported.Success);

  GroupingRecord silent = fixture::Record({});
  silent.Success = true;
  SetErrorOutcome(silent, MethodFlag::kNotReported);
  EXPECT_EQ(silent.Fields.ValueOr("HRG"), "UZ01Z");
  EXPECT_FALSE(silent.Fields.Contains("GroupingMethodFlag"));
  EXPECT_FALSE(silent.Success);
}

}  // namespace
}  // namespace vn
