#pragma once
// A PCRE2 pattern compiled once, with the two uses the library has: a yes/no match and a global
// substitution. The owner keeps it for the process (a function-local static), so the compiled code
// and its JIT form are made on first use and shared by every call after.
#include <cstdint>
#include <string>
#include <string_view>

struct pcre2_real_code_8;

namespace vrtf {

class RegexPattern {
 public:
  enum Option : uint32_t {
    kBytes = 0,                // byte-wise: any text, well-formed UTF-8 or not, can be searched
    kUtf = 1u << 0,            // UTF-8 characters; ill-formed text makes a match fail
    kUnicodeClasses = 1u << 1, // \d, \w, \s and the POSIX classes by Unicode properties
    kSkipInvalidUtf = 1u << 2, // with kUtf: ill-formed bytes never match, but the rest of the text is searched
    kJit = 1u << 3,            // compiled to machine code, for patterns run on long or many texts
  };

  RegexPattern(const char* aPattern, uint32_t aOptions);
  ~RegexPattern();
  RegexPattern(const RegexPattern&) = delete;
  RegexPattern& operator=(const RegexPattern&) = delete;

  // False when the pattern did not compile; every use of it then fails.
  bool Compiled() const { return fCode != nullptr; }
  // True when the pattern matches in aText (anchor it in the pattern to match the whole text).
  // False for no match and for any error, such as ill-formed UTF-8 in kUtf mode.
  bool Matches(std::string_view aText) const;
  // aText with every match replaced by aReplacement (PCRE2's substitution syntax: "${1}" is the
  // first group). False when the pattern did not compile or the substitution failed; aOut is then
  // unspecified.
  bool ReplaceAll(std::string_view aText, std::string_view aReplacement, std::string& aOut) const;

 private:
  pcre2_real_code_8* fCode = nullptr;
};

}  // namespace vrtf
