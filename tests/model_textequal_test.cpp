// Key equality of the hashed tables: texts compared a word at a time must
// still see every byte, at every length the word loads cover differently.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "model/text.h"
#include "refdata/referencedata.h"

namespace vn {
namespace {

// Lengths 0 to 24 span the byte path (1-3), one overlapping pair of 4-byte
// words (4-7), of 8-byte words (8-16) and the longer texts (17 and more).
constexpr std::size_t kLongest = 24;

std::string Text(std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

TEST(TextEqualTest, EveryByteCountsAtEveryLength) {
  for (std::size_t length = 0; length <= kLongest; ++length) {
    const std::string a = Text(length);
    const std::string b = Text(length);  // a copy in another buffer
    EXPECT_TRUE(EqualText(a, b)) << "length " << length;
    for (std::size_t i = 0; i < length; ++i) {
      std::string changed = a;
      changed[i] = static_cast<char>(changed[i] ^ 0x80);  // also a byte with the high bit set
      EXPECT_FALSE(EqualText(a, changed)) << "length " << length << ", byte " << i;
      EXPECT_FALSE(EqualText(changed, a)) << "length " << length << ", byte " << i;
    }
    // One byte longer with the same start, and the empty text.
    EXPECT_FALSE(EqualText(a, Text(length + 1))) << "length " << length;
    if (length > 0) {
      EXPECT_FALSE(EqualText(a, "")) << "length " << length;
    }
  }
  // Bytes after a NUL count too.
  EXPECT_FALSE(EqualText(std::string_view("A\0B", 3), std::string_view("A\0C", 3)));
  EXPECT_TRUE(EqualText(std::string_view("A\0B", 3), std::string_view("A\0B", 3)));
}

TEST(TextEqualTest, CodeTablesFindKeysThroughViewsIntoLongerText) {
  ListMap ranks;
  ranks.emplace("X621", 15);
  ranks.emplace("X62", 8);
  ranks.emplace("X6211234", 3);
  // The views point into one buffer and are not terminated where they end.
  const std::string buffer = "X6211234X62";
  EXPECT_EQ(*FindIn(ranks, std::string_view(buffer).substr(0, 4)), 15);
  EXPECT_EQ(*FindIn(ranks, std::string_view(buffer).substr(8, 3)), 8);
  EXPECT_EQ(*FindIn(ranks, std::string_view(buffer).substr(0, 8)), 3);
  EXPECT_EQ(FindIn(ranks, std::string_view(buffer).substr(0, 5)), nullptr);
  EXPECT_EQ(FindIn(ranks, std::string_view(buffer).substr(0, 2)), nullptr);
}

}  // namespace
}  // namespace vn
