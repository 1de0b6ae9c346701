// The outcome rule every mode shares (ModeBase::Group): a record ending with
// the error HRG has failed whatever produced it, a record left without an
// HRG by a failed preparation has failed, and a failed record fails the
// spell where the spell needs every record. Only Success changes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/outcome.h"
#include "modes/modekit.h"

namespace vn {
namespace {

struct NoBindings {};

constexpr Need kNeeds[] = {need::List("Needed")};

// Gives each episode the HRG its field "Give" names (none when empty) and
// reports every record a success, as a mode would whose own rules let the
// error HRG through without an error.
class GivingMode final : public BoundMode<NoBindings> {
 public:
  explicit GivingMode(const ModeDescription& description) : BoundMode(description) {}

 protected:
  bool Bind(const ReferenceData&, const NeedResolver&) override { return true; }
  bool GroupSpell(SpellData& spell) const override {
    for (GroupingRecord& episode : spell.Episodes) {
      const std::string give(episode.Fields.ValueOr("Give"));
      if (!give.empty()) episode.Fields.Set("HRG", give);
      episode.Fields.Set("GroupingMethodFlag", "P");
      episode.Success = true;
    }
    spell.Spell.Success = true;
    return true;
  }
};

constexpr ModeDescription kEveryRecord = {.Name = "ALL", .Needs = kNeeds};
constexpr ModeDescription kOwnSpellRule = {.Name = "OWN", .SpellNeedsEveryRecord = false, .Needs = kNeeds};

TEST(ModeOutcomeTest, TheErrorHrgAndAMissingHrgAfterAFailedPreparationFailTheRecord) {
  const struct {
    const char* name;
    const ModeDescription* description;
    bool prepared;
    std::vector<std::string> give;  // the HRG of each episode
    std::vector<bool> episodes;     // their Success afterwards
    bool spell;
  } cases[] = {
      {"grouped", &kEveryRecord, true, {"AA01A", "AA02B"}, {true, true}, true},
      {"the error HRG without an error", &kEveryRecord, true, {"AA01A", "UZ01Z"}, {true, false}, false},
      {"no HRG, prepared: the mode's own verdict stands", &kEveryRecord, true, {""}, {true}, true},
      {"no HRG after a failed preparation", &kEveryRecord, false, {"", "AA01A"}, {false, true}, false},
      {"an HRG after a failed preparation", &kEveryRecord, false, {"AA01A"}, {true}, true},
      {"a spell with a rule of its own", &kOwnSpellRule, true, {"UZ01Z"}, {false}, true},
      {"a spell with a rule of its own, not prepared", &kOwnSpellRule, false, {""}, {false}, true},
      {"no episode", &kEveryRecord, true, {}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GivingMode mode(*c.description);
    ReferenceData data;
    if (c.prepared) data.Lists["Needed"];
    EXPECT_EQ(mode.Prepare(data), c.prepared);
    SpellData spell;
    for (const std::string& hrg : c.give) {
      spell.Episodes.emplace_back();
      spell.Episodes.back().Fields.Set("Give", hrg);
    }
    ASSERT_TRUE(mode.Group(spell));
    ASSERT_EQ(spell.Episodes.size(), c.episodes.size());
    for (std::size_t i = 0; i < c.episodes.size(); ++i) {
      EXPECT_EQ(spell.Episodes[i].Success, c.episodes[i]) << "episode " << i;
      // Only Success changes: the HRG and the flag stay as the mode set them.
      EXPECT_EQ(spell.Episodes[i].Fields.ValueOr("HRG"), c.give[i]);
      EXPECT_EQ(spell.Episodes[i].Fields.ValueOr("GroupingMethodFlag"), "P");
      EXPECT_TRUE(spell.Episodes[i].Errors.empty());
    }
    EXPECT_EQ(spell.Spell.Success, c.spell);
  }
}

TEST(ModeOutcomeTest, TheSpellsOwnErrorHrgFailsIt) {
  GivingMode mode(kOwnSpellRule);
  ReferenceData data;
  data.Lists["Needed"];
  ASSERT_TRUE(mode.Prepare(data));
  SpellData spell;
  spell.Spell.Fields.Set("HRG", std::string(kErrorHrg));
  ASSERT_TRUE(mode.Group(spell));
  EXPECT_FALSE(spell.Spell.Success);
  EXPECT_EQ(spell.Spell.Fields.ValueOr("HRG"), kErrorHrg);
}

}  // namespace
}  // namespace vn
