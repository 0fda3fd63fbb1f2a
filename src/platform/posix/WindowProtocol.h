#pragma once
// The frames that the library and the window program (vrtf-window) exchange over their private
// socket: a 4-byte little-endian length, then that many bytes of one JSON object. Both sides use
// this reader; docs/window-protocol.md describes the messages.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vrtf::platform {

// Large enough for an issued form's PDF as a page message; a longer frame ends the channel.
constexpr uint32_t kMaxWindowFrame = 64u << 20;

// The frame holding aMessage. Text that is not UTF-8 is carried with U+FFFD in its place.
std::string EncodeWindowFrame(const nlohmann::json& aMessage);

class WindowFrameReader {
 public:
  // Adds bytes read from the channel.
  void Feed(const char* aData, size_t aSize) { fBuffer.append(aData, aSize); }
  // The next whole message into aMessage; false when none is complete yet or the channel is
  // broken (Error() then says why, and every later call is false too).
  bool Next(nlohmann::json& aMessage);
  const std::string& Error() const { return fError; }

 private:
  std::string fBuffer;
  size_t fStart = 0;
  std::string fError;
};

}  // namespace vrtf::platform
