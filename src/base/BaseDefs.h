#pragma once
// Types shared by the log writers and everything that logs through a callback.
#include <functional>
#include <string>

namespace vrtf {

enum class tVR_MessageType { let_info, let_error };

// The log callback that the HTTP client wrapper and the issuing window call; a device channel's
// WriteLog is bound to it, so every line of a device lands in the channel's log.
using vrWriteLogEvent =
    std::function<void(tVR_MessageType aEntryType, const std::string& aTitle, const std::string& aMessage)>;

}  // namespace vrtf
