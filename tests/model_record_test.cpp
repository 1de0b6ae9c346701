// The record model: fields and lists, the three forms of an error, and the
// fixed vocabularies.
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "model/catalogue.h"
#include "model/record.h"

namespace vn {
namespace {

TEST(RecordTest, FieldsAndListsAreIndependentAndKeepOrder) {
  GroupingRecord record;
  EXPECT_FALSE(record.Success);
  record.Fields.Set("HRG", "AA11A");
  record.Fields.Set("HRG", "BB22B");           // set overwrites
  EXPECT_FALSE(record.Fields.Add("HRG", "CC33C"));  // add keeps a value already there
  EXPECT_TRUE(record.Fields.Add("DGVP", ""));
  record.Lists.Get("Procedure").push_back("X1");
  record.Lists.Get("Procedure").push_back("X2");
  record.Fields.Set("Procedure", "single");
  EXPECT_EQ(record.Fields.ValueOr("HRG"), "BB22B");
  EXPECT_EQ(*record.Lists.Find("Procedure"), (TextList{"X1", "X2"}));
  EXPECT_EQ(record.Fields.ValueOr("Procedure"), "single");
  EXPECT_EQ(record.Lists.Find("HRG"), nullptr);  // lookups leave the map unchanged
  EXPECT_EQ(record.Lists.size(), 1u);

  // References stay put while other names arrive, and names iterate in
  // byte-wise order (upper case before lower case).
  std::string& hrg = record.Fields.Get("HRG");
  for (const char* name : {"b", "A", "Z", "a", "HRG2", "ALT_HRG"}) record.Fields.Set(name, name);
  EXPECT_EQ(&hrg, record.Fields.Find("HRG"));
  std::vector<std::string> names;
  record.Fields.ForEach([&names](const std::string& name, const std::string&) { names.push_back(name); });
  EXPECT_EQ(names, (std::vector<std::string>{"A", "ALT_HRG", "DGVP", "HRG", "HRG2", "Procedure", "Z", "a", "b"}));

  GroupingRecord copy = record;  // copies are deep
  copy.Fields.Set("HRG", "changed");
  EXPECT_EQ(record.Fields.ValueOr("HRG"), "BB22B");
}

TEST(RecordTest, KeysAndNamesReachTheSameEntries) {
  // Names of one length that differ in a single byte, and the empty name.
  static const FieldKey kHrg("HRG");
  static const FieldKey kHrh("HRH");
  static const FieldKey kEmpty("");
  GroupingRecord record;
  record.Fields.Set(kHrg, "AA11A");
  EXPECT_EQ(record.Fields.ValueOr("HRG"), "AA11A");
  EXPECT_EQ(record.Fields.Find(kHrh), nullptr);
  EXPECT_EQ(record.Fields.ValueOr(kEmpty, "none"), "none");
  EXPECT_FALSE(record.Fields.Add(kHrg, "BB22B"));
  EXPECT_TRUE(record.Fields.Add(kHrh, "CC33C"));
  record.Fields.Set("", "blank");
  EXPECT_EQ(&record.Fields.Get(kEmpty), record.Fields.Find(""));
  EXPECT_EQ(record.Fields.ValueOr(kHrg), "AA11A");
  EXPECT_EQ(record.Fields.ValueOr("HRH"), "CC33C");
  EXPECT_EQ(record.Fields.size(), 3u);

  TextList& list = record.Lists.Get(kHrg);
  list.push_back("X1");
  EXPECT_EQ(record.Lists.Find("HRG"), &list);
  EXPECT_FALSE(record.Lists.Contains(kHrh));
}

TEST(RecordTest, EveryFormOfANameReachesOneEntry) {
  // Known names (a data item of each kind, a working field) live in slots
  // by number, other names in the map beside them; a name given as text,
  // as a key made at run time, as a key from a name and its hash, or as a
  // key made by the compiler must find the same entry.
  struct Case {
    std::string_view name;
    bool known;
  };
  const Case cases[] = {{"HRG", true},         {"Procedure", true}, {"GateTriggerPos", true},
                        {"UnbundledHRG", true}, {"ACCDays", true},   {"HRGX", false},
                        {"hrg", false},         {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FieldKey key(c.name);
    const FieldKey hashed(c.name, FieldNameHash(c.name));
    EXPECT_EQ(key.Known(), c.known);
    EXPECT_EQ(hashed.Number(), key.Number());
    if (c.known) {
      EXPECT_EQ(kKnownFields[key.Number()].Name, c.name);
    }
    GroupingRecord record;
    record.Fields.Set(c.name, "v");
    record.Lists.Get(key).push_back("l");
    EXPECT_EQ(record.Fields.Find(key), &record.Fields.Get(hashed));
    EXPECT_EQ(record.Fields.Find(std::string(c.name)), record.Fields.Find(hashed));
    EXPECT_EQ(record.Lists.Find(c.name), record.Lists.Find(hashed));
    EXPECT_EQ(record.Fields.size(), 1u);
    EXPECT_EQ(record.Lists.size(), 1u);
    EXPECT_EQ(*record.Lists.Find(c.name), TextList{"l"});
  }
  constexpr FieldKey kMade = KnownKey("GateTriggerPos");
  GroupingRecord record;
  record.Fields.Set("GateTriggerPos", "3");
  EXPECT_EQ(kMade.Number(), FieldKey("GateTriggerPos").Number());
  EXPECT_EQ(record.Fields.ValueOr(kMade), "3");
}

// The plain way the index of known names stands in for: a walk over them.
int NumberByWalk(std::string_view name) {
  for (int i = 0; i < kKnownFieldCount; ++i) {
    if (kKnownFields[i].Name == name) return i;
  }
  return -1;
}

TEST(FieldNamesTest, TheIndexFindsExactlyWhatAWalkFinds) {
  // Every known name, and the near misses of each: its prefixes one and
  // four bytes short, one byte more (a letter, a NUL), every single byte
  // changed (the middle bytes of a long name take no part in its slot),
  // its case flipped; then the empty name, names of 1 and 64 bytes, and a
  // known name inside a longer text.
  std::vector<std::string> names = {"", "A", "H", std::string(64, 'A'), "HRG" + std::string(61, 'G'),
                                    std::string("HRG\0", 4), "\x80", "hrg", "Hrg"};
  for (const KnownField& field : kKnownFields) {
    const std::string name(field.Name);
    names.push_back(name);
    names.push_back(name.substr(0, name.size() - 1));
    if (name.size() > 4) names.push_back(name.substr(0, name.size() - 4));
    names.push_back(name + "X");
    names.push_back(name + '\0');
    for (std::size_t i = 0; i < name.size(); ++i) {
      std::string changed = name;
      changed[i] = static_cast<char>(changed[i] + 1);
      names.push_back(changed);
      changed[i] = static_cast<char>(name[i] ^ 0x20);  // the other case of a letter
      names.push_back(changed);
    }
  }
  std::set<int> found;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const int expected = NumberByWalk(name);
    EXPECT_EQ(FieldNumberOf(name), expected);
    EXPECT_EQ(FieldKey(name).Number(), expected);
    if (expected >= 0) found.insert(expected);
  }
  EXPECT_EQ(found.size(), static_cast<std::size_t>(kKnownFieldCount));
  // Near misses that are known names of their own.
  EXPECT_EQ(FieldNumberOf("EpiDurV"), KnownFieldNumber("EpiDurV"));
  EXPECT_EQ(FieldNumberOf("Loopback2"), KnownFieldNumber("Loopback2"));
  EXPECT_EQ(FieldNumberOf("HRG"), KnownFieldNumber("HRG"));
  EXPECT_EQ(FieldNumberOf("SpellReportingEpiDur"), KnownFieldNumber("SpellReportingEpiDur"));
  // A name at the very end of its text is read within its own bytes.
  const std::string text = "xxLoopback3";
  EXPECT_EQ(FieldNumberOf(std::string_view(text).substr(2)), KnownFieldNumber("Loopback3"));
  EXPECT_EQ(FieldNumberOf(std::string_view(text).substr(2, 8)), -1);
}

TEST(RecordTest, AReusedRecordShowsNothingOfItsLastFill) {
  // The first fill sets known slots of both kinds and other names; the
  // second sets some of the same slots again and leaves others alone.
  GroupingRecord record;
  record.Fields.Set("HRG", "AA11A");
  record.Fields.Set("DGVP", "Z001");
  record.Fields.Set("Other", "x");
  record.Lists.Get("Procedure") = {"P1", "P2"};
  record.Lists.Get("Diagnosis").push_back("D1");
  GroupingRecord moved = std::move(record);  // as SpellData sets records aside
  EXPECT_TRUE(record.Fields.empty());         // NOLINT: a moved-from record is empty and usable
  EXPECT_EQ(record.Fields.Find("HRG"), nullptr);
  moved.Clear();
  moved.Fields.Set("HRG", "B");
  moved.Lists.Get("Procedure").push_back("P3");
  EXPECT_EQ(moved.Fields.ValueOr("HRG"), "B");
  EXPECT_EQ(moved.Fields.Find("DGVP"), nullptr);
  EXPECT_EQ(moved.Fields.Find("Other"), nullptr);
  EXPECT_EQ(*moved.Lists.Find("Procedure"), TextList{"P3"});
  EXPECT_EQ(moved.Lists.Find("Diagnosis"), nullptr);
  EXPECT_EQ(moved.Fields.size(), 1u);
  EXPECT_EQ(moved.Lists.size(), 1u);
  std::vector<std::string> names;
  moved.Fields.ForEach([&names](const std::string& name, const std::string&) { names.push_back(name); });
  moved.Lists.ForEach([&names](const std::string& name, const TextList&) { names.push_back(name); });
  EXPECT_EQ(names, (std::vector<std::string>{"HRG", "Procedure"}));

  // A copy holds the slots in use, deep; assigning over a record replaces
  // every slot it had.
  GroupingRecord copy = moved;
  copy.Fields.Set("HRG", "C");
  EXPECT_EQ(moved.Fields.ValueOr("HRG"), "B");
  GroupingRecord target;
  target.Fields.Set("DGVP", "Z002");
  target.Fields.Set("Other", "y");
  target = moved;
  EXPECT_EQ(target.Fields.Find("DGVP"), nullptr);
  EXPECT_EQ(target.Fields.Find("Other"), nullptr);
  EXPECT_EQ(target.Fields.ValueOr("HRG"), "B");
  EXPECT_EQ(target.Fields.size(), 1u);
}

TEST(RecordTest, SetOverwritesWhatASlotHeldBeforeWhateverItsLength) {
  // Set copies a value over the bytes a slot still holds (from before a
  // Clear, or set before): each row sets `before`, clears or not, then
  // sets `after`, which alone must show, byte for byte, whatever the two
  // lengths (the copy goes by words of 8 and 4 bytes and single bytes).
  const std::string sixteen = "0123456789ABCDEF";
  const std::string seventeen = sixteen + "G";
  const std::string nul("A\0B", 3);
  struct Case {
    std::string before;
    bool cleared;
    std::string after;
  };
  const Case cases[] = {
      {"R1H", true, "R0A"},          {"104", true, "72"},        {"72", true, "104"},
      {"AA11A", false, ""},          {"", true, "X"},            {sixteen, true, seventeen},
      {seventeen, true, sixteen},    {seventeen, false, "abcd"}, {sixteen, true, "abcdefgh"},
      {"abcdefgh", true, "abcdefg"}, {"abc", false, nul},        {nul, true, "Z"},
      {std::string(300, 'x'), true, "short"}, {"short", true, std::string(300, 'y')},
  };
  constexpr FieldKey kHrg = KnownKey("HRG");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before + " -> " + c.after);
    GroupingRecord record;
    record.Fields.Set(kHrg, c.before);
    record.Fields.Set("DGVP", "kept");
    if (c.cleared) record.Clear();
    record.Fields.Set(kHrg, c.after);
    record.Fields.Set("Unknown name", c.after);  // the map beside the slots
    EXPECT_EQ(*record.Fields.Find(kHrg), c.after);
    EXPECT_EQ(std::string(record.Fields.Find(kHrg)->c_str()), c.after.substr(0, c.after.find('\0')));
    EXPECT_EQ(record.Fields.ValueOr("Unknown name"), c.after);
    EXPECT_EQ(record.Fields.ValueOr("DGVP", "none"), c.cleared ? "none" : "kept");
    EXPECT_EQ(record.Fields.size(), c.cleared ? 2u : 3u);
  }
  // A value taken from the slot itself: whole, or its own tail.
  GroupingRecord record;
  record.Fields.Set(kHrg, "AB12345678901234567");
  record.Fields.Set(kHrg, record.Fields.ValueOr(kHrg));
  EXPECT_EQ(record.Fields.ValueOr(kHrg), "AB12345678901234567");
  for (const char* expected : {"B12345678901234567", "12345678901234567", "2345678901234567", "345678901234567"}) {
    record.Fields.Set(kHrg, record.Fields.ValueOr(kHrg).substr(1));
    EXPECT_EQ(record.Fields.ValueOr(kHrg), expected);
  }
  record.Fields.Set(kHrg, "XYZ");
  record.Fields.Set(kHrg, record.Fields.ValueOr(kHrg).substr(1));
  EXPECT_EQ(record.Fields.ValueOr(kHrg), "YZ");
}

TEST(RecordTest, ClearGivesBackTheRoomOfALongTextHoweverItGrew) {
  // A slot keeps its text through Clear for the next Set; one that grew
  // long (set long, grown through Get or Find, copied from a record that
  // held it) keeps no more than ordinary room, and a Get shows it empty.
  const std::string longText(5000, 'L');
  constexpr FieldKey kHrg = KnownKey("HRG");
  for (int way = 0; way < 4; ++way) {
    SCOPED_TRACE(way);
    GroupingRecord record;
    GroupingRecord source;
    switch (way) {
      case 0: record.Fields.Set(kHrg, longText); break;
      case 1: record.Fields.Get(kHrg).append(longText); break;
      case 2:
        record.Fields.Set(kHrg, "A");
        record.Fields.Find(kHrg)->append(longText);
        break;
      case 3:
        source.Fields.Set(kHrg, longText);
        record = source;
        break;
    }
    record.Clear();
    record.Fields.Set(kHrg, "AB");
    EXPECT_EQ(record.Fields.ValueOr(kHrg), "AB");
    EXPECT_LE(record.Fields.Find(kHrg)->capacity(), 256u);
    record.Clear();
    EXPECT_EQ(record.Fields.Get(kHrg), "");
  }
}

TEST(RecordTest, ReadInsertsAnAbsentFieldEmptyAndLeavesAPresentOneAsItIs) {
  // Read stands in for Get where the value is only read: the same value,
  // the same fields afterwards, for a known name and one the record keeps
  // beside its slots.
  for (const FieldKey key : {KnownKey("HRG"), FieldKey("NotAKnownFieldName")}) {
    SCOPED_TRACE(std::string(key.Name()));
    GroupingRecord record;
    EXPECT_EQ(record.Fields.Read(key), "");
    EXPECT_TRUE(record.Fields.Contains(key));  // inserted, as Get inserts
    EXPECT_EQ(record.Fields.size(), 1u);
    record.Fields.Set(key, "HA01A");
    EXPECT_EQ(record.Fields.Read(key), "HA01A");
    EXPECT_EQ(record.Fields.size(), 1u);
    // A slot left by the last request is read as empty once taken again.
    record.Clear();
    EXPECT_FALSE(record.Fields.Contains(key));
    EXPECT_EQ(record.Fields.Read(key), "");
  }
}

TEST(RecordTest, ClearedRecordsAreAsNew) {
  // A small map keeps its entries for reuse (in its first block or
  // beyond), one that grew large gives them up: after either, no name or
  // value of before may show.
  for (int names : {2, 40, 600}) {
    SCOPED_TRACE(names);
    GroupingRecord record;
    record.Success = true;
    record.Errors.push_back(GroupingError::FreeText("PLUGIN", "x"));
    for (int i = 0; i < names; ++i) {
      record.Fields.Set("F" + std::to_string(i), "old value that does not fit in place");
      record.Lists.Get("L" + std::to_string(i)).push_back("old");
    }
    record.Clear();
    EXPECT_FALSE(record.Success);
    EXPECT_TRUE(record.Errors.empty());
    EXPECT_TRUE(record.Fields.empty());
    EXPECT_TRUE(record.Lists.empty());
    EXPECT_EQ(record.Fields.Find("F0"), nullptr);
    EXPECT_EQ(record.Lists.Find("L1"), nullptr);
    // The first entry made again takes the place "F0" had.
    EXPECT_EQ(record.Fields.Get("G"), "");
    EXPECT_TRUE(record.Lists.Get("F0").empty());
    record.Fields.Set("F1", "new");
    EXPECT_EQ(record.Fields.size(), 2u);
    EXPECT_EQ(record.Fields.ValueOr("F1"), "new");
    EXPECT_EQ(record.Fields.Find("F0"), nullptr);
  }
}

TEST(RecordTest, ClearedSpellHandsOutCleanEpisodesInOrder) {
  SpellData spell;
  for (const char* id : {"E1", "E2", "E3"}) {
    GroupingRecord& episode = spell.AddEpisode();
    episode.Fields.Set("Id", id);
    episode.Lists.Get("Procedure").push_back(id);
    episode.Success = true;
  }
  spell.EpisodeRefs.push_back(&spell.Episodes[2]);
  spell.SpellOutput = &spell.Episodes[1];
  spell.Spell.Fields.Set("HRG", "AA11A");
  spell.Clear();
  EXPECT_EQ(spell.SpellOutput, &spell.Spell);
  EXPECT_TRUE(spell.Episodes.empty());
  EXPECT_TRUE(spell.EpisodeRefs.empty());
  EXPECT_TRUE(spell.Spell.Fields.empty());
  for (int i = 0; i < 4; ++i) {
    GroupingRecord& episode = spell.AddEpisode();
    EXPECT_FALSE(episode.Success);
    EXPECT_TRUE(episode.Fields.empty());
    EXPECT_EQ(episode.Lists.Find("Procedure"), nullptr);
  }
  EXPECT_EQ(spell.Episodes.size(), 4u);
}

TEST(RecordTest, NewSpellDataPointsAtItsOwnSpell) {
  SpellData spell;
  EXPECT_EQ(spell.SpellOutput, &spell.Spell);
  EXPECT_TRUE(spell.Episodes.empty());
  EXPECT_TRUE(spell.EpisodeRefs.empty());
}

TEST(RecordTest, ErrorForms) {
  struct Case {
    GroupingError error;
    const char* field;
    const char* value;
    const char* index;
    int32_t message;
    int32_t section;
  };
  const std::vector<Case> cases = {
      {GroupingError::FreeText("PLUGIN", "Internal grouping processor error"), "PLUGIN",
       "Internal grouping processor error", "", kMsgFreeText, kSectionEpisode},
      {GroupingError::Make("SEX", "9", kMsgIsInvalid, kSectionSpell), "SEX", "9", "", kMsgIsInvalid, kSectionSpell},
      {GroupingError::AtPosition("Diagnosis", "", 0, kMsgIsBlank, kSectionEpisode), "Diagnosis", "", "0",
       kMsgIsBlank, kSectionEpisode},
      {GroupingError::AtPosition("Procedure", "X", -12, kMsgUZ05, kSectionSpell), "Procedure", "X", "-12",
       kMsgUZ05, kSectionSpell},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(c.error.Field, c.field);
    EXPECT_EQ(c.error.Value, c.value);
    EXPECT_EQ(c.error.Index, c.index);
    EXPECT_EQ(c.error.MessageId, c.message);
    EXPECT_EQ(c.error.SectionId, c.section);
  }
}

TEST(CatalogueTest, KindsMessagesAndSections) {
  struct Case {
    const char* name;
    ItemKind kind;
  };
  const Case cases[] = {{"Procedure", kItemList}, {"SpellSSC", kItemList},   {"HRG", kItemSingle},
                        {"Id", kItemSingle},      {"SpellEpiDurValue", kItemSingle},
                        {"GateTriggerField", kItemUnknown}, {"hrg", kItemUnknown}, {"", kItemUnknown}};
  for (const Case& c : cases) EXPECT_EQ(DataItemKind(c.name), c.kind) << c.name;
  EXPECT_EQ(DataItemCount(), 87);

  EXPECT_EQ(MessageText(kMsgNone), "");
  EXPECT_EQ(MessageText(kMsgIsInvalid), "is invalid");
  EXPECT_EQ(MessageText(kMsgTooManyEpisodes), "Spell exceeds 87 episodes");
  EXPECT_EQ(MessageText(kMsgUZ15).substr(0, 5), "UZ15 ");
  EXPECT_EQ(MessageText(20), "");
  EXPECT_EQ(MessageText(-1), "");
  EXPECT_EQ(SectionText(kSectionEpisode), "episode");
  EXPECT_EQ(SectionText(kSectionSpell), "spell");
  EXPECT_EQ(SectionText(2), "");
}

}  // namespace
}  // namespace vn
