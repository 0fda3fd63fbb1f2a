// Serial and spooler printers of the reference printer manager: the exact bytes a pseudo-terminal
// and a queue of the tests' own print server receive, and the replies when the line or the queue
// is not there.
#ifdef VRTF_PRINTER_MANAGER_PATH
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/PseudoTerminal.h"
#include "printer_manager/PrinterManagerPlugin.h"
#include "support/CupsServer.h"
#include "support/TempFolder.h"
#include "support/TestEnvironment.h"

namespace vrtf::test {
namespace {

using vrtf::test::ReadFile;
using vrtf::test::TempFolder;

// Prints one document, a non-ASCII bold text line, the logo and a barcode, to a File printer for
// the reference bytes that the serial and spool tests must receive unchanged.
class PrinterManagerChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Raster rows of five bytes counting up: every byte value, CR, LF and XON/XOFF among them,
    // which a line in text mode would change or swallow.
    WriteBmp1(folder_ / "logo.bmp", 40, 52, [](int x, int y) { return ((y * 5 + x / 8) & 0xFF) & (0x80 >> (x % 8)); });
    document_ = TextLine("ΑΠΟΔΕΙΞΗ", "center", "bold") + ImageLine(folder_ / "logo.bmp", "left") +
                BarcodeLine("0012345678", "interleaved2of5");
  }
  std::string Output() const { return "<OutputFolder>" + (folder_ / "pictures") + "</OutputFolder>"; }

  // The bytes of one document as a printer file gets them.
  std::string Expected() {
    // A File target writes the printed bytes to expected.bin in the test's folder.
    const PrinterTarget file{"File", folder_ / "expected.bin", ""};
    // OPEN with -1 starts a job; later calls pass the handle from its reply.
    ProcessResult open = Call(Envelope("OPEN", -1, file, "", Output()));
    EXPECT_EQ(Call(Envelope("PRINTNFR", open.Handle(), file, document_)).Result, 0);
    EXPECT_EQ(Call(Envelope("CLOSE", open.Handle(), file)).Result, 0);
    const std::string bytes = ReadFile(folder_ / "expected.bin");
    // Guards the fixture: a document without these bytes could not show a line that alters or
    // drops them.
    for (char c : {'\r', '\n', '\x11', '\x13', '\x00', '\xFF'})
      EXPECT_NE(bytes.find(c), std::string::npos) << "the fixture lacks byte " << int(static_cast<unsigned char>(c));
    return bytes;
  }

  TempFolder folder_;
  std::string document_;
};

// Each test gets its own pseudo-terminal; Serial aims a target at its line with the settings
// written as a request would give them.
class SerialPrinterTest : public PrinterManagerChannelTest {
 protected:
  void SetUp() override {
    PrinterManagerChannelTest::SetUp();
    std::string error;
    ASSERT_TRUE(pty_.Open(error)) << error;
  }
  PrinterTarget Serial(const std::string& aSpeed = "115200", const std::string& aDataBits = "8",
                       const std::string& aParity = "none", const std::string& aStopBits = "1") const {
    PrinterTarget target{"Serial", "", ""};
    target.SerialPort = pty_.LinePath();
    target.Speed = aSpeed, target.DataBits = aDataBits, target.Parity = aParity, target.StopBits = aStopBits;
    return target;
  }
  platform::PseudoTerminal pty_;
};

TEST_F(SerialPrinterTest, TheLineGetsEveryDocumentsBytesUnchanged) {
  const std::string expected = Expected();
  const PrinterTarget serial = Serial();
  ProcessResult open = Call(Envelope("OPEN", -1, serial, "", Output()));
  ASSERT_EQ(open.Result, 0) << open.Error;
  // The reply names the line as speed, data bits, parity letter and stop bits: 115200 8N1.
  EXPECT_EQ(open.Child("Printer"), "Serial " + pty_.LinePath() + " 115200 8N1");
  for (int document = 1; document <= 2; ++document) {
    ProcessResult print = Call(Envelope("PRINTNFR", open.Handle(), serial, document_));
    ASSERT_EQ(print.Result, 0) << print.Error;
    // PrinterBytes reports the count sent, equal to the reference length.
    EXPECT_EQ(print.Child("PrinterBytes"), std::to_string(expected.size()));
    // Asking for one byte more than the document lets any stray byte on the line show in the
    // comparison.
    EXPECT_EQ(pty_.Receive(expected.size() + 1, 2000), expected) << "document " << document;
  }
  EXPECT_EQ(Call(Envelope("CLOSE", open.Handle(), serial)).Result, 0);
}

TEST_F(SerialPrinterTest, LineSettingsReachThePort) {
  struct Case {
    PrinterTarget Printer;
    platform::SerialLine Line;
    std::string Describe;
  } cases[] = {
      // Empty settings: the usual receipt printer line.
      {Serial("", "", "", ""), {9600, 8, platform::SerialStopBits::One, platform::SerialParity::None}, "9600 8N1"},
      {Serial("19200", "7", "EVEN", "2"), {19200, 7, platform::SerialStopBits::Two, platform::SerialParity::Even},
       "19200 7E2"},
      {Serial("38400", "8", "odd", "1"), {38400, 8, platform::SerialStopBits::One, platform::SerialParity::Odd},
       "38400 8O1"},
  };
  // Each case opens the port, checks the described and the read-back settings, tries a second OPEN
  // and closes; the close frees the port for the next case's OPEN.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Describe);
    ProcessResult open = Call(Envelope("OPEN", -1, c.Printer, "", Output()));
    ASSERT_EQ(open.Result, 0) << open.Error;
    EXPECT_EQ(open.Child("Printer"), "Serial " + pty_.LinePath() + " " + c.Describe);
    platform::SerialLine line;
    // GetLine reads the settings back from the pseudo-terminal itself.
    ASSERT_TRUE(pty_.GetLine(line));
    // A pseudo-terminal keeps speed and stop bits but always reports 8 data bits and no parity;
    // the reply shows what the port was set to.
    EXPECT_EQ(line.BaudRate, c.Line.BaudRate);
    EXPECT_EQ(line.StopBits, c.Line.StopBits);
    // The port is the job's alone until CLOSE.
    EXPECT_EQ(Call(Envelope("OPEN", -1, c.Printer, "", Output())).Error, "Cannot open " + pty_.LinePath() + " (error #16).");
    EXPECT_EQ(Call(Envelope("CLOSE", open.Handle(), c.Printer)).Result, 0);
  }
}

TEST_F(SerialPrinterTest, OpenRefusesLinesItCannotUse) {
  // Builds a valid target and changes one field, so each case has exactly one fault.
  const auto with = [this](auto aChange) {
    PrinterTarget target = Serial();
    aChange(target);
    return target;
  };
  const std::pair<PrinterTarget, std::string> cases[] = {
      {with([](PrinterTarget& t) { t.SerialPort = "/dev/vrtf-no-such-tty"; }),
       "/dev/vrtf-no-such-tty is not a valid COM port."},
      {with([](PrinterTarget& t) { t.SerialPort = ""; }),
       "Serial connection without a SerialPort (COMn or the device's path)"},
      {with([](PrinterTarget& t) { t.Speed = "fast"; }), "Serial connection Speed 'fast' is not a number"},
      {with([](PrinterTarget& t) { t.DataBits = "-8"; }), "Serial connection DataBits '-8' is not a number"},
      {with([](PrinterTarget& t) { t.Parity = "mark"; }), "Connection Parity mark is not valid"},
      {with([](PrinterTarget& t) { t.StopBits = "3"; }), "Stop Bits 3 invalid"},
  };
  for (const auto& [printer, message] : cases) {
    SCOPED_TRACE(message);
    ExpectErrorReply(Call(Envelope("OPEN", -1, printer, "", Output())), message);
  }
  // A speed the line cannot take is refused by the port itself.
  ProcessResult odd = Call(Envelope("OPEN", -1, with([](PrinterTarget& t) { t.Speed = "12345"; }), "", Output()));
  EXPECT_EQ(odd.Result, -1);
  EXPECT_EQ(odd.Error.rfind("SetCommState failed! ", 0), 0u) << odd.Error;
  // None of the failed opens kept the port.
  ProcessResult open = Call(Envelope("OPEN", -1, Serial(), "", Output()));
  EXPECT_EQ(open.Result, 0) << open.Error;
  EXPECT_EQ(Call(Envelope("CLOSE", open.Handle(), Serial())).Result, 0);
}

TEST_F(SerialPrinterTest, ALineThatWentAwayFailsThePrintAtOnce) {
  const PrinterTarget serial = Serial();
  ProcessResult open = Call(Envelope("OPEN", -1, serial, "", Output()));
  ASSERT_EQ(open.Result, 0) << open.Error;
  // Closing the controller side leaves the job's line with no reader, so its write fails.
  pty_.CloseController();
  ProcessResult print = Call(Envelope("PRINTNFR", open.Handle(), serial, document_));
  EXPECT_EQ(print.Result, -1);
  EXPECT_EQ(print.Error, "Printer " + pty_.LinePath() + " took no data: Write to com port failed.");
  // The print fails at once with -1 and Error set to True, and CLOSE still succeeds on the broken
  // line.
  EXPECT_EQ(print.Child("Error"), "True");
  EXPECT_EQ(Call(Envelope("CLOSE", open.Handle(), serial)).Result, 0);
}

// Each test uses the one shared print server; its job listener is emptied first so no earlier job
// is taken for this test's.
class SpoolPrinterTest : public PrinterManagerChannelTest {
 protected:
  void SetUp() override {
    PrinterManagerChannelTest::SetUp();
    server_ = &CupsServer::Instance();
    server_->Listener().Clear();
  }
  void TearDown() override { CupsServer::UseServer(server_->Address()); }
  static PrinterTarget Spool(const std::string& aQueue) {
    PrinterTarget target{"Spool", "", ""};
    target.PrinterName = aQueue;
    return target;
  }
  CupsServer* server_ = nullptr;
};

TEST_F(SpoolPrinterTest, EachDocumentIsOneRawJobWithTheExactBytes) {
  const std::string expected = Expected();
  // The queue's name is matched without regard to letter case and answered as the server spells it.
  const PrinterTarget spool = Spool("vrtfraw");
  ProcessResult open = Call(Envelope("OPEN", -1, spool, "", Output()));
  ASSERT_EQ(open.Result, 0) << open.Error;
  EXPECT_EQ(open.Child("Printer"), std::string("Spool ") + CupsServer::kRawQueue);
  for (int document = 1; document <= 2; ++document) {
    ProcessResult print = Call(Envelope("PRINTNFR", open.Handle(), spool, document_));
    ASSERT_EQ(print.Result, 0) << print.Error;
    EXPECT_EQ(print.Child("PrinterBytes"), std::to_string(expected.size()));
    std::string job;
    // Each PRINTNFR must arrive as one job holding exactly the File printer's bytes.
    ASSERT_TRUE(server_->Listener().NextJob(job)) << "no job reached the printer";
    EXPECT_EQ(job, expected) << "document " << document;
  }
  EXPECT_EQ(Call(Envelope("CLOSE", open.Handle(), spool)).Result, 0);

  // A queue with a driver passes a raw job on unchanged as well.
  const PrinterTarget receipt = Spool(CupsServer::kReceiptQueue);
  open = Call(Envelope("OPEN", -1, receipt, "", Output()));
  ASSERT_EQ(open.Result, 0) << open.Error;
  ASSERT_EQ(Call(Envelope("PRINTNFR", open.Handle(), receipt, document_)).Result, 0);
  std::string job;
  ASSERT_TRUE(server_->Listener().NextJob(job)) << "no job reached the printer";
  EXPECT_EQ(job, expected);
  EXPECT_EQ(Call(Envelope("CLOSE", open.Handle(), receipt)).Result, 0);
}

TEST_F(SpoolPrinterTest, QueuesThatCannotPrintAreNamed) {
  // Both are refused at OPEN, before any document is sent.
  ExpectErrorReply(Call(Envelope("OPEN", -1, Spool(""), "", Output())),
                   "Spool connection without a PrinterName (the print queue)");
  ExpectErrorReply(Call(Envelope("OPEN", -1, Spool("NoSuchQueue"), "", Output())),
                   "Print queue NoSuchQueue does not exist on the print server");

  // A queue that refuses jobs is found at OPEN; its refusal comes with the document.
  const PrinterTarget refusing = Spool(CupsServer::kRefusingQueue);
  ProcessResult open = Call(Envelope("OPEN", -1, refusing, "", Output()));
  ASSERT_EQ(open.Result, 0) << open.Error;
  ProcessResult print = Call(Envelope("PRINTNFR", open.Handle(), refusing, document_));
  // The refusal comes back from PRINTNFR as -1 with the queue's own message.
  EXPECT_EQ(print.Result, -1);
  EXPECT_EQ(print.Error, "Print queue VrtfRefusing took no job: Destination \"VrtfRefusing\" is not accepting jobs.");
  EXPECT_EQ(Call(Envelope("CLOSE", open.Handle(), refusing)).Result, 0);

  // No print server answers.
  CupsServer::UseServer("127.0.0.1:1");
  // Only the message's start and the server address are checked; the text between comes from the
  // lookup.
  ProcessResult silent = Call(Envelope("OPEN", -1, Spool(CupsServer::kRawQueue), "", Output()));
  EXPECT_EQ(silent.Result, -1);
  EXPECT_EQ(silent.Error.rfind("Print queue VrtfRaw cannot be looked up: ", 0), 0u) << silent.Error;
  EXPECT_NE(silent.Error.find("(print server 127.0.0.1:1)"), std::string::npos) << silent.Error;
  // A failed OPEN hands out no handle.
  EXPECT_EQ(silent.Handle(), -1);

  std::string job;
  // After a short wait no job may have arrived, so the refusing queue printed nothing.
  EXPECT_FALSE(server_->Listener().NextJob(job, 500)) << "a refused document was printed";
}

// Suspend keeps the server from answering, so OPEN must give up with the 2000 ms read time-out
// message; Resume runs before the checks so the server is left answering whatever they find.
TEST_F(SpoolPrinterTest, AHungPrintServerFailsTheOpenWithinTheReadTimeOut) {
  server_->Suspend();
  const auto start = std::chrono::steady_clock::now();
  ProcessResult open = Call(Envelope("OPEN", -1, Spool(CupsServer::kRawQueue), "", Output()));
  const auto took = std::chrono::steady_clock::now() - start;
  server_->Resume();
  EXPECT_EQ(open.Result, -1);
  EXPECT_EQ(open.Error, "Print queue VrtfRaw cannot be looked up: Print server " + server_->Address() +
                            " did not answer within 2000 ms");
  EXPECT_EQ(open.Handle(), -1);
  // Loose: a hang would take a minute.
  EXPECT_LT(took, std::chrono::seconds(20));
}

// The job opens against the working server, then clients are sent to an address where nothing
// answers, so PRINTNFR fails with that address in its message while CLOSE still succeeds.
TEST_F(SpoolPrinterTest, APrintServerThatStopsAnswersFailsThePrint) {
  const PrinterTarget spool = Spool(CupsServer::kRawQueue);
  ProcessResult open = Call(Envelope("OPEN", -1, spool, "", Output()));
  ASSERT_EQ(open.Result, 0) << open.Error;
  CupsServer::UseServer("127.0.0.1:1");
  ProcessResult print = Call(Envelope("PRINTNFR", open.Handle(), spool, document_));
  EXPECT_EQ(print.Result, -1);
  EXPECT_EQ(print.Error.rfind("Print queue VrtfRaw took no job: ", 0), 0u) << print.Error;
  EXPECT_NE(print.Error.find("(print server 127.0.0.1:1)"), std::string::npos) << print.Error;
  EXPECT_EQ(Call(Envelope("CLOSE", open.Handle(), spool)).Result, 0);
}

}  // namespace
}  // namespace vrtf::test
#endif
