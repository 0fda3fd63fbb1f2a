#pragma once
// The abstract tax-free driver. A device is one open connection of a driver, addressed by its
// handle; the base gives it its channel and log and runs each operation in one fixed frame.
#include <cstdint>
#include <memory>
#include <string>

#include "framework/TaxFreeHandler.h"
#include "framework/TaxFreeResults.h"
#include "io/IOHandler.h"

namespace vrtf {

class kReceipt;

class kTaxFreeDevice {
 public:
  // Creates the channel of the request's connection type, logging to <log root>/TaxFree.
  explicit kTaxFreeDevice(kTaxFreeHandler& aHandler);
  virtual ~kTaxFreeDevice();
  kTaxFreeDevice(const kTaxFreeDevice&) = delete;
  kTaxFreeDevice& operator=(const kTaxFreeDevice&) = delete;

  _int_PRINT_result Pub_Print(kTaxFreeHandler& aHandler);
  _int_REPRINT_result Pub_Reprint(kTaxFreeHandler& aHandler);
  _int_VOID_result Pub_Void(kTaxFreeHandler& aHandler);
  _int_CHECKSTATUS_result Pub_CheckStatus(kTaxFreeHandler& aHandler);
  _int_ELIGIBILITY_result Pub_Eligibility(kTaxFreeHandler& aHandler);
  _int_GETSUPPORT_result Pub_GetSupport(kTaxFreeHandler& aHandler);

  // "Version " + application version + " - " + release date as dd/mm/yyyy.
  static const std::string& GetDriverVersion();
  // The folder of device logs: the first log root whose "TaxFree" subfolder can be written, joined
  // with "TaxFree"; empty (the device logs nothing) when there is none.
  static std::string DeviceLogDirectory();

  int32_t Handle() const { return fHandle; }
  void SetHandle(int32_t aHandle) { fHandle = aHandle; }
  kIOHandler& IOHandler() { return *fIOHandler; }

 protected:
  // The driver's operations; each fails with "Abstract Error" unless the driver implements it.
  virtual void DoPrint(kReceipt& aReceipt, _int_PRINT_result& aResult);
  virtual void DoReprint(kReceipt& aReceipt, _int_REPRINT_result& aResult);
  virtual void DoVoid(kReceipt& aReceipt, _int_VOID_result& aResult);
  virtual void DoCheckStatus(kReceipt& aReceipt, _int_CHECKSTATUS_result& aResult);
  virtual void DoEligibility(kEligibility& aEligibility, _int_ELIGIBILITY_result& aResult);
  virtual void DoGetSupport(kReceipt& aReceipt, _int_GETSUPPORT_result& aResult);

 private:
  template <typename Result, typename Operation>
  Result RunOperation(const char* aLogWord, Operation aOperation);

  int32_t fHandle = 0;
  std::unique_ptr<kIOHandler> fIOHandler;
};

// The class reference of a driver: constructs a device of that driver from the request.
using kTaxFreeClass = std::unique_ptr<kTaxFreeDevice> (*)(kTaxFreeHandler& aHandler);

template <typename Driver>
std::unique_ptr<kTaxFreeDevice> ConstructDevice(kTaxFreeHandler& aHandler) {
  return std::make_unique<Driver>(aHandler);
}

}  // namespace vrtf
