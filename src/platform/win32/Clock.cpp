/*
 * Returns the current local time from GetLocalTime, copied field by field into LocalTime.
 */
#include "platform/Clock.h"

#include <windows.h>

namespace vrtf::platform {

LocalTime CurrentLocalTime() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

}  // namespace vrtf::platform
