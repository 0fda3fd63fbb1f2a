// Arbitrary bytes on the window program's channel, as either side reads them: the library reads
// the program's frames and the program reads the library's with the same frame reader, fed in
// whatever pieces the socket hands over. A frame the reader accepts must be a message object that
// encodes back to a frame read as the same message; a message member of the wrong type is a
// designed error (json::exception). Anything else escaping, or a crash, is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/posix/WindowProtocol.h"

namespace {

// The members each side reads, the way it reads them.
void ReadAsEitherSide(const nlohmann::json& aMessage) {
  try {
    (void)aMessage.value("t", "");
    (void)aMessage.value("id", uint64_t{0});
    (void)aMessage.value("unavailable", "");
    (void)aMessage.value("text", "");
    (void)aMessage.value("result", int32_t{0});
    (void)aMessage.value("success", false);
    (void)aMessage.value("width", 0);
    (void)aMessage.value("background", 0u);
  } catch (const nlohmann::json::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize == 0) return 0;
  // The first byte sets the piece size, so frames arrive split at every place.
  const size_t piece = aData[0] % 17 + 1;
  const char* bytes = reinterpret_cast<const char*>(aData + 1);
  const size_t size = aSize - 1;
  vrtf::platform::WindowFrameReader reader;
  nlohmann::json message;
  for (size_t at = 0; at < size; at += piece) {
    reader.Feed(bytes + at, std::min(piece, size - at));
    while (reader.Next(message)) {
      if (!message.is_object() || !message["t"].is_string()) std::abort();
      ReadAsEitherSide(message);
      vrtf::platform::WindowFrameReader again;
      const std::string frame = vrtf::platform::EncodeWindowFrame(message);
      again.Feed(frame.data(), frame.size());
      nlohmann::json copy;
      if (!again.Next(copy) || copy != message) std::abort();
    }
  }
  return 0;
}
