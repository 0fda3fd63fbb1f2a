#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>

namespace vrtf::platform {

const int kErrorNotFound = ENOENT;
const int kErrorBusy = EBUSY;
const int kErrorIo = EIO;
const int kErrorTimedOut = ETIMEDOUT;
const int kErrorNotConnected = ENOTCONN;
const int kErrorReadLimit = EMSGSIZE;

std::string SystemErrorText(int code) {
  char buffer[256];
  // The GNU strerror_r returns the text, which need not be in the buffer.
  return strerror_r(code, buffer, sizeof buffer);
}

}  // namespace vrtf::platform
