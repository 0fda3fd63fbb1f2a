#pragma once
// The whole parsed request of a tax-free operation: the device part, the receipt or the
// eligibility query, and a mirror of the receipt printer's connection settings (the FP parameters).
#include <memory>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <string_view>

#include "framework/DeviceHandler.h"
#include "framework/Eligibility.h"

namespace vrtf {

class kReceipt;

enum class vrTaxFreeHandlerDocumentType { dt_Open, dt_Print, dt_Reprint, dt_Void, dt_Eligibility, dt_CheckStatus, dt_GetSupport };
using vrTaxFreeHandlerDocumentTypes = std::set<vrTaxFreeHandlerDocumentType>;

class kTaxFreeHandler : public kDeviceHandler {
 public:
  kTaxFreeHandler();
  ~kTaxFreeHandler() override;

  // The whole request: the device part, the FP texts, then the receipt (PRINT, REPRINT, VOID,
  // CHECKSTATUS) or the eligibility query (ELIGIBILITY).
  void Deserialize(std::string_view aXml, const vrTaxFreeHandlerDocumentTypes& aDocumentTypes);

  // Made on first use: most calls (OPEN, ELIGIBILITY) carry no receipt.
  kReceipt& Receipt();
  kEligibility& Eligibility() { return fEligibility; }

  // The receipt printer's connection settings, as texts.
  const std::string& _Type() const { return fFPType; }
  const std::string& ConnectTimeout() const { return fConnectTimeout; }
  const std::string& ReadTimeout() const { return fReadTimeout; }
  const std::string& Address() const { return fAddress; }
  const std::string& Port() const { return fPort; }
  const std::string& URL() const { return fURL; }
  const std::string& AuthType() const { return fAuthType; }
  const std::string& User() const { return fUser; }
  const std::string& Password() const { return fPassword; }
  const std::string& SerialPort() const { return fSerialPort; }
  const std::string& Speed() const { return fSpeed; }
  const std::string& DataBits() const { return fDataBits; }
  const std::string& Parity() const { return fParity; }
  const std::string& StopBits() const { return fStopBits; }
  const std::string& LibraryName() const { return fLibraryName; }
  const std::string& PrinterName() const { return fPrinterName; }
  const std::string& Protocol() const { return fProtocol; }

 private:
  std::unique_ptr<kReceipt> fReceipt;
  bool fDeserialized = false;
  kEligibility fEligibility;
  std::string fFPType, fConnectTimeout, fReadTimeout, fAddress, fPort, fURL, fAuthType, fUser, fPassword,
      fSerialPort, fSpeed, fDataBits, fParity, fStopBits, fLibraryName, fPrinterName, fProtocol;
};

}  // namespace vrtf
