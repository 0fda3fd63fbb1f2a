#include "base/Bstr.h"

#include "base/Text.h"
#include "base/VrError.h"

namespace vrtf {

// On Windows a BSTR's characters are OLECHAR (wchar_t), the same UTF-16 units as char16_t.
BSTR AllocBstr(const char16_t* text, uint32_t length) {
  return vrtf_bstr_alloc_len(reinterpret_cast<const vrtf_char16*>(text), length);
}

BSTR AllocBstrFromUtf8(std::string_view utf8) {
  if (utf8.empty()) return nullptr;
  std::u16string text = Utf8ToUtf16(utf8);
  return AllocBstr(text.data(), static_cast<uint32_t>(text.size()));
}

void FreeBstr(BSTR text) { vrtf_bstr_free(text); }

uint32_t BstrLength(BSTR text) { return vrtf_bstr_len(text); }

std::u16string_view BstrView(BSTR text) {
  if (!text) return {};
  return std::u16string_view(reinterpret_cast<const char16_t*>(text), BstrLength(text));
}

OwnedBstr::OwnedBstr(std::string_view aUtf8) {
  // A plug-in may not expect a null request: the empty text is an allocated empty string.
  const std::u16string text = Utf8ToUtf16(aUtf8);
  fText = AllocBstr(text.data(), static_cast<uint32_t>(text.size()));
  if (!fText) throw VrError("Out of memory");
}

BSTR* OwnedBstr::Out() {
  FreeBstr(fText);
  fText = nullptr;
  return &fText;
}

std::string OwnedBstr::Utf8() const { return Utf16ToUtf8(BstrView(fText)); }

}  // namespace vrtf
