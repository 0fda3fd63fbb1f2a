#pragma once
#include <string>

namespace vrtf::platform {

// A new random GUID in its standard text form with braces: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
std::string NewGuidText();

}  // namespace vrtf::platform
