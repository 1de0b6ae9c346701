#include "model/dates.h"

#include <string>

#include "model/text.h"

namespace vn {

bool IsLeapYear(int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

bool ReadDateParts(std::string_view text, CalendarDate* date) {
  return text.size() == 8 && ParseLeadingInt(text.substr(0, 4), &date->Year) &&
         ParseLeadingInt(text.substr(4, 2), &date->Month) && ParseLeadingInt(text.substr(6, 2), &date->Day);
}

bool IsCalendarDate(const CalendarDate& date) {
  const int32_t year = date.Year;
  const int32_t month = date.Month;
  const int32_t day = date.Day;
  if (year < 1583 || year >= 5000 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  if (day == 31 && (month == 2 || month == 4 || month == 6 || month == 9 || month == 11)) return false;
  if (month == 2 && (day > 29 || (day == 29 && !IsLeapYear(year)))) return false;
  return true;
}

bool ParseDate(std::string_view text, CalendarDate* date) {
  return ReadDateParts(text, date) && IsCalendarDate(*date);
}

bool IsValidDate(std::string_view text) {
  CalendarDate date;
  return ParseDate(text, &date);
}

int64_t JulianDayNumber(const CalendarDate& date) {
  // Counting years from March puts the leap day at the end of the year.
  const int64_t a = (14 - date.Month) / 12;
  const int64_t y = date.Year + 4800 - a;
  const int64_t m = date.Month + 12 * a - 3;
  return date.Day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

int64_t DayDifference(std::string_view start, std::string_view end) {
  CalendarDate from;
  CalendarDate to;
  if (!ReadDateParts(start, &from) || !ReadDateParts(end, &to)) return 0;
  if (!IsCalendarDate(from) || !IsCalendarDate(to)) return -1;
  return JulianDayNumber(to) - JulianDayNumber(from);
}

bool CheckDateField(GroupingRecord& record, std::string_view field) {
  const std::string* text = record.Fields.Find(field);
  if (text == nullptr || text->empty()) {
    record.Errors.push_back(GroupingError::Make(field, "", kMsgIsBlank, kSectionEpisode));
    return false;
  }
  if (!IsValidDate(*text)) {
    record.Errors.push_back(GroupingError::Make(field, *text, kMsgIsInvalid, kSectionEpisode));
    return false;
  }
  return true;
}

}  // namespace vn
