#pragma once
// Pieces shared by the byte-stream channels (serial and TCP): bytes as characters, the read clock
// and the "Waiting for:" line.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vrtf {

// Each byte as the character of the same code (U+0000 to U+00FF), as UTF-8 text.
std::string BytesToText(std::string_view aBytes);
// The reverse, 8-bit: each UTF-16 unit below 256 as that byte, any other as '?'.
std::string TextToBytes(std::string_view aText);

// The most one read collects: a peer that floods without the awaited end cannot take the till's
// memory. At the limit a read ends as at its time-out, with the log line "Read Limit" and what came.
constexpr size_t kReadLimitBytes = 16 * 1024 * 1024;
// The "Read Limit" line's text: the count of bytes the read returns.
std::string ReadLimitText(size_t aCount);

// Elapsed time of one read operation, in whole milliseconds from its start.
class ReadClock {
 public:
  int64_t ElapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - fStart).count();
  }
  // The read time-out has expired once more than aTimeoutMs have passed.
  bool Expired(int32_t aTimeoutMs) const { return ElapsedMs() > aTimeoutMs; }
  // How long a wait may last so that the read ends as its time-out expires (never negative).
  int32_t RemainingMs(int32_t aTimeoutMs) const;

 private:
  std::chrono::steady_clock::time_point fStart = std::chrono::steady_clock::now();
};

// "Waiting for:" and the terminators as characters separated by ","; with aHexLog also " [", their
// hex forms separated by ",", and "]".
std::string WaitingForLine(std::string_view aTerminators, bool aHexLog);

}  // namespace vrtf
