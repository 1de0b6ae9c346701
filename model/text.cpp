#include "model/text.h"

#include <charconv>
#include <limits>

namespace vn {

bool ParseLeadingInt(std::string_view text, int32_t* value, bool* inRange) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                   text[i] == '\f' || text[i] == '\v')) {
    ++i;
  }
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= n || text[i] < '0' || text[i] > '9') return false;
  int64_t magnitude = 0;
  bool fits = true;
  constexpr int64_t kLimit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
  for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (magnitude <= kLimit) magnitude = magnitude * 10 + (text[i] - '0');
  }
  int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > std::numeric_limits<int32_t>::max()) {
    signedValue = std::numeric_limits<int32_t>::max();
    fits = false;
  } else if (signedValue < std::numeric_limits<int32_t>::min()) {
    signedValue = std::numeric_limits<int32_t>::min();
    fits = false;
  }
  *value = static_cast<int32_t>(signedValue);
  if (inRange != nullptr) *inRange = fits;
  return true;
}

int32_t LeadingInt(std::string_view text) {
  int32_t value = 0;
  ParseLeadingInt(text, &value);
  return value;
}

std::string Decimal(int64_t value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

void UpperAscii(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

}  // namespace vn
