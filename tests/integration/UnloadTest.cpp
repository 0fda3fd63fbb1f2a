// Unloading with devices still open, and process exit with log lines still queued: every device is
// destroyed and every queued line reaches its file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ExportLoader.h"
#include "base/DateTime.h"
#include "base/Text.h"
#include "support/TestEnvironment.h"

namespace vrtf {
namespace {

// A closed loopback port: OPEN still creates the device, since a failed token request does not fail it.
std::string OpenRequest(const std::string& aLogId) {
  return "<R><Driver>VRTF_GLOBALBLUE_20</Driver><LogId>" + aLogId +
         "</LogId><Connection><Type>http</Type><URL>http://127.0.0.1:9</URL><ConnectTimeout>500</ConnectTimeout>"
         "</Connection><Parameters/></R>";
}

std::string DeviceLog(const std::string& aLogRoot, const std::string& aLogId) {
  std::string date = FormatXmlDate(Today());
  date.erase(7, 1).erase(4, 1);
  return aLogRoot + "/TaxFree/VRTF_GLOBALBLUE_20_" + aLogId + "_" + date + ".log";
}

const char kStopLine[] = " - *************************** STOP ****************************\r\n";

bool EndsWith(const std::string& aText, const std::string& aTail) {
  return aText.size() >= aTail.size() && aText.compare(aText.size() - aTail.size(), aTail.size(), aTail) == 0;
}

TEST(UnloadTest, DlcloseDestroysOpenDevicesAndDrainsTheirLogs) {
  host::ExportLoader library(VRTF_LIBRARY_PATH);
  ASSERT_TRUE(library.Loaded()) << library.Error();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(library.Call("OPEN", Utf8ToUtf16(OpenRequest("unload"))).code, 0);
  ASSERT_EQ(library.Unload(), 0);
  // Three devices shared one file; each wrote its STOP line before dlclose returned.
  std::string log = test::ReadFile(DeviceLog(test::LogRoot(), "unload"));
  size_t stops = 0;
  for (size_t at = log.find(kStopLine); at != std::string::npos; at = log.find(kStopLine, at + 1)) ++stops;
  EXPECT_EQ(stops, 3u) << log;
  EXPECT_TRUE(EndsWith(log, kStopLine));
}

TEST(UnloadTest, ProcessExitWithAnOpenDeviceLosesNoLine) {
  std::string folder = test::MakeTempFolder("exit");
  std::string requestFile = folder + "/open.xml";
  std::string command = "printf '%s' '" + OpenRequest("exit") + "' > " + requestFile + " && VRTF_LOG_DIR=" + folder +
                        "/logs " + VRTF_HOST_PATH + " --library " + VRTF_LIBRARY_PATH + " OPEN " + requestFile +
                        " > " + folder + "/out.txt 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << test::ReadFile(folder + "/out.txt");
  std::string log = test::ReadFile(DeviceLog(folder + "/logs", "exit"));
  EXPECT_NE(log.find("START"), std::string::npos) << log;
  EXPECT_TRUE(EndsWith(log, kStopLine)) << log;
}

}  // namespace
}  // namespace vrtf
