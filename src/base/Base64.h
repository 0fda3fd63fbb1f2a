#pragma once
// Base64 (RFC 4648, standard alphabet) through OpenSSL's decoder.
#include <string>
#include <string_view>

namespace vrtf {

// Decodes aText; line breaks and blanks between groups are allowed. Returns false when the text
// is not Base64 (a character outside the alphabet, a broken group or misplaced padding).
bool TryDecodeBase64(std::string_view aText, std::string& aBytes);

}  // namespace vrtf
