#pragma once
// The one error type of the library. It carries the exact message that reaches the host as the
// error text; the operation wrappers catch it (and anything else) before the C boundary.
#include <stdexcept>
#include <string>

namespace vrtf {

class VrError : public std::runtime_error {
 public:
  explicit VrError(const std::string& message) : std::runtime_error(message) {}
};

// The conversion messages of the text-to-number routines, quoted exactly as the host sees them.
inline std::string InvalidIntegerMessage(const std::string& text) {
  return "'" + text + "' is not a valid integer value";
}
inline std::string InvalidFloatMessage(const std::string& text) {
  return "'" + text + "' is not a valid floating point value";
}
inline std::string InvalidBooleanMessage(const std::string& text) {
  return "'" + text + "' is not a valid boolean value";
}

}  // namespace vrtf
