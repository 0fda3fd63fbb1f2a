#pragma once
// Date-times are day counts from 1899-12-30 with the time of day as fraction; 0 means "not set"
// and prints as that day.
#include <string>

namespace vrtf {

using TDateTime = double;

struct DateTimeParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

bool IsValidDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeDateTime(const DateTimeParts& parts, TDateTime& out);
// Raise "Invalid argument to date encode" / "... time encode" on calendar-invalid values.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeDateTime(const DateTimeParts& parts);
// Milliseconds are rounded to the nearest one, as the value's fraction is binary.
DateTimeParts DecodeDateTime(TDateTime value);

// Fixed formats, independent of any locale.
std::string FormatXmlDate(TDateTime value);                                  // 2024-03-05
std::string FormatXmlDateTime(TDateTime value, bool withMilliseconds = false);  // 2024-03-05T14:07:09[.123]
// The system's short date: day/month/four-digit year.
std::string FormatShortDate(TDateTime value);                                // 10/03/2026

// The current local time.
TDateTime Now();
TDateTime Today();

}  // namespace vrtf
