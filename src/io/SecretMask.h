#pragma once
// Secrets never reach a log: every line a channel logs passes through MaskSecrets (the channel's
// WriteLog and Debug do it), so the callers log what they have as it is.
#include <string>
#include <string_view>

namespace vrtf {

// The text with the value of every JSON member named "Password", "Token" or "ApiKey" (any letter
// case) written as "***" (a string value keeps its quotes: "Password":"***"), the content of every
// XML element of these names written as *** (<ApiKey>***</ApiKey>), and the value of every form
// field "sessiontoken" written as ***. Everything else is left byte for byte as it was.
std::string MaskSecrets(std::string_view aText);

// The JSON text with the traveller's personal data written as "***": the scalar value of every
// member named passportnumber, documentnumber, dateofbirth, address, street, zip, city, email or
// mobilenumber (any letter case). Names, countries and everything else stay as they were.
std::string MaskPersonalData(std::string_view aText);

}  // namespace vrtf
