#pragma once
// Text helpers. Text is UTF-8 inside the library; UTF-16 only at the host boundary and where a
// length or a hex form counts UTF-16 code units.
#include <string>
#include <string_view>

namespace vrtf {

// Ill-formed UTF-8 bytes become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
// False when the text holds an unpaired surrogate.
bool TryUtf16ToUtf8(std::u16string_view utf16, std::string& out);
// Raises "Invalid UTF-16 text: unpaired surrogate at position N".
std::string Utf16ToUtf8(std::u16string_view utf16);
// How many UTF-16 code units the text takes.
size_t Utf16Length(std::string_view utf8);
// The longest start of the text that takes at most maxUnits UTF-16 code units; a character is
// never split (neither a surrogate pair nor a UTF-8 sequence).
std::string_view Utf16Prefix(std::string_view utf8, size_t maxUnits);

// Locale-aware (Unicode) letter casing and comparison without regard to case.
std::string LowerCase(std::string_view text);
std::string UpperCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);

// The standard text-to-integer conversion: optional blanks, a sign, decimal digits, or a hex
// number after "$" or "0x". Raises "'text' is not a valid integer value".
int32_t StrToInt(std::string_view text);
bool TryStrToInt(std::string_view text, int32_t& out);
int32_t StrToIntDef(std::string_view text, int32_t fallback);
// "True"/"False" in any case, or a number (0 is false). Raises "'text' is not a valid boolean value".
bool StrToBool(std::string_view text);

}  // namespace vrtf
