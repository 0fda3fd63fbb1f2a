#pragma once
// The library's own BSTR allocation. The exported SysAllocString family forwards here; inside the
// library only these are used, so a host that defines functions of the same names cannot
// interpose on them.
#include <cstdint>
#include <string>
#include <string_view>

#include "VRTF_GLOBALBLUE_20.h"

namespace vrtf {

BSTR AllocBstr(const char16_t* text, uint32_t length);
BSTR AllocBstrFromUtf8(std::string_view utf8);  // null for the empty text
void FreeBstr(BSTR text);
uint32_t BstrLength(BSTR text);
std::u16string_view BstrView(BSTR text);

}  // namespace vrtf
