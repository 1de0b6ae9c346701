// The bounded output stream and the rendering of errors.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/jsonwriter.h"
#include "plugin/replybuffer.h"
#include "plugin/replywriter.h"

namespace vn {
namespace {

TEST(ReplyBufferTest, StoresWithinCapacityCountsEverythingAndTerminatesOnce) {
  struct Case {
    std::size_t capacity;
    std::string text;
    uint64_t position;    // after the text and its termination
    std::string stored;   // the buffer's first capacity bytes afterwards
  };
  const std::vector<Case> cases = {
      {8, "abc", 4, std::string("abc\0xxxx", 8)},
      {8, "abcdefg", 8, std::string("abcdefg\0", 8)},   // capacity - 1 bytes: fits with the NUL
      {8, "abcdefgh", 8, std::string("abcdefg\0", 8)},  // capacity bytes: the NUL takes the last
      {8, "abcdefghijk", 11, std::string("abcdefg\0", 8)},
      {1, "ab", 2, std::string("\0", 1)},
      {0, "ab", 2, ""},                                  // nothing stored at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " in " + std::to_string(c.capacity));
    std::vector<char> storage(c.capacity + 4, 'x');
    ReplyBuffer out(storage.data(), c.capacity);
    for (char ch : c.text) out.Put(ch);
    out.Flush();
    out.Flush();  // a second flush changes nothing
    EXPECT_EQ(out.Position(), c.position);
    EXPECT_EQ(std::string(storage.data(), c.capacity), c.stored);
    EXPECT_EQ(std::string(storage.data() + c.capacity, 4), "xxxx");
  }
  ReplyBuffer none(nullptr, 100);  // a null buffer holds nothing, whatever its size
  none.Put('a');
  none.Flush();
  EXPECT_EQ(none.Position(), 1u);
}

// The one-word test of texts that need no escape against the rule byte by
// byte: every byte, at every position of texts of every length class, among
// bytes of each kind (the codes' range and its edges, letters outside it,
// DEL and bytes from 0x80, which are written unchanged). A plain text is
// copied whole; for any other nothing is written.
TEST(JsonWriterTest, APlainTextIsFoundByWordsAsByTheByteRule) {
  const auto plainByte = [](unsigned char c) { return c >= 0x20 && c != '"' && c != '\\'; };
  for (const unsigned char background : {'A', '#', '[', ']', 'a', ' ', '\x7f', '\x80', '\xff'}) {
    for (std::size_t length = 1; length <= 25; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        for (int byte = 0; byte < 256; ++byte) {
          std::string text(length, static_cast<char>(background));
          text[at] = static_cast<char>(byte);
          const bool plain = plainByte(background) && plainByte(static_cast<unsigned char>(byte));
          std::string copy(length + 1, '#');
          ASSERT_EQ(JsonWriter::CopyIfPlain(copy.data(), text), plain)
              << "background " << int(background) << ", length " << length << ", byte " << byte << " at " << at;
          EXPECT_EQ(copy, plain ? text + "#" : std::string(length + 1, '#'));
        }
      }
    }
  }
  EXPECT_TRUE(JsonWriter::CopyIfPlain(nullptr, ""));
}

std::string RenderError(const GroupingError& error, int32_t listSection) {
  std::vector<char> storage(512);
  ReplyBuffer out(storage.data(), storage.size());
  WriteError(out, error, listSection);
  return std::string(storage.data());
}

TEST(ReplyWriterTest, ErrorsShowSectionOnlyWhenItDiffersFromTheirList) {
  struct Case {
    const char* name;
    GroupingError error;
    int32_t listSection;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"episode error in an episode", GroupingError::AtPosition("SEX", "9", 0, kMsgIsInvalid, kSectionEpisode),
       kSectionEpisode, R"({"Field":"SEX","Message":"is invalid","Value":"9","Index":"0"})"},
      {"spell error in an episode", GroupingError::Make("Age", "104", kMsgAgeRises, kSectionSpell),
       kSectionEpisode,
       R"({"Field":"Age","Message":"rises by more than expected in the spell","Value":"104","Index":"","Section":"spell"})"},
      {"spell error in the spell", GroupingError::Make("Age", "104", kMsgAgeRises, kSectionSpell),
       kSectionSpell, R"({"Field":"Age","Message":"rises by more than expected in the spell","Value":"104","Index":""})"},
      {"free text in the spell", GroupingError::FreeText("PLUGIN", "Internal grouping processor error"),
       kSectionSpell,
       R"({"Field":"PLUGIN","Message":"Internal grouping processor error","Value":"","Index":"","Section":"episode"})"},
      {"free text in an episode", GroupingError::FreeText("Id", "custom text"), kSectionEpisode,
       R"({"Field":"Id","Message":"custom text","Value":"","Index":""})"},
      {"negative position", GroupingError::AtPosition("Procedure", "X1", -1, kMsgUZ05, kSectionEpisode),
       kSectionEpisode,
       R"({"Field":"Procedure","Message":"UZ05 - Invalid procedure for Casemix grouping purposes","Value":"X1","Index":"-1"})"},
      {"numbers outside the tables", GroupingError::Make("F", "v", 99, 7), kSectionSpell,
       R"({"Field":"F","Message":"","Value":"v","Index":""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RenderError(c.error, c.listSection), c.expected);
  }
}

// A grouped spell of one episode "E1" holding `codes` as its "Diagnosis".
void FillSpell(SpellData& spell, const TextList& codes) {
  spell.Spell.Success = true;
  spell.Episodes.emplace_back();
  GroupingRecord& episode = spell.Episodes.back();
  episode.Success = true;
  episode.Fields.Set("Id", "E1");
  episode.Lists.Get("Diagnosis") = codes;
}

TEST(ReplyWriterTest, ANameRequestedAgainIsWrittenAgainAndCountedAtEveryBufferSize) {
  SpellData spell;
  FillSpell(spell, {"A01", "B02"});
  const TextList extras = {"Diagnosis", "SEX", "Diagnosis", "Diagnosis"};  // "SEX" is absent
  ReplyContent content;
  content.Grouped = true;
  content.ExtraEpisodeItems = &extras;
  const std::string whole =
      R"({"Success":true,"Episodes":[{"Id":"E1","Success":true,"Diagnosis":["A01","B02"],)"
      R"("Diagnosis":["A01","B02"],"Diagnosis":["A01","B02"]}]})";
  // Every capacity, so that the buffer fills before, inside and after each
  // repeated field: the result is always the whole length, the stored
  // bytes always its beginning.
  for (std::size_t capacity = 1; capacity <= whole.size() + 1; ++capacity) {
    SCOPED_TRACE(capacity);
    std::vector<char> storage(capacity);
    ReplyBuffer out(storage.data(), capacity);
    WriteReply(out, spell, content);
    if (capacity > whole.size()) {
      EXPECT_EQ(out.Position(), whole.size() + 1);
      EXPECT_EQ(std::string(storage.data()), whole);
    } else {
      EXPECT_EQ(out.Position(), whole.size());
      EXPECT_EQ(std::string(storage.data()), whole.substr(0, capacity - 1));
    }
  }
}

TEST(ReplyWriterTest, AReplyLongerThanTheResultCanStateIsAnsweredEmpty) {
  // 1000 codes of 4 characters: `,"Diagnosis":[` (14 bytes), 1000 times
  // `"Cnnn"` (6 bytes) with 999 commas between, and `]` make 7014 bytes a
  // field; 700,000 of them pass 4 GiB.
  TextList codes;
  for (int i = 0; i < 1000; ++i) {
    std::string code = std::to_string(100 + i % 900);
    code.insert(code.begin(), 'C');
    codes.push_back(std::move(code));
  }
  SpellData spell;
  FillSpell(spell, codes);
  const TextList extras(700000, "Diagnosis");
  ReplyContent content;
  content.Grouped = true;
  content.ExtraEpisodeItems = &extras;
  std::vector<char> storage(4096);
  ReplyBuffer out(storage.data(), storage.size());
  WriteReply(out, spell, content);
  EXPECT_EQ(out.Result(), 3u);
  EXPECT_STREQ(storage.data(), "{}");

  // 600,000 of them (4,208,400,000 bytes and the rest) can still be stated.
  const TextList fewer(600000, "Diagnosis");
  content.ExtraEpisodeItems = &fewer;
  ReplyBuffer counted(storage.data(), storage.size());
  WriteReply(counted, spell, content);
  const uint64_t head = std::string(R"({"Success":true,"Episodes":[{"Id":"E1","Success":true)").size();
  EXPECT_EQ(counted.Position(), head + 600000ull * 7014 + 3);  // and "}]}"
}

// The reply written from the fields resolved at preparation (leads made
// once, values copied when they need no escape) against the same reply
// from the names, and both against the text worked out by hand, at every
// buffer size: texts that need escapes in each length class, empty texts,
// a NUL, absent fields, a field the reply never shows, empty lists, an
// error, an episode without "Id".
TEST(ReplyWriterTest, ResolvedFieldsWriteWhatTheRulesSayAtEveryBufferSize) {
  SpellData spell;
  spell.Spell.Success = true;
  GroupingRecord& head = spell.Spell;
  head.Fields.Set("Id", "S1");
  head.Fields.Set("HRG", "A\"B\\C");                        // 5 bytes, two escapes
  head.Fields.Set("GroupingMethodFlag", "");                // empty
  head.Fields.Set("PBC", "x\x01y\n\x1f");                    // control bytes
  head.Fields.Set("SDiag", std::string_view("AB\0CD", 5));  // cut at the NUL
  head.Fields.Set("DGVP", "ABCDEFGHIJKLMNOPQRST");           // 20 plain bytes
  head.Fields.Set("EpiDur", "ABCDEFGHIJKLMNOP\"");           // 17 bytes, the quote last
  head.Fields.Set("BurnHRG", "Z");                           // a working field: never shown
  head.Lists.Get("UnbundledHRG") = {"A", "", "B\"", "CCCCCCCCC"};
  head.Lists.Get("SpellSSC");                                 // held, empty
  spell.Episodes.resize(2);
  spell.Episodes[0].Fields.Set("Id", "01");
  spell.Episodes[0].Fields.Set("HRG", "X1");
  spell.Episodes[0].Errors.push_back(GroupingError::Make("Q\"", "v\\", kMsgIsInvalid, kSectionEpisode));
  spell.Episodes[1].Success = true;
  spell.Episodes[1].Fields.Set("HRG", "X2");

  const TextList spellNames = {"HRG",  "GroupingMethodFlag", "PDiag",   "PBC",          "SDiag",
                               "DGVP", "EpiDur",             "BurnHRG", "UnbundledHRG", "SpellSSC"};
  const TextList episodeNames = {"HRG", "SSC"};
  OutputFieldList spellFields;
  for (const std::string& name : spellNames) spellFields.push_back(ResolveOutputField(FieldKey(name)));
  OutputFieldList episodeFields;
  for (const std::string& name : episodeNames) episodeFields.push_back(ResolveOutputField(FieldKey(name)));

  const std::string whole =
      R"({"Success":true,"Id":"S1","HRG":"A\"B\\C","GroupingMethodFlag":"","PBC":"x\u0001y\n\u001F",)"
      R"("SDiag":"AB","DGVP":"ABCDEFGHIJKLMNOPQRST","EpiDur":"ABCDEFGHIJKLMNOP\"",)"
      R"("UnbundledHRG":["A","","B\"","CCCCCCCCC"],"SpellSSC":[],"Episodes":[)"
      R"({"Id":"01","Success":false,"Errors":[{"Field":"Q\"","Message":"is invalid","Value":"v\\","Index":""}],)"
      R"("HRG":"X1"},{"Success":true,"HRG":"X2"}]})";
  for (const bool resolved : {true, false}) {
    ReplyContent content;
    content.Grouped = true;
    content.OutputSpellFields = &spellNames;
    content.OutputEpisodeFields = &episodeNames;
    if (resolved) {
      content.ResolvedSpellFields = &spellFields;
      content.ResolvedEpisodeFields = &episodeFields;
    }
    for (std::size_t capacity = 1; capacity <= whole.size() + 2; ++capacity) {
      SCOPED_TRACE(std::string(resolved ? "resolved, " : "by name, ") + std::to_string(capacity));
      constexpr std::size_t kBeyond = 8;  // bytes after the buffer, and after the reply, stay untouched
      std::vector<char> storage(capacity + kBeyond, '#');
      ReplyBuffer out(storage.data(), capacity);
      WriteReply(out, spell, content);
      const std::size_t kept = std::min(capacity - 1, whole.size());
      EXPECT_EQ(out.Position(), capacity > whole.size() ? whole.size() + 1 : whole.size());
      EXPECT_EQ(std::string(storage.data(), kept), whole.substr(0, kept));
      EXPECT_EQ(storage[kept], '\0');
      EXPECT_EQ(std::string(storage.begin() + kept + 1, storage.end()), std::string(storage.size() - kept - 1, '#'));
    }
  }
}

}  // namespace
}  // namespace vn
