// Answering grouping requests: the failure table, dispatch, the reply's
// fields, bounded output and escaping, against a registry of test modes.
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ruleevaluator.h"
#include "plugin/requesthandler.h"
#include "tests/plugin_testmodes.h"

namespace vn {
namespace {

using test::TestMode;

constexpr char kUnknownError[] =
    R"({"Field":"PLUGIN","Message":"Unknown grouping method, please use APC/ACC/PCC/NAC/EM/NCC/RENAL","Value":"","Index":"","Section":"episode"})";
constexpr char kInternalError[] =
    R"({"Field":"PLUGIN","Message":"Internal grouping processor error","Value":"","Index":"","Section":"episode"})";

struct Reply {
  unsigned int result;
  std::string text;  // up to the first NUL in the buffer
};

Reply Answer(const ModeRegistry& registry, const char* request, unsigned int size = 4096) {
  std::vector<char> buffer(size, 'x');
  unsigned int result = HandleRequest(registry, request, buffer.data(), size);
  std::string text(buffer.data(), strnlen(buffer.data(), buffer.size()));
  return {result, text};
}

class ProcessTest : public ::testing::Test {
 protected:
  ProcessTest() : mode_("T") {
    registry_.emplace("T", &mode_);
    registry_.emplace("NRD", &renal_);
  }
  TestMode mode_;
  TestMode renal_{"NRD"};
  ModeRegistry registry_;
};

TEST_F(ProcessTest, SmallOrMissingBufferIsRefusedUntouched) {
  struct Case {
    bool nullBuffer;
    unsigned int size;
    unsigned int expected;
  };
  const Case cases[] = {{true, 4096, 0}, {false, 0, 0}, {false, 1, 0}, {false, 255, 0}, {false, 256, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<char> buffer(300, 'x');
    unsigned int result = HandleRequest(registry_, "{}", c.nullBuffer ? nullptr : buffer.data(), c.size);
    EXPECT_EQ(result, c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(300, 'x'));
    } else {
      EXPECT_EQ(std::string(buffer.data(), 3), std::string("{}\0", 3));
    }
  }
}

TEST_F(ProcessTest, UnreadableOrWrongShapedRequestsAnswerEmptyObject) {
  bool grouped = false;
  mode_.group = [&grouped](SpellData&) { return grouped = true; };
  const char* const requests[] = {
      nullptr,
      "",
      "   ",
      "{}",
      R"({"Spell":{"Episodes":[]}})",                        // no "Group"
      R"({"Group":"T","Spell":{})",                          // cut short
      R"({"Group":"T","Spell":{}} {})",                      // two roots
      R"({"Group":"T","Spell":{},})",                        // trailing comma
      R"({"Group":"T","Spell":{}} // note)",                 // comment
      R"({"Group":"T","MaxErrors":NaN,"Spell":{}})",         // not JSON
      R"({"Group":"T","Spell":{"Id":"\uD800"}})",            // lone surrogate
      R"([{"Group":"T","Spell":{}}])",                       // root an array
      R"("T")",                                              // root a string
      R"({"Group":7,"Spell":{}})",                           // "Group" not a string
      R"({"Group":["T"],"Spell":{}})",
      R"({"Group":null,"Spell":{}})",
      R"({"Group":"T"})",                                    // no "Spell"
      R"({"Group":"T","Spell":[]})",                         // "Spell" not an object
      R"({"Group":"T","Spell":"S1"})",
      R"({"Group":"T","Spell":{"Episodes":{}}})",            // "Episodes" not an array
      R"({"Group":"T","Spell":{"Episodes":"E1"}})",
      R"({"Group":"T","Spell":{"Episodes":[{"Id":"E1"},"E2"]}})",  // an episode not an object
      R"({"Group":"T","Spell":{"Episodes":[[]]}})",
      R"({"Group":"T","Spell":{"Episodes":[null]}})",
      R"({"Group":"UNKNOWN","Spell":{"Episodes":[1]}})",     // shape checked before dispatch
  };
  for (const char* request : requests) {
    SCOPED_TRACE(request == nullptr ? "(null)" : request);
    Reply reply = Answer(registry_, request);
    EXPECT_EQ(reply.result, 3u);
    EXPECT_EQ(reply.text, "{}");
  }
  EXPECT_FALSE(grouped);

  // The smallest well-shaped request does reach the mode.
  Reply reply = Answer(registry_, R"({"Group":"T","Spell":{}})");
  EXPECT_TRUE(grouped);
  EXPECT_EQ(reply.text, R"({"Success":false,"Episodes":[]})");
}

TEST_F(ProcessTest, UnknownModeIsReportedWithEpisodesOnly) {
  bool renalReached = false;
  renal_.group = [&renalReached](SpellData&) { return renalReached = true; };
  // Mode names match exactly: the renal mode is "NRD", never "RENAL".
  for (const char* group : {"XYZ", "RENAL", "nrd", "NRD ", ""}) {
    SCOPED_TRACE(group);
    std::string request = std::string(R"({"Group":")") + group +
                          R"(","Spell":{"Id":"S1","Episodes":[{"Id":"E1"},{}]}})";
    Reply reply = Answer(registry_, request.c_str());
    std::string expected = std::string(R"({"Success":false,"Errors":[)") + kUnknownError +
                           R"(],"Episodes":[{"Id":"E1","Success":false},{"Success":false}]})";
    EXPECT_EQ(reply.text, expected);
    EXPECT_EQ(reply.result, expected.size() + 1);
  }
  EXPECT_FALSE(renalReached);
  Answer(registry_, R"({"Group":"NRD","Spell":{}})");
  EXPECT_TRUE(renalReached);
}

TEST_F(ProcessTest, FailedOrThrowingGroupShowsErrorsButNoOutputs) {
  mode_.outputSpell = {"HRG"};
  mode_.outputEpisode = {"HRG"};
  const char* request =
      R"({"Group":"T","ExtraEpisodeItems":["HRG"],"Spell":{"Id":"S1","Episodes":[{"Id":"E1"}]}})";
  auto groupThen = [](SpellData& spell) {
    spell.Spell.Success = true;
    spell.Spell.Fields.Set("HRG", "AA11A");
    spell.Spell.Errors.push_back(GroupingError::Make("Age", "x", kMsgIsInvalid, kSectionSpell));
    GroupingRecord& episode = spell.Episodes[0];
    episode.Success = true;
    episode.Fields.Set("HRG", "AA11A");
    episode.Errors.push_back(GroupingError::AtPosition("Diagnosis", "", 0, kMsgIsBlank, kSectionEpisode));
  };
  const std::string modeSpellError = R"({"Field":"Age","Message":"is invalid","Value":"x","Index":""})";
  const std::string episodeError = R"({"Field":"Diagnosis","Message":"is blank","Value":"","Index":"0"})";

  // A false result keeps the success flags the mode set.
  mode_.group = [&](SpellData& spell) {
    groupThen(spell);
    return false;
  };
  EXPECT_EQ(Answer(registry_, request).text,
            R"({"Success":true,"Errors":[)" + modeSpellError + "," + kInternalError +
                R"(],"Episodes":[{"Id":"E1","Success":true,"Errors":[)" + episodeError + "]}]}");

  // After an exception no record may claim success.
  const std::string thrown = R"({"Success":false,"Errors":[)" + modeSpellError + "," + kInternalError +
                             R"(],"Episodes":[{"Id":"E1","Success":false,"Errors":[)" + episodeError +
                             "]}]}";
  mode_.group = [&](SpellData& spell) -> bool {
    groupThen(spell);
    throw ConversionError("GateTriggerPos");
  };
  EXPECT_EQ(Answer(registry_, request).text, thrown);
  mode_.group = [&](SpellData& spell) -> bool {
    groupThen(spell);
    throw std::bad_alloc();
  };
  EXPECT_EQ(Answer(registry_, request).text, thrown);
  mode_.group = [&](SpellData& spell) -> bool {
    groupThen(spell);
    throw 7;
  };
  EXPECT_EQ(Answer(registry_, request).text, thrown);
}

TEST_F(ProcessTest, ReplyIsCutAtTheBufferAndCountsItsFullLength) {
  // With a mode that changes nothing the reply is
  // {"Success":false,"Id":"<shown>","Episodes":[]}: 39 bytes plus the Id
  // as written, escapes included and nothing from its first NUL on.
  auto repeat = [](const std::string& unit, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += unit;
    return text;
  };
  struct Case {
    std::string sent;   // the Id as the request spells it
    std::string shown;  // the Id as the reply spells it
    std::size_t replyLength;
    unsigned int expectedResult;
    bool fits;
  };
  const Case cases[] = {
      {std::string(215, 'i'), std::string(215, 'i'), 254, 255, true},  // room to spare
      {std::string(216, 'i'), std::string(216, 'i'), 255, 256, true},  // size - 1 bytes: the NUL takes the last
      {std::string(217, 'i'), std::string(217, 'i'), 256, 256, false},  // size bytes: the last one gives way
      {std::string(261, 'i'), std::string(261, 'i'), 300, 300, false},
      // Each control byte is written as six: 36 of them fill the buffer exactly.
      {repeat(R"(\u0001)", 36), repeat(R"(\u0001)", 36), 255, 256, true},
      // One more: the cut falls inside an escape, and the count is of bytes written.
      {repeat(R"(\u0001)", 37), repeat(R"(\u0001)", 37), 261, 261, false},
      // Bytes after a NUL are neither written nor counted.
      {std::string(216, 'i') + R"(\u0000)" + std::string(50, 'j'), std::string(216, 'i'), 255, 256, true},
  };
  constexpr unsigned int kSize = 256;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent.substr(0, 12) + "... of " + std::to_string(c.sent.size()));
    std::string request = R"({"Group":"T","Spell":{"Id":")" + c.sent + R"("}})";
    std::string full = R"({"Success":false,"Id":")" + c.shown + R"(","Episodes":[]})";
    ASSERT_EQ(full.size(), c.replyLength);

    std::vector<char> buffer(kSize + 8, 'G');  // guard bytes after the host's buffer
    unsigned int result = HandleRequest(registry_, request.c_str(), buffer.data(), kSize);
    EXPECT_EQ(result, c.expectedResult);
    std::string expected = c.fits ? full : full.substr(0, kSize - 1);
    EXPECT_EQ(std::string(buffer.data(), expected.size()), expected);
    EXPECT_EQ(buffer[expected.size()], '\0');
    EXPECT_EQ(std::string(buffer.data() + kSize, 8), std::string(8, 'G'));
  }
}

TEST_F(ProcessTest, OutputAndExtraFieldsFollowTheFieldWritingRule) {
  mode_.outputSpell = {"HRG", "UnbundledHRG", "GroupingMethodFlag", "NotAnItem", "Procedure"};
  mode_.outputEpisode = {"HRG", "SSC"};
  mode_.group = [](SpellData& spell) {
    spell.Spell.Success = true;
    spell.Spell.Fields.Set("HRG", "SPELLREC");  // not shown: outputs come from SpellOutput
    GroupingRecord& first = spell.Episodes[0];
    first.Success = true;
    first.Fields.Set("HRG", "AA11A");
    first.Fields.Set("NotAnItem", "n");         // not in the catalogue
    first.Fields.Set("Procedure", "P1");        // a list item: read from Lists only
    first.Lists.Get("UnbundledHRG") = {"XB01Z", "XC02Z*2"};
    GroupingRecord& second = spell.Episodes[1];
    second.Fields.Set("HRG", "BB22B");
    second.Lists.Get("SSC");                    // created empty: shown as []
    spell.SpellOutput = &first;
    return true;
  };
  struct Case {
    const char* extras;
    const char* expected;
  };
  const Case cases[] = {
      {R"("ExtraSpellItems":["HRG",5,"Id"],"ExtraEpisodeItems":["HRG","Unknown"],)",
       R"({"Success":true,"Id":"S1","HRG":"AA11A","UnbundledHRG":["XB01Z","XC02Z*2"],"HRG":"AA11A","Id":"E1",)"
       R"("Episodes":[{"Id":"E1","Success":true,"HRG":"AA11A","HRG":"AA11A"},)"
       R"({"Id":"E2","Success":false,"HRG":"BB22B","SSC":[],"HRG":"BB22B"}]})"},
      {R"("ExtraSpellItems":"HRG","ExtraEpisodeItems":{"a":"HRG"},)",
       R"({"Success":true,"Id":"S1","HRG":"AA11A","UnbundledHRG":["XB01Z","XC02Z*2"],)"
       R"("Episodes":[{"Id":"E1","Success":true,"HRG":"AA11A"},{"Id":"E2","Success":false,"HRG":"BB22B","SSC":[]}]})"},
      {R"("ExtraEpisodeItems":["SSC"],"ExtraEpisodeItems":["HRG"],)",
       R"({"Success":true,"Id":"S1","HRG":"AA11A","UnbundledHRG":["XB01Z","XC02Z*2"],)"
       R"("Episodes":[{"Id":"E1","Success":true,"HRG":"AA11A"},)"
       R"({"Id":"E2","Success":false,"HRG":"BB22B","SSC":[],"SSC":[]}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extras);
    std::string request = std::string(R"({"Group":"T",)") + c.extras +
                          R"("Spell":{"Id":"S1","Episodes":[{"Id":"E1"},{"Id":"E2"}]}})";
    EXPECT_EQ(Answer(registry_, request.c_str()).text, c.expected);
  }
}

TEST_F(ProcessTest, TextsAreEscapedAndCutAtTheirFirstNul) {
  struct Case {
    const char* sent;      // as written in the request
    const char* expected;  // as written in the reply
  };
  const Case cases[] = {
      {R"(a\"b\\c)", R"(a\"b\\c)"},
      {R"(\b\t\n\f\r)", R"(\b\t\n\f\r)"},
      {R"(\u0001\u000b\u001f\u0007)", R"(\u0001\u000B\u001F\u0007)"},
      {R"(\/ \u007f)", "/ \x7f"},
      {R"(\u00e9)", "\xc3\xa9"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"\xff\x80", "\xff\x80"},  // bytes are not checked as UTF-8
      {R"(\ud83d\ude00)", "\xf0\x9f\x98\x80"},
      // Longer texts are looked at eight bytes at a time: an escape in any
      // place of a group of eight, and bytes from 0x80 in a whole group.
      {R"(abc\\defghijk)", R"(abc\\defghijk)"},
      {R"(abcdefgh\"ijklmnop)", R"(abcdefgh\"ijklmnop)"},
      {R"(abcdefghijklmno\u001f)", R"(abcdefghijklmno\u001F)"},
      {R"(\u00e9\u00e9\u00e9\u00e9\u00e9)", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
      {R"(ab\u0000cd)", "ab"},
      {R"(\u0000)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    std::string request = std::string(R"({"Group":"T","Spell":{"Id":")") + c.sent + R"("}})";
    EXPECT_EQ(Answer(registry_, request.c_str()).text,
              std::string(R"({"Success":false,"Id":")") + c.expected + R"(","Episodes":[]})");
  }
}

TEST_F(ProcessTest, RequestsAnswerAsIfNoneCameBefore) {
  // Records are reused from request to request: nothing the first one
  // read, derived or reported may show in the replies of the next.
  mode_.outputSpell = {"HRG"};
  mode_.outputEpisode = {"HRG", "SSC"};
  mode_.group = [](SpellData& spell) {
    for (GroupingRecord& episode : spell.Episodes) {
      const std::string* sex = episode.Fields.Find("SEX");
      if (sex == nullptr) continue;
      episode.Fields.Set("HRG", *sex);
      episode.Lists.Get("SSC").push_back(*sex);
      episode.Errors.push_back(GroupingError::Make("SEX", *sex, kMsgIsInvalid, kSectionEpisode));
      episode.Success = true;
    }
    if (spell.Spell.Fields.Contains("Ok")) spell.Spell.Success = true;
    if (spell.Spell.Fields.Contains("Out")) spell.SpellOutput = &spell.Episodes[0];
    return true;
  };
  const char* full =
      R"({"Group":"T","ExtraSpellItems":["SEX"],"ExtraEpisodeItems":["Procedure"],"Spell":{"Id":"S1",)"
      R"("Ok":"1","Out":"1","Episodes":[{"Id":"E1","SEX":"AA11A","Procedure":["P1"]},{"Id":"E2","SEX":"B"}]}})";
  const std::string fullReply =
      R"({"Success":true,"Id":"S1","HRG":"AA11A","SEX":"AA11A","Episodes":[)"
      R"({"Id":"E1","Success":true,"Errors":[{"Field":"SEX","Message":"is invalid","Value":"AA11A","Index":""}],)"
      R"("HRG":"AA11A","SSC":["AA11A"],"Procedure":["P1"]},)"
      R"({"Id":"E2","Success":true,"Errors":[{"Field":"SEX","Message":"is invalid","Value":"B","Index":""}],)"
      R"("HRG":"B","SSC":["B"]}]})";
  struct Case {
    const char* request;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"Group":"T","Spell":{"Id":"S2","Episodes":[{"Id":"E1"}]}})",
       R"({"Success":false,"Id":"S2","Episodes":[{"Id":"E1","Success":false}]})"},
      {R"({"Group":"T","Spell":{"Episodes":[{},{},{}]}})",
       R"({"Success":false,"Episodes":[{"Success":false},{"Success":false},{"Success":false}]})"},
      {R"({"Group":"U","Spell":{"Id":"S3"}})",
       std::string(R"({"Success":false,"Errors":[)") + kUnknownError + R"(],"Episodes":[]})"},
      // Some of the fields of before set again, others not: the first
      // episode's "Id" and "Procedure" stay unset, its "SSC" holds one code.
      {R"({"Group":"T","ExtraEpisodeItems":["Procedure"],"Spell":{"Id":"S4","Episodes":[{"SEX":"C"}]}})",
       R"({"Success":false,"Id":"S4","Episodes":[{"Success":true,)"
       R"("Errors":[{"Field":"SEX","Message":"is invalid","Value":"C","Index":""}],"HRG":"C","SSC":["C"]}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(Answer(registry_, full).text, fullReply);
    EXPECT_EQ(Answer(registry_, c.request).text, c.expected);
    EXPECT_EQ(Answer(registry_, c.request).text, c.expected);
  }
}

TEST_F(ProcessTest, ConcurrentRequestsGetTheirOwnReplies) {
  mode_.outputEpisode = {"HRG"};
  mode_.group = [](SpellData& spell) {
    for (GroupingRecord& episode : spell.Episodes) {
      episode.Fields.Set("HRG", episode.Fields.ValueOr("Id"));
      episode.Success = true;
    }
    return true;
  };
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::string id = "E" + std::to_string(t);
      std::string request = R"({"Group":"T","Spell":{"Episodes":[{"Id":")" + id + R"("}]}})";
      std::string expected =
          R"({"Success":false,"Episodes":[{"Id":")" + id + R"(","Success":true,"HRG":")" + id + R"("}]})";
      for (int i = 0; i < 2000; ++i) {
        if (Answer(registry_, request.c_str(), 256).text != expected) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace vn
