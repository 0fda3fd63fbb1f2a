/*
 * Copies the text and puts "_" over each control byte, DEL and character of the listed set, one
 * byte at a time.
 */
#include "base/SafeFileName.h"

namespace vrtf {

std::string SafeFileNamePart(std::string_view aText) {
  std::string safe(aText);
  for (char& c : safe) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) c = '_';
  }
  return safe;
}

}  // namespace vrtf
