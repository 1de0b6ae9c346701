// Date texts of the critical-care records: validity, Julian Day Numbers and
// day differences.
#include "model/dates.h"

#include <gtest/gtest.h>

#include <string>

namespace vn {
namespace {

struct ValidityCase {
  const char* Text;
  bool Valid;
};

TEST(DatesTest, ValidityFollowsTheGregorianCalendar) {
  const ValidityCase cases[] = {
      {"20210101", true},
      {"20211231", true},
      {"20210430", true},
      {"20210431", false},   // April has 30 days
      {"20210631", false},
      {"20210931", false},
      {"20211131", false},
      {"20210131", true},
      {"20210229", false},   // 2021 is not a leap year
      {"20200229", true},
      {"20200230", false},
      {"20000229", true},    // divisible by 400
      {"19000229", false},   // divisible by 100 only
      {"15821231", false},   // before the first full Gregorian year
      {"15830101", true},
      {"49991231", true},
      {"50000101", false},
      {"20210001", false},
      {"20211301", false},
      {"20210100", false},
      {"20210132", false},
      {"2021011", false},    // seven characters
      {"202101011", false},  // nine characters
      {"2021-01-01", false}, // ten characters, with separators
      {"", false},
      {"abcdefgh", false},
      {"202101a1", false},   // the day holds no digit
      {"2021-1-1", false},   // the month reads as -1
      {"20210a01", false},   // the month reads as 0
      {"2021 7 4", true},    // each part may start with white space
      {"2021+7+4", true},    // ... or a sign
      {"2021070x", false},   // the day reads as 0
  };
  for (const ValidityCase& c : cases) {
    EXPECT_EQ(IsValidDate(c.Text), c.Valid) << '"' << c.Text << '"';
  }
}

TEST(DatesTest, LeapYears) {
  EXPECT_TRUE(IsLeapYear(2020));
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(1600));
  EXPECT_FALSE(IsLeapYear(2021));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2100));
}

TEST(DatesTest, JulianDayNumbersOfKnownDays) {
  EXPECT_EQ(JulianDayNumber({2000, 1, 1}), 2451545);
  // The first day of the Gregorian calendar.
  EXPECT_EQ(JulianDayNumber({1582, 10, 15}), 2299161);
  // March starts the counting year: the day after 28 February 2021.
  EXPECT_EQ(JulianDayNumber({2021, 3, 1}) - JulianDayNumber({2021, 2, 28}), 1);
}

TEST(DatesTest, DayDifferences) {
  const struct {
    const char* Start;
    const char* End;
    int64_t Days;
  } cases[] = {
      {"20210101", "20210101", 0},
      {"20210131", "20210301", 29},   // 28 days of February in between
      {"20200228", "20200301", 2},    // through 29 February
      {"19000228", "19000301", 1},
      {"20000228", "20000301", 2},
      {"20211231", "20220101", 1},
      {"20210102", "20210101", -1},
      {"20210105", "20210101", -4},
      {"20200101", "20210101", 366},
      {"20210101", "20220101", 365},
      {"20210229", "20210301", -1},   // invalid start
      {"20210301", "20210229", -1},   // invalid end
      {"15821231", "20210101", -1},   // before the Gregorian years
      {"2021-01-01", "2021-01-05", 0},  // not eight characters: no difference
      {"20210101", "2021011", 0},
      {"2021AA01", "20210101", 0},    // a part without digits
      {"", "20210101", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DayDifference(c.Start, c.End), c.Days) << c.Start << " to " << c.End;
  }
}

TEST(DatesTest, DateFieldChecks) {
  GroupingRecord day;
  day.Fields.Set("Empty", "");
  day.Fields.Set("Bad", "20210431");
  day.Fields.Set("Good", "20210430");
  EXPECT_FALSE(CheckDateField(day, "Absent"));
  EXPECT_FALSE(CheckDateField(day, "Empty"));
  EXPECT_FALSE(CheckDateField(day, "Bad"));
  EXPECT_TRUE(CheckDateField(day, "Good"));
  ASSERT_EQ(day.Errors.size(), 3u);
  const struct {
    const char* Field;
    const char* Value;
    int32_t Message;
  } expected[] = {{"Absent", "", kMsgIsBlank}, {"Empty", "", kMsgIsBlank}, {"Bad", "20210431", kMsgIsInvalid}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(day.Errors[i].Field, expected[i].Field);
    EXPECT_EQ(day.Errors[i].Value, expected[i].Value);
    EXPECT_EQ(day.Errors[i].Index, "");
    EXPECT_EQ(day.Errors[i].MessageId, expected[i].Message);
    EXPECT_EQ(day.Errors[i].SectionId, kSectionEpisode);
  }
  // A missing date is reported, not inserted.
  EXPECT_EQ(day.Fields.Find("Absent"), nullptr);
}

}  // namespace
}  // namespace vn
