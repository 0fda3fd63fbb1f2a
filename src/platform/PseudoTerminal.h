#pragma once
// A pseudo-terminal pair: a serial line whose far end is this process. The line side has a device
// path that the serial channel opens like any port; the controller side plays the device.
#include <cstddef>
#include <string>

#include "platform/SerialDevice.h"

namespace vrtf::platform {

class PseudoTerminal {
 public:
  PseudoTerminal() = default;
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // Creates the pair. False with the system's text in aError.
  bool Open(std::string& aError);
  // The line side's device path, e.g. /dev/pts/3.
  const std::string& LinePath() const { return linePath_; }

  // What the device sends: every byte, or false.
  bool Send(const void* aData, size_t aCount);
  bool Send(const std::string& aBytes) { return Send(aBytes.data(), aBytes.size()); }
  // What the device receives: whatever arrives within aTimeoutMs, up to aCapacity bytes; stops
  // early once aCapacity bytes have come. -1 on failure.
  long Receive(void* aBuffer, size_t aCapacity, int aTimeoutMs);
  // Collects up to aCount bytes within aTimeoutMs.
  std::string Receive(size_t aCount, int aTimeoutMs);
  // The line settings as the line side has them.
  bool GetLine(SerialLine& aLine) const;
  // The device goes away: the line side hangs up.
  void CloseController();

 private:
  int controller_ = -1;
  int line_ = -1;  // kept open so that the line stays up while no channel has it open
  std::string linePath_;
};

}  // namespace vrtf::platform
