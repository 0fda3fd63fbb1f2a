#include "platform/Clock.h"

#include <sys/time.h>
#include <time.h>

namespace vrtf::platform {

LocalTime CurrentLocalTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Every log line asks for the time: the calendar conversion runs once a second per thread.
  thread_local time_t convertedSecond = -1;
  thread_local tm local{};
  if (now.tv_sec != convertedSecond) {
    localtime_r(&now.tv_sec, &local);
    convertedSecond = now.tv_sec;
  }
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
          local.tm_min,         local.tm_sec,     static_cast<int>(now.tv_nsec / 1000000)};
}

}  // namespace vrtf::platform
