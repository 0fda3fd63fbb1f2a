#include "platform/SystemError.h"

#include "platform/win32/WideText.h"

namespace vrtf::platform {

const int kErrorNotFound = ERROR_FILE_NOT_FOUND;
const int kErrorBusy = ERROR_ACCESS_DENIED;  // what CreateFile reports for a port another program holds
const int kErrorIo = ERROR_GEN_FAILURE;
const int kErrorTimedOut = WAIT_TIMEOUT;
const int kErrorNotConnected = ERROR_NOT_CONNECTED;
const int kErrorReadLimit = ERROR_MORE_DATA;

std::string SystemErrorText(int code) { return WindowsErrorText(static_cast<DWORD>(code)); }

}  // namespace vrtf::platform
