// The library's C face: nine operation exports and the BSTR functions. Everything else stays
// hidden (see exports.map).
#include "VRTF_GLOBALBLUE_20.h"
#include "interface/Bstr.h"

extern "C" {

BSTR SysAllocString(const vrtf_char16* text) {
  if (!text) return nullptr;
  uint32_t length = 0;
  while (text[length]) ++length;
  return vrtf::AllocBstr(text, length);
}

BSTR SysAllocStringLen(const vrtf_char16* text, uint32_t length) { return vrtf::AllocBstr(text, length); }

void SysFreeString(BSTR text) { vrtf::FreeBstr(text); }

uint32_t SysStringLen(BSTR text) { return vrtf::BstrLength(text); }

}
