#pragma once
// The library's own BSTR allocation, and the owner of the BSTRs exchanged with plug-in libraries.
// The exported SysAllocString family forwards here; inside the library only these are used, so a
// host that defines functions of the same names cannot interpose on them.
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

// One BSTR handed to a plug-in's export or filled by it. Plug-ins allocate what they hand back
// with the public header's layout, so the owner frees both kinds the same way.
class OwnedBstr {
 public:
  OwnedBstr() = default;
  // Raises "Out of memory" when the text cannot be allocated.
  explicit OwnedBstr(std::string_view aUtf8);
  ~OwnedBstr() { FreeBstr(fText); }
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;

  BSTR Get() const { return fText; }
  // For an export's output parameter; a string already held is freed first.
  BSTR* Out();
  // Raises "Invalid UTF-16 text: ..." for an unpaired surrogate.
  std::string Utf8() const;

 private:
  BSTR fText = nullptr;
};

}  // namespace vrtf
