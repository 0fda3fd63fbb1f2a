/*
 * Opens a serial device for exclusive use, converts line settings to and from termios, and moves
 * bytes with time limits on a non-blocking descriptor. Read and Write try the descriptor first and
 * wait in poll only when it has nothing to give or take, with deadlines from MonotonicMs. WaitSent
 * watches the output queue instead of blocking in the driver. SetLine reads the current termios,
 * lets EncodeLine rebuild it and applies the result, accepting the partial failure
 * pseudo-terminals report.
 */
#include "platform/SerialDevice.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "platform/SystemError.h"
#include "platform/posix/Monotonic.h"
#include "platform/posix/TermiosLine.h"

namespace vrtf::platform {
namespace {

struct SpeedCode {
  uint32_t rate;
  speed_t code;
};

// Both DecodeLine and EncodeLine search this table, so a rate missing here can be neither read
// back nor set.
constexpr SpeedCode kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

}  // namespace

// COM numbers count from 1: COM1 becomes /dev/ttyS0.
std::string ComPortDevicePath(uint32_t aNumber) { return "/dev/ttyS" + std::to_string(aNumber - 1); }

SerialDevice::~SerialDevice() { Close(); }

int SerialDevice::Open(const std::string& aPath) {
  // Reopening closes any earlier descriptor first.
  Close();
  // O_NONBLOCK keeps open from waiting on modem lines and makes later reads and writes return
  // EAGAIN, which Read and Write answer with poll; O_NOCTTY keeps the port from becoming the
  // controlling terminal.
  int fd = open(aPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  // TIOCEXCL keeps other users out but not the superuser; the lock keeps out every program that
  // opens its ports this way.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // A lock already held elsewhere is reported as EBUSY; the function returns an errno value, 0
    // on success.
    int error = errno == EWOULDBLOCK ? EBUSY : errno;
    close(fd);
    return error;
  }
  ioctl(fd, TIOCEXCL);
  fd_ = fd;
  return 0;
}

void SerialDevice::Close() {
  if (fd_ < 0) return;
  // Exclusive mode is cleared before the descriptor is closed.
  ioctl(fd_, TIOCNXCL);
  close(fd_);
  fd_ = -1;
}

void DecodeLine(const termios& t, SerialLine& aLine) {
  speed_t code = cfgetospeed(&t);
  aLine.BaudRate = 0;
  // An output speed missing from kSpeeds leaves BaudRate at 0.
  for (const SpeedCode& s : kSpeeds)
    if (s.code == code) aLine.BaudRate = s.rate;
  switch (t.c_cflag & CSIZE) {
    case CS5: aLine.DataBits = 5; break;
    case CS6: aLine.DataBits = 6; break;
    case CS7: aLine.DataBits = 7; break;
    // CS8 and any other size value read as 8 data bits.
    default: aLine.DataBits = 8; break;
  }
  aLine.StopBits = (t.c_cflag & CSTOPB) ? SerialStopBits::Two : SerialStopBits::One;
  // With CMSPAR set the parity bit is fixed: PARODD selects mark, its absence space.
  if (!(t.c_cflag & PARENB))
    aLine.Parity = SerialParity::None;
  else if (t.c_cflag & CMSPAR)
    aLine.Parity = (t.c_cflag & PARODD) ? SerialParity::Mark : SerialParity::Space;
  else
    aLine.Parity = (t.c_cflag & PARODD) ? SerialParity::Odd : SerialParity::Even;
}

bool SerialDevice::GetLine(SerialLine& aLine) const {
  termios t{};
  if (fd_ < 0 || tcgetattr(fd_, &t) != 0) return false;
  DecodeLine(t, aLine);
  return true;
}

bool EncodeLine(const SerialLine& aLine, termios& t, std::string& aReason) {
  // Every check fails before t is touched, so on false the caller's termios is unchanged.
  const SpeedCode* speed = std::find_if(std::begin(kSpeeds), std::end(kSpeeds),
                                        [&](const SpeedCode& s) { return s.rate == aLine.BaudRate; });
  if (speed == std::end(kSpeeds)) {
    aReason = "speed " + std::to_string(aLine.BaudRate) + " is not available on this system";
    return false;
  }
  // Indexed by DataBits - 5: 7 data bits picks kSizes[2], CS7.
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  if (aLine.DataBits < 5 || aLine.DataBits > 8) {
    aReason = std::to_string(aLine.DataBits) + " data bits are not available on this system";
    return false;
  }
  if (aLine.StopBits == SerialStopBits::OneHalf) {
    aReason = "1.5 stop bits are not available on this system";
    return false;
  }
  // Flow control stays as the port reported it: a printer that paces the line with XON/XOFF or
  // CTS loses data on long jobs when the handshake is switched off.
  const tcflag_t softwareFlow = t.c_iflag & (IXON | IXOFF | IXANY);
  const tcflag_t hardwareFlow = t.c_cflag & CRTSCTS;
  const cc_t start = t.c_cc[VSTART];
  const cc_t stop = t.c_cc[VSTOP];
  // cfmakeraw clears the software flow flags, which is why they and their characters were saved
  // above and are restored next.
  cfmakeraw(&t);
  t.c_iflag = (t.c_iflag & ~(IXON | IXOFF | IXANY)) | softwareFlow;
  t.c_cc[VSTART] = start;
  t.c_cc[VSTOP] = stop;
  // Size, stop, parity and hardware flow bits are cleared first so only the requested values and
  // the saved CRTSCTS remain.
  t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
  // CLOCAL ignores the modem status lines and CREAD enables the receiver.
  t.c_cflag |= CLOCAL | CREAD | hardwareFlow | kSizes[aLine.DataBits - 5];
  if (aLine.StopBits == SerialStopBits::Two) t.c_cflag |= CSTOPB;
  switch (aLine.Parity) {
    case SerialParity::None: break;
    case SerialParity::Odd: t.c_cflag |= PARENB | PARODD; break;
    case SerialParity::Even: t.c_cflag |= PARENB; break;
    case SerialParity::Mark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case SerialParity::Space: t.c_cflag |= PARENB | CMSPAR; break;
  }
  // Reads wait through poll, never inside read(): the port is non-blocking, and with VMIN 1 an
  // empty queue reads as EAGAIN while end of file means the line hung up.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, speed->code);
  cfsetospeed(&t, speed->code);
  return true;
}

namespace {

// Pseudo-terminals have no parity or character size: the kernel drops both, and the C library
// reports that as EINVAL although the rest of the settings took effect.
bool IsPseudoTerminal(int aFd) {
  struct stat status {};
  if (fstat(aFd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
  // Character devices with major numbers 136 to 143 are the line sides of Linux Unix98
  // pseudo-terminals.
  const unsigned int number = major(status.st_rdev);
  return number >= 136 && number <= 143;
}

}  // namespace

bool SerialDevice::SetLine(const SerialLine& aLine, std::string& aReason) {
  termios t{};
  if (fd_ < 0 || tcgetattr(fd_, &t) != 0) {
    aReason = "the port reports no line settings";
    return false;
  }
  if (!EncodeLine(aLine, t, aReason)) return false;
  // EINVAL on a pseudo-terminal counts as success, since the other settings were applied.
  if (tcsetattr(fd_, TCSANOW, &t) != 0 && !(errno == EINVAL && IsPseudoTerminal(fd_))) {
    aReason = SystemErrorText(errno);
    return false;
  }
  return true;
}

// aTotalTimeoutMs bounds the whole call; once a byte has arrived a gap longer than aIntervalMs
// also ends it. With 1000 and 50, a first byte at 200 ms makes the next wait end at 250 ms at the
// latest.
int SerialDevice::Read(void* aBuffer, size_t aCount, uint32_t aTotalTimeoutMs, uint32_t aIntervalMs, int& aError) {
  if (fd_ < 0) {
    aError = EBADF;
    return -1;
  }
  auto* out = static_cast<unsigned char*>(aBuffer);
  const int64_t deadline = MonotonicMs() + aTotalTimeoutMs;
  size_t got = 0;
  while (got < aCount) {
    // Take what is waiting first; wait only when nothing is.
    ssize_t n = read(fd_, out + got, aCount - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      // A line that hung up reads as end of file (or EIO on a pseudo-terminal).
      aError = n == 0 ? EIO : errno;
      // Bytes already read win over the error: their count is returned and aError is still set.
      return got > 0 ? static_cast<int>(got) : -1;
    }
    if (errno == EINTR) continue;
    int64_t until = deadline;
    if (got > 0) until = std::min<int64_t>(until, MonotonicMs() + aIntervalMs);
    pollfd p{fd_, POLLIN, 0};
    int ready = poll(&p, 1, PollWaitUntil(until));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      aError = errno;
      return got > 0 ? static_cast<int>(got) : -1;
    }
    // A timeout returns the count so far, possibly 0, and leaves aError untouched.
    if (ready == 0) break;
  }
  return static_cast<int>(got);
}

// aStallLimitMs bounds the time without progress, not the total: each accepted chunk resets it, so
// with 2000 a long job keeps going while some bytes move every 2 s.
long SerialDevice::Write(const void* aData, size_t aCount, uint32_t aStallLimitMs, int& aError) {
  if (fd_ < 0) {
    aError = EBADF;
    return -1;
  }
  const auto* in = static_cast<const unsigned char*>(aData);
  size_t done = 0;
  int64_t lastProgress = MonotonicMs();
  while (done < aCount) {
    ssize_t n = write(fd_, in + done, aCount - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      lastProgress = MonotonicMs();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      aError = errno;
      return -1;
    }
    const int64_t until = lastProgress + aStallLimitMs;
    if (until <= MonotonicMs()) {
      aError = ETIMEDOUT;
      return -1;
    }
    pollfd p{fd_, POLLOUT, 0};
    // A poll that times out just loops; the stall check above then reports ETIMEDOUT.
    if (poll(&p, 1, PollWaitUntil(until)) < 0 && errno != EINTR) {
      aError = errno;
      return -1;
    }
  }
  return static_cast<long>(done);
}

bool SerialDevice::WaitSent(uint32_t aStallLimitMs) {
  // Polled rather than tcdrain(): a printer holding CTS low would keep tcdrain waiting for ever.
  int64_t lastProgress = MonotonicMs();
  int left = -1;
  for (;;) {
    int queued = 0;
    if (fd_ < 0 || ioctl(fd_, TIOCOUTQ, &queued) != 0) return false;
    if (queued <= 0) return true;
    // Progress means the queue shrank; the first sample starts the clock.
    if (left < 0 || queued < left) lastProgress = MonotonicMs();
    left = queued;
    if (MonotonicMs() - lastProgress >= aStallLimitMs) return false;
    // The queue is sampled every 10 ms.
    const timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

// Discards both unread input and unsent output.
bool SerialDevice::Purge() { return fd_ >= 0 && tcflush(fd_, TCIOFLUSH) == 0; }

bool SerialDevice::SetDTR(bool aOn) {
  int bits = TIOCM_DTR;
  return fd_ >= 0 && ioctl(fd_, aOn ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

bool SerialDevice::SetRTS(bool aOn) {
  int bits = TIOCM_RTS;
  return fd_ >= 0 && ioctl(fd_, aOn ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

int SerialDevice::BytesPending() const {
  int count = 0;
  // FIONREAD gives the bytes waiting in the input queue; -1 means closed or failed.
  if (fd_ < 0 || ioctl(fd_, FIONREAD, &count) != 0) return -1;
  return count;
}

}  // namespace vrtf::platform
