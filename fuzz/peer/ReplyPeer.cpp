// A stand-in for the plug-ins the driver loads (the receipt printer manager and a fiscal
// processor): whatever the fuzz target stored with SetReply comes back as the reply of every call,
// so the driver's reading of plug-in replies sees the fuzz input. Loaded as
// VrReceiptPrinterManager.dll from the fuzz targets' folder.
#include <cstdint>
#include <string>

#define VRTF_BSTR_ONLY
#include "VRTF_GLOBALBLUE_20.h"

namespace {

std::u16string gReply;
int32_t gHandle = 1;

BSTR Reply() { return vrtf_bstr_alloc_len(gReply.data(), static_cast<uint32_t>(gReply.size())); }

}  // namespace

extern "C" {

VRTF_PLUGIN_EXPORT void SetReply(const char16_t* aUnits, uint32_t aCount) { gReply.assign(aUnits, aCount); }

// The printer manager's one export.
VRTF_PLUGIN_EXPORT int16_t Process(BSTR, BSTR* aReply, BSTR* aError) {
  *aReply = Reply();
  *aError = nullptr;
  return 0;
}

// The fiscal processor's two.
VRTF_PLUGIN_EXPORT int16_t OPEN(BSTR, int32_t* aHandle, BSTR* aError) {
  *aHandle = gHandle;
  *aError = nullptr;
  return 0;
}

VRTF_PLUGIN_EXPORT int16_t PROCESSRECEIPT(BSTR, BSTR* aReply, BSTR* aError) {
  *aReply = Reply();
  *aError = nullptr;
  return 0;
}
}
