#include "interface/Library.h"

#include <memory>
#include <mutex>

#include "base/Application.h"
#include "base/Text.h"
#include "base/VrError.h"
#include "base/Bstr.h"
#include "platform/UiThread.h"

namespace vrtf {
namespace {

// Calls from several host threads run one after another. Recursive, so a host that calls again
// from inside a long call on the same thread (a window's message loop) is not dead-locked.
std::recursive_mutex& LibraryLock() {
  static std::recursive_mutex lock;
  return lock;
}

// Plain pointers: only LoadLibraryState and UnloadLibraryState create and destroy them, so no
// static destructor can run in an order of its own.
tVR_Application* gApplicationObject = nullptr;
DriverRegistry* gRegistry = nullptr;

void Store(BSTR* aTarget, std::string_view aText) {
  if (aTarget) *aTarget = AllocBstrFromUtf8(aText);
}

}  // namespace

void LoadLibraryState() {
  std::lock_guard<std::recursive_mutex> guard(LibraryLock());
  if (gRegistry) return;
  gApplicationObject = new tVR_Application();
  gApplication = gApplicationObject;
  gRegistry = new DriverRegistry();
  RegisterBuiltInDrivers(*gRegistry);
}

void UnloadLibraryState() {
  std::lock_guard<std::recursive_mutex> guard(LibraryLock());
  if (gRegistry) gRegistry->DestroyAllDevices();
  // No window is open between calls; the UI thread ends before the code it runs is unmapped.
  if (gApplicationObject) gApplicationObject->ReleaseWindows();
  platform::StopUiThread();
  delete gRegistry;
  gRegistry = nullptr;
  gApplication = nullptr;
  delete gApplicationObject;
  gApplicationObject = nullptr;
}

DriverRegistry& Registry() {
  if (!gRegistry) throw VrError("The library is not loaded");
  return *gRegistry;
}

int16_t CallOperation(TaxFreeOperation aOperation, BSTR aRequest, BSTR* aOutput, BSTR* aError) noexcept {
  if (aOutput) *aOutput = nullptr;
  if (aError) *aError = nullptr;
  try {
    std::lock_guard<std::recursive_mutex> guard(LibraryLock());
    std::unique_ptr<kTaxFreeWrapper> wrapper = kTaxFreeWrapper::Create(aOperation, Registry());
    std::string request;
    if (TryUtf16ToUtf8(BstrView(aRequest), request)) {
      wrapper->Process(request);
    } else {
      wrapper->ClearResult();
      wrapper->Fail("The request is not valid UTF-16 text (unpaired surrogate)");
    }
    std::string output, error;
    int16_t result = 0;
    wrapper->Format(output, error, result);
    wrapper.reset();  // the handler and everything parsed into it go before the texts are handed over
    Store(aOutput, output);
    Store(aError, error);
    return result;
  } catch (const std::exception& e) {
    // Only reachable when memory runs out while formatting; report what can be reported.
    if (aOutput && *aOutput) { FreeBstr(*aOutput); *aOutput = nullptr; }
    if (aError && !*aError) {
      try { Store(aError, e.what()); } catch (...) {}
    }
    return -1;
  } catch (...) {
    return -1;
  }
}

int16_t CallVersion(BSTR aDriverName, BSTR* aOutput, BSTR* aError) noexcept {
  if (aOutput) *aOutput = nullptr;
  if (aError) *aError = nullptr;
  try {
    std::lock_guard<std::recursive_mutex> guard(LibraryLock());
    std::string name;
    if (!TryUtf16ToUtf8(BstrView(aDriverName), name)) return 0;
    if (Registry().FindDriver(name)) Store(aOutput, kTaxFreeDevice::GetDriverVersion());
  } catch (...) {
  }
  return 0;
}

}  // namespace vrtf
