#pragma once
// The OPOS channel: drives a fiscal printer through a FiscalPrinterControl opened by its logical
// device name. The control is the built-in simulator, or the one a plug-in library supplies when
// the connection names a LibraryName. Every device call writes its log line; every result code goes
// through CheckResult into the channel's error state.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "VrFiscalPrinterControl.h"
#include "base/Currency.h"
#include "base/DateTime.h"
#include "io/IOHandler.h"
#include "platform/DynamicLibrary.h"

namespace vrtf {

class kIOHandler_OPOS : public kIOHandler {
 public:
  // The entry points a control plug-in exports.
  static constexpr const char* kCreateEntry = "CreateFiscalPrinterControl";
  static constexpr const char* kDestroyEntry = "DestroyFiscalPrinterControl";
  // ErrorCode of a call that raised instead of returning a result code.
  static constexpr int32_t kRaisedErrorCode = -1;

  kIOHandler_OPOS(const kConnection* aConnection, const std::string& aDirectory, const std::string& aFileName);
  ~kIOHandler_OPOS() override;

  std::string ClassName() const override { return "kIOHandler_OPOS"; }
  bool GetConnected() override { return fConnected; }
  bool Connect() override;
  bool Disconnect() override;
  void ClearBuffers() override {}
  bool Write(const std::string& aMessage) override;
  std::string ReadUpTo(const std::string& aChars) override;
  std::string ReadChars(int32_t aCharsNum) override;
  std::string ReadAll() override;
  std::string DecodeError(int32_t) override { return ""; }
  bool InputBufferContainsData() override;
  void SetParameter(const std::string&, const std::string&) override {}

  std::string DeviceName;

  bool BeginFiscalReceipt();
  bool EndFiscalReceipt();
  bool PrintRecItem(const std::string& aCode, const std::string& aDescription, Currency aQuantity,
                    const std::string& aUOM, int32_t aVatCode, Currency aPrice, Currency aAmount);
  bool PrintRecItemVoid(const std::string& aCode, const std::string& aDescription, Currency aQuantity,
                        const std::string& aUOM, int32_t aVatCode, Currency aPrice, Currency aAmount);
  bool PrintRecRefund(const std::string& aCode, const std::string& aDescription, Currency aQuantity,
                      const std::string& aUOM, int32_t aVatCode, Currency aPrice, Currency aAmount);
  bool PrintRecSubtotal(Currency aAmount);
  bool PrintRecMessage(const std::string& aText);
  bool PrintRecItemAdjustment(int32_t aAdjType, const std::string& aDescription, Currency aAmount, int32_t aVatCode);
  bool PrintRecSubtotalAdjustment(int32_t aAdjType, const std::string& aDescription, Currency aAmount);
  bool PrintRecTotal(Currency aTotalAmount, Currency aPaymentAmount, const std::string& aDescription);
  bool PrintRecNotPaid(Currency aAmount, const std::string& aDescription);
  bool ResetPrinter();
  bool PrintRecTaxid(const std::string& aTaxId);
  bool BeginNonFiscal();
  bool PrintNormal(const std::string& aText);
  bool EndNonFiscal();
  bool GetData(int32_t aDataItem, int32_t aOptArgs, std::string& aOutput);
  bool GetDate(TDateTime& aDate);
  bool GetRecEmpty(bool& aResult);
  bool GetRecNearEnd(bool& aResult);
  bool GetTrainingModeActive(bool& aResult);
  bool GetCoverOpen(bool& aResult);
  bool GetDayOpened(bool& aResult);
  bool SetAdditionalTrailerLine(const std::string& aDescription, bool aClear);
  bool SetPreLine(const std::string& aDescription);
  bool SetFiscalReceiptType(int32_t aReceiptType);
  bool SetDate(TDateTime aDateTime);
  bool BeginTraining();
  bool EndTraining();
  bool RemainingFiscalMemory(int32_t& aRemainingFiscalMemory);
  bool PrinterState(int32_t& aPrinterState);
  bool PrintXReport();
  bool PrintZReport();
  bool DirectIO(int32_t aCommand, int32_t& aData, std::string& aString);

  // Clears the error state, records the result code and, for a failure, its text.
  bool CheckResult(int32_t aResultCode);
  // "[114] OPOS_E_EXTENDED [203] OPOS_EFPTR_REC_EMPTY - " + the control's error string.
  static std::string ResultCodeToString(int32_t aResultCode, int32_t aExtendedCode, const std::string& aErrorString);

 private:
  using ControlDeleter = std::function<void(FiscalPrinterControl*)>;

  void LoadPlugin(const std::string& aLibraryName);
  // The control, or the error of its creation raised again.
  FiscalPrinterControl& Control();
  // Runs a device call; an exception it raises is logged as "[aMethod]:" + text, recorded in the
  // error state and raised again as the library's error.
  template <class F>
  auto Guarded(const char* aMethod, F&& aCall) -> decltype(aCall());
  // Logs "[aMethod]->" + aCall, makes the control call and passes its result through CheckResult.
  template <class F>
  bool LoggedCall(const char* aMethod, const std::string& aCall, F&& aControlCall);
  bool ReadFlag(const char* aMethod, const std::string& aProperty, const std::string& aResultName,
                bool (FiscalPrinterControl::*aGetter)(), bool& aResult);

  platform::DynamicLibrary fLibrary;  // declared first: the control goes before its library
  std::unique_ptr<FiscalPrinterControl, ControlDeleter> fOPOS;
  std::string fCreateError;
  bool fConnected = false;
};

}  // namespace vrtf
