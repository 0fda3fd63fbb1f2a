#include "base/XmlName.h"

#include "base/RegexPattern.h"

namespace vrtf {
namespace {

// The NameStartChar and NameChar productions of XML 1.0 (fifth edition), without ":".
constexpr char kNamePattern[] =
    "^[A-Z_a-z\\x{C0}-\\x{D6}\\x{D8}-\\x{F6}\\x{F8}-\\x{2FF}\\x{370}-\\x{37D}\\x{37F}-\\x{1FFF}"
    "\\x{200C}-\\x{200D}\\x{2070}-\\x{218F}\\x{2C00}-\\x{2FEF}\\x{3001}-\\x{D7FF}\\x{F900}-\\x{FDCF}"
    "\\x{FDF0}-\\x{FFFD}\\x{10000}-\\x{EFFFF}]"
    "[A-Z_a-z\\-.0-9\\x{B7}\\x{C0}-\\x{D6}\\x{D8}-\\x{F6}\\x{F8}-\\x{37D}\\x{37F}-\\x{1FFF}"
    "\\x{200C}-\\x{200D}\\x{203F}-\\x{2040}\\x{2070}-\\x{218F}\\x{2C00}-\\x{2FEF}\\x{3001}-\\x{D7FF}"
    "\\x{F900}-\\x{FDCF}\\x{FDF0}-\\x{FFFD}\\x{10000}-\\x{EFFFF}]*\\z";

}  // namespace

bool IsValidXmlName(std::string_view aName) {
  static const RegexPattern pattern(kNamePattern, RegexPattern::kUtf);
  // Ill-formed UTF-8 makes the match fail with an error code, which is no match either.
  return pattern.Matches(aName);
}

}  // namespace vrtf
