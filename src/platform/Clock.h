#pragma once
// Wall-clock time as the user sees it.
namespace vrtf::platform {

struct LocalTime {
  int year, month, day, hour, minute, second, millisecond;
};

LocalTime CurrentLocalTime();

}  // namespace vrtf::platform
