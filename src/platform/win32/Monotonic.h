#pragma once
// Deadlines for WSAPoll and waits: a monotonic millisecond clock and a wait clamped to an int.
#include <windows.h>

#include <algorithm>
#include <cstdint>

namespace vrtf::platform {

inline int64_t MonotonicMs() { return static_cast<int64_t>(GetTickCount64()); }

inline int PollWaitUntil(int64_t aDeadline) {
  return static_cast<int>(std::clamp<int64_t>(aDeadline - MonotonicMs(), 0, INT32_MAX));
}

}  // namespace vrtf::platform
