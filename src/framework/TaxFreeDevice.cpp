/*
 * Gives each tax-free device its channel, log folder and version text, and wraps every public
 * operation in one frame. The constructor asks the request for a channel that logs to the TaxFree
 * folder and stamps it with the driver version. Each Pub_ method goes through RunOperation. That
 * clears the channel's custom error, writes a separator line to the log, records the log file
 * name, calls the driver's Do method and copies any error the channel found into the result. The
 * base Do methods only raise "Abstract Error".
 */
#include "framework/TaxFreeDevice.h"

#include <string>

#include "base/Application.h"
#include "base/LogFolder.h"
#include "base/VrError.h"
#include "platform/FileSystem.h"

namespace vrtf {

kTaxFreeDevice::kTaxFreeDevice(kTaxFreeHandler& aHandler)
    : fIOHandler(aHandler.CreateIOHandler(DeviceLogDirectory())) {
  fIOHandler->Version = GetDriverVersion();
}

kTaxFreeDevice::~kTaxFreeDevice() = default;

std::string kTaxFreeDevice::DeviceLogDirectory() {
  tVR_LogFolderChoice choice = ChooseLogFolder("TaxFree");
  if (choice.Folder.empty()) {
    // The device opens all the same; its results carry an empty LogFileName.
    tVR_Application::ReportNoLogFolder(choice.Passed);
    return std::string();
  }
  return platform::JoinPath(choice.Folder, "TaxFree");
}

const std::string& kTaxFreeDevice::GetDriverVersion() {
  // The version resource is the library's own and never changes while it is loaded; every request
  // to the service carries this text.
  static const std::string version = [] {
    tVR_ApplicationInfo info;
    info.Load();
    return "Version " + info.Version + " - " + FormatShortDate(info.ReleaseDate);
  }();
  return version;
}

template <typename Result, typename Operation>
Result kTaxFreeDevice::RunOperation(const char* aLogWord, Operation aOperation) {
  // Default-constructed, so Error starts false and the texts empty unless the operation or the
  // channel fills them.
  Result result;
  // Cleared first, so an error left by an earlier operation on this device does not mark this
  // result.
  fIOHandler->ResetCustomError();
  fIOHandler->Debug(tVR_MessageType::let_info, std::string(60, '-') + " " + aLogWord);
  result.LogFileName = fIOHandler->GetLogFileName();
  // An exception from the operation leaves this frame, so no result is returned and the caller
  // sees the exception; only errors the channel records become Error and ErrorText.
  aOperation(result);
  if (fIOHandler->ErrorFound()) {
    result.Error = true;
    result.ErrorText = fIOHandler->ErrorMessage();
  }
  return result;
}

_int_PRINT_result kTaxFreeDevice::Pub_Print(kTaxFreeHandler& aHandler) {
  return RunOperation<_int_PRINT_result>("Print", [&](auto& r) { DoPrint(aHandler.Receipt(), r); });
}

_int_REPRINT_result kTaxFreeDevice::Pub_Reprint(kTaxFreeHandler& aHandler) {
  return RunOperation<_int_REPRINT_result>("Reprint", [&](auto& r) { DoReprint(aHandler.Receipt(), r); });
}

_int_VOID_result kTaxFreeDevice::Pub_Void(kTaxFreeHandler& aHandler) {
  return RunOperation<_int_VOID_result>("Void", [&](auto& r) { DoVoid(aHandler.Receipt(), r); });
}

_int_CHECKSTATUS_result kTaxFreeDevice::Pub_CheckStatus(kTaxFreeHandler& aHandler) {
  return RunOperation<_int_CHECKSTATUS_result>("CheckStatus", [&](auto& r) { DoCheckStatus(aHandler.Receipt(), r); });
}

_int_ELIGIBILITY_result kTaxFreeDevice::Pub_Eligibility(kTaxFreeHandler& aHandler) {
  // Eligibility hands the driver the query, not the receipt, so this path never makes a receipt.
  return RunOperation<_int_ELIGIBILITY_result>("Eligibility",
                                               [&](auto& r) { DoEligibility(aHandler.Eligibility(), r); });
}

_int_GETSUPPORT_result kTaxFreeDevice::Pub_GetSupport(kTaxFreeHandler& aHandler) {
  return RunOperation<_int_GETSUPPORT_result>("GetSupport", [&](auto& r) { DoGetSupport(aHandler.Receipt(), r); });
}

void kTaxFreeDevice::DoPrint(kReceipt&, _int_PRINT_result&) { throw VrError("Abstract Error"); }
void kTaxFreeDevice::DoReprint(kReceipt&, _int_REPRINT_result&) { throw VrError("Abstract Error"); }
void kTaxFreeDevice::DoVoid(kReceipt&, _int_VOID_result&) { throw VrError("Abstract Error"); }
void kTaxFreeDevice::DoCheckStatus(kReceipt&, _int_CHECKSTATUS_result&) { throw VrError("Abstract Error"); }
void kTaxFreeDevice::DoEligibility(kEligibility&, _int_ELIGIBILITY_result&) { throw VrError("Abstract Error"); }
void kTaxFreeDevice::DoGetSupport(kReceipt&, _int_GETSUPPORT_result&) { throw VrError("Abstract Error"); }

}  // namespace vrtf
