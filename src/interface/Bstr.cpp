/*
 * Forwards BSTR allocation, freeing and length to the vrtf_bstr functions, and adds UTF-8
 * conversion and a view bounded by the stored length.
 */
#include "interface/Bstr.h"

#include "base/Text.h"

namespace vrtf {

BSTR AllocBstr(const char16_t* text, uint32_t length) { return vrtf_bstr_alloc_len(text, length); }

BSTR AllocBstrFromUtf8(std::string_view utf8) {
  if (utf8.empty()) return nullptr;
  std::u16string text = Utf8ToUtf16(utf8);
  return AllocBstr(text.data(), static_cast<uint32_t>(text.size()));
}

void FreeBstr(BSTR text) { vrtf_bstr_free(text); }

uint32_t BstrLength(BSTR text) { return vrtf_bstr_len(text); }

std::u16string_view BstrView(BSTR text) {
  // A null BSTR gives the empty view.
  if (!text) return {};
  return std::u16string_view(text, BstrLength(text));
}

}  // namespace vrtf
