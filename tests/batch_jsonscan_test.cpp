// The fast JSON reader of the batch route against RapidJSON: the same events
// for the same well-formed texts, and a refusal, never a read past the end,
// for texts that are not.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/reader.h>

#include "tools/batch/jsonscan.h"

namespace vn::batch {
namespace {

// Writes every event as one word.
struct Recorder {
  std::string events;
  bool Null() { return Add("null"); }
  bool Bool(bool b) { return Add(b ? "true" : "false"); }
  bool Int(int) { return Add("int?"); }
  bool Uint(unsigned) { return Add("int?"); }
  bool Int64(int64_t) { return Add("int?"); }
  bool Uint64(uint64_t) { return Add("int?"); }
  bool Double(double) { return Add("double?"); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) { return Add("#" + std::string(s, n)); }
  bool String(const char* s, rapidjson::SizeType n, bool) { return Add("s:" + std::string(s, n)); }
  bool Key(const char* s, rapidjson::SizeType n, bool) { return Add("k:" + std::string(s, n)); }
  bool StartObject() { return Add("{"); }
  bool EndObject(rapidjson::SizeType) { return Add("}"); }
  bool StartArray() { return Add("["); }
  bool EndArray(rapidjson::SizeType) { return Add("]"); }
  bool Add(const std::string& word) {
    events += word + " ";
    return true;
  }
};

TEST(JsonScanTest, GivesRapidJsonsEventsForWellFormedTexts) {
  const std::vector<std::string> texts = {
      R"({"Group":"APC","Spell":{"Id":"S1","Episodes":[{"Id":"01","Age":72,"Diagnosis":["J181","E119"],"P":[]}]}})",
      R"({"Success":true,"Errors":[{"Field":"Age","Message":"is blank","Value":"","Index":""}],"Episodes":[]})",
      " { \"a\" : [ 1 , -2.5e3 , true , false , null , { } , [ ] , [ [ ] ] ] }\n",
      R"({"esc":"q\"uote\\back\/slash\n\t\u00e9\ud83d\ude00","\u0041":"x"})",
      R"({"":"","k":"\\"})",
      // Texts about the 32 bytes looked through inline, with escapes on
      // either side of that point.
      R"(["0123456789012345678901234567890","01234567890123456789012345678901"])",
      R"(["0123456789012345678901234567890123456789","01234567890123456789012345678901234\n789"])",
      R"(["012345678901234567890123456789012345\"89","0123456789012345678901234567890123456\\"])",
      R"(["0123456789\t012345678901234567890123456789","01234567890123456789012345678901\u00e9"])",
      R"(["only","an","array"])",
      R"("a text")",
      "17",
      "{}",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Recorder expected, scanned;
    rapidjson::Reader reader;
    rapidjson::StringStream stream(text.c_str());
    ASSERT_FALSE(reader.Parse<rapidjson::kParseNumbersAsStringsFlag>(stream, expected).IsError());
    EXPECT_TRUE(ScanJson(text, scanned));
    EXPECT_EQ(scanned.events, expected.events);
  }
}

TEST(JsonScanTest, RefusesTextsThatAreNotOneJsonValue) {
  const std::vector<std::string> texts = {
      "",          "{",           "}",         R"({"a":})",      R"({"a" "b"})", R"({"a":1,})", "[1,]",
      "[1 2]",     R"({"a":"b)",  R"("\)",     R"({"a":"\q"})", R"("\u12")",   R"("\ud83d")", "{} {}",
      "tru",       R"({1:2})",    "[}",        R"({"a":[})",     "not json",
      R"(["0123456789012345678901234567890123456789)",  R"(["01234567890123456789012345678901234567\"])",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Recorder scanned;
    EXPECT_FALSE(ScanJson(text, scanned));
  }
}

}  // namespace
}  // namespace vn::batch
