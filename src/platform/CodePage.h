#pragma once
// Conversion between UTF-8 and single-byte code pages (Windows code page numbers).
#include <string>
#include <string_view>

namespace vrtf::platform {

// The system's ANSI code page: the number VRTF_ANSI_CODEPAGE names, else the Windows code page of
// the locale's language (LC_ALL, LC_CTYPE, LANG), as AnsiCodePageOfLocale pairs them.
int AnsiCodePage();
// The Windows ANSI code page of a POSIX locale name ("el_GR.UTF-8" -> 1253, "ru_RU" -> 1251); 1252
// for the C locale and languages without a code page of their own.
int AnsiCodePageOfLocale(std::string_view aLocale);
// UTF-8 text to bytes of the code page; characters the page lacks become '?'.
std::string ToCodePage(std::string_view utf8, int codePage);
// The same, but false (out unspecified) when the page lacks any of the characters.
bool ToCodePageWhole(std::string_view utf8, int codePage, std::string& out);
// Bytes of the code page to UTF-8; a byte the page leaves undefined becomes the code point of
// the same value.
std::string FromCodePage(std::string_view bytes, int codePage);

}  // namespace vrtf::platform
