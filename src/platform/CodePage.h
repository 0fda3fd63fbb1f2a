#pragma once
// Conversion between UTF-8 and single-byte code pages (Windows code page numbers).
#include <string>
#include <string_view>

namespace vrtf::platform {

// The system's ANSI code page: 1252 unless VRTF_ANSI_CODEPAGE names another.
int AnsiCodePage();
// UTF-8 text to bytes of the code page; characters the page lacks become '?'.
std::string ToCodePage(std::string_view utf8, int codePage);
// Bytes of the code page to UTF-8; a byte the page leaves undefined becomes the code point of
// the same value.
std::string FromCodePage(std::string_view bytes, int codePage);

}  // namespace vrtf::platform
