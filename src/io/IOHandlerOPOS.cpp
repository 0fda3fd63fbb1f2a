/*
 * Adapts the channel's fiscal printer commands to a FiscalPrinterControl, either the built-in
 * simulator or one made by a plug-in library's exported entry points. Each command runs inside
 * Guarded, which turns anything the control raises into a log line, error code kRaisedErrorCode
 * and a VrError raised again. Commands returning an OPOS result code go through LoggedCall and
 * CheckResult, so each call first clears the error state and a nonzero code leaves its code and
 * text there. Connect and Disconnect instead catch what is raised and return false; stream reads
 * and writes raise.
 */
#include "io/IOHandlerOPOS.h"

#include <exception>

#include "base/VrError.h"
#include "io/FiscalPrinterSimulator.h"
#include "io/OposDate.h"

namespace vrtf {

using namespace opos;

namespace {

constexpr tVR_MessageType kInfo = tVR_MessageType::let_info;
constexpr tVR_MessageType kError = tVR_MessageType::let_error;
// Text used when something other than a std::exception is raised, in the constructor, Guarded,
// Connect and Disconnect.
constexpr const char* kUnknownRaise = "The fiscal printer control raised an unknown error";

// Q(x): in single quotes, inner quotes doubled.
std::string Q(const std::string& aText) {
  // Example: Kid's becomes 'Kid''s'; quoted text only appears in log lines, the control always
  // gets the plain string.
  std::string out = "'";
  for (char c : aText) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// A, B and N render currency, boolean and integer arguments for the log lines each command writes.
std::string A(Currency aValue) { return kIOHandler::CurrencyToString(aValue); }

std::string B(bool aValue) { return aValue ? "True" : "False"; }

std::string N(int64_t aValue) { return std::to_string(aValue); }

const char* ResultCodeName(int32_t aCode) {
  static const char* const kNames[] = {"OPOS_E_CLOSED",   "OPOS_E_CLAIMED",  "OPOS_E_NOTCLAIMED", "OPOS_E_NOSERVICE",
                                       "OPOS_E_DISABLED", "OPOS_E_ILLEGAL",  "OPOS_E_NOHARDWARE", "OPOS_E_OFFLINE",
                                       "OPOS_E_NOEXIST",  "OPOS_E_EXISTS",   "OPOS_E_FAILURE",    "OPOS_E_TIMEOUT",
                                       "OPOS_E_BUSY",     "OPOS_E_EXTENDED", "OPOS_E_DEPRECATED"};
  // A code from OPOS_E_CLOSED to OPOS_E_DEPRECATED indexes the table by its offset from
  // OPOS_E_CLOSED, so the names must keep the order of those constants with no gaps; any other
  // code gives "UNKNOWN".
  if (aCode >= OPOS_E_CLOSED && aCode <= OPOS_E_DEPRECATED) return kNames[aCode - OPOS_E_CLOSED];
  return "UNKNOWN";
}

const char* ExtendedCodeName(int32_t aCode) {
  static const char* const kNames[] = {"OPOS_EFPTR_COVER_OPEN",
                                       "OPOS_EFPTR_JRN_EMPTY",
                                       "OPOS_EFPTR_REC_EMPTY",
                                       "OPOS_EFPTR_SLP_EMPTY",
                                       "OPOS_EFPTR_SLP_FORM",
                                       "OPOS_EFPTR_MISSING_DEVICES",
                                       "OPOS_EFPTR_WRONG_STATE",
                                       "OPOS_EFPTR_TECHNICAL_ASSISTANCE",
                                       "OPOS_EFPTR_CLOCK_ERROR",
                                       "OPOS_EFPTR_FISCAL_MEMORY_FULL",
                                       "OPOS_EFPTR_FISCAL_MEMORY_DISCONNECTED",
                                       "OPOS_EFPTR_FISCAL_TOTALS_ERROR",
                                       "OPOS_EFPTR_BAD_ITEM_QUANTITY",
                                       "OPOS_EFPTR_BAD_ITEM_AMOUNT",
                                       "OPOS_EFPTR_BAD_ITEM_DESCRIPTION",
                                       "OPOS_EFPTR_RECEIPT_TOTAL_OVERFLOW",
                                       "OPOS_EFPTR_BAD_VAT",
                                       "OPOS_EFPTR_BAD_PRICE",
                                       "OPOS_EFPTR_BAD_DATE",
                                       "OPOS_EFPTR_NEGATIVE_TOTAL",
                                       "OPOS_EFPTR_WORD_NOT_ALLOWED",
                                       "OPOS_EFPTR_BAD_LENGTH",
                                       "OPOS_EFPTR_MISSING_SET_CURRENCY",
                                       "OPOS_EFPTR_DAY_END_REQUIRED"};
  // Same offset scheme from OPOS_EFPTR_COVER_OPEN; in the header's example, 203 is the third
  // entry, OPOS_EFPTR_REC_EMPTY.
  if (aCode >= OPOS_EFPTR_COVER_OPEN && aCode <= OPOS_EFPTR_DAY_END_REQUIRED)
    return kNames[aCode - OPOS_EFPTR_COVER_OPEN];
  return "UNKNOWN";
}

// Item quantities travel in thousandths, truncated toward zero.
int32_t Thousandths(Currency aQuantity) { return static_cast<int32_t>(aQuantity.Raw() / 10); }

}  // namespace

kIOHandler_OPOS::kIOHandler_OPOS(const kConnection* aConnection, const std::string& aDirectory,
                                 const std::string& aFileName)
    : kIOHandler(aConnection, aDirectory, aFileName) {
  std::string library;
  if (aConnection) {
    DeviceName = aConnection->DeviceName;
    library = aConnection->LibraryName;
  }
  // With no LibraryName, or no connection at all, the simulator is created and freed with plain
  // delete, and no library is loaded.
  if (library.empty()) {
    fOPOS = std::unique_ptr<FiscalPrinterControl, ControlDeleter>(new FiscalPrinterSimulator,
                                                                  [](FiscalPrinterControl* c) { delete c; });
    return;
  }
  // A load failure does not leave the constructor: fOPOS stays empty and fCreateError keeps the
  // text, so each later Control() call raises it again.
  try {
    LoadPlugin(library);
  } catch (const std::exception& e) {
    fCreateError = e.what();
  } catch (...) {
    fCreateError = kUnknownRaise;
  }
  if (!fCreateError.empty()) {
    Debug(kError, "[Create]:" + fCreateError);
    SetCustomError(kRaisedErrorCode, fCreateError);
  }
}

void kIOHandler_OPOS::LoadPlugin(const std::string& aLibraryName) {
  Debug(kInfo, "[Create]->LoadLibrary(" + aLibraryName + ")");
  std::string message;
  int code = 0;
  // On failure Load fills message and code, and both go into the raised text after the library
  // name.
  if (!fLibrary.Load(aLibraryName, &message, &code))
    throw VrError("Unable to Load Library " + aLibraryName + ". " + message + " [" + std::to_string(code) + "]");
  // Both entry points are looked up before a control is created, so a library without the destroy
  // entry never yields a control that could not be released.
  auto create = reinterpret_cast<vrtf_CreateFiscalPrinterControl>(fLibrary.Symbol(kCreateEntry));
  if (!create) throw VrError(std::string("Unable to get address for procedure ") + kCreateEntry);
  auto destroy = reinterpret_cast<vrtf_DestroyFiscalPrinterControl>(fLibrary.Symbol(kDestroyEntry));
  if (!destroy) throw VrError(std::string("Unable to get address for procedure ") + kDestroyEntry);
  // The interface version is passed so the library can refuse a control it cannot serve; a null
  // return becomes an error naming that version.
  FiscalPrinterControl* control = create(VRTF_FISCAL_PRINTER_CONTROL_VERSION);
  if (!control)
    throw VrError("The library " + aLibraryName + " gave no fiscal printer control for interface version " +
                  std::to_string(VRTF_FISCAL_PRINTER_CONTROL_VERSION));
  // The deleter captures the library's own destroy function, so the control is released by the
  // code that made it; it swallows exceptions because it runs during destruction.
  fOPOS = std::unique_ptr<FiscalPrinterControl, ControlDeleter>(control, [destroy](FiscalPrinterControl* c) {
    try {
      destroy(c);
    } catch (...) {
      // Nothing can be done about a control that fails to go away; the channel is going too.
    }
  });
}

kIOHandler_OPOS::~kIOHandler_OPOS() {
  // Disconnect runs only if the last Connect got through without raising; the control is then
  // released here, before the fLibrary member is destroyed.
  if (fConnected) Disconnect();
  fOPOS.reset();
}

FiscalPrinterControl& kIOHandler_OPOS::Control() {
  // When the simulator was chosen fOPOS is never empty; otherwise an empty fOPOS means LoadPlugin
  // failed and fCreateError holds why.
  if (!fOPOS) throw VrError(fCreateError);
  return *fOPOS;
}

template <class F>
auto kIOHandler_OPOS::Guarded(const char* aMethod, F&& aCall) -> decltype(aCall()) {
  std::string message;
  try {
    return aCall();
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = kUnknownRaise;
  }
  Debug(kError, std::string("[") + aMethod + "]:" + message);
  SetCustomError(kRaisedErrorCode, message);
  throw VrError(message);
}

template <class F>
bool kIOHandler_OPOS::LoggedCall(const char* aMethod, const std::string& aCall, F&& aControlCall) {
  // The log line is written before Control() is reached, so it appears even when the control is
  // missing and the call then raises.
  return Guarded(aMethod, [&] {
    Debug(kInfo, std::string("[") + aMethod + "]->" + aCall);
    return CheckResult(aControlCall(Control()));
  });
}

bool kIOHandler_OPOS::Write(const std::string&) { throw VrError("Write Unsupported"); }
std::string kIOHandler_OPOS::ReadUpTo(const std::string&) { throw VrError("ReadUpto Unsupported"); }
std::string kIOHandler_OPOS::ReadChars(int32_t) { throw VrError("ReadChars Unsupported"); }
std::string kIOHandler_OPOS::ReadAll() { throw VrError("ReadAll Unsupported"); }
bool kIOHandler_OPOS::InputBufferContainsData() { throw VrError("InputBufferContainsData Unsupported"); }

std::string kIOHandler_OPOS::ResultCodeToString(int32_t aResultCode, int32_t aExtendedCode,
                                                const std::string& aErrorString) {
  // 0 is success and gives an empty text; CheckResult never passes 0.
  if (aResultCode == 0) return "";
  std::string text = "[" + std::to_string(aResultCode) + "] " + ResultCodeName(aResultCode);
  if (aExtendedCode != 0) text += " [" + std::to_string(aExtendedCode) + "] " + ExtendedCodeName(aExtendedCode);
  return text + " - " + aErrorString;
}

bool kIOHandler_OPOS::CheckResult(int32_t aResultCode) {
  // A success leaves ErrorCode at its own code, 0.
  ResetCustomError();
  if (aResultCode == 0) return true;
  // The extended code is fetched only for OPOS_E_EXTENDED; other failures pass 0, which leaves the
  // bracketed extended part out of the text.
  const int32_t extended = aResultCode == OPOS_E_EXTENDED ? Control().GetResultCodeExtended() : 0;
  const std::string text = ResultCodeToString(aResultCode, extended, Control().GetErrorString());
  Debug(kError, text);
  SetCustomError(aResultCode, text);
  return false;
}

bool kIOHandler_OPOS::Connect() {
  kIOHandler::Connect();
  Debug(kInfo, "DeviceName=" + DeviceName);
  std::string message;
  try {
    // A repeated Connect first closes the earlier session so Open is not called on a device
    // already opened.
    if (fConnected) Disconnect();
    Debug(kInfo, "[Connect]->Open(" + DeviceName + ")");
    // Open, ClaimDevice and enabling run in order, each only when the one before succeeded;
    // ClaimDevice waits up to ConnectTimeout.
    bool result = CheckResult(Control().Open(DeviceName));
    if (result) {
      Debug(kInfo, "[Connect]->ClaimDevice(" + std::to_string(ConnectTimeout) + ")");
      result = CheckResult(Control().ClaimDevice(ConnectTimeout));
    }
    if (result) {
      Debug(kInfo, "[Connect]->DeviceEnabled:=true");
      Control().SetDeviceEnabled(true);
      // Enabling is confirmed by reading the property back; if the control's result code is 0
      // while the device stays off, OPOS_E_FAILURE is recorded so the error state does not read as
      // success.
      result = Control().GetDeviceEnabled();
      // Say why the device stayed disabled.
      if (!result) CheckResult(Control().GetResultCode() ? Control().GetResultCode() : OPOS_E_FAILURE);
    }
    // Set after any run that did not raise, even when a step failed, so the destructor or next
    // Connect still calls Disconnect to undo a partial open; a raise leaves fConnected unchanged.
    fConnected = true;
    return result;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = kUnknownRaise;
  }
  // Unlike Guarded, a raise is not passed on: it is logged and stored with kRaisedErrorCode and
  // false is returned.
  Debug(kError, "[Connect]:" + message);
  SetCustomError(kRaisedErrorCode, message);
  return false;
}

bool kIOHandler_OPOS::Disconnect() {
  std::string message;
  try {
    Debug(kInfo, "[Disconnect]->DeviceEnabled:=false");
    // Steps run in the reverse order of Connect, disable, release, close, each only when the
    // previous one succeeded.
    Control().SetDeviceEnabled(false);
    bool result = !Control().GetDeviceEnabled();
    if (result) {
      Debug(kInfo, "[Disconnect]->ReleaseDevice");
      result = CheckResult(Control().ReleaseDevice());
    } else {
      CheckResult(Control().GetResultCode() ? Control().GetResultCode() : OPOS_E_FAILURE);
    }
    if (result) {
      Debug(kInfo, "[Disconnect]->Close");
      result = CheckResult(Control().Close());
    }
    // fConnected is cleared on every path, including a failed step or a raise, so the destructor
    // does not try again.
    fConnected = false;
    return result;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = kUnknownRaise;
  }
  fConnected = false;
  Debug(kError, "[Disconnect]:" + message);
  SetCustomError(kRaisedErrorCode, message);
  return false;
}

bool kIOHandler_OPOS::BeginFiscalReceipt() {
  return LoggedCall("BeginFiscalReceipt", "BeginFiscalReceipt(true)",
                    [&](FiscalPrinterControl& c) { return c.BeginFiscalReceipt(true); });
}

bool kIOHandler_OPOS::EndFiscalReceipt() {
  return LoggedCall("EndFiscalReceipt", "EndFiscalReceipt(false)",
                    [&](FiscalPrinterControl& c) { return c.EndFiscalReceipt(false); });
}

bool kIOHandler_OPOS::PrintRecItem(const std::string&, const std::string& aDescription, Currency aQuantity,
                                   const std::string& aUOM, int32_t aVatCode, Currency aPrice, Currency aAmount) {
  // The log shows only the whole-number part of the quantity, while the control receives it in
  // thousandths; amount and price go as Currency raw values.
  return LoggedCall("PrintRecItem",
                    "PrintRecItem(" + Q(aDescription) + "," + A(aAmount) + "," + N(aQuantity.Raw() / Currency::kScale) +
                        "," + N(aVatCode) + "," + A(aPrice) + "," + Q(aUOM) + ")",
                    [&](FiscalPrinterControl& c) {
                      return c.PrintRecItem(aDescription, aAmount.Raw(), Thousandths(aQuantity), aVatCode, aPrice.Raw(),
                                            aUOM);
                    });
}

bool kIOHandler_OPOS::PrintRecItemVoid(const std::string&, const std::string& aDescription, Currency aQuantity,
                                       const std::string& aUOM, int32_t aVatCode, Currency aPrice, Currency aAmount) {
  return LoggedCall("PrintRecItemVoid",
                    "PrintRecItemVoid(" + Q(aDescription) + "," + A(aAmount) + "," + N(aVatCode) + "," + A(aPrice) +
                        "," + Q(aUOM) + ")",
                    [&](FiscalPrinterControl& c) {
                      return c.PrintRecItemVoid(aDescription, aAmount.Raw(), Thousandths(aQuantity), aVatCode,
                                                aPrice.Raw(), aUOM);
                    });
}

bool kIOHandler_OPOS::PrintRecRefund(const std::string&, const std::string& aDescription, Currency, const std::string&,
                                     int32_t aVatCode, Currency, Currency aAmount) {
  // Only description, amount and VAT code reach the control; the code, quantity, unit and price
  // parameters are accepted and not used.
  return LoggedCall("PrintRecRefund", "PrintRecRefund(" + Q(aDescription) + "," + A(aAmount) + "," + N(aVatCode) + ")",
                    [&](FiscalPrinterControl& c) { return c.PrintRecRefund(aDescription, aAmount.Raw(), aVatCode); });
}

bool kIOHandler_OPOS::PrintRecSubtotal(Currency aAmount) {
  return LoggedCall("PrintRecSubtotal", "PrintRecSubTotal(" + A(aAmount) + ")",
                    [&](FiscalPrinterControl& c) { return c.PrintRecSubtotal(aAmount.Raw()); });
}

bool kIOHandler_OPOS::PrintRecMessage(const std::string& aText) {
  return LoggedCall("PrintRecMessage", "PrintRecMessage(" + Q(aText) + ")",
                    [&](FiscalPrinterControl& c) { return c.PrintRecMessage(aText); });
}

bool kIOHandler_OPOS::PrintRecItemAdjustment(int32_t aAdjType, const std::string& aDescription, Currency aAmount,
                                             int32_t aVatCode) {
  return LoggedCall(
      "PrintRecItemAdjustment",
      "PrintRecItemAdjustment(" + N(aAdjType) + "," + Q(aDescription) + "," + A(aAmount) + "," + N(aVatCode) + ")",
      [&](FiscalPrinterControl& c) {
        return c.PrintRecItemAdjustment(aAdjType, aDescription, aAmount.Raw(), aVatCode);
      });
}

bool kIOHandler_OPOS::PrintRecSubtotalAdjustment(int32_t aAdjType, const std::string& aDescription, Currency aAmount) {
  return LoggedCall(
      "PrintRecSubtotalAdjustment",
      "PrintRecSubtotalAdjustment(" + N(aAdjType) + "," + Q(aDescription) + "," + A(aAmount) + ")",
      [&](FiscalPrinterControl& c) { return c.PrintRecSubtotalAdjustment(aAdjType, aDescription, aAmount.Raw()); });
}

bool kIOHandler_OPOS::PrintRecTotal(Currency aTotalAmount, Currency aPaymentAmount, const std::string& aDescription) {
  return LoggedCall(
      "PrintRecTotal", "PrintRecTotal(" + A(aTotalAmount) + "," + A(aPaymentAmount) + "," + Q(aDescription) + ")",
      [&](FiscalPrinterControl& c) { return c.PrintRecTotal(aTotalAmount.Raw(), aPaymentAmount.Raw(), aDescription); });
}

bool kIOHandler_OPOS::PrintRecNotPaid(Currency aAmount, const std::string& aDescription) {
  return LoggedCall("PrintRecNotPaid", "PrintRecNotPaid(" + Q(aDescription) + "," + A(aAmount) + ")",
                    [&](FiscalPrinterControl& c) { return c.PrintRecNotPaid(aDescription, aAmount.Raw()); });
}

bool kIOHandler_OPOS::ResetPrinter() {
  return LoggedCall("ResetPrinter", "ResetPrinter", [&](FiscalPrinterControl& c) { return c.ResetPrinter(); });
}

bool kIOHandler_OPOS::PrintRecTaxid(const std::string& aTaxId) {
  return LoggedCall("PrintRecTaxid", "PrintRecTaxid(" + Q(aTaxId) + ")",
                    [&](FiscalPrinterControl& c) { return c.PrintRecTaxID(aTaxId); });
}

bool kIOHandler_OPOS::BeginNonFiscal() {
  return LoggedCall("BeginNonFiscal", "BeginNonFiscal", [&](FiscalPrinterControl& c) { return c.BeginNonFiscal(); });
}

bool kIOHandler_OPOS::PrintNormal(const std::string& aText) {
  // Text always goes to the receipt station, FPTR_S_RECEIPT.
  return LoggedCall("PrintNormal", "PrintNormal(" + N(FPTR_S_RECEIPT) + "," + Q(aText) + ")",
                    [&](FiscalPrinterControl& c) { return c.PrintNormal(FPTR_S_RECEIPT, aText); });
}

bool kIOHandler_OPOS::EndNonFiscal() {
  return LoggedCall("EndNonFiscal", "EndNonFiscal", [&](FiscalPrinterControl& c) { return c.EndNonFiscal(); });
}

bool kIOHandler_OPOS::GetData(int32_t aDataItem, int32_t aOptArgs, std::string& aOutput) {
  return Guarded("GetData", [&] {
    Debug(kInfo, "[GetData]->GetData(" + N(aDataItem) + "," + N(aOptArgs) + ",aOutput)");
    // The control works on local copies; aOutput receives the data only for result code 0 and is
    // emptied otherwise, and the updated optArgs is not passed back.
    int32_t optArgs = aOptArgs;
    std::string data;
    const bool ok = CheckResult(Control().GetData(aDataItem, &optArgs, &data));
    aOutput = ok ? data : std::string();
    if (ok) Debug(kInfo, "[GetData]->aOutput=" + data);
    return ok;
  });
}

bool kIOHandler_OPOS::GetDate(TDateTime& aDate) {
  return Guarded("GetDate", [&] {
    Debug(kInfo, "[GetDate]->GetDate");
    std::string text;
    // A failed result still writes aDate, with Now(), and returns false; a successful read that
    // does not parse raises instead, through Guarded.
    if (!CheckResult(Control().GetDate(&text))) {
      aDate = Now();
      return false;
    }
    Debug(kInfo, "[GetDate]->aDate=" + text);
    TDateTime value = 0;
    if (!TryParseOposDate(text, value)) throw VrError("GetDate: '" + text + "' is not a date in the form ddmmyyyyhhnn");
    aDate = value;
    return true;
  });
}

// Shared body of the boolean property reads through the getter pointer. No result code is checked,
// so the result is true unless the getter raises, and the error state of the previous call
// remains.
bool kIOHandler_OPOS::ReadFlag(const char* aMethod, const std::string& aProperty, const std::string& aResultName,
                               bool (FiscalPrinterControl::*aGetter)(), bool& aResult) {
  const std::string tag = std::string("[") + aMethod + "]->";
  return Guarded(aMethod, [&] {
    Debug(kInfo, tag + aProperty + "(aResult)");
    aResult = (Control().*aGetter)();
    Debug(kInfo, tag + aResultName + "=" + B(aResult));
    return true;
  });
}

bool kIOHandler_OPOS::GetRecEmpty(bool& aResult) {
  return ReadFlag("GetRecEmpty", "RecEmpty", "aResult", &FiscalPrinterControl::GetRecEmpty, aResult);
}

bool kIOHandler_OPOS::GetRecNearEnd(bool& aResult) {
  return ReadFlag("GetRecNearEmpty", "RecNearEmpty", "aResult", &FiscalPrinterControl::GetRecNearEnd, aResult);
}

bool kIOHandler_OPOS::GetTrainingModeActive(bool& aResult) {
  return ReadFlag("GetTrainingModeActive", "TrainingModeActive", "aResult",
                  &FiscalPrinterControl::GetTrainingModeActive, aResult);
}

bool kIOHandler_OPOS::GetCoverOpen(bool& aResult) {
  return ReadFlag("GetCoverOpen", "CoverOpen", "CoverOpen", &FiscalPrinterControl::GetCoverOpen, aResult);
}

bool kIOHandler_OPOS::GetDayOpened(bool& aResult) {
  return ReadFlag("GetDayOpened", "DayOpened", "aResult", &FiscalPrinterControl::GetDayOpened, aResult);
}

bool kIOHandler_OPOS::SetAdditionalTrailerLine(const std::string& aDescription, bool aClear) {
  return Guarded("SetAdditionalTrailerLine", [&] {
    Debug(kInfo, std::string("[SetAdditionalTrailerLine]->AdditionalTrailer=") + (aClear ? "" : "+") + Q(aDescription));
    // With aClear the whole trailer becomes aDescription as given; otherwise aDescription plus
    // CRLF is appended. Example: trailer "A\r\n" appended with "B" gives "A\r\nB\r\n"; clearing
    // with "C" gives "C" with no line end.
    Control().SetAdditionalTrailer(aClear ? aDescription : Control().GetAdditionalTrailer() + aDescription + "\r\n");
    return true;
  });
}

// Property writes such as this one and SetFiscalReceiptType return no result code, so they report
// true unless the control raises.
bool kIOHandler_OPOS::SetPreLine(const std::string& aDescription) {
  return Guarded("SetPreLine", [&] {
    Debug(kInfo, "[SetPreLine]->PreLine=" + Q(aDescription));
    Control().SetPreLine(aDescription);
    return true;
  });
}

bool kIOHandler_OPOS::SetFiscalReceiptType(int32_t aReceiptType) {
  return Guarded("SetFiscalReceiptType", [&] {
    Debug(kInfo, "[SetFiscalReceiptType]->FiscalReceiptType=" + N(aReceiptType));
    Control().SetFiscalReceiptType(aReceiptType);
    return true;
  });
}

bool kIOHandler_OPOS::SetDate(TDateTime aDateTime) {
  // Formatted once so the log line and the control receive the same text.
  const std::string text = FormatOposDate(aDateTime);
  return LoggedCall("SetDate", "SetDate(" + Q(text) + ")", [&](FiscalPrinterControl& c) { return c.SetDate(text); });
}

bool kIOHandler_OPOS::BeginTraining() {
  return LoggedCall("BeginTraining", "BeginTraining", [&](FiscalPrinterControl& c) { return c.BeginTraining(); });
}

bool kIOHandler_OPOS::EndTraining() {
  return LoggedCall("EndTraining", "EndTraining", [&](FiscalPrinterControl& c) { return c.EndTraining(); });
}

// A property read like PrinterState: CheckResult is not involved, so the error state of the
// previous call remains.
bool kIOHandler_OPOS::RemainingFiscalMemory(int32_t& aRemainingFiscalMemory) {
  return Guarded("RemainingFiscalMemory", [&] {
    Debug(kInfo, "[RemainingFiscalMemory]->RemainingFiscalMemory(aRemainingFiscalMemory)");
    aRemainingFiscalMemory = Control().GetRemainingFiscalMemory();
    Debug(kInfo, "[RemainingFiscalMemory]->aRemainingFiscalMemory=" + N(aRemainingFiscalMemory));
    return true;
  });
}

bool kIOHandler_OPOS::PrinterState(int32_t& aPrinterState) {
  return Guarded("PrinterState", [&] {
    Debug(kInfo, "[PrinterState]->PrinterState(aPrinterState)");
    aPrinterState = Control().GetPrinterState();
    Debug(kInfo, "[PrinterState]->aPrinterState=" + N(aPrinterState));
    return true;
  });
}

bool kIOHandler_OPOS::PrintXReport() {
  return LoggedCall("PrintXReport", "PrintXReport", [&](FiscalPrinterControl& c) { return c.PrintXReport(); });
}

bool kIOHandler_OPOS::PrintZReport() {
  return LoggedCall("PrintZReport", "PrintZReport", [&](FiscalPrinterControl& c) { return c.PrintZReport(); });
}

// aData and aString are in/out: the control works on copies, which are written back after the call
// whether or not the result code was 0; a raise leaves both unchanged.
bool kIOHandler_OPOS::DirectIO(int32_t aCommand, int32_t& aData, std::string& aString) {
  return Guarded("DirectIO", [&] {
    Debug(kInfo, "[DirectIO]->DirectIO(" + N(aCommand) + "," + N(aData) + "," + Q(aString) + ")");
    int32_t data = aData;
    std::string text = aString;
    const bool ok = CheckResult(Control().DirectIO(aCommand, &data, &text));
    Debug(kInfo, "[DirectIO]->Output(Data:=" + N(data) + ", Obj:=" + Q(text) + ")");
    aData = data;
    aString = text;
    return ok;
  });
}

}  // namespace vrtf
