/*
 * Makes a random version-4 GUID as braced upper-case hex, from a 64-bit Mersenne Twister per
 * thread seeded once by random_device.
 */
#include "platform/Guid.h"

#include <cstdio>
#include <random>

namespace vrtf::platform {

std::string NewGuidText() {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  uint64_t a = engine(), b = engine();
  a = (a & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;  // version 4
  b = (b & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // variant 1
  char text[40];
  // The text is 38 characters plus the terminator, within the 40-byte buffer.
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
  return text;
}

}  // namespace vrtf::platform
