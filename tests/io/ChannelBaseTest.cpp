/*
 * Tests the connection-setting converters and time-out setters, the hex form used in logs, and the
 * channel base class through the Com channel that CreateChannel returns. Com channels write their
 * log to a per-test temporary folder. Each test reads the file only after the channel is
 * destroyed, so the closing lines are present. The factory test checks that every connection type
 * is built as its own channel class.
 */
#include <gtest/gtest.h>

#include <memory>

#include "base/VrError.h"
#include "io/IOHandlerCom.h"
#include "io/IOHandlerFactory.h"
#include "support/TestEnvironment.h"

namespace vrtf {
namespace {

// The converters lower-case their input but do not trim it, so " tcp" fails. An unknown auth type
// falls back to at_None instead of raising.
TEST(ConnectionTest, ConvertersLowerCaseWithoutTrimming) {
  EXPECT_EQ(kConnection::ConvertConnectionType("Tcp"), vrConnectionType::TCP);
  EXPECT_EQ(kConnection::ConvertConnectionType("SPOOL"), vrConnectionType::Spool);
  EXPECT_EQ(kConnection::ConvertParity("EVEN"), vrParity::Even);
  EXPECT_EQ(kConnection::ConvertAuthType("Digest"), vrHTTPAuthType::at_Digest);
  EXPECT_EQ(kConnection::ConvertAuthType("kerberos"), vrHTTPAuthType::at_None);
  EXPECT_EQ(kConnection::ConvertAuthType(""), vrHTTPAuthType::at_None);
  struct Case { std::function<void()> convert; const char* message; };
  // For unknown text, the connection type and parity converters raise VrError, with the raw text
  // placed between two spaces of the message.
  const Case cases[] = {
      {[] { kConnection::ConvertConnectionType(" tcp"); }, "Connection Type  tcp is not valid"},
      {[] { kConnection::ConvertConnectionType(""); }, "Connection Type  is not valid"},
      {[] { kConnection::ConvertConnectionType("USB"); }, "Connection Type USB is not valid"},
      {[] { kConnection::ConvertParity("mark"); }, "Connection Parity mark is not valid"},
  };
  for (const Case& c : cases) {
    try {
      c.convert();
      // Reached only when the converter did not throw.
      ADD_FAILURE() << c.message;
    } catch (const VrError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Converting back gives the upper-case name.
  EXPECT_EQ(kConnection::ConnectionTypeToString(vrConnectionType::Serial), "SERIAL");
  EXPECT_EQ(kConnection::ParityToString(vrParity::Odd), "ODD");
  EXPECT_EQ(kConnection::AuthTypeToString(vrHTTPAuthType::at_Bearer), "BEARER");
}

TEST(ConnectionTest, TimeOutSettersIgnoreZeroAndNegative) {
  kConnection c;
  // Zero and negative values are ignored, so both time-outs keep their default of 1000.
  for (int value : {0, -5}) {
    c.SetReadTimeOut(value);
    c.SetConnectTimeOut(value);
  }
  EXPECT_EQ(c.ReadTimeOut(), 1000);
  EXPECT_EQ(c.ConnectTimeOut(), 1000);
  c.SetReadTimeOut(250);
  EXPECT_EQ(c.ReadTimeOut(), 250);
}

TEST(ChannelBaseTest, HexFormCountsUtf16Units) {
  // Each ASCII byte becomes two lower-case hex digits separated by spaces. A three-byte UTF-8
  // sequence is counted as one UTF-16 unit, written as four digits without spaces.
  EXPECT_EQ(kIOHandler::StringToHex("AB"), "41 42");
  EXPECT_EQ(kIOHandler::StringToHex("\r\n"), "0d 0a");
  EXPECT_EQ(kIOHandler::StringToHex("\xE2\x82\xAC"), "20ac");
  EXPECT_EQ(kIOHandler::StringToHex(""), "");
  EXPECT_EQ(kIOHandler::CurrencyToString(Currency::Parse("-0.75")), "-0.75");
}

class ComChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = test::MakeTempFolder("channel"); }
  // Com channel with a 1500 ms read time-out that logs to this test's folder. An empty file name
  // turns logging off.
  std::unique_ptr<kIOHandler> MakeChannel(const std::string& aFileName = "DRV_7") {
    kConnection connection;
    connection.ConnectionType = vrConnectionType::Com;
    connection.SetReadTimeOut(1500);
    return CreateChannel(connection, folder_, aFileName);
  }
  std::string folder_;
};

TEST_F(ComChannelTest, LogsFramingLinesTitledEntriesAndTimeOutChanges) {
  std::string file;
  {
    // The block scope destroys the channel before the file is read, so the closing lines are
    // written.
    std::unique_ptr<kIOHandler> channel = MakeChannel();
    file = channel->GetLogFileName();
    EXPECT_EQ(channel->ReadTimeout, 1500);
    channel->WriteLog(tVR_MessageType::let_info, "Write", "AB");
    // From here on, each logged text is followed by its hex form in brackets.
    channel->HexLog = true;
    channel->WriteLog(tVR_MessageType::let_info, "Write", "AB");
    // An error entry with empty text still logs the title and an empty bracket pair.
    channel->WriteLog(tVR_MessageType::let_error, "Write", "");
    // A temporary time-out of 0 is logged but not applied. 5000 is applied, and the reset restores
    // the 1500 set at construction.
    channel->SetTemporaryReadTimeout(0);
    EXPECT_EQ(channel->ReadTimeout, 1500);
    channel->SetTemporaryReadTimeout(5000);
    EXPECT_EQ(channel->ReadTimeout, 5000);
    channel->ResetTemporaryReadTimeout();
    EXPECT_EQ(channel->ReadTimeout, 1500);
    channel->Version = "Version 9";
    EXPECT_TRUE(channel->Connect());
  }
  std::string log = test::ReadFile(file);
  const char* expected[] = {
      " - *************************** START ***************************\r\n",
      " - Write:AB\r\n",
      " - Write:AB [41 42]\r\n",
      " - ERROR - Write: []\r\n",
      " - Set Read Timeout to 0ms from 1500 ms\r\n",
      " - Set Read Timeout to 5000ms from 1500 ms\r\n",
      " - Reset Timeout to 1500 ms\r\n",
      " - *************************************************************\r\n",
      " - kIOHandler_Com\r\n",
      " - Version 9\r\n",
      " - ConnectTimeout=1000\r\n",
      " - ReadTimeout=1500\r\n",
      " - *************************** STOP ****************************\r\n",
  };
  // Each line is searched from where the previous one was found, so the list is checked in order.
  size_t position = 0;
  for (const char* line : expected) {
    size_t found = log.find(line, position);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
    position = found;
  }
  // STOP appears exactly once: the first and the last occurrence are at the same position.
  EXPECT_EQ(log.rfind("STOP"), log.find("STOP"));
}

// Whoever logs through the channel, secrets reach the file masked, in the hex form as well.
TEST_F(ComChannelTest, EveryLoggedLineHasItsSecretsMasked) {
  std::string file;
  {
    std::unique_ptr<kIOHandler> channel = MakeChannel();
    file = channel->GetLogFileName();
    // Four different logging paths are used: plain WriteLog, WriteLog with hex, the LogEvent
    // callback and Debug. Each must mask its secret.
    channel->WriteLog(tVR_MessageType::let_info, "PrintOnGeneric", "<User>u</User><Password>pw9</Password>");
    channel->HexLog = true;
    channel->WriteLog(tVR_MessageType::let_info, "Write", R"({"ApiKey":"k9"})");
    channel->LogEvent()(tVR_MessageType::let_error, "Read", "sessiontoken=t9&a=1");
    channel->Debug(tVR_MessageType::let_info, "URL=http://h/p?sessiontoken=t8");
  }
  const std::string log = test::ReadFile(file);
  const char* expected[] = {
      " - PrintOnGeneric:<User>u</User><Password>***</Password>\r\n",
      " - Write:{\"ApiKey\":\"***\"} [" ,
      " - ERROR - Read:sessiontoken=***&a=1 [",
      " - URL=http://h/p?sessiontoken=***\r\n",
  };
  for (const char* line : expected) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  // The hex form is taken from the already masked text.
  EXPECT_NE(log.find(kIOHandler::StringToHex(R"({"ApiKey":"***"})")), std::string::npos) << log;
  for (const char* secret : {"pw9", "k9", "t9", "t8"}) {
    // Neither a secret nor its hex form may appear anywhere in the file.
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    EXPECT_EQ(log.find(kIOHandler::StringToHex(secret)), std::string::npos) << secret;
  }
}

TEST_F(ComChannelTest, AnswersTheStreamOperationsWithoutIo) {
  std::unique_ptr<kIOHandler> channel = MakeChannel();
  // A Com channel does no I/O. Write fails, connection calls succeed, and reads return empty text.
  EXPECT_FALSE(channel->Write("x"));
  EXPECT_TRUE(channel->GetConnected());
  EXPECT_TRUE(channel->Disconnect());
  EXPECT_EQ(channel->ReadUpTo("\n"), "");
  EXPECT_EQ(channel->ReadChars(3), "");
  EXPECT_EQ(channel->DecodeError(5), "");
  try {
    // ReadAll and InputBufferContainsData raise VrError where the other calls answer.
    channel->ReadAll();
    ADD_FAILURE();
  } catch (const VrError& e) {
    EXPECT_STREQ(e.what(), "ReadAll Unsupported");
  }
  try {
    channel->InputBufferContainsData();
    ADD_FAILURE();
  } catch (const VrError& e) {
    EXPECT_STREQ(e.what(), "InputBufferContainsData Unsupported");
  }
  // A custom error sets ErrorFound and the code. The reset clears both the flag and the message.
  channel->SetCustomError(7, "broken");
  EXPECT_TRUE(channel->ErrorFound());
  EXPECT_EQ(channel->ErrorCode(), 7);
  channel->ResetCustomError();
  EXPECT_FALSE(channel->ErrorFound());
  EXPECT_EQ(channel->ErrorMessage(), "");
}

TEST_F(ComChannelTest, WithoutAFileNameThereIsNoLog) {
  // With no file name, WriteLog is simply ignored and no log file exists.
  std::unique_ptr<kIOHandler> channel = MakeChannel("");
  EXPECT_FALSE(channel->HasLog());
  channel->WriteLog(tVR_MessageType::let_info, "Write", "AB");
  EXPECT_EQ(channel->GetLogFileName(), "");
}

TEST(ChannelFactoryTest, EveryConnectionTypeBuildsItsOwnChannel) {
  struct Case {
    vrConnectionType Type;
    const char* ClassName;
  };
  const Case cases[] = {{vrConnectionType::OPOS, "kIOHandler_OPOS"}, {vrConnectionType::TCP, "kIOHandler_TCP"},
                        {vrConnectionType::HTTP, "kIOHandler_HTTP"}, {vrConnectionType::Serial, "kIOHandler_Serial"},
                        {vrConnectionType::DLL, "kIOHandler_Dll"},   {vrConnectionType::Com, "kIOHandler_Com"},
                        {vrConnectionType::Spool, "kIOHandler_Spool"}};
  for (const Case& c : cases) {
    kConnection connection;
    connection.ConnectionType = c.Type;
    // These fields give every channel constructor the settings it reads. StopBits 1 avoids the
    // "Stop Bits 0 invalid" error.
    connection.SerialPort = "COM1";
    connection.StopBits = 1;
    connection.LibraryName = test::TestPluginPath("ChannelProbe");
    if (c.Type == vrConnectionType::OPOS) connection.LibraryName.clear();  // the built-in control
    // An empty folder and an empty file name mean none of these channels writes a log.
    EXPECT_EQ(CreateChannel(connection, "", "")->ClassName(), c.ClassName);
  }
}

}  // namespace
}  // namespace vrtf
