/*
 * Converts between calendar dates with times and TDateTime day counts, and formats them without
 * any locale. Encoding turns a date into a day number counted from 0001-01-01 and subtracts the
 * number of 1899-12-30. Decoding goes back through a civil-from-days calculation and takes the
 * time from the fraction in whole milliseconds.
 */
#include "base/DateTime.h"

#include <cmath>
#include <cstdio>

#include "base/VrError.h"
#include "platform/Clock.h"

namespace vrtf {
namespace {

constexpr double kMsPerDay = 86400000.0;

bool IsLeap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must lie in 1..12; IsValidDate checks the range before calling this.
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days from 0001-01-01 (proleptic Gregorian) to the date; 1899-12-30 is 693593.
long DayNumber(int year, int month, int day) {
  long y = year - 1;
  // For 1899-12-30: the 1898 whole years give 693230 days, January to November add 334 and the day
  // adds 29, so 693593.
  long days = y * 365 + y / 4 - y / 100 + y / 400;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  return days + day - 1;
}
constexpr long kEpochDayNumber = 693593;

void CivilFromDayNumber(long n, int& year, int& month, int& day) {
  // Howard Hinnant's algorithm on days since 1970-01-01.
  long z = n - 719162 + 719468;
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long y = yoe + era * 400;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Months were counted from March, so January and February belong to the following year.
  year = static_cast<int>(y + (month <= 2));
}

std::string Format(const char* pattern, const DateTimeParts& p) {
  char buffer[64];
  // Every pattern takes its fields in this order and leaves off trailing ones, which snprintf then
  // ignores.
  std::snprintf(buffer, sizeof buffer, pattern, p.year, p.month, p.day, p.hour, p.minute, p.second,
                p.millisecond);
  return buffer;
}

}  // namespace

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  if (!IsValidDate(year, month, day)) return false;
  out = static_cast<double>(DayNumber(year, month, day) - kEpochDayNumber);
  return true;
}

bool TryEncodeDateTime(const DateTimeParts& p, TDateTime& out) {
  TDateTime date;
  if (!TryEncodeDate(p.year, p.month, p.day, date)) return false;
  if (p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 || p.second < 0 || p.second > 59 ||
      p.millisecond < 0 || p.millisecond > 999)
    return false;
  double time = (((p.hour * 60.0 + p.minute) * 60.0 + p.second) * 1000.0 + p.millisecond) / kMsPerDay;
  // Before the epoch the time fraction counts away from zero, as the day count does.
  out = date < 0 ? date - time : date + time;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime out;
  if (!TryEncodeDate(year, month, day, out)) throw VrError("Invalid argument to date encode");
  return out;
}

TDateTime EncodeDateTime(const DateTimeParts& parts) {
  TDateTime out;
  if (!TryEncodeDateTime(parts, out)) throw VrError("Invalid argument to time encode");
  return out;
}

DateTimeParts DecodeDateTime(TDateTime value) {
  DateTimeParts p;
  // 2958465 is 9999-12-31 and -693593 is 0001-01-01; any value outside that range gives the
  // default parts, 1899-12-30 00:00.
  if (!std::isfinite(value) || value > 2958465.99999 || value < -693593.0) return p;
  double whole = std::trunc(value);
  long long ms = std::llround(std::fabs(value - whole) * kMsPerDay);
  // A fraction that rounds up to a whole day moves to the next day away from the epoch, so
  // 23:59:59.9996 does not print as 24:00.
  if (ms >= 86400000LL) { ms -= 86400000LL; whole += value < 0 ? -1 : 1; }
  CivilFromDayNumber(static_cast<long>(whole) + kEpochDayNumber, p.year, p.month, p.day);
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.millisecond = static_cast<int>(ms % 1000);
  return p;
}

std::string FormatXmlDate(TDateTime value) { return Format("%04d-%02d-%02d", DecodeDateTime(value)); }

std::string FormatXmlDateTime(TDateTime value, bool withMilliseconds) {
  return Format(withMilliseconds ? "%04d-%02d-%02dT%02d:%02d:%02d.%03d" : "%04d-%02d-%02dT%02d:%02d:%02d",
                DecodeDateTime(value));
}

std::string FormatShortDate(TDateTime value) {
  DateTimeParts p = DecodeDateTime(value);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d", p.day, p.month, p.year);
  return buffer;
}

TDateTime Now() {
  platform::LocalTime t = platform::CurrentLocalTime();
  return EncodeDateTime({t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond});
}

// Truncation toward zero drops the time of day from the positive day counts of current dates.
TDateTime Today() { return std::trunc(Now()); }

}  // namespace vrtf
