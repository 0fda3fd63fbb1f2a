/*
 * Simulates a fiscal printer in memory, following the OPOS call pattern: each call stores its
 * result code, extended code and error text through Succeed or Fail and returns the code. Calls
 * must come in order: Open, ClaimDevice, SetDeviceEnabled(true), and only then printing. The field
 * state_ steers receipts. BeginFiscalReceipt leads to items and adjustments, PrintRecTotal moves
 * it to total or ending, and EndFiscalReceipt returns it to monitor. BeginNonFiscal and
 * EndNonFiscal bracket free text. Every printed line builds up in printed_ until DirectIO hands it
 * out, and receipt, daily and grand totals are kept as raw integer amounts.
 */
#include "io/FiscalPrinterSimulator.h"

#include "base/DateTime.h"
#include "base/Text.h"
#include "io/OposDate.h"

namespace vrtf {

using namespace opos;

namespace {

// PrintRecItem, PrintRecItemVoid, PrintRecRefund and PrintRecItemAdjustment refuse a VatInfo
// outside this range with OPOS_EFPTR_BAD_VAT; subtotal adjustments take no VAT id.
constexpr int32_t kVatRates = 5;  // VAT ids 1..5
// AddToTotal keeps the running receipt total within plus or minus this bound, 999999990000 raw
// units.
constexpr int64_t kMaxReceiptTotal = 99999999LL * 10000;

// Names the state in wrong-state error texts; a state not listed shows its number, so a state of 9
// gives "Not allowed in the 9 state".
std::string StateName(int32_t aState) {
  switch (aState) {
    case FPTR_PS_MONITOR:
      return "monitor";
    case FPTR_PS_FISCAL_RECEIPT:
      return "fiscal receipt";
    case FPTR_PS_FISCAL_RECEIPT_TOTAL:
      return "fiscal receipt total";
    case FPTR_PS_FISCAL_RECEIPT_ENDING:
      return "fiscal receipt ending";
    case FPTR_PS_NONFISCAL:
      return "non-fiscal";
    default:
      return std::to_string(aState);
  }
}

// Amounts are printed as plain integers with no decimal point, so 12500 prints as "12500".
std::string Amount(int64_t aRaw) { return std::to_string(aRaw); }

}  // namespace

// Callers test results with "if (r)", so success must be the zero code; clearing the extended code
// and text keeps an earlier error from showing after a later success.
int32_t FiscalPrinterSimulator::Succeed() {
  resultCode_ = OPOS_SUCCESS;
  resultCodeExtended_ = 0;
  errorString_.clear();
  return resultCode_;
}

// Returns the code so that a check can end its method with "return Fail(...)".
int32_t FiscalPrinterSimulator::Fail(int32_t aCode, int32_t aExtended, const std::string& aText) {
  resultCode_ = aCode;
  resultCodeExtended_ = aExtended;
  errorString_ = aText;
  return resultCode_;
}

// Returns success without calling Succeed, so the stored result changes only when the caller
// finishes. Checks go closed, then unclaimed, then disabled, so a closed device reports
// OPOS_E_CLOSED even if it is also unclaimed.
int32_t FiscalPrinterSimulator::CheckReady() {
  if (!open_) return Fail(OPOS_E_CLOSED, 0, "The device is not open");
  if (!claimed_) return Fail(OPOS_E_NOTCLAIMED, 0, "The device is not claimed");
  if (!enabled_) return Fail(OPOS_E_DISABLED, 0, "The device is not enabled");
  return OPOS_SUCCESS;
}

// The cover is checked before the paper, so with both faults set the cover is reported.
int32_t FiscalPrinterSimulator::CheckCanPrint() {
  if (int32_t r = CheckReady()) return r;
  if (coverOpen_) return Fail(OPOS_E_EXTENDED, OPOS_EFPTR_COVER_OPEN, "The printer cover is open");
  if (recEmpty_) return Fail(OPOS_E_EXTENDED, OPOS_EFPTR_REC_EMPTY, "The receipt paper is out");
  return OPOS_SUCCESS;
}

// Readiness and printer faults come before the state test, so a disabled device in the wrong state
// reports that it is disabled.
int32_t FiscalPrinterSimulator::CheckPrintIn(std::initializer_list<int32_t> aStates) {
  if (int32_t r = CheckCanPrint()) return r;
  for (int32_t s : aStates)
    if (s == state_) return OPOS_SUCCESS;
  return Fail(OPOS_E_EXTENDED, OPOS_EFPTR_WRONG_STATE, "Not allowed in the " + StateName(state_) + " state");
}

int32_t FiscalPrinterSimulator::Print(const std::string& aLine) {
  printed_ += aLine + "\n";
  return Succeed();
}

// The new total is checked before it is stored, so a refused amount leaves both the total and
// printed_ unchanged. For example, a total of 999999980000 plus 20000 would reach 1000000000000
// and fail with OPOS_EFPTR_RECEIPT_TOTAL_OVERFLOW.
int32_t FiscalPrinterSimulator::AddToTotal(int64_t aAmount, const std::string& aLine) {
  const int64_t total = receiptTotal_ + aAmount;
  if (total > kMaxReceiptTotal || total < -kMaxReceiptTotal)
    return Fail(OPOS_E_EXTENDED, OPOS_EFPTR_RECEIPT_TOTAL_OVERFLOW, "The receipt total is too large");
  receiptTotal_ = total;
  return Print(aLine);
}

// The name must match kDeviceName, with letter case ignored; opening a second time without Close
// fails.
int32_t FiscalPrinterSimulator::Open(const std::string& DeviceName) {
  if (open_) return Fail(OPOS_E_ILLEGAL, 0, "The device is already open");
  if (!SameText(DeviceName, kDeviceName))
    return Fail(OPOS_E_NOEXIST, 0, "No device named '" + DeviceName + "' is configured");
  open_ = true;
  return Succeed();
}

// Any time-out from -1 upward is accepted and the claim takes effect at once; claiming again also
// succeeds.
int32_t FiscalPrinterSimulator::ClaimDevice(int32_t Timeout) {
  if (!open_) return Fail(OPOS_E_CLOSED, 0, "The device is not open");
  if (Timeout < -1) return Fail(OPOS_E_ILLEGAL, 0, "Invalid claim time-out");
  claimed_ = true;
  return Succeed();
}

// Releasing also disables the device, so SetDeviceEnabled(true) must follow the next claim.
int32_t FiscalPrinterSimulator::ReleaseDevice() {
  if (!open_) return Fail(OPOS_E_CLOSED, 0, "The device is not open");
  if (!claimed_) return Fail(OPOS_E_ILLEGAL, 0, "The device is not claimed");
  enabled_ = false;
  claimed_ = false;
  return Succeed();
}

// Resets only open, claim and enable; receipt state, totals, training mode and printed lines stay
// as they were.
int32_t FiscalPrinterSimulator::Close() {
  if (!open_) return Fail(OPOS_E_CLOSED, 0, "The device is not open");
  enabled_ = claimed_ = open_ = false;
  return Succeed();
}

// Returns nothing: the outcome is only in the stored result code. Enabling does not check the
// cover or the paper.
void FiscalPrinterSimulator::SetDeviceEnabled(bool Value) {
  if (!open_) {
    Fail(OPOS_E_CLOSED, 0, "The device is not open");
  } else if (!claimed_) {
    Fail(OPOS_E_NOTCLAIMED, 0, "The device is not claimed");
  } else {
    enabled_ = Value;
    Succeed();
  }
}

// Clears the totals of the receipt and opens the fiscal day, which blocks SetDate until the next Z
// report. This holds in training mode too. With PrintHeader false, an empty line is still printed.
int32_t FiscalPrinterSimulator::BeginFiscalReceipt(bool PrintHeader) {
  if (int32_t r = CheckPrintIn({FPTR_PS_MONITOR})) return r;
  state_ = FPTR_PS_FISCAL_RECEIPT;
  receiptTotal_ = receiptPaid_ = lastItemAmount_ = 0;
  dayOpened_ = true;
  return Print(PrintHeader ? "HEADER" : "");
}

// Reached only once the payments cover the total. The receipt number counts training receipts as
// well, but only receipts outside training add to the daily and grand totals. The trailer line is
// printed before the receipt line.
int32_t FiscalPrinterSimulator::EndFiscalReceipt(bool PrintHeader) {
  if (int32_t r = CheckPrintIn({FPTR_PS_FISCAL_RECEIPT_ENDING})) return r;
  state_ = FPTR_PS_MONITOR;
  ++receiptNumber_;
  if (!training_) {
    dailyTotal_ += receiptTotal_;
    grandTotal_ += receiptTotal_;
  }
  if (!additionalTrailer_.empty()) printed_ += additionalTrailer_ + "\n";
  return Print(training_ ? "TRAINING RECEIPT " + std::to_string(receiptNumber_)
                         : "RECEIPT " + std::to_string(receiptNumber_));
}

// Checks run in the order description, quantity, price, VAT id. Price is not compared with
// Quantity times UnitPrice: "Tea", 2, 150, "pc" and Price 300 print "ITEM Tea 2 x 150 pc = 300".
int32_t FiscalPrinterSimulator::PrintRecItem(const std::string& Description, int64_t Price, int32_t Quantity,
                                             int32_t VatInfo, int64_t UnitPrice, const std::string& UnitName) {
  if (int32_t r = CheckPrintIn({FPTR_PS_FISCAL_RECEIPT})) return r;
  if (Description.empty()) return Fail(OPOS_E_EXTENDED, OPOS_EFPTR_BAD_ITEM_DESCRIPTION, "The description is empty");
  if (Quantity < 0) return Fail(OPOS_E_EXTENDED, OPOS_EFPTR_BAD_ITEM_QUANTITY, "The quantity is negative");
  if (Price < 0 || UnitPrice < 0) return Fail(OPOS_E_EXTENDED, OPOS_EFPTR_BAD_PRICE, "The price is negative");
  if (VatInfo < 1 || VatInfo > kVatRates) return Fail(OPOS_E_EXTENDED, OPOS_EFPTR_BAD_VAT, "Unknown VAT id");
  if (!preLine_.empty()) printed_ += preLine_ + "\n";
  preLine_.clear();
  if (int32_t r = AddToTotal(Price, "ITEM " + Description + " " + std::to_string(Quantity) + " x " + Amount(UnitPrice) +
                                        " " + UnitName + " = " + Amount(Price)))
    return r;
  // Kept as the base of a later percentage item adjustment; it stays 0 until the first item of a
  // receipt.
  lastItemAmount_ = Price;
  return resultCode_;
}

// Subtracts Price with no checks on description, quantity or price; Price 300 prints "VOID Tea
// -300".
int32_t FiscalPrinterSimulator::PrintRecItemVoid(const std::string& Description, int64_t Price, int32_t Quantity,
                                                 int32_t VatInfo, int64_t UnitPrice, const std::string& UnitName) {
  if (int32_t r = CheckPrintIn({FPTR_PS_FISCAL_RECEIPT})) return r;
  if (VatInfo < 1 || VatInfo > kVatRates) return Fail(OPOS_E_EXTENDED, OPOS_EFPTR_BAD_VAT, "Unknown VAT id");
  return AddToTotal(-Price, "VOID " + Description + " " + Amount(-Price));
}

int32_t FiscalPrinterSimulator::PrintRecRefund(const std::string& Description, int64_t Amount_, int32_t VatInfo) {
  if (int32_t r = CheckPrintIn({FPTR_PS_FISCAL_RECEIPT})) return r;
  if (VatInfo < 1 || VatInfo > kVatRates) return Fail(OPOS_E_EXTENDED, OPOS_EFPTR_BAD_VAT, "Unknown VAT id");
  return AddToTotal(-Amount_, "REFUND " + Description + " " + Amount(-Amount_));
}

int32_t FiscalPrinterSimulator::PrintRecSubtotal(int64_t Amount_) {
  if (int32_t r = CheckPrintIn({FPTR_PS_FISCAL_RECEIPT})) return r;
  // A subtotal of 0 skips the comparison; any other value must equal the running total.
  if (Amount_ != 0 && Amount_ != receiptTotal_)
    return Fail(OPOS_E_EXTENDED, OPOS_EFPTR_BAD_ITEM_AMOUNT, "The subtotal differs from the printer's");
  return Print("SUBTOTAL " + Amount(receiptTotal_));
}

int32_t FiscalPrinterSimulator::PrintRecMessage(const std::string& Message) {
  // Allowed while a receipt is open, paid or not, but not in monitor or non-fiscal state.
  if (int32_t r = CheckPrintIn({FPTR_PS_FISCAL_RECEIPT, FPTR_PS_FISCAL_RECEIPT_TOTAL, FPTR_PS_FISCAL_RECEIPT_ENDING}))
    return r;
  return Print(Message);
}

int32_t FiscalPrinterSimulator::Adjust(int32_t aType, int64_t aAmount, int64_t aBase, const std::string& aLine) {
  int64_t change = 0;
  switch (aType) {
    case FPTR_AT_AMOUNT_DISCOUNT: change = -aAmount; break;
    case FPTR_AT_AMOUNT_SURCHARGE: change = aAmount; break;
    // Percentages: the amount holds the rate.
    case FPTR_AT_PERCENTAGE_DISCOUNT: change = -(aBase * aAmount / 1000000); break;
    case FPTR_AT_PERCENTAGE_SURCHARGE: change = aBase * aAmount / 1000000; break;
    default: return Fail(OPOS_E_ILLEGAL, 0, "Unknown adjustment type " + std::to_string(aType));
  }
  return AddToTotal(change, aLine + " " + Amount(change));
}

int32_t FiscalPrinterSimulator::PrintRecItemAdjustment(int32_t AdjustmentType, const std::string& Description,
                                                       int64_t Amount_, int32_t VatInfo) {
  if (int32_t r = CheckPrintIn({FPTR_PS_FISCAL_RECEIPT})) return r;
  if (VatInfo < 1 || VatInfo > kVatRates) return Fail(OPOS_E_EXTENDED, OPOS_EFPTR_BAD_VAT, "Unknown VAT id");
  // The base is the last item's price, not the receipt total; before any item it is 0, so a
  // percentage then changes nothing.
  return Adjust(AdjustmentType, Amount_, lastItemAmount_, "ADJUST " + Description);
}

int32_t FiscalPrinterSimulator::PrintRecSubtotalAdjustment(int32_t AdjustmentType, const std::string& Description,
                                                           int64_t Amount_) {
  if (int32_t r = CheckPrintIn({FPTR_PS_FISCAL_RECEIPT})) return r;
  // The base is the running total at the moment of the call.
  return Adjust(AdjustmentType, Amount_, receiptTotal_, "SUBTOTAL ADJUST " + Description);
}

int32_t FiscalPrinterSimulator::PrintRecTotal(int64_t Total, int64_t Payment, const std::string& Description) {
  if (int32_t r = CheckPrintIn({FPTR_PS_FISCAL_RECEIPT, FPTR_PS_FISCAL_RECEIPT_TOTAL})) return r;
  if (receiptTotal_ < 0) return Fail(OPOS_E_EXTENDED, OPOS_EFPTR_NEGATIVE_TOTAL, "The receipt total is negative");
  // Total must equal the running total exactly. Payments build up: with a total of 1000, paying
  // 600 moves to the total state and a further 400 to ending. Overpaying also moves to ending.
  if (Total != receiptTotal_)
    return Fail(OPOS_E_EXTENDED, OPOS_EFPTR_BAD_ITEM_AMOUNT,
                "The total " + Amount(Total) + " differs from the printer's " + Amount(receiptTotal_));
  if (Payment < 0) return Fail(OPOS_E_EXTENDED, OPOS_EFPTR_BAD_PRICE, "The payment is negative");
  receiptPaid_ += Payment;
  state_ = receiptPaid_ >= receiptTotal_ ? FPTR_PS_FISCAL_RECEIPT_ENDING : FPTR_PS_FISCAL_RECEIPT_TOTAL;
  return Print("PAID " + Description + " " + Amount(Payment));
}

int32_t FiscalPrinterSimulator::PrintRecNotPaid(const std::string& Description, int64_t Amount_) {
  if (int32_t r = CheckPrintIn({FPTR_PS_FISCAL_RECEIPT, FPTR_PS_FISCAL_RECEIPT_TOTAL})) return r;
  if (Amount_ < 0) return Fail(OPOS_E_EXTENDED, OPOS_EFPTR_BAD_PRICE, "The amount is negative");
  // A not-paid amount counts toward the covered sum just like a payment.
  receiptPaid_ += Amount_;
  state_ = receiptPaid_ >= receiptTotal_ ? FPTR_PS_FISCAL_RECEIPT_ENDING : FPTR_PS_FISCAL_RECEIPT_TOTAL;
  return Print("NOT PAID " + Description + " " + Amount(Amount_));
}

int32_t FiscalPrinterSimulator::PrintRecTaxID(const std::string& TaxID) {
  // Allowed in the receipt and ending states, but not while part of the payment is still open.
  if (int32_t r = CheckPrintIn({FPTR_PS_FISCAL_RECEIPT, FPTR_PS_FISCAL_RECEIPT_ENDING})) return r;
  if (TaxID.empty()) return Fail(OPOS_E_EXTENDED, OPOS_EFPTR_BAD_LENGTH, "The tax id is empty");
  return Print("TAX ID " + TaxID);
}

int32_t FiscalPrinterSimulator::ResetPrinter() {
  // Needs readiness only, so it works with the cover open or the paper out. It drops the open
  // receipt or non-fiscal block without touching the receipt number, the daily total, training
  // mode or the open fiscal day.
  if (int32_t r = CheckReady()) return r;
  if (state_ != FPTR_PS_MONITOR) printed_ += "CANCELLED\n";
  state_ = FPTR_PS_MONITOR;
  receiptTotal_ = receiptPaid_ = lastItemAmount_ = 0;
  return Succeed();
}

int32_t FiscalPrinterSimulator::BeginNonFiscal() {
  if (int32_t r = CheckPrintIn({FPTR_PS_MONITOR})) return r;
  state_ = FPTR_PS_NONFISCAL;
  return Print("NON-FISCAL");
}

int32_t FiscalPrinterSimulator::PrintNormal(int32_t Station, const std::string& Data) {
  if (int32_t r = CheckPrintIn({FPTR_PS_NONFISCAL})) return r;
  // Only the receipt station is simulated.
  if (Station != FPTR_S_RECEIPT) return Fail(OPOS_E_ILLEGAL, 0, "Only the receipt station is present");
  return Print(Data);
}

int32_t FiscalPrinterSimulator::EndNonFiscal() {
  if (int32_t r = CheckPrintIn({FPTR_PS_NONFISCAL})) return r;
  state_ = FPTR_PS_MONITOR;
  return Print("END NON-FISCAL");
}

int32_t FiscalPrinterSimulator::GetData(int32_t DataItem, int32_t* OptArgs, std::string* Data) {
  // Allowed in any state; Data must point to a string. The receipt number counts ended receipts,
  // training ones included.
  if (int32_t r = CheckReady()) return r;
  switch (DataItem) {
    case FPTR_GD_CURRENT_TOTAL:
      *Data = Amount(receiptTotal_);
      break;
    case FPTR_GD_DAILY_TOTAL:
      *Data = Amount(dailyTotal_);
      break;
    case FPTR_GD_RECEIPT_NUMBER:
      *Data = std::to_string(receiptNumber_);
      break;
    case FPTR_GD_Z_REPORT:
      *Data = std::to_string(zReportNumber_);
      break;
    case FPTR_GD_GRAND_TOTAL:
      *Data = Amount(grandTotal_);
      break;
    case FPTR_GD_PRINTER_ID:
      *Data = "SIM00000001";
      break;
    case FPTR_GD_FIRMWARE:
      *Data = "1.0";
      break;
    default:
      return Fail(OPOS_E_ILLEGAL, 0, "Unsupported data item " + std::to_string(DataItem));
  }
  return Succeed();
}

int32_t FiscalPrinterSimulator::GetDate(std::string* Date) {
  if (int32_t r = CheckReady()) return r;
  *Date = date_.empty() ? FormatOposDate(Now()) : date_;
  return Succeed();
}

int32_t FiscalPrinterSimulator::SetDate(const std::string& Date) {
  if (int32_t r = CheckReady()) return r;
  // Refused once a receipt has opened the day, until the next Z report. The date is parsed only to
  // validate it, and the text is stored as given.
  if (dayOpened_) return Fail(OPOS_E_EXTENDED, OPOS_EFPTR_WRONG_STATE, "The fiscal day is open");
  TDateTime parsed = 0;
  if (!TryParseOposDate(Date, parsed)) return Fail(OPOS_E_EXTENDED, OPOS_EFPTR_BAD_DATE, "Invalid date '" + Date + "'");
  date_ = Date;
  return Succeed();
}

int32_t FiscalPrinterSimulator::BeginTraining() {
  if (int32_t r = CheckPrintIn({FPTR_PS_MONITOR})) return r;
  // Training can start or end only in monitor state, so never in the middle of a receipt.
  if (training_) return Fail(OPOS_E_ILLEGAL, 0, "Training mode is already active");
  training_ = true;
  return Succeed();
}

int32_t FiscalPrinterSimulator::EndTraining() {
  if (int32_t r = CheckPrintIn({FPTR_PS_MONITOR})) return r;
  if (!training_) return Fail(OPOS_E_ILLEGAL, 0, "Training mode is not active");
  training_ = false;
  return Succeed();
}

int32_t FiscalPrinterSimulator::PrintXReport() {
  if (int32_t r = CheckPrintIn({FPTR_PS_MONITOR})) return r;
  // Prints the daily total without resetting it.
  return Print("X REPORT " + Amount(dailyTotal_));
}

int32_t FiscalPrinterSimulator::PrintZReport() {
  if (int32_t r = CheckPrintIn({FPTR_PS_MONITOR})) return r;
  // Each Z report uses up one unit of fiscal memory; at zero, further reports fail. It resets the
  // daily total and closes the day, while the grand total is kept.
  if (training_) return Fail(OPOS_E_EXTENDED, OPOS_EFPTR_WRONG_STATE, "No Z report in training mode");
  if (remainingFiscalMemory_ <= 0)
    return Fail(OPOS_E_EXTENDED, OPOS_EFPTR_FISCAL_MEMORY_FULL, "The fiscal memory is full");
  --remainingFiscalMemory_;
  ++zReportNumber_;
  const int64_t total = dailyTotal_;
  dailyTotal_ = 0;
  dayOpened_ = false;
  return Print("Z REPORT " + std::to_string(zReportNumber_) + " " + Amount(total));
}

int32_t FiscalPrinterSimulator::DirectIO(int32_t Command, int32_t* Data, std::string* String) {
  if (int32_t r = CheckReady()) return r;
  // Sets the simulated paper and cover conditions from *Data, or hands out the printed lines and
  // clears them, so each read returns only the lines printed since the previous read. It needs
  // readiness only, so it can clear a cover-open condition while printing is blocked by it.
  switch (Command) {
    case kDirectIOPaperEmpty:
      recEmpty_ = *Data != 0;
      break;
    case kDirectIOPaperNearEnd:
      recNearEnd_ = *Data != 0;
      break;
    case kDirectIOCoverOpen:
      coverOpen_ = *Data != 0;
      break;
    case kDirectIOPrintedLines:
      *String = printed_;
      printed_.clear();
      break;
    default:
      return Fail(OPOS_E_ILLEGAL, 0, "Unsupported DirectIO command " + std::to_string(Command));
  }
  return Succeed();
}

}  // namespace vrtf
