#pragma once
// Passwords and session tokens never reach a log. Every HTTP log path passes the text it logs
// through this one function.
#include <string>
#include <string_view>

namespace vrtf {

// The text with the value of every JSON member named "Password" or "Token" (any letter case)
// written as "***" (a string value keeps its quotes: "Password":"***"), and the value of every
// form field "sessiontoken" written as ***. Everything else is left byte for byte as it was.
std::string MaskSecrets(std::string_view aText);

}  // namespace vrtf
