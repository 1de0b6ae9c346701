// The index of the codes the unbundling groups key: which groups of which
// pass key a code, against looking the code up in every group's map.
#include "engine/unbundling.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ruleevaluator.h"
#include "tests/enginefixture.h"

namespace vn {
namespace {

using fixture::ListRecord;

class UnbundlingIndexTest : public ::testing::Test {
 protected:
  // Pass 0: 33 groups, group g keying "C<g>"; "K1" keyed by groups 0 and 2,
  // "K31" by groups 31 and 32 (beyond the 31st, which share one bit).
  // Pass 1: group 0 keys "K1" and "P1", group 1 the blank. Pass 2 (beyond
  // the passes told apart): one group keying "Q".
  void SetUp() override {
    tables_.Qualifiers({"Y531"}, {"Z941"});
    tables_.Rule("Always", {{RuleType::True}});
    const auto row = [&](const std::string& set, const std::string& code, const char* hrg) {
      tables_.Trigger(set, "OPCS", code, "Always", hrg, "Always");
    };
    for (int g = 0; g < 33; ++g) row("A" + std::to_string(g), "C" + std::to_string(g), "VA01Z");
    row("A0", "K1", "VA00Z");
    row("A2", "K1", "VA02Z");
    row("A31", "K31", "VA31Z");
    row("A32", "K31", "VA32Z");
    row("B0", "K1", "VB00Z");
    row("B0", "P1", "VB00Z");
    row("B1", "", "VB01Z");
    row("Z0", "Q", "VZ00Z");
    const auto group = [&](const std::string& set) {
      return UnbundlingGroup{.Name = set, .Triggers = tables_.FindTriggerMap(set, "OPCS")};
    };
    for (int g = 0; g < 33; ++g) first_.push_back(group("A" + std::to_string(g)));
    second_ = {group("B0"), group("B1")};
    third_ = {group("Z0")};
    const std::vector<UnbundlingGroup>* passes[] = {&first_, &second_, &third_};
    index_.Build(passes);
  }

  fixture::TableBuilder tables_;
  std::vector<UnbundlingGroup> first_;
  std::vector<UnbundlingGroup> second_;
  std::vector<UnbundlingGroup> third_;
  UnbundlingIndex index_;
};

TEST_F(UnbundlingIndexTest, TellsTheGroupsThatKeyEachCode) {
  struct Case {
    const char* code;
    bool held;
    uint32_t first;   // bits of pass 0
    uint32_t second;  // bits of pass 1
  };
  const Case cases[] = {
      {"C0", true, 1u, 0u},
      {"C5", true, 1u << 5, 0u},
      {"C30", true, 1u << 30, 0u},
      {"C31", true, 1u << 31, 0u},
      {"C32", true, 1u << 31, 0u},  // the 33rd group shares the last bit
      {"K1", true, (1u << 0) | (1u << 2), 1u},
      {"K31", true, 1u << 31, 0u},
      {"P1", true, 0u, 1u},
      {"", true, 0u, 1u << 1},
      {"Q", true, 0u, 0u},  // held for the third pass only
      {"C33", false, 0u, 0u},
      {"c0", false, 0u, 0u},  // codes are matched exactly
  };
  for (const Case& c : cases) {
    const UnbundlingIndex::Groups* groups = index_.Find(c.code);
    EXPECT_EQ(groups != nullptr, c.held) << c.code;
    EXPECT_EQ(index_.MayTrigger(c.code), c.held) << c.code;
    if (groups == nullptr) continue;
    EXPECT_EQ(UnbundlingIndex::Keyed(*groups, 0), c.first) << c.code;
    EXPECT_EQ(UnbundlingIndex::Keyed(*groups, 1), c.second) << c.code;
    EXPECT_EQ(UnbundlingIndex::Keyed(*groups, 2), ~uint32_t{0}) << c.code;
  }
}

TEST_F(UnbundlingIndexTest, AgreesWithLookingUpEveryGroup) {
  // A clear bit must never hide a group that keys the code; a set bit below
  // the shared one must name a group that does.
  const std::vector<UnbundlingGroup>* passes[] = {&first_, &second_};
  for (const std::string code : {"C0", "C7", "C31", "C32", "K1", "K31", "P1", "", "Q", "C33"}) {
    const UnbundlingIndex::Groups* groups = index_.Find(code);
    bool anyKeys = false;
    for (std::size_t pass = 0; pass < 2; ++pass) {
      const uint32_t keyed = groups == nullptr ? 0 : UnbundlingIndex::Keyed(*groups, pass);
      bool beyondKeys = false;
      for (std::size_t g = 0; g < passes[pass]->size(); ++g) {
        const bool keys = FindTriggers((*passes[pass])[g].Triggers, code) != nullptr;
        anyKeys = anyKeys || keys;
        if (g < 31) {
          EXPECT_EQ((keyed >> g) & 1u, keys ? 1u : 0u) << code << " pass " << pass << " group " << g;
        } else {
          beyondKeys = beyondKeys || keys;
        }
      }
      EXPECT_EQ(keyed >> 31, beyondKeys ? 1u : 0u) << code << " pass " << pass;
    }
    if (code != "Q") {
      EXPECT_EQ(groups != nullptr, anyKeys) << code;
    }
  }
}

TEST_F(UnbundlingIndexTest, ASearchLooksOnlyInTheKeyedGroups) {
  RuleEvaluator evaluator;
  ASSERT_TRUE(evaluator.BindQualifierLists(tables_.Data()));
  CodeDeletion deletion;
  ASSERT_TRUE(deletion.Make(tables_.Data()));
  const UnbundlingPass pass = {.Groups = &first_, .Evaluator = &evaluator, .Deletion = &deletion};
  struct Case {
    uint32_t keyed;
    const char* expected;  // the unbundled HRG; null: no group matched
  };
  // "K1" is keyed by groups 0 ("VA00Z") and 2 ("VA02Z").
  const Case cases[] = {{~uint32_t{0}, "VA00Z"}, {1u << 2, "VA02Z"}, {~uint32_t{0} & ~5u, nullptr}, {0u, nullptr}};
  for (const Case& c : cases) {
    GroupingRecord record = ListRecord({{"Procedure", {"K1"}}});
    bool result = true;
    EXPECT_EQ(MatchUnbundlingGroups(pass, 0, record, &result, c.keyed), c.expected != nullptr) << c.keyed;
    const TextList* unbundled = record.Lists.Find("UnbundledHRG");
    if (c.expected == nullptr) {
      EXPECT_TRUE(unbundled == nullptr || unbundled->empty()) << c.keyed;
    } else {
      ASSERT_NE(unbundled, nullptr);
      EXPECT_EQ(*unbundled, TextList{c.expected}) << c.keyed;
    }
  }
}

}  // namespace
}  // namespace vn
