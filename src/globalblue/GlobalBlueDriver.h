#pragma once
// The Global Blue tax-free driver: a device that talks to the tax-free service's REST endpoints
// through the settings of its HTTP channel.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/TaxFreeDevice.h"
#include "globalblue/FiscalHandOff.h"
#include "globalblue/GlobalBlueState.h"
#include "globalblue/PrinterManager.h"
#include "io/HttpConnectionCache.h"
#include "io/IOHandlerHttp.h"

namespace vrtf {

struct GlobalBlueDriverTestAccess;

inline constexpr const char* kGlobalBlueDriverName = "VRTF_GLOBALBLUE_20";
// The receipt printer driver the printer manager reaches; loaded once per process.
inline constexpr const char* kPrinterDriverLibrary = "VRRP_GENERIC_10.dll";

class kTaxFree_GLOBALBLUE : public kTaxFreeDevice {
 public:
  // Raises an invalid-type error when the request's connection is not HTTP. A failed token
  // request or country download does not fail the construction.
  explicit kTaxFree_GLOBALBLUE(kTaxFreeHandler& aHandler);
  ~kTaxFree_GLOBALBLUE() override;

  // Lookups on the service's country list; empty text when it has no answer.
  static std::string ISO2CountryFromISO3(const std::string& aISO3);
  static std::string ISO3CountryFromNumeric(int32_t aNumber);

  // Posts aBody (JSON text, may be empty) to the service address + aPath with the session token,
  // renewing the token once when the service answers 403. Returns the parsed reply, or nothing;
  // aErrorMessage receives the service's ErrorMessage when it refused the call with a body.
  // aFreshConnection sends the call on a connection of its own that libcurl never re-sends on.
  std::optional<nlohmann::ordered_json> MakeRequest(const std::string& aPath, const std::string& aBody,
                                                    std::string& aErrorMessage, bool aFreshConnection = false);
  // The same, with the reply's text as it came, for a caller that reads it as it parses it; such a
  // caller logs a reply that is not JSON with LogInvalidReply.
  std::optional<std::string> MakeRequestForText(const std::string& aPath, const std::string& aBody,
                                                std::string& aErrorMessage);
  void LogInvalidReply();
  // True when the service issued a non-empty token for an account in order (user status 0).
  bool RequestSessionToken();
  // Fills gCountries from the service unless it already holds entries.
  void LoadCountries();
  // Prints a rendered voucher, with the fiscal lines of aFiscalReceipt when it is not empty,
  // through the printer manager with this device's printer settings. Returns why printing failed,
  // empty when every answer was a success (see vrtf::PrintVoucher).
  std::string PrintVoucher(kReceipt& aReceipt, const std::string& aVoucher, const std::string& aFiscalReceipt);
  // PrintVoucher for a REPRINT or VOID: with the fiscal lines of the sale that aReceipt names.
  std::string PrintOwnVoucher(kReceipt& aReceipt, const std::string& aVoucher);
  const PrinterSettings& Printer() const { return fPrinterSettings; }

  // The process-wide settings as they were while this device was the newest; saved when a newer
  // device takes over, put back when the state falls back to this device.
  GlobalBlueSettings fSavedSettings;

 protected:
  void DoEligibility(kEligibility& aEligibility, _int_ELIGIBILITY_result& aResult) override;
  // Issues a form through the issuing web window; blocks until the window has closed.
  void DoPrint(kReceipt& aReceipt, _int_PRINT_result& aResult) override;
  void DoReprint(kReceipt& aReceipt, _int_REPRINT_result& aResult) override;
  void DoVoid(kReceipt& aReceipt, _int_VOID_result& aResult) override;

 private:
  // The reply's text after a successful POST.
  std::optional<std::string> PostToService(const std::string& aPath, const std::string& aBody,
                                           std::string& aErrorMessage, bool aMayRenewToken,
                                           bool aFreshConnection = false);
  // The reply parsed; one that is not JSON is logged and gives nothing.
  std::optional<nlohmann::ordered_json> ParseReply(const std::optional<std::string>& aText);

  // Makes this device's request settings and channel the process-wide ones.
  void TakeOverSettings(kTaxFreeHandler& aHandler);

  // This device's own channel: its log and its certificate switch serve every call it makes.
  kIOHandler_HTTP& OwnChannel();

  // Keeps this device's consecutive service calls on one connection.
  HttpConnectionCache fConnections;
  // The FP... parameters, FPProtocol and Layout of the request that opened this device.
  PrinterSettings fPrinterSettings;

  // Lets the tests run the private steps that the issue flow calls.
  friend struct GlobalBlueDriverTestAccess;

  // Hands a Greek sale to the fiscal processor the opening request named and returns its fiscal
  // receipt (see FiscalHandOff.h).
  std::string HandOffToFiscalProcessor(const kReceipt& aReceipt);
  FiscalProcessorSettings fFiscalProcessor;
};

}  // namespace vrtf
