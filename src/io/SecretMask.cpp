#include "io/SecretMask.h"

#include <cstring>

#include "base/RegexPattern.h"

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

bool ReplaceAllMatches(const RegexPattern& aPattern, const char* aReplacement, std::string& aText) {
  std::string output;
  if (!aPattern.ReplaceAll(aText, aReplacement, output)) return false;
  aText.swap(output);
  return true;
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
  // Every logged body passes through here, up to the largest reply: compiled to machine code.
  static const RegexPattern jsonSecret(kJsonSecretPattern, RegexPattern::kBytes | RegexPattern::kJit);
  static const RegexPattern xmlSecret(kXmlSecretPattern, RegexPattern::kBytes | RegexPattern::kJit);
  static const RegexPattern formSecret(kFormSecretPattern, RegexPattern::kBytes | RegexPattern::kJit);
  std::string text(aText);
  if (!MayHoldSecret(text)) return text;
  if (!ReplaceAllMatches(jsonSecret, kJsonSecretReplacement, text) ||
      !ReplaceAllMatches(xmlSecret, kXmlSecretReplacement, text) ||
      !ReplaceAllMatches(formSecret, kFormSecretReplacement, text)) {
    return kUnmaskableText;
  }
  return text;
}

std::string MaskPersonalData(std::string_view aText) {
  static const RegexPattern personalData(kPersonalDataPattern, RegexPattern::kBytes | RegexPattern::kJit);
  std::string text(aText);
  if (!ReplaceAllMatches(personalData, kJsonSecretReplacement, text)) return kUnmaskableText;
  return text;
}

}  // namespace vrtf
