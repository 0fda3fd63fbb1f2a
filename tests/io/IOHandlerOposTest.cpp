/*
 * Drives the OPOS fiscal-printer channel, mostly against the built-in "Simulator" device. Each
 * channel call logs "[Method]->" followed by the control call it makes, and logs an error line
 * when that call fails. A refused call returns false with ErrorCode and ErrorMessage built from
 * the OPOS result and extended codes, and a later call that succeeds clears them. Raises from the
 * control are logged: Connect turns them into false with kRaisedErrorCode, while other calls pass
 * them on as VrError. The simulator's DirectIO commands report what was printed and inject paper,
 * near-end and cover states, and test plugins supply a raising control and libraries that cannot
 * be used.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "base/DateTime.h"
#include "base/VrError.h"
#include "io/FiscalPrinterSimulator.h"
#include "io/IOHandlerFactory.h"
#include "io/IOHandlerOPOS.h"
#include "support/LogLines.h"
#include "support/TestEnvironment.h"

namespace vrtf {
namespace {

using test::Error;
using test::Info;
using test::LogHasInOrder;

const std::string kRaisingControl = test::TestPluginPath("RaisingFiscalControl");
const std::string kControlWithoutEntry = test::TestPluginPath("FiscalControlWithoutEntry");

// Short helper that turns decimal text into Currency for the receipt amounts.
Currency C(const char* aText) { return Currency::Parse(aText); }

// Gives the what() text of a VrError raised by the call, or "(nothing raised)". Any other
// exception type passes through.
template <class F>
std::string RaisedText(F&& aCall) {
  try {
    aCall();
  } catch (const VrError& e) {
    return e.what();
  }
  return "(nothing raised)";
}

class OposChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = test::MakeTempFolder("opos"); }

  // Every channel gets its own log name, FP_1, FP_2 and so on, and file_ follows the latest, so
  // Log() reads the last channel made. The static_cast relies on the factory returning
  // kIOHandler_OPOS for an OPOS connection. The 1500 connect time-out is what ClaimDevice is
  // given.
  std::unique_ptr<kIOHandler_OPOS> MakeChannel(const std::string& aDevice, const std::string& aLibrary = "") {
    kConnection connection;
    connection.ConnectionType = vrConnectionType::OPOS;
    connection.DeviceName = aDevice;
    connection.LibraryName = aLibrary;
    connection.SetConnectTimeOut(1500);
    std::unique_ptr<kIOHandler> channel = CreateChannel(connection, folder_, "FP_" + std::to_string(++count_));
    file_ = channel->GetLogFileName();
    return std::unique_ptr<kIOHandler_OPOS>(static_cast<kIOHandler_OPOS*>(channel.release()));
  }
  std::string Log() const { return test::ReadFile(file_); }
  // What the simulator printed since the last call.
  static std::string Printed(kIOHandler_OPOS& aChannel) {
    int32_t data = 0;
    std::string text;
    EXPECT_TRUE(aChannel.DirectIO(FiscalPrinterSimulator::kDirectIOPrintedLines, data, text));
    return text;
  }
  static void Inject(kIOHandler_OPOS& aChannel, int32_t aCommand, bool aOn) {
    // The data value 1 switches the injected condition on and 0 switches it off.
    int32_t data = aOn ? 1 : 0;
    std::string text;
    ASSERT_TRUE(aChannel.DirectIO(aCommand, data, text));
  }

  std::string folder_;
  std::string file_;
  int count_ = 0;
};

TEST_F(OposChannelTest, SimulatorReceiptLogsEveryCallAndKeepsTheTotals) {
  {
    auto fp = MakeChannel("Simulator");
    ASSERT_TRUE(fp->Connect()) << fp->ErrorMessage();
    EXPECT_TRUE(fp->Connected());
    ASSERT_TRUE(fp->BeginFiscalReceipt());
    ASSERT_TRUE(fp->PrintRecItem("A1", "O'Neil", C("1.5"), "pcs", 1, C("2.5"), C("3.75")));
    ASSERT_TRUE(fp->PrintRecItemAdjustment(1, "Disc", C("0.75"), 1));
    ASSERT_TRUE(fp->PrintRecSubtotal(C("3")));
    ASSERT_TRUE(fp->PrintRecTotal(C("3"), C("5"), "Cash"));
    ASSERT_TRUE(fp->PrintRecMessage("Thanks"));
    ASSERT_TRUE(fp->EndFiscalReceipt());
    // The simulator prints quantity in thousandths and amounts in ten-thousandths: 1.5 × 2.5 =
    // 3.75 prints as 1500 x 25000 = 37500.
    EXPECT_NE(Printed(*fp).find("ITEM O'Neil 1500 x 25000 pcs = 37500\n"), std::string::npos);
    std::string out;
    ASSERT_TRUE(fp->GetData(opos::FPTR_GD_DAILY_TOTAL, 0, out));
    // 3.75 less the 0.75 adjustment leaves 3, reported as 30000 in the same scale.
    EXPECT_EQ(out, "30000");
    int32_t state = 0;
    ASSERT_TRUE(fp->PrinterState(state));
    EXPECT_EQ(state, opos::FPTR_PS_MONITOR);
    bool opened = false;
    ASSERT_TRUE(fp->GetDayOpened(opened));
    EXPECT_TRUE(opened);
    EXPECT_FALSE(fp->ErrorFound());
    ASSERT_TRUE(fp->Disconnect());
    EXPECT_FALSE(fp->Connected());
  }
  // Connect opens the device, claims it with the connect time-out and enables it; Disconnect
  // undoes these in reverse order. The read time-out was never set, so the default of 1000 is
  // logged. Single quotes in text arguments are doubled in the log.
  EXPECT_TRUE(LogHasInOrder(Log(), {Info("*************************************************************"),
                                    Info("kIOHandler_OPOS"),
                                    Info("ConnectTimeout=1500"),
                                    Info("ReadTimeout=1000"),
                                    Info("DeviceName=Simulator"),
                                    Info("[Connect]->Open(Simulator)"),
                                    Info("[Connect]->ClaimDevice(1500)"),
                                    Info("[Connect]->DeviceEnabled:=true"),
                                    Info("[BeginFiscalReceipt]->BeginFiscalReceipt(true)"),
                                    Info("[PrintRecItem]->PrintRecItem('O''Neil',3.75,1,1,2.5,'pcs')"),
                                    Info("[PrintRecItemAdjustment]->PrintRecItemAdjustment(1,'Disc',0.75,1)"),
                                    Info("[PrintRecSubtotal]->PrintRecSubTotal(3)"),
                                    Info("[PrintRecTotal]->PrintRecTotal(3,5,'Cash')"),
                                    Info("[PrintRecMessage]->PrintRecMessage('Thanks')"),
                                    Info("[EndFiscalReceipt]->EndFiscalReceipt(false)"),
                                    Info("[DirectIO]->DirectIO(9004,0,'')"),
                                    Info("[GetData]->GetData(2,0,aOutput)"),
                                    Info("[GetData]->aOutput=30000"),
                                    Info("[PrinterState]->PrinterState(aPrinterState)"),
                                    Info("[PrinterState]->aPrinterState=1"),
                                    Info("[GetDayOpened]->DayOpened(aResult)"),
                                    Info("[GetDayOpened]->aResult=True"),
                                    Info("[Disconnect]->DeviceEnabled:=false"),
                                    Info("[Disconnect]->ReleaseDevice"),
                                    Info("[Disconnect]->Close"),
                                    Info("*************************** STOP ****************************")}));
  // No error line was written, so the whole receipt went through.
  EXPECT_EQ(Log().find(" - ERROR - "), std::string::npos);
}

TEST_F(OposChannelTest, OtherReceiptCallsLogTheirLines) {
  {
    auto fp = MakeChannel("simulator");  // logical names match without regard to case
    ASSERT_TRUE(fp->Connect());
    ASSERT_TRUE(fp->SetPreLine("Pre"));
    ASSERT_TRUE(fp->SetFiscalReceiptType(4));
    ASSERT_TRUE(fp->BeginFiscalReceipt());
    ASSERT_TRUE(fp->PrintRecItem("", "Tea", C("2"), "", 2, C("1"), C("2")));
    ASSERT_TRUE(fp->PrintRecItemAdjustment(3, "Ten", C("10"), 2));  // 10 % off the item
    ASSERT_TRUE(fp->PrintRecItemVoid("", "Tea", C("1"), "", 2, C("1"), C("1")));
    ASSERT_TRUE(fp->PrintRecRefund("", "Cup", C("1"), "", 2, C("0.5"), C("0.5")));
    ASSERT_TRUE(fp->PrintRecSubtotalAdjustment(2, "Fee", C("1.5")));
    ASSERT_TRUE(fp->PrintRecNotPaid(C("1"), "Voucher"));
    ASSERT_TRUE(fp->PrintRecTotal(C("1.8"), C("0.8"), "Cash"));
    ASSERT_TRUE(fp->PrintRecTaxid("EL123"));
    ASSERT_TRUE(fp->EndFiscalReceipt());
    ASSERT_TRUE(fp->BeginNonFiscal());
    ASSERT_TRUE(fp->PrintNormal("Hello 'you'"));
    ASSERT_TRUE(fp->EndNonFiscal());
    ASSERT_TRUE(fp->PrintXReport());
    ASSERT_TRUE(fp->ResetPrinter());
    const std::string printed = Printed(*fp);
    EXPECT_NE(printed.find("Pre\nITEM Tea 2000"), std::string::npos) << printed;
    // Adjustment type 3 with 10 on the 2.00 item (2 × 1) takes 0.20, printed as -2000.
    EXPECT_NE(printed.find("ADJUST Ten -2000\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Hello 'you'\n"), std::string::npos) << printed;
    // Starting from "stale" shows that a failed GetData empties its output.
    std::string out = "stale";
    EXPECT_FALSE(fp->GetData(99, 7, out));
    EXPECT_EQ(out, "");
    EXPECT_EQ(fp->ErrorMessage(), "[106] OPOS_E_ILLEGAL - Unsupported data item 99");
  }
  EXPECT_TRUE(LogHasInOrder(
      Log(),
      {Info("[SetPreLine]->PreLine='Pre'"), Info("[SetFiscalReceiptType]->FiscalReceiptType=4"),
       Info("[PrintRecItemVoid]->PrintRecItemVoid('Tea',1,2,1,'')"),
       Info("[PrintRecRefund]->PrintRecRefund('Cup',0.5,2)"),
       Info("[PrintRecSubtotalAdjustment]->PrintRecSubtotalAdjustment(2,'Fee',1.5)"),
       Info("[PrintRecNotPaid]->PrintRecNotPaid('Voucher',1)"), Info("[PrintRecTotal]->PrintRecTotal(1.8,0.8,'Cash')"),
       Info("[PrintRecTaxid]->PrintRecTaxid('EL123')"), Info("[BeginNonFiscal]->BeginNonFiscal"),
       Info("[PrintNormal]->PrintNormal(2,'Hello ''you''')"), Info("[EndNonFiscal]->EndNonFiscal"),
       Info("[PrintXReport]->PrintXReport"), Info("[ResetPrinter]->ResetPrinter"),
       Info("[GetData]->GetData(99,7,aOutput)"), Error("[106] OPOS_E_ILLEGAL - Unsupported data item 99")}));
}

TEST_F(OposChannelTest, PaperOutCoverOpenAndWrongStateComeBackAsResultCodes) {
  auto fp = MakeChannel("Simulator");
  ASSERT_TRUE(fp->Connect());
  ASSERT_TRUE(fp->BeginFiscalReceipt());

  // With the paper out, the item is refused with extended code 203 under result 114 and the error
  // state is set; the next Inject call that succeeds clears it.
  Inject(*fp, FiscalPrinterSimulator::kDirectIOPaperEmpty, true);
  bool flag = false;
  ASSERT_TRUE(fp->GetRecEmpty(flag));
  EXPECT_TRUE(flag);
  EXPECT_FALSE(fp->PrintRecItem("", "Tea", C("1"), "", 1, C("1"), C("1")));
  EXPECT_TRUE(fp->ErrorFound());
  EXPECT_EQ(fp->ErrorCode(), 114);
  EXPECT_EQ(fp->ErrorMessage(), "[114] OPOS_E_EXTENDED [203] OPOS_EFPTR_REC_EMPTY - The receipt paper is out");
  Inject(*fp, FiscalPrinterSimulator::kDirectIOPaperEmpty, false);
  // A call that goes through clears the error state.
  EXPECT_FALSE(fp->ErrorFound());
  EXPECT_EQ(fp->ErrorCode(), 0);

  Inject(*fp, FiscalPrinterSimulator::kDirectIOPaperNearEnd, true);
  ASSERT_TRUE(fp->GetRecNearEnd(flag));
  EXPECT_TRUE(flag);
  EXPECT_TRUE(fp->PrintRecItem("", "Tea", C("1"), "", 1, C("1"), C("1")));  // near end still prints

  Inject(*fp, FiscalPrinterSimulator::kDirectIOCoverOpen, true);
  ASSERT_TRUE(fp->GetCoverOpen(flag));
  EXPECT_TRUE(flag);
  // An open cover refuses the total.
  EXPECT_FALSE(fp->PrintRecTotal(C("1"), C("1"), "Cash"));
  EXPECT_EQ(fp->ErrorMessage(), "[114] OPOS_E_EXTENDED [201] OPOS_EFPTR_COVER_OPEN - The printer cover is open");
  Inject(*fp, FiscalPrinterSimulator::kDirectIOCoverOpen, false);

  // Wrong totals and wrong states.
  EXPECT_FALSE(fp->PrintRecTotal(C("2"), C("2"), "Cash"));
  EXPECT_EQ(
      fp->ErrorMessage(),
      "[114] OPOS_E_EXTENDED [214] OPOS_EFPTR_BAD_ITEM_AMOUNT - The total 20000 differs from the printer's 10000");
  // Ending the receipt before it is paid is refused as the wrong state.
  EXPECT_FALSE(fp->EndFiscalReceipt());
  EXPECT_EQ(fp->ErrorMessage(),
            "[114] OPOS_E_EXTENDED [207] OPOS_EFPTR_WRONG_STATE - Not allowed in the fiscal receipt state");
  // VAT index 9 is refused as a bad VAT.
  EXPECT_FALSE(fp->PrintRecItem("", "Tea", C("1"), "", 9, C("1"), C("1")));
  EXPECT_EQ(fp->ErrorCode(), 114);
  EXPECT_NE(fp->ErrorMessage().find("[217] OPOS_EFPTR_BAD_VAT"), std::string::npos);
  // 0.4 leaves the 1.00 total part paid; the 0.6 card payment settles it, so the receipt can end.
  ASSERT_TRUE(fp->PrintRecTotal(C("1"), C("0.4"), "Cash"));
  ASSERT_TRUE(fp->PrintRecTotal(C("1"), C("0.6"), "Card"));  // a second payment settles it
  ASSERT_TRUE(fp->EndFiscalReceipt());

  // Disabled and released devices refuse every call.
  fp->Disconnect();
  EXPECT_FALSE(fp->BeginFiscalReceipt());
  // After Disconnect the device is closed, so calls fail with 101.
  EXPECT_EQ(fp->ErrorMessage(), "[101] OPOS_E_CLOSED - The device is not open");

  fp.reset();  // the log is written behind; its writer's end flushes it
  // DirectIO logs both its inputs and its outputs, and the flag getters log the property they read
  // together with its result.
  EXPECT_TRUE(
      LogHasInOrder(Log(), {Info("[DirectIO]->DirectIO(9001,1,'')"), Info("[DirectIO]->Output(Data:=1, Obj:='')"),
                            Info("[GetRecEmpty]->RecEmpty(aResult)"), Info("[GetRecEmpty]->aResult=True"),
                            Error("[114] OPOS_E_EXTENDED [203] OPOS_EFPTR_REC_EMPTY - The receipt paper is out"),
                            Info("[GetRecNearEmpty]->RecNearEmpty(aResult)"), Info("[GetRecNearEmpty]->aResult=True"),
                            Info("[GetCoverOpen]->CoverOpen(aResult)"), Info("[GetCoverOpen]->CoverOpen=True")}));
}

// Result 0 gives empty text. Codes without a name give UNKNOWN, and the extended code is shown
// when the result is 114.
TEST_F(OposChannelTest, ResultCodeTextsNameEveryStandardCode) {
  struct Case {
    int32_t code, extended;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, ""},
      {101, 0, "[101] OPOS_E_CLOSED - e"},
      {104, 0, "[104] OPOS_E_NOSERVICE - e"},
      {115, 0, "[115] OPOS_E_DEPRECATED - e"},
      {999, 0, "[999] UNKNOWN - e"},
      {100, 0, "[100] UNKNOWN - e"},
      {114, 201, "[114] OPOS_E_EXTENDED [201] OPOS_EFPTR_COVER_OPEN - e"},
      {114, 211, "[114] OPOS_E_EXTENDED [211] OPOS_EFPTR_FISCAL_MEMORY_DISCONNECTED - e"},
      {114, 224, "[114] OPOS_E_EXTENDED [224] OPOS_EFPTR_DAY_END_REQUIRED - e"},
      {114, 225, "[114] OPOS_E_EXTENDED [225] UNKNOWN - e"},
      {114, 200, "[114] OPOS_E_EXTENDED [200] UNKNOWN - e"},
  };
  for (const Case& c : cases) EXPECT_EQ(kIOHandler_OPOS::ResultCodeToString(c.code, c.extended, "e"), c.text);
}

TEST_F(OposChannelTest, TrainingReceiptsLeaveTheFiscalTotalsAlone) {
  auto fp = MakeChannel("Simulator");
  ASSERT_TRUE(fp->Connect());
  // A second BeginTraining is refused with 106. A training receipt leaves the daily total at 0 but
  // still advances the receipt number. A Z report is refused in training mode and, once training
  // ends, uses up one unit of fiscal memory.
  ASSERT_TRUE(fp->BeginTraining());
  bool training = false;
  ASSERT_TRUE(fp->GetTrainingModeActive(training));
  EXPECT_TRUE(training);
  EXPECT_FALSE(fp->BeginTraining());
  EXPECT_EQ(fp->ErrorCode(), 106);
  ASSERT_TRUE(fp->BeginFiscalReceipt());
  ASSERT_TRUE(fp->PrintRecItem("", "Tea", C("1"), "", 1, C("4"), C("4")));
  ASSERT_TRUE(fp->PrintRecTotal(C("4"), C("4"), "Cash"));
  ASSERT_TRUE(fp->EndFiscalReceipt());
  std::string out;
  ASSERT_TRUE(fp->GetData(opos::FPTR_GD_DAILY_TOTAL, 0, out));
  EXPECT_EQ(out, "0");
  ASSERT_TRUE(fp->GetData(opos::FPTR_GD_RECEIPT_NUMBER, 0, out));
  EXPECT_EQ(out, "1");
  EXPECT_FALSE(fp->PrintZReport());
  EXPECT_EQ(fp->ErrorMessage(), "[114] OPOS_E_EXTENDED [207] OPOS_EFPTR_WRONG_STATE - No Z report in training mode");
  ASSERT_TRUE(fp->EndTraining());
  int32_t memory = 0;
  ASSERT_TRUE(fp->RemainingFiscalMemory(memory));
  ASSERT_TRUE(fp->PrintZReport());
  int32_t after = 0;
  ASSERT_TRUE(fp->RemainingFiscalMemory(after));
  EXPECT_EQ(after, memory - 1);
  fp.reset();
  EXPECT_TRUE(LogHasInOrder(
      Log(), {Info("[BeginTraining]->BeginTraining"), Info("[GetTrainingModeActive]->TrainingModeActive(aResult)"),
              Info("[GetTrainingModeActive]->aResult=True"), Info("[EndTraining]->EndTraining"),
              Info("[RemainingFiscalMemory]->RemainingFiscalMemory(aRemainingFiscalMemory)"),
              Info("[RemainingFiscalMemory]->aRemainingFiscalMemory=" + std::to_string(memory)),
              Info("[PrintZReport]->PrintZReport")}));
}

TEST_F(OposChannelTest, DatesTravelAsDayMonthYearHourMinuteAndTrailerLinesAppend) {
  auto fp = MakeChannel("Simulator");
  TDateTime date = 0;
  // Not connected: the device refuses and the date is the local clock.
  EXPECT_FALSE(fp->GetDate(date));
  // 1.0 / 24 / 60 is one minute in day units, so the fallback date must lie within a minute of
  // now.
  EXPECT_LT(std::fabs(date - Now()), 1.0 / 24 / 60);
  ASSERT_TRUE(fp->Connect());
  // Dates travel as ddmmyyyyhhnn, so the 59 seconds are lost: this date goes as '311220231545' and
  // reads back as 15:45:00.
  ASSERT_TRUE(fp->SetDate(EncodeDateTime({2023, 12, 31, 15, 45, 59, 0})));
  ASSERT_TRUE(fp->GetDate(date));
  const DateTimeParts p = DecodeDateTime(date);
  EXPECT_EQ(FormatXmlDateTime(date), "2023-12-31T15:45:00");
  EXPECT_EQ(p.second, 0);

  // "A" with true sets the trailer and "B" with false appends to it, as the log's '=' and '=+'
  // show; together they print as "AB".
  ASSERT_TRUE(fp->SetAdditionalTrailerLine("A", true));
  ASSERT_TRUE(fp->SetAdditionalTrailerLine("B", false));
  ASSERT_TRUE(fp->BeginFiscalReceipt());
  ASSERT_TRUE(fp->PrintRecItem("", "Tea", C("1"), "", 1, C("1"), C("1")));
  ASSERT_TRUE(fp->PrintRecTotal(C("1"), C("1"), "Cash"));
  ASSERT_TRUE(fp->EndFiscalReceipt());
  EXPECT_NE(Printed(*fp).find("\nAB\r\n\nRECEIPT 1\n"), std::string::npos);
  // The fiscal day is open now: the printer keeps its clock.
  EXPECT_FALSE(fp->SetDate(EncodeDateTime({2024, 1, 2, 3, 4, 0, 0})));
  EXPECT_EQ(fp->ErrorCode(), 114);

  fp.reset();
  EXPECT_TRUE(LogHasInOrder(
      Log(), {Info("[GetDate]->GetDate"), Error("[101] OPOS_E_CLOSED - The device is not open"),
              Info("[SetDate]->SetDate('311220231545')"), Info("[GetDate]->GetDate"),
              Info("[GetDate]->aDate=311220231545"), Info("[SetAdditionalTrailerLine]->AdditionalTrailer='A'"),
              Info("[SetAdditionalTrailerLine]->AdditionalTrailer=+'B'"), Info("[SetDate]->SetDate('020120240304')")}));
}

TEST_F(OposChannelTest, ConnectFlagRecordsThatConnectRanToItsEnd) {
  {
    // An unknown device name makes Connect return false, yet Connected is true because Connect ran
    // to its end. The failing Disconnect still clears the flag and reports 101 because nothing was
    // opened.
    auto fp = MakeChannel("NotConfigured");
    EXPECT_FALSE(fp->Connect());
    EXPECT_TRUE(fp->Connected());
    EXPECT_EQ(fp->ErrorCode(), 109);
    EXPECT_EQ(fp->ErrorMessage(), "[109] OPOS_E_NOEXIST - No device named 'NotConfigured' is configured");
    // Nothing was opened: disabling and releasing fail, and the flag is cleared all the same.
    EXPECT_FALSE(fp->Disconnect());
    EXPECT_FALSE(fp->Connected());
    EXPECT_EQ(fp->ErrorCode(), 101);

    fp->DeviceName = "Simulator";
    ASSERT_TRUE(fp->Connect());
    // The log shows this second Connect closing the device and opening it again.
    ASSERT_TRUE(fp->Connect());  // a second Connect disconnects first
    // The destructor disconnects a connected channel.
  }
  EXPECT_TRUE(LogHasInOrder(
      Log(), {Info("DeviceName=NotConfigured"), Info("[Connect]->Open(NotConfigured)"),
              Error("[109] OPOS_E_NOEXIST - No device named 'NotConfigured' is configured"),
              Info("[Disconnect]->DeviceEnabled:=false"), Error("[101] OPOS_E_CLOSED - The device is not open"),
              Info("DeviceName=Simulator"), Info("[Connect]->DeviceEnabled:=true"), Info("DeviceName=Simulator"),
              Info("[Disconnect]->Close"), Info("[Connect]->Open(Simulator)"), Info("[Disconnect]->Close"),
              Info("*************************** STOP ****************************")}));
}

TEST_F(OposChannelTest, StreamOperationsAreUnsupported) {
  auto fp = MakeChannel("Simulator");
  // Every byte-stream call raises with its name plus " Unsupported". DecodeError gives empty text,
  // and ClearBuffers and SetParameter change neither the connected flag nor the error state.
  EXPECT_EQ(RaisedText([&] { fp->Write("x"); }), "Write Unsupported");
  EXPECT_EQ(RaisedText([&] { fp->ReadUpTo("\r"); }), "ReadUpto Unsupported");
  EXPECT_EQ(RaisedText([&] { fp->ReadChars(1); }), "ReadChars Unsupported");
  EXPECT_EQ(RaisedText([&] { fp->ReadAll(); }), "ReadAll Unsupported");
  EXPECT_EQ(RaisedText([&] { fp->InputBufferContainsData(); }), "InputBufferContainsData Unsupported");
  EXPECT_EQ(fp->DecodeError(114), "");
  fp->ClearBuffers();
  fp->SetParameter("a", "b");
  EXPECT_FALSE(fp->Connected());
  EXPECT_FALSE(fp->ErrorFound());
}

TEST_F(OposChannelTest, PluginThatCannotBeHadFailsConnectWithItsReason) {
  struct Case {
    std::string library, message, ending;
  };
  // A missing file fails at load time with code 126 at the end of the message; a library without
  // the CreateFiscalPrinterControl entry fails when the address is looked up. Only the prefix and
  // the ending are checked.
  const Case cases[] = {
      {folder_ + "/libMissingControl.so", "Unable to Load Library " + folder_ + "/libMissingControl.so. ", " [126]"},
      {kControlWithoutEntry, "Unable to get address for procedure CreateFiscalPrinterControl", "Control"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    // Creation does not raise: the reason is logged under [Create] and held as the error state.
    // Connect then returns false with kRaisedErrorCode and the same reason, and other calls raise
    // it.
    auto fp = MakeChannel("Fiscal1", c.library);
    EXPECT_TRUE(fp->ErrorFound());
    const std::string reason = fp->ErrorMessage();
    EXPECT_EQ(reason.rfind(c.message, 0), 0u) << reason;
    EXPECT_EQ(reason.substr(reason.size() - c.ending.size()), c.ending) << reason;
    EXPECT_FALSE(fp->Connect());
    EXPECT_FALSE(fp->Connected());
    EXPECT_EQ(fp->ErrorCode(), kIOHandler_OPOS::kRaisedErrorCode);
    EXPECT_EQ(fp->ErrorMessage(), reason);
    EXPECT_EQ(RaisedText([&] { fp->BeginFiscalReceipt(); }), reason);
    fp.reset();
    EXPECT_TRUE(LogHasInOrder(
        Log(), {Info("[Create]->LoadLibrary(" + c.library + ")"), Error("[Create]:" + reason),
                Info("DeviceName=Fiscal1"), Error("[Connect]:" + reason),
                Info("[BeginFiscalReceipt]->BeginFiscalReceipt(true)"), Error("[BeginFiscalReceipt]:" + reason)}));
  }
}

TEST_F(OposChannelTest, ControlThatRaisesIsLoggedAndReported) {
  {
    // Opening "RaiseOnOpen" makes the control raise, so Connect returns false. Connecting as
    // "Fiscal1" then works, and each later call shows one way the control fails.
    auto fp = MakeChannel("RaiseOnOpen", kRaisingControl);
    EXPECT_FALSE(fp->ErrorFound());
    EXPECT_FALSE(fp->Connect());
    EXPECT_FALSE(fp->Connected());  // unchanged by a raised error
    EXPECT_EQ(fp->ErrorCode(), kIOHandler_OPOS::kRaisedErrorCode);
    EXPECT_EQ(fp->ErrorMessage(), "control crashed in Open");

    fp->DeviceName = "Fiscal1";
    ASSERT_TRUE(fp->Connect());
    EXPECT_EQ(RaisedText([&] { fp->PrintRecItem("", "Tea", C("1"), "", 1, C("1"), C("1")); }),
              "paper jam sensor failed");
    EXPECT_TRUE(fp->ErrorFound());
    EXPECT_EQ(fp->ErrorMessage(), "paper jam sensor failed");
    // A raise that is not a VrError is reported with this fixed text.
    EXPECT_EQ(RaisedText([&] { fp->PrintRecMessage("x"); }), "The fiscal printer control raised an unknown error");
    bool open = false;
    EXPECT_EQ(RaisedText([&] { fp->GetCoverOpen(open); }), "sensor unreadable");
    // This failure comes back as a result code, so the call returns false instead of raising.
    EXPECT_FALSE(fp->ResetPrinter());
    EXPECT_EQ(fp->ErrorMessage(), "[114] OPOS_E_EXTENDED [299] UNKNOWN - vendor failure");
    TDateTime date = 0;
    // Date text from the control that does not fit ddmmyyyyhhnn raises with the text quoted.
    EXPECT_EQ(RaisedText([&] { fp->GetDate(date); }), "GetDate: 'garbage' is not a date in the form ddmmyyyyhhnn");
    int32_t data = 41;
    std::string text = "it's";
    // This control answers with data + 1 and the text with "!" appended, and the log shows both
    // the input and the output.
    ASSERT_TRUE(fp->DirectIO(7, data, text));
    EXPECT_EQ(data, 42);
    EXPECT_EQ(text, "it's!");
  }
  EXPECT_TRUE(LogHasInOrder(
      Log(), {Info("[Create]->LoadLibrary(" + kRaisingControl + ")"), Info("[Connect]->Open(RaiseOnOpen)"),
              Error("[Connect]:control crashed in Open"), Info("[Connect]->DeviceEnabled:=true"),
              Info("[PrintRecItem]->PrintRecItem('Tea',1,1,1,1,'')"), Error("[PrintRecItem]:paper jam sensor failed"),
              Error("[PrintRecMessage]:The fiscal printer control raised an unknown error"),
              Error("[GetCoverOpen]:sensor unreadable"),
              Error("[GetDate]:GetDate: 'garbage' is not a date in the form ddmmyyyyhhnn"),
              Info("[DirectIO]->DirectIO(7,41,'it''s')"), Info("[DirectIO]->Output(Data:=42, Obj:='it''s!')"),
              Info("[Disconnect]->Close"), Info("*************************** STOP ****************************")}));
}

}  // namespace
}  // namespace vrtf
