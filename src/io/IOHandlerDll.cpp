/*
 * Loads the connection's library in the constructor and unloads it in the destructor, logging each
 * step; GetAddress looks up exports and throws when one is missing.
 */
#include "io/IOHandlerDll.h"

#include "base/VrError.h"

namespace vrtf {

kIOHandler_Dll::kIOHandler_Dll(const kConnection* aConnection, const std::string& aDirectory,
                               const std::string& aFileName)
    : kIOHandler(aConnection, aDirectory, aFileName) {
  // Without a connection the name is empty, and Load is still attempted with it.
  const std::string name = aConnection ? aConnection->LibraryName : std::string();
  WriteLog(tVR_MessageType::let_info, "kIOHandler_Dll.Create", "Loading DLL " + name);
  std::string message;
  int code = 0;
  // Load reports a failure through message and code, and the thrown error carries both. Because
  // the constructor throws, the destructor does not run after a failed load.
  if (!fLibrary.Load(name, &message, &code))
    throw VrError("Unable to Load Library " + name + ". " + message + " [" + std::to_string(code) + "]");
  WriteLog(tVR_MessageType::let_info, "kIOHandler_Dll.Create", "DLL Loaded successfully");
}

kIOHandler_Dll::~kIOHandler_Dll() {
  // Only a loaded library is unloaded and logged.
  if (!fLibrary.IsLoaded()) return;
  WriteLog(tVR_MessageType::let_info, "kIOHandler_Dll.Destroy", "Unloading DLL");
  fLibrary.Unload();
  WriteLog(tVR_MessageType::let_info, "kIOHandler_Dll.Destroy", "DLL Unloaded Successfully");
}

std::string kIOHandler_Dll::ReadAll() { throw VrError("ReadAll Unsupported"); }

bool kIOHandler_Dll::InputBufferContainsData() { throw VrError("InputBufferContainsData Unsupported"); }

void* kIOHandler_Dll::GetAddress(const std::string& aProcName) const {
  void* address = fLibrary.Symbol(aProcName);
  // A missing export becomes an exception, so callers never receive a null address.
  if (!address) throw VrError("Unable to get address for procedure " + aProcName);
  return address;
}

}  // namespace vrtf
