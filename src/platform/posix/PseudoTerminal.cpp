/*
 * Opens a pseudo-terminal pair in raw mode and drives it from the controller side. Send writes
 * every byte, Receive gathers bytes until the buffer is full or one deadline passes, and GetLine
 * decodes the settings currently on the line. The line side's device name is kept in linePath_.
 * Open must succeed before the other calls do anything; the destructor closes both descriptors.
 */
#include "platform/PseudoTerminal.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "platform/SystemError.h"
#include "platform/posix/Monotonic.h"
#include "platform/posix/TermiosLine.h"

namespace vrtf::platform {
PseudoTerminal::~PseudoTerminal() {
  CloseController();
  if (line_ >= 0) close(line_);
}

bool PseudoTerminal::Open(std::string& aError) {
  char name[256] = {};
  termios raw{};
  cfmakeraw(&raw);
  if (openpty(&controller_, &line_, name, &raw, nullptr) != 0) {
    aError = SystemErrorText(errno);
    return false;
  }
  // Close-on-exec keeps both descriptors out of child processes started later.
  fcntl(controller_, F_SETFD, FD_CLOEXEC);
  fcntl(line_, F_SETFD, FD_CLOEXEC);
  linePath_ = name;
  return true;
}

bool PseudoTerminal::Send(const void* aData, size_t aCount) {
  const auto* in = static_cast<const char*>(aData);
  while (aCount > 0) {
    ssize_t n = write(controller_, in, aCount);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 or fails with anything but EINTR ends with false; bytes already
    // written stay sent.
    if (n <= 0) return false;
    in += n;
    aCount -= static_cast<size_t>(n);
  }
  return true;
}

long PseudoTerminal::Receive(void* aBuffer, size_t aCapacity, int aTimeoutMs) {
  auto* out = static_cast<char*>(aBuffer);
  // One deadline covers the whole call and each poll waits only for what is left of it, so a 500
  // ms timeout stays 500 ms however many reads come in.
  const int64_t deadline = MonotonicMs() + aTimeoutMs;
  size_t got = 0;
  while (got < aCapacity) {
    pollfd p{controller_, POLLIN, 0};
    int ready = poll(&p, 1, PollWaitUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t n = read(controller_, out + got, aCapacity - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  // Full buffer, timeout, error and end of file all end the loop; the count read so far is
  // returned, never negative.
  return static_cast<long>(got);
}

std::string PseudoTerminal::Receive(size_t aCount, int aTimeoutMs) {
  std::string bytes(aCount, '\0');
  long n = Receive(bytes.data(), aCount, aTimeoutMs);
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return bytes;
}

bool PseudoTerminal::GetLine(SerialLine& aLine) const {
  // The controller side reports the line side's settings.
  termios t{};
  if (controller_ < 0 || tcgetattr(controller_, &t) != 0) return false;
  DecodeLine(t, aLine);
  return true;
}

void PseudoTerminal::CloseController() {
  // Setting -1 lets the destructor and GetLine see the controller as already closed.
  if (controller_ >= 0) close(controller_);
  controller_ = -1;
}

}  // namespace vrtf::platform
