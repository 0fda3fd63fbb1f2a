/*
 * Converts connection settings between words and enum values. Parsing lowercases the input and
 * searches a small table of lowercase words; printing indexes fixed upper-case texts by the enum's
 * numeric value.
 */
#include "io/Connection.h"

#include <array>
#include <utility>

#include "base/Text.h"
#include "base/VrError.h"

namespace vrtf {
namespace {

// Linear scan after lowercasing the input, so "TCP" and "Tcp" both match "tcp"; returns a pointer
// into the table, or null when no word matches.
template <typename Enum, size_t N>
const Enum* FindWord(const std::array<std::pair<const char*, Enum>, N>& words, std::string_view input) {
  std::string lower = LowerCase(input);
  for (const auto& [word, value] : words)
    if (lower == word) return &value;
  return nullptr;
}

// Lookup order does not matter here: the words are distinct, so at most one can match.
const std::array<std::pair<const char*, vrConnectionType>, 7> kConnectionTypes{{
    {"opos", vrConnectionType::OPOS}, {"tcp", vrConnectionType::TCP}, {"http", vrConnectionType::HTTP},
    {"serial", vrConnectionType::Serial}, {"dll", vrConnectionType::DLL}, {"com", vrConnectionType::Com},
    {"spool", vrConnectionType::Spool}}};
const std::array<std::pair<const char*, vrParity>, 3> kParities{
    {{"none", vrParity::None}, {"even", vrParity::Even}, {"odd", vrParity::Odd}}};
const std::array<std::pair<const char*, vrHTTPAuthType>, 4> kAuthTypes{{{"none", vrHTTPAuthType::at_None},
                                                                        {"basic", vrHTTPAuthType::at_Basic},
                                                                        {"digest", vrHTTPAuthType::at_Digest},
                                                                        {"bearer", vrHTTPAuthType::at_Bearer}}};

}  // namespace

vrConnectionType kConnection::ConvertConnectionType(std::string_view aValue) {
  if (const auto* found = FindWord(kConnectionTypes, aValue)) return *found;
  // The message quotes the input as given, not lowercased.
  throw VrError("Connection Type " + std::string(aValue) + " is not valid");
}

vrParity kConnection::ConvertParity(std::string_view aValue) {
  if (const auto* found = FindWord(kParities, aValue)) return *found;
  throw VrError("Connection Parity " + std::string(aValue) + " is not valid");
}

// Unlike type and parity, an unknown or empty auth word is not an error: it falls back to at_None.
vrHTTPAuthType kConnection::ConvertAuthType(std::string_view aValue) {
  const auto* found = FindWord(kAuthTypes, aValue);
  return found ? *found : vrHTTPAuthType::at_None;
}

std::string kConnection::ConnectionTypeToString(vrConnectionType aValue) {
  // Indexed by the enum's numeric value, so these texts must stay in the enum's order starting at
  // 0; the same holds for the two arrays below.
  static const char* const kTexts[] = {"OPOS", "TCP", "HTTP", "SERIAL", "DLL", "COM", "SPOOL"};
  return kTexts[static_cast<int>(aValue)];
}

std::string kConnection::ParityToString(vrParity aValue) {
  static const char* const kTexts[] = {"NONE", "EVEN", "ODD"};
  return kTexts[static_cast<int>(aValue)];
}

std::string kConnection::AuthTypeToString(vrHTTPAuthType aValue) {
  static const char* const kTexts[] = {"NONE", "BASIC", "DIGEST", "BEARER"};
  return kTexts[static_cast<int>(aValue)];
}

}  // namespace vrtf
