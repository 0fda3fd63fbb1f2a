#pragma once
// The recording printer manager of tests/fixtures/plugins in the printer manager's place for one
// test: every request it gets is kept in a file, and its reply is chosen by the test. The
// temporary folder (TMPDIR) is a fresh one for the test, and XDG_RUNTIME_DIR is unset, so the
// logo and PDF vouchers go to VoucherFolder().
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "globalblue/GlobalBlueState.h"
#include "globalblue/PrinterManager.h"
#include "io/IOHandlerFactory.h"
#include "support/TestEnvironment.h"

namespace vrtf::test {

// Puts the library at aPath in the loaded-library table as the printer manager; an empty path
// leaves the printer manager unloaded (and not loadable: no such file lies on the search path).
inline void InstallPrinterManager(const std::string& aPath) {
  gLoadedLibraries().erase(kPrinterManagerLibrary);
  if (aPath.empty()) return;
  platform::DynamicLibrary library;
  if (!library.Load(aPath)) throw std::runtime_error("cannot load " + aPath);
  gLoadedLibraries().emplace(kPrinterManagerLibrary, std::move(library));
}

// A channel whose log a printer job writes to.
inline std::unique_ptr<kIOHandler> MakePrinterLogChannel() {
  kConnection connection;
  connection.ConnectionType = vrConnectionType::Com;
  return CreateChannel(connection, MakeTempFolder("printer-log"), "PM");
}

class RecordingPrinter {
 public:
  explicit RecordingPrinter(const std::string& aReply = "ok")
      : fFolder(MakeTempFolder("printer")), fLog(fFolder + "/requests.txt") {
    if (const char* tmp = std::getenv("TMPDIR")) fOldTmp = tmp, fHadTmp = true;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) fOldRuntime = runtime, fHadRuntime = true;
    unsetenv("XDG_RUNTIME_DIR");
    fTmp = MakeTempFolder("tmp");
    setenv("TMPDIR", fTmp.c_str(), 1);
    setenv("VRTF_RECORDING_PRINTER_LOG", fLog.c_str(), 1);
    SetReply(aReply);
    InstallPrinterManager(TestPluginPath("RecordingPrinterManager"));
  }
  ~RecordingPrinter() {
    gLoadedLibraries().erase(kPrinterManagerLibrary);
    unsetenv("VRTF_RECORDING_PRINTER_LOG");
    unsetenv("VRTF_RECORDING_PRINTER_REPLY");
    if (fHadTmp) setenv("TMPDIR", fOldTmp.c_str(), 1);
    else unsetenv("TMPDIR");
    if (fHadRuntime) setenv("XDG_RUNTIME_DIR", fOldRuntime.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
  }
  RecordingPrinter(const RecordingPrinter&) = delete;
  RecordingPrinter& operator=(const RecordingPrinter&) = delete;

  void SetReply(const std::string& aReply) const { setenv("VRTF_RECORDING_PRINTER_REPLY", aReply.c_str(), 1); }
  // The temporary folder of the test.
  const std::string& Tmp() const { return fTmp; }
  // The user's own folder in it, where the logo and PDF vouchers are written.
  std::string VoucherFolder() const { return fTmp + "/VRTF_GLOBALBLUE_20-" + std::to_string(geteuid()); }
  // The requests received, oldest first.
  std::vector<std::string> Requests() const {
    std::vector<std::string> requests;
    const std::string all = ReadFile(fLog);
    const std::string separator = "\n@@\n";
    size_t start = 0, end;
    while ((end = all.find(separator, start)) != std::string::npos) {
      requests.push_back(all.substr(start, end - start));
      start = end + separator.size();
    }
    return requests;
  }
  // The Method of every request, in order.
  std::vector<std::string> Methods() const {
    std::vector<std::string> methods;
    for (const std::string& request : Requests()) {
      const size_t start = request.find("<Method>") + 8;
      methods.push_back(request.substr(start, request.find("</Method>") - start));
    }
    return methods;
  }

 private:
  std::string fFolder;
  std::string fLog;
  std::string fTmp;
  std::string fOldTmp;
  bool fHadTmp = false;
  std::string fOldRuntime;
  bool fHadRuntime = false;
};

}  // namespace vrtf::test
