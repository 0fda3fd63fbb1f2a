#pragma once
// System error numbers and their texts, for messages that quote them.
#include <string>

namespace vrtf::platform {

// The system's text for an error number ("No such file or directory").
std::string SystemErrorText(int code);

// Error numbers the channels name in their messages and error state.
extern const int kErrorNotFound;      // no such file or device
extern const int kErrorBusy;          // held by another program
extern const int kErrorIo;            // the line or connection went away
extern const int kErrorTimedOut;      // nothing arrived in time
extern const int kErrorNotConnected;  // no connection, or the peer closed it
extern const int kErrorReadLimit;     // more arrived than one read takes

}  // namespace vrtf::platform
