#pragma once
// The built-in fiscal printer control: a state machine of a UnifiedPOS fiscal printer whose only
// logical device is "Simulator". It keeps receipt, daily and grand totals, training mode and the
// paper and cover sensors; DirectIO commands inject paper-out, paper-near-end and cover-open.
#include <cstdint>
#include <string>

#include "VrFiscalPrinterControl.h"

namespace vrtf {

class FiscalPrinterSimulator final : public FiscalPrinterControl {
 public:
  static constexpr const char* kDeviceName = "Simulator";
  // DirectIO commands: Data 1 sets the condition, 0 clears it.
  static constexpr int32_t kDirectIOPaperEmpty = 9001;
  static constexpr int32_t kDirectIOPaperNearEnd = 9002;
  static constexpr int32_t kDirectIOCoverOpen = 9003;
  // DirectIO command that answers with the lines printed since the last call (String).
  static constexpr int32_t kDirectIOPrintedLines = 9004;

  int32_t Open(const std::string& DeviceName) override;
  int32_t ClaimDevice(int32_t Timeout) override;
  int32_t ReleaseDevice() override;
  int32_t Close() override;
  bool GetDeviceEnabled() override { return enabled_; }
  void SetDeviceEnabled(bool Value) override;
  int32_t GetResultCode() override { return resultCode_; }
  int32_t GetResultCodeExtended() override { return resultCodeExtended_; }
  std::string GetErrorString() override { return errorString_; }

  int32_t BeginFiscalReceipt(bool PrintHeader) override;
  int32_t EndFiscalReceipt(bool PrintHeader) override;
  int32_t PrintRecItem(const std::string& Description, int64_t Price, int32_t Quantity, int32_t VatInfo,
                       int64_t UnitPrice, const std::string& UnitName) override;
  int32_t PrintRecItemVoid(const std::string& Description, int64_t Price, int32_t Quantity, int32_t VatInfo,
                           int64_t UnitPrice, const std::string& UnitName) override;
  int32_t PrintRecRefund(const std::string& Description, int64_t Amount, int32_t VatInfo) override;
  int32_t PrintRecSubtotal(int64_t Amount) override;
  int32_t PrintRecMessage(const std::string& Message) override;
  int32_t PrintRecItemAdjustment(int32_t AdjustmentType, const std::string& Description, int64_t Amount,
                                 int32_t VatInfo) override;
  int32_t PrintRecSubtotalAdjustment(int32_t AdjustmentType, const std::string& Description, int64_t Amount) override;
  int32_t PrintRecTotal(int64_t Total, int64_t Payment, const std::string& Description) override;
  int32_t PrintRecNotPaid(const std::string& Description, int64_t Amount) override;
  int32_t PrintRecTaxID(const std::string& TaxID) override;
  int32_t ResetPrinter() override;
  int32_t BeginNonFiscal() override;
  int32_t PrintNormal(int32_t Station, const std::string& Data) override;
  int32_t EndNonFiscal() override;
  int32_t GetData(int32_t DataItem, int32_t* OptArgs, std::string* Data) override;
  int32_t GetDate(std::string* Date) override;
  int32_t SetDate(const std::string& Date) override;
  int32_t BeginTraining() override;
  int32_t EndTraining() override;
  int32_t PrintXReport() override;
  int32_t PrintZReport() override;
  int32_t DirectIO(int32_t Command, int32_t* Data, std::string* String) override;

  bool GetRecEmpty() override { return recEmpty_; }
  bool GetRecNearEnd() override { return recNearEnd_; }
  bool GetTrainingModeActive() override { return training_; }
  bool GetCoverOpen() override { return coverOpen_; }
  bool GetDayOpened() override { return dayOpened_; }
  std::string GetAdditionalTrailer() override { return additionalTrailer_; }
  void SetAdditionalTrailer(const std::string& Value) override { additionalTrailer_ = Value; }
  std::string GetPreLine() override { return preLine_; }
  void SetPreLine(const std::string& Value) override { preLine_ = Value; }
  int32_t GetFiscalReceiptType() override { return fiscalReceiptType_; }
  void SetFiscalReceiptType(int32_t Value) override { fiscalReceiptType_ = Value; }
  int32_t GetRemainingFiscalMemory() override { return remainingFiscalMemory_; }
  int32_t GetPrinterState() override { return state_; }

 private:
  int32_t Succeed();
  int32_t Fail(int32_t aCode, int32_t aExtended, const std::string& aText);
  // OPOS_SUCCESS when the device is open, claimed and enabled; else the failure (already recorded).
  int32_t CheckReady();
  // As CheckReady, plus the paper and cover sensors for methods that print.
  int32_t CheckCanPrint();
  // As CheckCanPrint, plus the printer state.
  int32_t CheckPrintIn(std::initializer_list<int32_t> aStates);
  int32_t Print(const std::string& aLine);
  int32_t AddToTotal(int64_t aAmount, const std::string& aLine);
  // Discounts and surcharges by amount, or by a rate of aBase.
  int32_t Adjust(int32_t aType, int64_t aAmount, int64_t aBase, const std::string& aLine);

  bool open_ = false;
  bool claimed_ = false;
  bool enabled_ = false;
  int32_t resultCode_ = opos::OPOS_E_CLOSED;
  int32_t resultCodeExtended_ = 0;
  std::string errorString_;

  int32_t state_ = opos::FPTR_PS_MONITOR;
  bool recEmpty_ = false;
  bool recNearEnd_ = false;
  bool coverOpen_ = false;
  bool training_ = false;
  bool dayOpened_ = false;
  std::string additionalTrailer_;
  std::string preLine_;
  int32_t fiscalReceiptType_ = 4;  // sales receipt
  int32_t remainingFiscalMemory_ = 1825;
  std::string date_;  // set by SetDate; the local clock otherwise

  int64_t receiptTotal_ = 0;
  int64_t receiptPaid_ = 0;
  int64_t lastItemAmount_ = 0;
  int64_t dailyTotal_ = 0;
  int64_t grandTotal_ = 0;
  int32_t receiptNumber_ = 0;
  int32_t zReportNumber_ = 0;
  std::string printed_;
};

}  // namespace vrtf
