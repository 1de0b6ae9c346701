// The packed map of very short codes (PackedCodeMap) against the map it copies.
#include "refdata/shortcodeset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "refdata/referencedata.h"

namespace vn {
namespace {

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
