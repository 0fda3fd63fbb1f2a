#include "base/RegexPattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

namespace vrtf {
namespace {

struct MatchDataDeleter {
  void operator()(pcre2_match_data* aData) const { pcre2_match_data_free(aData); }
};

// PCRE2 refuses a null pointer even for an empty text; an empty string_view may hold one.
PCRE2_SPTR Units(std::string_view aText) { return reinterpret_cast<PCRE2_SPTR>(aText.data() ? aText.data() : ""); }

uint32_t CompileOptions(uint32_t aOptions) {
  uint32_t options = 0;
  if (aOptions & RegexPattern::kUtf) options |= PCRE2_UTF;
  if (aOptions & RegexPattern::kUnicodeClasses) options |= PCRE2_UCP;
  if (aOptions & RegexPattern::kSkipInvalidUtf) options |= PCRE2_MATCH_INVALID_UTF;
  return options;
}

}  // namespace

RegexPattern::RegexPattern(const char* aPattern, uint32_t aOptions) {
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  fCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(aPattern), PCRE2_ZERO_TERMINATED, CompileOptions(aOptions),
                        &errorCode, &errorOffset, nullptr);
  // Without JIT (not built in, or no executable memory) the interpreter runs the same pattern.
  if (fCode && (aOptions & kJit)) pcre2_jit_compile(fCode, PCRE2_JIT_COMPLETE);
}

RegexPattern::~RegexPattern() { pcre2_code_free(fCode); }

bool RegexPattern::Matches(std::string_view aText) const {
  if (!fCode) return false;
  const std::unique_ptr<pcre2_match_data, MatchDataDeleter> match(pcre2_match_data_create_from_pattern(fCode, nullptr));
  if (!match) return false;
  return pcre2_match(fCode, Units(aText), aText.size(), 0, 0, match.get(), nullptr) >= 0;
}

bool RegexPattern::ReplaceAll(std::string_view aText, std::string_view aReplacement, std::string& aOut) const {
  if (!fCode) return false;
  // A first guess at the size; when it is short PCRE2 reports the size it needs, and the second
  // attempt has it.
  aOut.assign(aText.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    PCRE2_SIZE outputLength = aOut.size();
    const int rc = pcre2_substitute(fCode, Units(aText), aText.size(), 0,
                                    PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, nullptr, nullptr,
                                    Units(aReplacement), aReplacement.size(),
                                    reinterpret_cast<PCRE2_UCHAR*>(aOut.data()), &outputLength);
    if (rc >= 0) {
      aOut.resize(outputLength);
      return true;
    }
    if (rc != PCRE2_ERROR_NOMEMORY) return false;
    aOut.assign(outputLength, '\0');
  }
  return false;
}

}  // namespace vrtf
