/* The fiscal printer control behind the OPOS channel: the methods and properties of a UnifiedPOS
 * (OPOS 1.11) Fiscal Printer control as a C++ interface, and the entry points of a plug-in library
 * that supplies one.
 *
 * A plug-in library exports, with C linkage:
 *
 *   vrtf::FiscalPrinterControl* CreateFiscalPrinterControl(int32_t interfaceVersion);
 *   void DestroyFiscalPrinterControl(vrtf::FiscalPrinterControl* control);
 *
 * CreateFiscalPrinterControl returns a new control, or null when it does not speak
 * interfaceVersion (VRTF_FISCAL_PRINTER_CONTROL_VERSION). The channel calls
 * DestroyFiscalPrinterControl once for every control it got, before it unloads the library.
 * Every method follows the OPOS standard's meaning: methods return the result code and leave it in
 * ResultCode; ResultCodeExtended and ErrorString describe the last failure. A method may throw; the
 * channel then logs the exception's text and reports it as the call's error. Amounts are OPOS
 * currency values: the amount times 10000. All calls come from one thread at a time. */
#ifndef VR_FISCAL_PRINTER_CONTROL_H
#define VR_FISCAL_PRINTER_CONTROL_H

#include <cstdint>
#include <string>

#define VRTF_FISCAL_PRINTER_CONTROL_VERSION 1

namespace vrtf {

namespace opos {
// Result codes.
constexpr int32_t OPOS_SUCCESS = 0;
constexpr int32_t OPOS_E_CLOSED = 101;
constexpr int32_t OPOS_E_CLAIMED = 102;
constexpr int32_t OPOS_E_NOTCLAIMED = 103;
constexpr int32_t OPOS_E_NOSERVICE = 104;
constexpr int32_t OPOS_E_DISABLED = 105;
constexpr int32_t OPOS_E_ILLEGAL = 106;
constexpr int32_t OPOS_E_NOHARDWARE = 107;
constexpr int32_t OPOS_E_OFFLINE = 108;
constexpr int32_t OPOS_E_NOEXIST = 109;
constexpr int32_t OPOS_E_EXISTS = 110;
constexpr int32_t OPOS_E_FAILURE = 111;
constexpr int32_t OPOS_E_TIMEOUT = 112;
constexpr int32_t OPOS_E_BUSY = 113;
constexpr int32_t OPOS_E_EXTENDED = 114;
constexpr int32_t OPOS_E_DEPRECATED = 115;
// Extended result codes of the fiscal printer.
constexpr int32_t OPOS_EFPTR_COVER_OPEN = 201;
constexpr int32_t OPOS_EFPTR_JRN_EMPTY = 202;
constexpr int32_t OPOS_EFPTR_REC_EMPTY = 203;
constexpr int32_t OPOS_EFPTR_SLP_EMPTY = 204;
constexpr int32_t OPOS_EFPTR_SLP_FORM = 205;
constexpr int32_t OPOS_EFPTR_MISSING_DEVICES = 206;
constexpr int32_t OPOS_EFPTR_WRONG_STATE = 207;
constexpr int32_t OPOS_EFPTR_TECHNICAL_ASSISTANCE = 208;
constexpr int32_t OPOS_EFPTR_CLOCK_ERROR = 209;
constexpr int32_t OPOS_EFPTR_FISCAL_MEMORY_FULL = 210;
constexpr int32_t OPOS_EFPTR_FISCAL_MEMORY_DISCONNECTED = 211;
constexpr int32_t OPOS_EFPTR_FISCAL_TOTALS_ERROR = 212;
constexpr int32_t OPOS_EFPTR_BAD_ITEM_QUANTITY = 213;
constexpr int32_t OPOS_EFPTR_BAD_ITEM_AMOUNT = 214;
constexpr int32_t OPOS_EFPTR_BAD_ITEM_DESCRIPTION = 215;
constexpr int32_t OPOS_EFPTR_RECEIPT_TOTAL_OVERFLOW = 216;
constexpr int32_t OPOS_EFPTR_BAD_VAT = 217;
constexpr int32_t OPOS_EFPTR_BAD_PRICE = 218;
constexpr int32_t OPOS_EFPTR_BAD_DATE = 219;
constexpr int32_t OPOS_EFPTR_NEGATIVE_TOTAL = 220;
constexpr int32_t OPOS_EFPTR_WORD_NOT_ALLOWED = 221;
constexpr int32_t OPOS_EFPTR_BAD_LENGTH = 222;
constexpr int32_t OPOS_EFPTR_MISSING_SET_CURRENCY = 223;
constexpr int32_t OPOS_EFPTR_DAY_END_REQUIRED = 224;
// PrinterState values.
constexpr int32_t FPTR_PS_MONITOR = 1;
constexpr int32_t FPTR_PS_FISCAL_RECEIPT = 2;
constexpr int32_t FPTR_PS_FISCAL_RECEIPT_TOTAL = 3;
constexpr int32_t FPTR_PS_FISCAL_RECEIPT_ENDING = 4;
constexpr int32_t FPTR_PS_NONFISCAL = 9;
// Stations and adjustment types.
constexpr int32_t FPTR_S_RECEIPT = 2;
constexpr int32_t FPTR_AT_AMOUNT_DISCOUNT = 1;
constexpr int32_t FPTR_AT_AMOUNT_SURCHARGE = 2;
constexpr int32_t FPTR_AT_PERCENTAGE_DISCOUNT = 3;
constexpr int32_t FPTR_AT_PERCENTAGE_SURCHARGE = 4;
// GetData items.
constexpr int32_t FPTR_GD_CURRENT_TOTAL = 1;
constexpr int32_t FPTR_GD_DAILY_TOTAL = 2;
constexpr int32_t FPTR_GD_RECEIPT_NUMBER = 3;
constexpr int32_t FPTR_GD_Z_REPORT = 7;
constexpr int32_t FPTR_GD_GRAND_TOTAL = 8;
constexpr int32_t FPTR_GD_PRINTER_ID = 9;
constexpr int32_t FPTR_GD_FIRMWARE = 10;
}  // namespace opos

class FiscalPrinterControl {
 public:
  virtual ~FiscalPrinterControl() = default;

  // Common control methods and properties.
  virtual int32_t Open(const std::string& DeviceName) = 0;
  virtual int32_t ClaimDevice(int32_t Timeout) = 0;
  virtual int32_t ReleaseDevice() = 0;
  virtual int32_t Close() = 0;
  virtual bool GetDeviceEnabled() = 0;
  virtual void SetDeviceEnabled(bool Value) = 0;
  virtual int32_t GetResultCode() = 0;
  virtual int32_t GetResultCodeExtended() = 0;
  virtual std::string GetErrorString() = 0;

  // Fiscal receipts.
  virtual int32_t BeginFiscalReceipt(bool PrintHeader) = 0;
  virtual int32_t EndFiscalReceipt(bool PrintHeader) = 0;
  virtual int32_t PrintRecItem(const std::string& Description, int64_t Price, int32_t Quantity, int32_t VatInfo,
                               int64_t UnitPrice, const std::string& UnitName) = 0;
  virtual int32_t PrintRecItemVoid(const std::string& Description, int64_t Price, int32_t Quantity, int32_t VatInfo,
                                   int64_t UnitPrice, const std::string& UnitName) = 0;
  virtual int32_t PrintRecRefund(const std::string& Description, int64_t Amount, int32_t VatInfo) = 0;
  virtual int32_t PrintRecSubtotal(int64_t Amount) = 0;
  virtual int32_t PrintRecMessage(const std::string& Message) = 0;
  virtual int32_t PrintRecItemAdjustment(int32_t AdjustmentType, const std::string& Description, int64_t Amount,
                                         int32_t VatInfo) = 0;
  virtual int32_t PrintRecSubtotalAdjustment(int32_t AdjustmentType, const std::string& Description,
                                             int64_t Amount) = 0;
  virtual int32_t PrintRecTotal(int64_t Total, int64_t Payment, const std::string& Description) = 0;
  virtual int32_t PrintRecNotPaid(const std::string& Description, int64_t Amount) = 0;
  virtual int32_t PrintRecTaxID(const std::string& TaxID) = 0;
  virtual int32_t ResetPrinter() = 0;

  // Non-fiscal output.
  virtual int32_t BeginNonFiscal() = 0;
  virtual int32_t PrintNormal(int32_t Station, const std::string& Data) = 0;
  virtual int32_t EndNonFiscal() = 0;

  // Data, date, training, reports and pass-through.
  virtual int32_t GetData(int32_t DataItem, int32_t* OptArgs, std::string* Data) = 0;
  virtual int32_t GetDate(std::string* Date) = 0;  // ddmmyyyyhhnn
  virtual int32_t SetDate(const std::string& Date) = 0;
  virtual int32_t BeginTraining() = 0;
  virtual int32_t EndTraining() = 0;
  virtual int32_t PrintXReport() = 0;
  virtual int32_t PrintZReport() = 0;
  virtual int32_t DirectIO(int32_t Command, int32_t* Data, std::string* String) = 0;

  // Properties.
  virtual bool GetRecEmpty() = 0;
  virtual bool GetRecNearEnd() = 0;
  virtual bool GetTrainingModeActive() = 0;
  virtual bool GetCoverOpen() = 0;
  virtual bool GetDayOpened() = 0;
  virtual std::string GetAdditionalTrailer() = 0;
  virtual void SetAdditionalTrailer(const std::string& Value) = 0;
  virtual std::string GetPreLine() = 0;
  virtual void SetPreLine(const std::string& Value) = 0;
  virtual int32_t GetFiscalReceiptType() = 0;
  virtual void SetFiscalReceiptType(int32_t Value) = 0;
  virtual int32_t GetRemainingFiscalMemory() = 0;
  virtual int32_t GetPrinterState() = 0;
};

}  // namespace vrtf

extern "C" {
typedef vrtf::FiscalPrinterControl* (*vrtf_CreateFiscalPrinterControl)(int32_t interfaceVersion);
typedef void (*vrtf_DestroyFiscalPrinterControl)(vrtf::FiscalPrinterControl* control);
}

#endif
