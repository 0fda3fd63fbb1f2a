// The fiscal processor's C exports. Nothing is raised across them: a failure answers -1 with its
// message as the error text.
#include <exception>
#include <mutex>
#include <string>

#include "FiscalProcessor.h"
#include "base/Text.h"

#define VRTF_BSTR_ONLY
#include "VRTF_GLOBALBLUE_20.h"

namespace {

using vrtf::fiscalprocessor::Processor;

// One lock covers every export call, so the single Processor is used by one thread at a time.
std::mutex gLock;

BSTR Allocate(const std::string& aUtf8) {
  // Empty text is returned as a null BSTR rather than a zero-length one.
  if (aUtf8.empty()) return nullptr;
  std::u16string text = vrtf::Utf8ToUtf16(aUtf8);
  return vrtf_bstr_alloc_len(reinterpret_cast<const vrtf_char16*>(text.data()), static_cast<uint32_t>(text.size()));
}

std::string Read(BSTR aText) {
  // The length comes from vrtf_bstr_len, so the text is converted by its length, not up to a
  // terminator.
  return vrtf::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(aText), vrtf_bstr_len(aText)));
}

template <typename Step>
int16_t Run(BSTR* aError, Step aStep) {
  // The error output is cleared before the lock is taken, so a caller never sees a stale pointer,
  // whether the call succeeds or fails.
  if (aError) *aError = nullptr;
  std::lock_guard<std::mutex> lock(gLock);
  try {
    aStep();
    return 0;
  } catch (const std::exception& e) {
    if (aError) *aError = Allocate(e.what());
  } catch (...) {
    // Anything that is not a std::exception still gets a readable message and -1.
    if (aError) *aError = Allocate("Unknown error");
  }
  return -1;
}

}  // namespace

extern "C" {

VRTF_PLUGIN_EXPORT int16_t VRTF_PLUGIN_CALL OPEN(BSTR aRequest, int32_t* aHandle, BSTR* aError) {
  return Run(aError, [&] {
    int32_t handle = Processor().Open(Read(aRequest));
    // The handle is written only when Open succeeds and the pointer is not null; on failure
    // *aHandle keeps whatever it held.
    if (aHandle) *aHandle = handle;
  });
}

VRTF_PLUGIN_EXPORT int16_t VRTF_PLUGIN_CALL PROCESSRECEIPT(BSTR aRequest, BSTR* aReply, BSTR* aError) {
  // The reply is cleared before the step runs, so a failed call leaves it null next to the error
  // text.
  if (aReply) *aReply = nullptr;
  return Run(aError, [&] {
    std::string reply = Processor().ProcessReceipt(Read(aRequest));
    if (aReply) *aReply = Allocate(reply);
  });
}

}  // extern "C"
