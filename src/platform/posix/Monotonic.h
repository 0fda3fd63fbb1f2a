#pragma once
// Deadlines for poll(): a monotonic millisecond clock and a wait clamped to what poll() takes.
#include <time.h>

#include <algorithm>
#include <cstdint>

namespace vrtf::platform {

inline int64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The milliseconds left until aDeadline, as a poll() time-out (never negative).
inline int PollWaitUntil(int64_t aDeadline) {
  return static_cast<int>(std::clamp<int64_t>(aDeadline - MonotonicMs(), 0, INT32_MAX));
}

}  // namespace vrtf::platform
