#pragma once
// The channel of connection type DLL: loads the library named by LibraryName for the channel's
// lifetime and hands out the addresses of its exports; the driver that uses it calls them itself.
#include "io/IOHandler.h"
#include "platform/DynamicLibrary.h"

namespace vrtf {

class kIOHandler_Dll : public kIOHandler {
 public:
  // Loads the library (a name such as "X.dll" is found as libX.so or X.so, see DynamicLibrary).
  // Raises "Unable to Load Library x. message [code]" (126: not found, 193: not a loadable library).
  kIOHandler_Dll(const kConnection* aConnection, const std::string& aDirectory, const std::string& aFileName);
  ~kIOHandler_Dll() override;

  std::string ClassName() const override { return "kIOHandler_Dll"; }
  bool GetConnected() override { return true; }
  bool Disconnect() override { return true; }
  void ClearBuffers() override {}
  bool Write(const std::string&) override { return true; }
  std::string ReadUpTo(const std::string&) override { return ""; }
  std::string ReadChars(int32_t) override { return ""; }
  std::string ReadAll() override;
  std::string DecodeError(int32_t) override { return ""; }
  bool InputBufferContainsData() override;
  void SetParameter(const std::string&, const std::string&) override {}

  // The address of the library's export aProcName; raises "Unable to get address for procedure x".
  void* GetAddress(const std::string& aProcName) const;

 private:
  platform::DynamicLibrary fLibrary;
};

}  // namespace vrtf
