#include "base/XmlName.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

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

struct CodeDeleter {
  void operator()(pcre2_code* aCode) const { pcre2_code_free(aCode); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* aData) const { pcre2_match_data_free(aData); }
};

const pcre2_code* NamePattern() {
  static const std::unique_ptr<pcre2_code, CodeDeleter> pattern = [] {
    int error = 0;
    PCRE2_SIZE offset = 0;
    return std::unique_ptr<pcre2_code, CodeDeleter>(pcre2_compile(
        reinterpret_cast<PCRE2_SPTR>(kNamePattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF, &error, &offset, nullptr));
  }();
  return pattern.get();
}

}  // namespace

bool IsValidXmlName(std::string_view aName) {
  const pcre2_code* pattern = NamePattern();
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> match(pcre2_match_data_create_from_pattern(pattern, nullptr));
  // Ill-formed UTF-8 makes the match fail with an error code, which is no match either.
  return pcre2_match(pattern, reinterpret_cast<PCRE2_SPTR>(aName.data()), aName.size(), 0, 0, match.get(),
                     nullptr) >= 0;
}

}  // namespace vrtf
