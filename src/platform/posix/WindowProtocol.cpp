/*
 * Turns messages into length-prefixed JSON frames and reads them back out of a growing buffer. The
 * reader keeps an offset of what it has consumed rather than erasing each frame. Once it records
 * an error, it refuses every later frame.
 */
#include "platform/posix/WindowProtocol.h"

namespace vrtf::platform {

std::string EncodeWindowFrame(const nlohmann::json& aMessage) {
  std::string body = aMessage.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const auto size = static_cast<uint32_t>(body.size());
  std::string frame;
  frame.reserve(4 + body.size());
  // The length goes low byte first, so a 300-byte body (0x12C) starts with the bytes 2C 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) frame += static_cast<char>((size >> shift) & 0xFF);
  frame += body;
  return frame;
}

bool WindowFrameReader::Next(nlohmann::json& aMessage) {
  if (!fError.empty()) return false;
  const size_t available = fBuffer.size() - fStart;
  if (available < 4) return false;
  uint32_t size = 0;
  for (int i = 0; i < 4; ++i) size |= static_cast<uint32_t>(static_cast<unsigned char>(fBuffer[fStart + i])) << (8 * i);
  if (size > kMaxWindowFrame) {
    fError = "a frame of " + std::to_string(size) + " bytes, more than the limit of " + std::to_string(kMaxWindowFrame);
    return false;
  }
  // An incomplete body leaves fStart unmoved, so the next call reads the same header again once
  // more bytes are fed.
  if (available - 4 < size) return false;
  // Parsing does not throw. A bad body becomes a discarded value, and it is consumed before the
  // check below rejects it.
  aMessage = nlohmann::json::parse(std::string_view(fBuffer.data() + fStart + 4, size), nullptr, false);
  fStart += 4 + size;
  if (fStart == fBuffer.size()) {
    fBuffer.clear();
    fStart = 0;
  } else if (fStart > (1u << 16) && fStart * 2 > fBuffer.size()) {
    fBuffer.erase(0, fStart);
    fStart = 0;
  }
  if (aMessage.is_discarded() || !aMessage.is_object() || !aMessage.contains("t") || !aMessage["t"].is_string()) {
    fError = "a frame that is not a message object";
    return false;
  }
  return true;
}

}  // namespace vrtf::platform
