/*
 * Converts between TDateTime and the printer's twelve-digit date text. Formatting goes through
 * DecodeDateTime; parsing reads the text digit by digit into DateTimeParts and lets
 * TryEncodeDateTime build the value.
 */
#include "io/OposDate.h"

#include <cstdio>

namespace vrtf {

std::string FormatOposDate(TDateTime aValue) {
  const DateTimeParts p = DecodeDateTime(aValue);
  char text[32];
  std::snprintf(text, sizeof text, "%02d%02d%04d%02d%02d", p.day, p.month, p.year, p.hour, p.minute);
  return text;
}

bool TryParseOposDate(std::string_view aText, TDateTime& aValue) {
  if (aText.size() != 12) return false;
  for (char c : aText)
    if (c < '0' || c > '9') return false;
  auto number = [&](size_t from, size_t count) {
    int n = 0;
    for (size_t i = from; i < from + count; ++i) n = n * 10 + (aText[i] - '0');
    return n;
  };
  DateTimeParts p;
  p.day = number(0, 2);
  p.month = number(2, 2);
  p.year = number(4, 4);
  p.hour = number(8, 2);
  p.minute = number(10, 2);
  p.second = 0;
  // The text carries no seconds, so a parsed value always falls on a whole minute. Only hour and
  // minute are range-checked here; day, month and year are judged only by TryEncodeDateTime.
  return p.hour < 24 && p.minute < 60 && TryEncodeDateTime(p, aValue);
}

}  // namespace vrtf
