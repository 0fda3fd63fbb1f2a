// A request's connection settings reach the serial, TCP and library channels through OPEN.
#include <gtest/gtest.h>

#include <string>

#include "base/DateTime.h"
#include "interface/Library.h"
#include "platform/PseudoTerminal.h"
#include "support/LogLines.h"
#include "support/TestDriver.h"
#include "support/TestEnvironment.h"

namespace vrtf {
namespace {

using Op = TaxFreeOperation;

// Builds an OPEN request for the test driver from a raw Connection block and a LogId, with an
// empty Parameters node. The LogId picks the log file, so "channels" below leads to
// TEST_DRIVER_channels_<date>.log.
std::string OpenRequest(const std::string& aConnection, const std::string& aLogId) {
  return std::string("<TaxFree><Driver>") + test::kTestDriverName + "</Driver><LogId>" + aLogId +
         "</LogId><Connection>" + aConnection + "</Connection><Parameters/></TaxFree>";
}

class ChannelRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Assigns a default-constructed script to the shared driver script, then registers the driver,
    // so behaviour set by an earlier test does not carry over.
    test::Script() = test::TestDriverScript{};
    test::RegisterTestDriver(Registry());
  }
  // OPEN, then CLOSE when it worked; the error text (empty on success).
  std::string OpenAndClose(const std::string& aConnection, const std::string& aLogId) {
    test::CallResult opened = test::Call(Op::Open, OpenRequest(aConnection, aLogId));
    // A failed OPEN has created no device, so there is nothing to CLOSE and its error text is the
    // result.
    if (opened.code != 0) return opened.error;
    const size_t at = opened.output.find("<Handle>");
    // Takes the text between the tags: 8 is the length of "<Handle>", so for output
    // "<Handle>12</Handle>..." the substring starts after the tag and is 2 characters long.
    const std::string handle = opened.output.substr(at + 8, opened.output.find("</Handle>") - at - 8);
    test::CallResult closed = test::Call(Op::Close, "<R><Handle>" + handle + "</Handle><Parameters/></R>");
    EXPECT_EQ(closed.code, 0) << closed.error;
    return "";
  }
};

TEST_F(ChannelRequestTest, EachConnectionTypeOpensItsChannel) {
  platform::PseudoTerminal line;
  std::string error;
  ASSERT_TRUE(line.Open(error)) << error;
  // The port is the pseudo-terminal's line, so the serial cases open a device that exists. Each
  // case adds only its StopBits.
  const std::string serial = "<Type>serial</Type><SerialPort>" + line.LinePath() +
                             "</SerialPort><Speed>9600</Speed><DataBits>8</DataBits><Parity>none</Parity>";
  const std::string probe = test::TestPluginPath("ChannelProbe");
  struct Case {
    std::string Connection;
    std::string Error;
  };
  // The expected text is what OPEN reports. StopBits 0 is rejected, and the "x" of "COMx" fails an
  // integer parse. The "Serial" and "DLL" cases show that the type is matched without regard to
  // case.
  const Case cases[] = {
      {serial + "<StopBits>1</StopBits>", ""},
      {serial + "<StopBits>0</StopBits>", "Stop Bits 0 invalid"},
      {"<Type>Serial</Type><SerialPort>COMx</SerialPort><Parity>even</Parity><StopBits>2</StopBits>",
       "'x' is not a valid integer value"},
      {"<Type>tcp</Type><Address>127.0.0.1</Address><Port>9100</Port>", ""},
      {"<Type>dll</Type><LibraryName>" + probe + "</LibraryName>", ""},
      {"<Type>DLL</Type><LibraryName>NoSuchLibrary.dll</LibraryName>",
       "Unable to Load Library NoSuchLibrary.dll. The specified module could not be found. [126]"},
  };
  // Every case logs under the same LogId, so all four DLL lines below land in one file.
  for (const Case& c : cases) EXPECT_EQ(OpenAndClose(c.Connection, "channels"), c.Error) << c.Connection;

  // Removes the characters at positions 7 and then 4, so a YYYY-MM-DD date becomes YYYYMMDD.
  // Erasing 7 first keeps position 4 where it was.
  const std::string logFile = test::LogRoot() + "/TaxFree/TEST_DRIVER_channels_" +
                              FormatXmlDate(Today()).erase(7, 1).erase(4, 1) + ".log";
  // Order matters here: the probe library is loaded, loaded successfully and unloaded on CLOSE
  // before the missing library's load attempt is logged.
  EXPECT_TRUE(test::LogHasInOrder(test::ReadFile(logFile),
                                  {test::Info("kIOHandler_Dll.Create:Loading DLL " + probe),
                                   test::Info("kIOHandler_Dll.Create:DLL Loaded successfully"),
                                   test::Info("kIOHandler_Dll.Destroy:DLL Unloaded Successfully"),
                                   test::Info("kIOHandler_Dll.Create:Loading DLL NoSuchLibrary.dll")}));
}

}  // namespace
}  // namespace vrtf
