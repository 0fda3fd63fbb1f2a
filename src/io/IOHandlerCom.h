#pragma once
// The channel of connection type COM: no I/O at all. It serves drivers that reach their device by
// other means and only need the channel's log, error state and time-outs.
#include "io/IOHandler.h"

namespace vrtf {

class kIOHandler_Com : public kIOHandler {
 public:
  using kIOHandler::kIOHandler;
  std::string ClassName() const override { return "kIOHandler_Com"; }
  bool GetConnected() override { return true; }
  bool Disconnect() override { return true; }
  void ClearBuffers() override {}
  bool Write(const std::string&) override { return false; }
  std::string ReadUpTo(const std::string&) override { return ""; }
  std::string ReadChars(int32_t) override { return ""; }
  std::string ReadAll() override;
  std::string DecodeError(int32_t) override { return ""; }
  bool InputBufferContainsData() override;
  void SetParameter(const std::string&, const std::string&) override {}
};

}  // namespace vrtf
