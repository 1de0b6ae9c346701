// Calendar dates as the critical-care records carry them: eight characters,
// the year in characters 1 to 4, the month in 5 and 6, the day in 7 and 8.
#ifndef VN_MODEL_DATES_H_
#define VN_MODEL_DATES_H_

#include <cstdint>
#include <string_view>

#include "model/record.h"

namespace vn {

struct CalendarDate {
  int32_t Year = 0;
  int32_t Month = 0;
  int32_t Day = 0;
};

// Gregorian leap year: divisible by 4, and not by 100 unless by 400.
bool IsLeapYear(int32_t year);

// Reads the three parts of a date text: false unless the text is exactly
// eight characters long and each part (characters 1-4, 5-6, 7-8) holds a
// digit after its optional white space and sign (the record-field number
// rule). Says nothing about whether the parts make a calendar date.
bool ReadDateParts(std::string_view text, CalendarDate* date);

// A Gregorian calendar date of the years 1583 to 4999.
bool IsCalendarDate(const CalendarDate& date);

// A text whose parts read and make a calendar date.
bool ParseDate(std::string_view text, CalendarDate* date);
bool IsValidDate(std::string_view text);

// Julian Day Number of a valid date.
int64_t JulianDayNumber(const CalendarDate& date);

// The day difference of a critical-care period, from its start date text to
// its discharge date text: 0 when either text does not read as a date (not
// eight characters, or a part without digits); -1 when the start date, or
// else the discharge date, is no calendar date; otherwise the discharge
// date's Julian Day Number less the start date's (negative when the
// discharge comes first).
int64_t DayDifference(std::string_view start, std::string_view end);

// Checks a required date field of a day of care: appends "is blank" when
// the field is absent or empty, otherwise "is invalid" (with the text) when
// it is not a valid date; both without position, in the episode section.
// True when the date passed.
bool CheckDateField(GroupingRecord& record, std::string_view field);

}  // namespace vn

#endif  // VN_MODEL_DATES_H_
