#include "io/SecretMask.h"

#include <cstring>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

namespace vrtf {

namespace {

// Byte-wise patterns (no UTF mode), so any body, valid UTF-8 or not, can be masked. Possessive
// repeats keep the matching linear on long values.
constexpr const char* kJsonSecretPattern =
    R"re(("(?i:password|token|apikey)"\s*+:\s*+)(?:"(?:[^"\\]++|\\.)*+"|[^,}\]\s]++))re";
constexpr const char* kJsonSecretReplacement = R"(${1}"***")";
// The content of an XML element, CDATA sections included; an empty element (<Password/>) has none.
constexpr const char* kXmlSecretPattern =
    R"re((<(?i:password|token|apikey)(?:\s[^<>]*+)?(?<!/)>)(?:[^<]++|<!\[CDATA\[(?:[^\]]++|\](?!\]>))*+\]\]>)*+)re";
constexpr const char* kXmlSecretReplacement = "${1}***";
// A form may start a line of its own, as in the issuing window's "URL, line break, form data" entry.
constexpr const char* kFormSecretPattern = R"re(((?:^|[&?\r\n])(?i:sessiontoken)=)[^&"\s]*+)re";
constexpr const char* kFormSecretReplacement = "${1}***";
// Personal data of the traveller: only scalar values, so that an object ("address":{...}) keeps
// its members, which are masked one by one.
constexpr const char* kPersonalDataPattern =
    R"re(("(?i:passportnumber|documentnumber|dateofbirth|address|street|zip|city|email|mobilenumber)"\s*+:\s*+)(?:"(?:[^"\\]++|\\.)*+"|[^,{}\[\]\s"]++))re";

// A text whose masking failed is not logged at all rather than logged unmasked.
constexpr const char* kUnmaskableText = "(not logged: the text could not be masked)";

struct CodeDeleter {
  void operator()(pcre2_code* aCode) const { pcre2_code_free(aCode); }
};
using CompiledPattern = std::unique_ptr<pcre2_code, CodeDeleter>;

CompiledPattern Compile(const char* aPattern) {
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  CompiledPattern compiled(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(aPattern), PCRE2_ZERO_TERMINATED, 0,
                                        &errorCode, &errorOffset, nullptr));
  // Every logged body passes through here, up to the largest reply; without JIT the pattern
  // interpreter is used.
  if (compiled) pcre2_jit_compile(compiled.get(), PCRE2_JIT_COMPLETE);
  return compiled;
}

bool ReplaceAllMatches(const pcre2_code* aPattern, const char* aReplacement, std::string& aText) {
  if (!aPattern) return false;
  std::string output(aText.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    PCRE2_SIZE outputLength = output.size();
    const int rc = pcre2_substitute(aPattern, reinterpret_cast<PCRE2_SPTR>(aText.data()), aText.size(), 0,
                                    PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, nullptr, nullptr,
                                    reinterpret_cast<PCRE2_SPTR>(aReplacement), PCRE2_ZERO_TERMINATED,
                                    reinterpret_cast<PCRE2_UCHAR*>(output.data()), &outputLength);
    if (rc >= 0) {
      output.resize(outputLength);
      aText.swap(output);
      return true;
    }
    if (rc != PCRE2_ERROR_NOMEMORY) return false;
    output.assign(outputLength, '\0');  // outputLength now holds the size needed
  }
  return false;
}

// Every pattern needs "token", "apikey" or "password" (case-insensitive in ASCII only, as the
// patterns are); most logged texts hold none and skip the patterns. The scan looks only where a
// "k" or a "w" stands, found with memchr, which is many times faster than a test of every byte.
bool MayHoldSecret(std::string_view aText) {
  const auto holdsAt = [&](size_t aLetter, size_t aOffset, std::string_view aWord) {
    if (aLetter < aOffset || aText.size() - (aLetter - aOffset) < aWord.size()) return false;
    for (size_t i = 0; i < aWord.size(); ++i)
      if ((aText[aLetter - aOffset + i] | 0x20) != aWord[i]) return false;
    return true;
  };
  const auto found = [&](char aLetter, size_t aOffset, std::string_view aWord) {
    const char* begin = aText.data();
    const char* end = begin + aText.size();
    for (const char* at = begin; at < end; ++at) {
      at = static_cast<const char*>(std::memchr(at, aLetter, static_cast<size_t>(end - at)));
      if (!at) return false;
      if (holdsAt(static_cast<size_t>(at - begin), aOffset, aWord)) return true;
    }
    return false;
  };
  return found('k', 2, "token") || found('K', 2, "token") || found('k', 3, "apikey") || found('K', 3, "apikey") ||
         found('w', 4, "password") || found('W', 4, "password");
}

}  // namespace

std::string MaskSecrets(std::string_view aText) {
  static const CompiledPattern jsonSecret = Compile(kJsonSecretPattern);
  static const CompiledPattern xmlSecret = Compile(kXmlSecretPattern);
  static const CompiledPattern formSecret = Compile(kFormSecretPattern);
  std::string text(aText);
  if (!MayHoldSecret(text)) return text;
  if (!ReplaceAllMatches(jsonSecret.get(), kJsonSecretReplacement, text) ||
      !ReplaceAllMatches(xmlSecret.get(), kXmlSecretReplacement, text) ||
      !ReplaceAllMatches(formSecret.get(), kFormSecretReplacement, text)) {
    return kUnmaskableText;
  }
  return text;
}

std::string MaskPersonalData(std::string_view aText) {
  static const CompiledPattern personalData = Compile(kPersonalDataPattern);
  std::string text(aText);
  if (!ReplaceAllMatches(personalData.get(), kJsonSecretReplacement, text)) return kUnmaskableText;
  return text;
}

}  // namespace vrtf
