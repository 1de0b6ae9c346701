// The flat copy of a code map (ShortCodeMap) against the map it copies.
#include "refdata/shortcodeset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "refdata/referencedata.h"

namespace vn {
namespace {

// Every key of `probes` finds in the copy what it finds in the map: the
// same value, or nothing for both.
template <class V>
void ExpectSameAsMap(const ShortCodeMap<V>& copy, const CodeMap<V>& map, const std::vector<std::string>& probes) {
  for (const std::string& key : probes) {
    const V* plain = FindIn(map, key);
    const V* flat = copy.Find(key);
    ASSERT_EQ(flat != nullptr, plain != nullptr) << '"' << key << "\" (" << key.size() << " bytes)";
    if (plain != nullptr) EXPECT_EQ(*flat, *plain) << '"' << key << '"';
  }
}

TEST(ShortCodeMapTest, FindsWhatTheMapFindsAtEveryLength) {
  // Keys around the 15 bytes a slot holds, the empty key, keys that are
  // prefixes or extensions of one another, a key with a zero byte (the
  // padding of a shorter one), and values that look like a free slot.
  const std::string zeroed("K75\0", 4);
  const CodeMap<uint64_t> map = {
      {"", 7},
      {"K", 1},
      {"K751", 0},
      {"K7510", ~uint64_t{0}},
      {zeroed, 4},
      {"ABCDEFGHIJKLMNO", 15},    // 15 bytes: the longest in a slot
      {"ABCDEFGHIJKLMNOP", 16},   // 16 bytes: kept beside the slots
      {"ABCDEFGHIJKLMNOPQRST", 20},
  };
  ShortCodeMap<uint64_t> copy;
  copy.Build(map);
  ExpectSameAsMap(copy, map,
                  {"", "K", "K7", "K75", "K751", "K7510", "K75100", zeroed, "k751", "ABCDEFGHIJKLMNO",
                   "ABCDEFGHIJKLMN", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOQ", "ABCDEFGHIJKLMNOPQRST",
                   "ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNOPQRSTU"});
  // Worked out from the rows above.
  ASSERT_NE(copy.Find("K751"), nullptr);
  EXPECT_EQ(*copy.Find("K751"), 0u);  // a value of 0 is held like any other
  EXPECT_EQ(*copy.Find("K7510"), ~uint64_t{0});
  EXPECT_EQ(*copy.Find(zeroed), 4u);  // not "K75", which is absent
  EXPECT_EQ(copy.Find("K75"), nullptr);
  EXPECT_EQ(*copy.Find("ABCDEFGHIJKLMNOP"), 16u);
}

TEST(ShortCodeMapTest, ManyKeysThatShareSlotsAreAllFound) {
  // Thousands of codes fill the slots to half, so probes run on past
  // neighbours that hold other codes; every code and every near miss
  // finds what the map finds.
  std::mt19937 engine(2122);
  std::uniform_int_distribution<int> letter('A', 'Z');
  std::uniform_int_distribution<int> digit('0', '9');
  std::uniform_int_distribution<int> length(1, 18);
  CodeMap<int32_t> map;
  std::vector<std::string> probes;
  for (int i = 0; i < 5000; ++i) {
    std::string code(1, static_cast<char>(letter(engine)));
    const int n = length(engine);
    for (int k = 1; k < n; ++k) code += static_cast<char>(digit(engine));
    map.emplace(code, i);
    probes.push_back(code);
    probes.push_back(code + "0");
    probes.push_back(code.substr(0, code.size() - 1));
  }
  ShortCodeMap<int32_t> copy;
  copy.Build(map);
  ExpectSameAsMap(copy, map, probes);
}

TEST(ShortCodeMapTest, EmptyClearedAndRebuiltCopiesHoldOnlyTheirMap) {
  ShortCodeMap<int32_t> copy;
  EXPECT_EQ(copy.Find("K751"), nullptr);  // never built
  EXPECT_EQ(copy.Find(""), nullptr);
  copy.Prefetch("K751");  // asks for nothing when there are no slots

  copy.Build(CodeMap<int32_t>{{"K751", 1}, {"ABCDEFGHIJKLMNOPQ", 2}});
  ASSERT_NE(copy.Find("K751"), nullptr);
  copy.Build(CodeMap<int32_t>{{"A01", 3}});
  EXPECT_EQ(copy.Find("K751"), nullptr);
  EXPECT_EQ(copy.Find("ABCDEFGHIJKLMNOPQ"), nullptr);
  ASSERT_NE(copy.Find("A01"), nullptr);
  EXPECT_EQ(*copy.Find("A01"), 3);

  copy.Clear();
  EXPECT_EQ(copy.Find("A01"), nullptr);
  copy.Build(CodeMap<int32_t>{});
  EXPECT_EQ(copy.Find(""), nullptr);
  EXPECT_EQ(copy.Find("A01"), nullptr);
}

TEST(PackedCodeMapTest, FindsWhatTheMapFindsForKeysOfUpToSevenBytes) {
  // Lengths 0 to 7, keys that are prefixes of one another or differ in the
  // last byte only, a key with a zero byte; a probe of any length, a key
  // of 8 bytes or more included, finds what the map finds.
  const std::string zeroed("Z86\0", 4);
  const CodeMap<int32_t> map = {{"", 1},        {"Z", 2},       {"Z8", 3},       {"Z86", 4},  {"Z867", 5},
                                {"Z868", 6},    {zeroed, 7},    {"Z8671", 8},    {"Z86712", 9}, {"Z867123", -1}};
  PackedCodeMap<int32_t> packed;
  ASSERT_TRUE(packed.Build(map));
  const std::vector<std::string> probes = {"",        "Z",        "Z8",       "Z86",     "Z867",
                                           "Z868",    "Z869",     "Z866",     "z867",    "Z8671",
                                           "Z86712",  "Z867123",  "Z8671234", "Z867123X", "ABCDEFGHIJKLMNOPQ",
                                           zeroed,    std::string("Z86\0\0", 5)};
  for (const std::string& key : probes) {
    const int32_t* plain = FindIn(map, key);
    const int32_t* found = packed.Find(key);
    ASSERT_EQ(found != nullptr, plain != nullptr) << '"' << key << "\" (" << key.size() << " bytes)";
    if (plain != nullptr) EXPECT_EQ(*found, *plain) << '"' << key << '"';
  }
  // Worked out from the rows above.
  EXPECT_EQ(*packed.Find(zeroed), 7);
  EXPECT_EQ(*packed.Find("Z867123"), -1);
  EXPECT_EQ(packed.Find("Z869"), nullptr);

  // A map with a key of 8 bytes is not packed, and the copy holds nothing.
  EXPECT_FALSE(packed.Build(CodeMap<int32_t>{{"A01", 1}, {"ABCDEFGH", 2}}));
  EXPECT_TRUE(packed.Empty());
  EXPECT_EQ(packed.Find("A01"), nullptr);
  EXPECT_EQ(packed.Find("Z867"), nullptr);
}

}  // namespace
}  // namespace vn
