// The library's C face: nine operation exports and, except on Windows, the BSTR functions.
// Everything else stays hidden (see exports.map).
#include "VRTF_GLOBALBLUE_20.h"
#include "base/Bstr.h"
#include "interface/Library.h"

namespace {

// Loading the library creates its state; unloading (dlclose or process exit) destroys the open
// devices first and the application object last, draining every log.
struct LibraryLifetime {
  LibraryLifetime() { vrtf::LoadLibraryState(); }
  ~LibraryLifetime() { vrtf::UnloadLibraryState(); }
} gLibraryLifetime;

using vrtf::TaxFreeOperation;

}  // namespace

#ifdef VOID
#undef VOID  // windows.h's macro; the export has the name
#endif

extern "C" {

VRTF_API int16_t VRTF_CALL OPEN(BSTR request, BSTR* output, BSTR* error) { return vrtf::CallOperation(TaxFreeOperation::Open, request, output, error); }
VRTF_API int16_t VRTF_CALL CLOSE(BSTR request, BSTR* output, BSTR* error) { return vrtf::CallOperation(TaxFreeOperation::Close, request, output, error); }
VRTF_API int16_t VRTF_CALL PRINT(BSTR request, BSTR* output, BSTR* error) { return vrtf::CallOperation(TaxFreeOperation::Print, request, output, error); }
VRTF_API int16_t VRTF_CALL REPRINT(BSTR request, BSTR* output, BSTR* error) { return vrtf::CallOperation(TaxFreeOperation::Reprint, request, output, error); }
VRTF_API int16_t VRTF_CALL VOID(BSTR request, BSTR* output, BSTR* error) { return vrtf::CallOperation(TaxFreeOperation::Void, request, output, error); }
VRTF_API int16_t VRTF_CALL ELIGIBILITY(BSTR request, BSTR* output, BSTR* error) { return vrtf::CallOperation(TaxFreeOperation::Eligibility, request, output, error); }
VRTF_API int16_t VRTF_CALL CHECKSTATUS(BSTR request, BSTR* output, BSTR* error) { return vrtf::CallOperation(TaxFreeOperation::CheckStatus, request, output, error); }
VRTF_API int16_t VRTF_CALL GETSUPPORT(BSTR request, BSTR* output, BSTR* error) { return vrtf::CallOperation(TaxFreeOperation::GetSupport, request, output, error); }
VRTF_API int16_t VRTF_CALL VERSION(BSTR request, BSTR* output, BSTR* error) { return vrtf::CallVersion(request, output, error); }

#ifndef _WIN32
// Windows hosts have oleaut32's; elsewhere the library brings the same four functions.
BSTR SysAllocString(const vrtf_char16* text) {
  if (!text) return nullptr;
  uint32_t length = 0;
  while (text[length]) ++length;
  return vrtf::AllocBstr(text, length);
}

BSTR SysAllocStringLen(const vrtf_char16* text, uint32_t length) { return vrtf::AllocBstr(text, length); }

void SysFreeString(BSTR text) { vrtf::FreeBstr(text); }

uint32_t SysStringLen(BSTR text) { return vrtf::BstrLength(text); }
#endif

}
