/*
 * Tests the serial channel against a pseudo-terminal: the channel opens the line side, and the
 * test acts as the device on the controller side, reading and setting that line's termios block
 * directly. Each channel is built through CreateChannel from the fixture's kConnection and gets
 * its own name, so each writes its own log file. LogOf destroys a channel before reading that log.
 * The tests cover line settings and flow control reaching the port, error texts at creation and at
 * connect, byte-for-byte I/O with code page conversion, read time-outs, a port that disappears,
 * driver-level reads and a port that was never opened.
 */
#include "io/IOHandlerSerial.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/VrError.h"
#include "io/IOHandlerFactory.h"
#include "platform/FileSystem.h"
#include "platform/PseudoTerminal.h"
#include "platform/SystemError.h"
#include "support/LogLines.h"
#include "support/TestEnvironment.h"

namespace vrtf {
namespace {

using ::testing::HasSubstr;
using platform::SerialStopBits;
using test::Error;
using test::ErrorOf;
using test::Info;
using test::LogHasInOrder;
using test::MillisecondsOf;

// A serial channel on the line side of a pseudo-terminal; the test plays the device on the other.
class IOHandlerSerialTest : public ::testing::Test {
 protected:
  // The ASSERT ends the test at once if no pseudo-terminal can be opened. The settings below are
  // the common starting point; tests change fConnection before calling NewChannel.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(fDevice.Open(error)) << error;
    fFolder = test::MakeTempFolder("serial-channel");
    fConnection.ConnectionType = vrConnectionType::Serial;
    fConnection.SerialPort = fDevice.LinePath();
    fConnection.Speed = 115200;
    fConnection.DataBits = 8;
    fConnection.Parity = vrParity::Even;
    fConnection.StopBits = 1;
    // The 300 ms read time-out is the bound that the time-out tests measure against.
    fConnection.SetReadTimeOut(300);
  }
  // Incrementing fCount gives each channel its own name (Serial1, Serial2, ...) and log file, and
  // fLogFile is overwritten each time. The dynamic_cast gives null if the factory builds another
  // type for a serial connection.
  std::unique_ptr<kIOHandler_Serial> NewChannel() {
    std::unique_ptr<kIOHandler> channel = CreateChannel(fConnection, fFolder, "Serial" + std::to_string(++fCount));
    fLogFile = channel->GetLogFileName();
    return std::unique_ptr<kIOHandler_Serial>(dynamic_cast<kIOHandler_Serial*>(channel.release()));
  }
  // EXPECT rather than ASSERT, so a failed connect is reported and the caller still gets the
  // channel.
  std::unique_ptr<kIOHandler_Serial> Connected() {
    std::unique_ptr<kIOHandler_Serial> channel = NewChannel();
    EXPECT_TRUE(channel->Connect());
    return channel;
  }
  // Taking ownership and resetting closes the channel before its log is read. fLogFile names the
  // log of the channel made last by NewChannel, so passing an older channel would read the wrong
  // file.
  std::string LogOf(std::unique_ptr<kIOHandler_Serial> aChannel) {
    aChannel.reset();
    return test::ReadFile(fLogFile);
  }

  // Opened in SetUp; its line path is where every channel in these tests connects.
  platform::PseudoTerminal fDevice;
  kConnection fConnection;
  std::string fFolder;
  std::string fLogFile;
  // Counts channels made so far by this test, for unique names.
  int fCount = 0;
};

// Version is set before Connect so that it appears in the header Connect logs; the expected
// entries must occur in this order after the banner line.
TEST_F(IOHandlerSerialTest, ConnectLogsTheLineAndSetsItOnThePort) {
  std::unique_ptr<kIOHandler_Serial> channel = NewChannel();
  channel->Version = "Test driver 2.0";
  EXPECT_FALSE(channel->Connected());
  ASSERT_TRUE(channel->Connect());
  EXPECT_TRUE(channel->Connected());
  // The pseudo-terminal keeps the speed and the stop bits (it has no parity or character size).
  platform::SerialLine line;
  ASSERT_TRUE(fDevice.GetLine(line));
  EXPECT_EQ(line.BaudRate, 115200u);
  EXPECT_EQ(line.StopBits, SerialStopBits::One);
  // Parity is read back from the driver because the pseudo-terminal does not hold it.
  EXPECT_EQ(channel->ComPort().Parity(), TParity::ptEven);
  EXPECT_TRUE(channel->Disconnect());
  EXPECT_FALSE(channel->Connected());
  EXPECT_TRUE(LogHasInOrder(
      LogOf(std::move(channel)),
      {Info("*************************************************************"), Info("kIOHandler_Serial"),
       Info("Test driver 2.0"), Info("ConnectTimeout=1000"), Info("ReadTimeout=300"),
       Info("Serial Driver Version: 1.0"), Info("SerialPort=" + fDevice.LinePath()), Info("Speed=115200"),
       Info("Parity=even"), Info("DataBits=8"), Info("StopBits=1")}));
}

// Runs each connection parity with two stop bits and an oversized DataBits value, then mark and
// space through the driver, then a refused stop-bit setting.
TEST_F(IOHandlerSerialTest, EveryParityStopBitsAndDataBitsReachThePort) {
  // The connection's parity values come in another order than the port's.
  struct Case {
    vrParity Setting;
    TParity OnThePort;
    const char* Logged;
  };
  for (const Case& c : {Case{vrParity::None, TParity::ptNone, "Parity=none"},
                        Case{vrParity::Odd, TParity::ptOdd, "Parity=odd"},
                        Case{vrParity::Even, TParity::ptEven, "Parity=even"}}) {
    fConnection.Parity = c.Setting;
    fConnection.StopBits = 2;
    fConnection.DataBits = 7 + 256;  // only the low 8 bits count
    std::unique_ptr<kIOHandler_Serial> channel = Connected();
    EXPECT_EQ(channel->ComPort().Parity(), c.OnThePort) << c.Logged;
    // 7 + 256 = 263 keeps its low byte 7, so both the driver and the log show 7.
    EXPECT_EQ(channel->ComPort().DataBits(), 7);
    platform::SerialLine line;
    ASSERT_TRUE(fDevice.GetLine(line));
    EXPECT_EQ(line.StopBits, SerialStopBits::Two);
    EXPECT_TRUE(LogHasInOrder(LogOf(std::move(channel)), {Info(c.Logged), Info("DataBits=7"), Info("StopBits=2")}));
  }
  // Mark and space, which the connection settings cannot name, through the driver.
  std::unique_ptr<kIOHandler_Serial> channel = Connected();
  // Mark and space are set at 9600 straight on the driver; the pseudo-terminal then shows the new
  // speed and one stop bit, and the driver reports the parity.
  for (TParity parity : {TParity::ptMark, TParity::ptSpace}) {
    channel->ComPort().SetLineParameters(9600, 8, TStopBits::sbOne, parity);
    platform::SerialLine line;
    ASSERT_TRUE(fDevice.GetLine(line));
    EXPECT_EQ(line.BaudRate, 9600u);
    EXPECT_EQ(line.StopBits, SerialStopBits::One);
    EXPECT_EQ(channel->ComPort().Parity(), parity);
  }
  // 1.5 stop bits: refused, and the line stays as it was.
  EXPECT_EQ(ErrorOf([&] { channel->ComPort().SetLineParameters(19200, 8, TStopBits::sbOneHalf, TParity::ptNone); }),
            "SetCommState failed! 1.5 stop bits are not available on this system");
  // The refused call leaves the 9600 and one stop bit from the last mark/space call.
  EXPECT_EQ(channel->ComPort().BaudRate(), 9600u);
  EXPECT_EQ(channel->ComPort().StopBits(), TStopBits::sbOne);
}

// A printer that paces the line with XON/XOFF (or CTS) needs the handshake the port was set to;
// the rest of the line becomes raw. The port's termios block is read and set here directly, as
// `stty -F` would, through a second descriptor of the line.
TEST_F(IOHandlerSerialTest, ConnectKeepsThePortsFlowControl) {
  // A second descriptor of the line, opened with O_NOCTTY so it does not become the process's
  // controlling terminal.
  const int fd = open(fDevice.LinePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // software holds c_iflag flow bits, hardware the c_cflag CRTSCTS bit, and start and stop the
  // VSTART and VSTOP characters.
  struct Case {
    tcflag_t software;
    tcflag_t hardware;
    cc_t start, stop;
  };
  // Both software directions, software with hardware and different start/stop characters, input
  // pacing only, and no flow control.
  const Case cases[] = {
      {IXON | IXOFF, 0, 0x11, 0x13},
      {IXON | IXANY, CRTSCTS, 0x01, 0x02},
      {IXOFF, 0, 0x11, 0x13},
      {0, 0, 0x11, 0x13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.software) + "/" + std::to_string(c.hardware));
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    // Besides the case's flow bits, ICRNL, ICANON, ECHO and OPOST are switched on, so the checks
    // below show that Connect cleared them.
    t.c_iflag = (t.c_iflag & ~(IXON | IXOFF | IXANY)) | c.software | ICRNL;
    t.c_cflag = (t.c_cflag & ~CRTSCTS) | c.hardware;
    t.c_lflag |= ICANON | ECHO;
    t.c_oflag |= OPOST;
    t.c_cc[VSTART] = c.start;
    t.c_cc[VSTOP] = c.stop;
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
    std::unique_ptr<kIOHandler_Serial> channel = Connected();
    // Read back after Connect to see what the channel left on the line.
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), c.software);
    EXPECT_EQ(t.c_cflag & CRTSCTS, c.hardware);
    EXPECT_EQ(t.c_cc[VSTART], c.start);
    EXPECT_EQ(t.c_cc[VSTOP], c.stop);
    // Raw otherwise: no line editing, echo, output processing or CR translation.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & ICRNL, 0u);
    // Disconnect before the next case, because a port another channel holds cannot be opened again
    // (busy, as the next test shows).
    channel->Disconnect();
  }
  close(fd);
}

// Stop bits and COM names are checked when the channel is created; a missing port, a busy port, a
// non-line file and an unsupported speed fail only at Connect.
TEST_F(IOHandlerSerialTest, BadSettingsFailCreationOrConnectWithTheirMessages) {
  struct Case {
    const char* SerialPort;
    int32_t StopBits;
    const char* Message;
  };
  for (const Case& c : {Case{"COM3", 0, "Stop Bits 0 invalid"}, Case{"COM3", 3, "Stop Bits 3 invalid"},
                        Case{"COMx", 1, "'x' is not a valid integer value"},
                        Case{"COM", 1, "'' is not a valid integer value"}}) {
    fConnection.SerialPort = c.SerialPort;
    fConnection.StopBits = c.StopBits;
    // NewChannel itself raises for 0 or 3 stop bits and for a COM name with no number after it,
    // including an empty suffix.
    EXPECT_EQ(ErrorOf([&] { NewChannel(); }), c.Message);
  }

  fConnection.StopBits = 1;
  fConnection.SerialPort = "COM12";
  // COM12 maps to /dev/ttyS11: the number minus one.
  EXPECT_EQ(NewChannel()->ComPort().DevicePath(), "/dev/ttyS11");
  fConnection.SerialPort = "COM9990";  // three digits after COM count
  std::unique_ptr<kIOHandler_Serial> missing = NewChannel();
  // Only three digits are kept, so COM9990 becomes port 999.
  EXPECT_EQ(missing->ComPort().ComNumber(), 999u);
  // The failed Connect raises, sets ErrorCode to not-found and logs the message as a Connect
  // Error.
  EXPECT_EQ(ErrorOf([&] { missing->Connect(); }), "COM999 is not a valid COM port.");
  EXPECT_EQ(missing->ErrorCode(), platform::kErrorNotFound);
  EXPECT_FALSE(missing->Connected());
  EXPECT_TRUE(LogHasInOrder(LogOf(std::move(missing)),
                            {Info("SerialPort=COM999"), Error("Connect Error:COM999 is not a valid COM port.")}));

  // A port another channel holds; a folder; a file that is no serial line; a speed the line lacks.
  fConnection.SerialPort = fDevice.LinePath();
  // holder keeps the line open, so the second channel's open fails with the busy error. That
  // temporary channel is destroyed at the end of its statement.
  std::unique_ptr<kIOHandler_Serial> holder = Connected();
  EXPECT_EQ(ErrorOf([&] { NewChannel()->Connect(); }), "Cannot open " + fDevice.LinePath() + " (error #" +
                                                            std::to_string(platform::kErrorBusy) + ").");
  // Releasing holder frees the line for the cases that follow.
  holder.reset();
  fConnection.SerialPort = fFolder;
  EXPECT_THAT(ErrorOf([&] { NewChannel()->Connect(); }), HasSubstr("Cannot open " + fFolder + " (error #"));
  fConnection.SerialPort = platform::JoinPath(fFolder, "plain.txt");
  ASSERT_TRUE(platform::WriteWholeFile(fConnection.SerialPort, "x"));
  // A plain file opens, but reading line settings from it fails.
  EXPECT_EQ(ErrorOf([&] { NewChannel()->Connect(); }), "GetCommState failed!");
  fConnection.SerialPort = fDevice.LinePath();
  fConnection.Speed = 0;
  std::unique_ptr<kIOHandler_Serial> noSpeed = NewChannel();
  // Speed 0 is refused when the settings are applied, and the channel stays disconnected.
  EXPECT_EQ(ErrorOf([&] { noSpeed->Connect(); }), "SetCommState failed! speed 0 is not available on this system");
  EXPECT_FALSE(noSpeed->Connected());
  // The failed open let go of the port.
  fConnection.Speed = 9600;
  EXPECT_TRUE(NewChannel()->Connect());
}

// Writes convert the text from UTF-8 to the code page and reads convert back, one line byte per
// character. HexLog adds each entry's line bytes in hex.
TEST_F(IOHandlerSerialTest, WritesAndReadsBytesOneToOne) {
  std::unique_ptr<kIOHandler_Serial> channel = Connected();
  channel->HexLog = true;
  // Nine UTF-8 bytes become seven on the line; Receive waits up to 1000 ms for those seven.
  EXPECT_TRUE(channel->Write("PING \xC3\xA9\r"));  // é is E9 in the ANSI code page
  EXPECT_EQ(fDevice.Receive(7, 1000), "PING \xE9\r");

  ASSERT_TRUE(fDevice.Send("ABC\x03" "DEF"));
  // ReadUpTo ends at the first byte from the terminator set and includes it; "DEF" stays buffered.
  EXPECT_EQ(channel->ReadUpTo("\x03\x06"), "ABC\x03");
  EXPECT_TRUE(channel->InputBufferContainsData());
  EXPECT_EQ(channel->ReadChars(2), "DE");
  // Drops the "F" still waiting, so the input buffer is empty.
  channel->ClearBuffers();
  EXPECT_FALSE(channel->InputBufferContainsData());
  ASSERT_TRUE(fDevice.Send("\xE9\xFF"));
  // Two bytes from the line come back as four UTF-8 bytes.
  EXPECT_EQ(channel->ReadChars(2), "\xC3\xA9\xC3\xBF");
  EXPECT_FALSE(channel->ErrorFound());
  EXPECT_TRUE(LogHasInOrder(LogOf(std::move(channel)),
                            {Info("Write:PING \xC3\xA9\r [50 49 4e 47 20 e9 0d]"), Info("Waiting for:\x03,\x06 [03,06]"),
                             Info("Read:ABC\x03 [41 42 43 03]"), Info("Read:DE [44 45]"),
                             Info("Read:\xC3\xA9\xC3\xBF [e9 ff]")}));
}

// The read time-out bounds both a silent line and a line that keeps sending bytes that never
// complete the read.
TEST_F(IOHandlerSerialTest, ASilentOrChatteringLineEndsTheReadAtTheTimeOut) {
  std::unique_ptr<kIOHandler_Serial> channel = Connected();
  std::string text = "x";
  // text starts as "x" so the check can see that the timed-out read replaced it with an empty
  // string.
  int64_t took = MillisecondsOf([&] { text = channel->ReadChars(5); });
  EXPECT_EQ(text, "");
  // 290 allows for timer slack under 300 ms; 1500 catches a read that waits far past its time-out.
  EXPECT_GE(took, 290);
  EXPECT_LT(took, 1500);
  EXPECT_EQ(channel->ErrorCode(), platform::kErrorTimedOut);
  EXPECT_EQ(channel->ErrorMessage(), "Read Timeout");
  // One attempt for nothing at all; none at all for a time-out of 0.
  EXPECT_LT(MillisecondsOf([&] { EXPECT_EQ(channel->ReadChars(0), ""); }), 250);
  channel->ReadTimeout = 0;
  EXPECT_LT(MillisecondsOf([&] { EXPECT_EQ(channel->ReadUpTo("\r"), ""); }), 250);

  // A line that keeps sending other bytes cannot hold the read past its time-out.
  channel->ReadTimeout = 300;
  // 60 sends 20 ms apart give about 1.2 s of 'x' bytes and never a '\r'.
  std::thread chatter([&] {
    for (int i = 0; i < 60; ++i) {
      fDevice.Send("x");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  took = MillisecondsOf([&] { text = channel->ReadUpTo("\r"); });
  // The read has ended at its time-out; join only waits for the remaining sends.
  chatter.join();
  EXPECT_LT(took, 1000);
  // At one byte per 20 ms, 300 ms gathers about 15 bytes; 5 leaves room for scheduling delay.
  EXPECT_GE(text.size(), 5u);
  EXPECT_EQ(text.find_first_not_of('x'), std::string::npos);
  // Each timed-out read logs an error carrying what it gathered, and the zero-length ReadChars
  // logs an empty Read.
  EXPECT_TRUE(LogHasInOrder(LogOf(std::move(channel)),
                            {Error("Read Timeout:"), Info("Read:"), Error("Read Timeout:"), Error("Read Timeout:" + text)}));
}

TEST_F(IOHandlerSerialTest, APortThatVanishesMidReadEndsTheReadAtOnce) {
  std::unique_ptr<kIOHandler_Serial> channel = Connected();
  // With no practical time-out, only a failure of the port can end the read.
  channel->ReadTimeout = INT32_MAX;
  std::thread unplug([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    fDevice.Send("AB");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // Closing the controller side makes reads on the line fail with an I/O error.
    fDevice.CloseController();
  });
  std::string text;
  const int64_t took = MillisecondsOf([&] { text = channel->ReadUpTo("\r"); });
  unplug.join();
  // The bytes gathered before the failure are still returned.
  EXPECT_EQ(text, "AB");
  EXPECT_LT(took, 5000);
  EXPECT_EQ(channel->ErrorCode(), platform::kErrorIo);
  EXPECT_EQ(channel->ErrorMessage(),
            "Read from " + fDevice.LinePath() + " failed: " + platform::SystemErrorText(platform::kErrorIo));
  // Once the read has failed, a write raises.
  EXPECT_EQ(ErrorOf([&] { channel->Write("again"); }), "Write to com port failed.");
  EXPECT_TRUE(LogHasInOrder(LogOf(std::move(channel)),
                            {Error("Read Error:" + std::to_string(platform::kErrorIo)), Error("Read:AB"),
                             Error("Write Error:Write to com port failed.")}));
}

// Calls TComPort::Read directly: count asked, time-out in ms, and an error out-parameter; it
// returns the number of bytes read.
TEST_F(IOHandlerSerialTest, DriverReadsEndAtTheTotalTimeOutOrAfterA100MsGap) {
  std::unique_ptr<kIOHandler_Serial> channel = Connected();
  TComPort& port = channel->ComPort();
  char buffer[16] = {};
  // A sentinel value, so the last check can see that no call wrote an error.
  uint32_t error = 12345;
  // Nothing applied yet and 0 asked: what is waiting, without waiting.
  EXPECT_LT(MillisecondsOf([&] { EXPECT_EQ(port.Read(buffer, 4, 0, error), 0); }), 50);
  // A silent line: the whole time-out, then 0.
  int64_t took = MillisecondsOf([&] { EXPECT_EQ(port.Read(buffer, 4, 200, error), 0); });
  EXPECT_GE(took, 190);
  EXPECT_LT(took, 1000);
  // Once bytes have come, a 100 ms gap ends the read long before the time-out.
  std::thread device([&] {
    fDevice.Send("AB");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    fDevice.Send("CD");
  });
  // Ten bytes asked and 2000 ms allowed, but the 100 ms gap after "AB" ends the read well before
  // the device's 400 ms pause.
  took = MillisecondsOf([&] { EXPECT_EQ(port.Read(buffer, 10, 2000, error), 2); });
  EXPECT_LT(took, 350);
  EXPECT_EQ(std::string(buffer, 2), "AB");
  // 0 keeps the time-out applied last (2000 ms): the read waits for the next bytes.
  EXPECT_EQ(port.Read(buffer, 2, 0, error), 2);
  EXPECT_EQ(std::string(buffer, 2), "CD");
  device.join();
  EXPECT_EQ(error, 12345u) << "ErrorCode is written only on failure";
}

// A channel that never connected: purge and close do nothing, control lines and I/O raise, and
// Connect still works afterwards.
TEST_F(IOHandlerSerialTest, AClosedPortRefusesIoAndIgnoresPurgeAndClose) {
  std::unique_ptr<kIOHandler_Serial> channel = NewChannel();
  // Neither call raises on a port that was never opened, and Disconnect still reports success.
  channel->ClearBuffers();
  channel->ComPort().Close();
  EXPECT_TRUE(channel->Disconnect());
  EXPECT_EQ(ErrorOf([&] { channel->ComPort().SetRTS(true); }), "SetRTS failed because COM port not open.");
  EXPECT_EQ(ErrorOf([&] { channel->ComPort().SetDTR(true); }), "SetDTR failed because COM port not open.");
  EXPECT_EQ(ErrorOf([&] { channel->Write("x"); }), "Cannot write because COM port is not open.");
  EXPECT_EQ(ErrorOf([&] { channel->ReadChars(1); }), "Cannot read because COM port is not open.");
  // ReadAll raises whether or not the port is open, and DecodeError gives an empty text.
  EXPECT_EQ(ErrorOf([&] { channel->ReadAll(); }), "ReadAll Unsupported");
  EXPECT_EQ(channel->DecodeError(5), "");
  ASSERT_TRUE(channel->Connect());
  // A pseudo-terminal has no modem lines; asking for them is no error.
  channel->ComPort().SetDTR(true);
  channel->ComPort().SetRTS(false);
}

}  // namespace
}  // namespace vrtf
