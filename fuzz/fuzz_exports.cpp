// Arbitrary bytes as the request of every export: once as the UTF-16 units they spell (unpaired
// surrogates and embedded zeros included), once decoded as UTF-8. Every output is released, so
// the leak checker sees what an export forgets.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "VRTF_GLOBALBLUE_20.h"
#include "base/Text.h"

namespace {

using OperationExport = int16_t (*)(BSTR, BSTR*, BSTR*);

constexpr OperationExport kExports[] = {OPEN,        CLOSE,       PRINT,      REPRINT, VOID,
                                        ELIGIBILITY, CHECKSTATUS, GETSUPPORT, VERSION};

// Handles are issued 1, 2, 3 ... and never reused; devices that inputs open are closed again so
// that a long run does not pile them up.
int32_t gNextHandleToClose = 1;
constexpr int32_t kMissesBeforeGivingUp = 4;

BSTR FromUtf16(const std::u16string& text) {
  return SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
}

BSTR RawUnits(const uint8_t* data, size_t size) {
  std::u16string units(size / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return FromUtf16(units);
}

int16_t CallAndRelease(OperationExport call, BSTR request, bool withOutputs) {
  BSTR output = nullptr;
  BSTR error = nullptr;
  int16_t code = withOutputs ? call(request, &output, &error) : call(request, nullptr, nullptr);
  SysFreeString(output);
  SysFreeString(error);
  return code;
}

void CloseOpenedDevices() {
  int misses = 0;
  for (int32_t handle = gNextHandleToClose; misses < kMissesBeforeGivingUp; ++handle) {
    BSTR request = FromUtf16(vrtf::Utf8ToUtf16("<R><Handle>" + std::to_string(handle) + "</Handle><Parameters/></R>"));
    bool closed = CallAndRelease(CLOSE, request, true) == 0;
    SysFreeString(request);
    if (closed) {
      gNextHandleToClose = handle + 1;
      misses = 0;
    } else {
      ++misses;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Whatever URL an input spells, the HTTP channel goes through a proxy on a closed loopback
  // port: the fuzzer never reaches another machine (the test command also runs it without a
  // network).
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    setenv(name, "http://127.0.0.1:9", 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  BSTR asUnits = size < 2 ? nullptr : RawUnits(data, size);  // tiny inputs try the null BSTR
  BSTR asText = FromUtf16(vrtf::Utf8ToUtf16(bytes));
  // The first byte also decides whether the output pointers are null, which must never be written.
  bool withOutputs = size == 0 || (data[0] & 1) == 0;
  for (OperationExport call : kExports) {
    CallAndRelease(call, asUnits, withOutputs);
    CallAndRelease(call, asText, withOutputs);
  }
  SysFreeString(asUnits);
  SysFreeString(asText);
  CloseOpenedDevices();
  return 0;
}
