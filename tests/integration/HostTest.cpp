// taxfree-host as a user runs it: a child process that loads the built library and runs a
// session of calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "support/TestEnvironment.h"

namespace vrtf {
namespace {

using test::ReadFile;
using test::TempFolder;

// Result of one host run; exitCode stays -1 when the process did not exit normally.
struct HostRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Wraps text in single quotes for sh and turns each embedded quote into '\'' (close the quote,
// escaped quote, reopen). For example, it's becomes 'it'\''s', so any argument reaches the host as
// one word.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs the host in a temporary folder of its own, where the request files and the captured output
// live.
class HostTest : public ::testing::Test {
 protected:
  void WriteRequest(const std::string& name, const std::string& text) {
    // Binary mode writes the bytes unchanged. The temporary stream flushes and closes at the end
    // of the statement, before the host reads the file.
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }

  // Runs the host in the test's folder with its logs there too; `input` is its standard input.
  HostRun RunHost(const std::vector<std::string>& args, const std::string& input = "") {
    // Standard input is always written, even when empty, so the redirection always finds a file.
    WriteRequest("stdin.txt", input);
    // Appended piece by piece: "literal" + std::string trips a false -Wrestrict in GCC 12.
    std::string command = "cd ";
    // VRTF_LOG_DIR sends the host's logs into the test folder.
    command.append(Quoted(folder_.Path())).append(" && VRTF_LOG_DIR=").append(Quoted(folder_ / "logs"));
    command.append(" ").append(Quoted(VRTF_HOST_PATH));
    for (const std::string& arg : args) command.append(" ").append(Quoted(arg));
    // After the cd, these redirections are relative to the test folder.
    command += " <stdin.txt >stdout.txt 2>stderr.txt";
    int status = std::system(command.c_str());
    HostRun run;
    // WIFEXITED and WEXITSTATUS decode the status returned by system(); a host killed by a signal
    // gives -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(folder_ / "stdout.txt");
    run.err = ReadFile(folder_ / "stderr.txt");
    return run;
  }

  TempFolder folder_;
};

// The service address is a closed loopback port: OPEN still creates the device, since a failed
// token request does not fail it.
const char kOpenRequest[] =
    "<R><Driver>VRTF_GLOBALBLUE_20</Driver><Connection><Type>http</Type><URL>http://127.0.0.1:9</URL>"
    "</Connection><Parameters/></R>";
// The host fills {{HANDLE}} with the handle of the last OPEN.
const char kCloseRequest[] = "<R><Handle>{{HANDLE}}</Handle><Parameters/></R>";

// A single host process runs OPEN, CLOSE and VERSION in order. Each block prints as "=== NAME
// (file)", then output lines indented by two spaces, then error and result.
TEST_F(HostTest, LaterCallsUseTheHandleOfTheLastOpen) {
  WriteRequest("open.xml", kOpenRequest);
  WriteRequest("close.xml", kCloseRequest);
  HostRun run = RunHost({"--library", VRTF_LIBRARY_PATH, "OPEN", "open.xml", "CLOSE", "close.xml", "VERSION",
                         "VRTF_GLOBALBLUE_20"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("=== OPEN (open.xml)\noutput:\n  <Handle>1</Handle>\n  <Error>False</Error>"),
            std::string::npos)
      << run.out;
  // Only a CLOSE that received handle 1 succeeds: without it CLOSE fails.
  EXPECT_NE(run.out.find("=== CLOSE (close.xml)\noutput:\n  <Error>False</Error>\n  <ErrorText></ErrorText>\n"
                         "  <LogFileName></LogFileName>\nerror: (none)\nresult: 0\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("=== VERSION VRTF_GLOBALBLUE_20\noutput:\n  Version 2.04 - 10/03/2026\nerror: (none)\n"
                         "result: 0\n"),
            std::string::npos)
      << run.out;
}

// A bare library name is resolved beside the host program.
TEST_F(HostTest, ALibraryNameWithoutAFolderIsFoundBesideTheHost) {
  // Neither the test's folder nor the system search path holds it.
  HostRun run = RunHost({"--library", "libVRTF_GLOBALBLUE_20.so", "VERSION", "VRTF_GLOBALBLUE_20"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("output:\n  Version 2.04 - 10/03/2026\n"), std::string::npos) << run.out;
}

TEST_F(HostTest, FailedCallMakesTheExitStatusNonZeroAndTheSessionGoesOn) {
  WriteRequest("close.xml", kCloseRequest);
  // "-" makes OPEN read its request from standard input, here text that is not XML.
  HostRun run = RunHost({"OPEN", "-", "CLOSE", "close.xml", "VERSION", "VRTF_GLOBALBLUE_20"}, "not a document");
  // The failed calls give exit status 1, yet VERSION still runs after them.
  EXPECT_EQ(run.exitCode, 1) << run.err;
  size_t open = run.out.find("=== OPEN (standard input)\noutput:\n  <Handle>0</Handle>\n  <Error>True</Error>");
  ASSERT_NE(open, std::string::npos) << run.out;
  EXPECT_NE(run.out.find("result: -1", open), std::string::npos) << run.out;
  // Before any OPEN succeeded, {{HANDLE}} is 0: no handle.
  EXPECT_NE(run.out.find("error:\n  TaxFree Device has not previously opened\nresult: -1\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("=== VERSION VRTF_GLOBALBLUE_20"), std::string::npos) << run.out;
}

TEST_F(HostTest, RequestTextTravelsAsUtf16AndBackWithSetPlaceholders) {
  WriteRequest("open.xml", "<R><Handle>{{VALUE}}</Handle><Parameters/></R>");
  // --set puts non-ASCII text into the request. The error message echoes it unchanged, showing it
  // survived the UTF-16 round trip.
  HostRun run = RunHost({"--set", "VALUE=Grüße €", "OPEN", "open.xml"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("'Grüße €' is not a valid integer value\nresult: -1"), std::string::npos) << run.out;
}

// title names the case for SCOPED_TRACE, args are the host's arguments, and message is the text
// expected on standard error.
struct SetupErrorCase {
  const char* title;
  std::vector<std::string> args;
  std::string message;
};

// Each case must exit with status 2 and print nothing on standard output, even where a valid call
// such as VERSION comes before the bad argument. So the host checks every argument before it makes
// any call.
TEST_F(HostTest, SetupErrorsStopTheHostBeforeAnyCall) {
  WriteRequest("close.xml", kCloseRequest);
  const SetupErrorCase cases[] = {
      {"missing library", {"--library", "/nonexistent/libX.so", "VERSION", "X"},
       "cannot load the library /nonexistent/libX.so: no such file"},
      {"library without the exports", {"--library", test::TestPluginPath("ChannelProbe"), "CLOSE", "close.xml"},
       "the library " + test::TestPluginPath("ChannelProbe") + " has no export named SysFreeString"},
      {"unreadable request file", {"VERSION", "VRTF_GLOBALBLUE_20", "CLOSE", "missing.xml"},
       "cannot read the request file missing.xml for CLOSE: no such file"},
      {"unknown export", {"CLOSE", "close.xml", "DELETE", "close.xml"}, "unknown export or option 'DELETE'"},
      {"request file missing", {"CLOSE"}, "CLOSE needs a request file"},
      {"standard input twice", {"OPEN", "-", "CLOSE", "-"}, "standard input (-) can serve one request only"},
  };
  for (const SetupErrorCase& c : cases) {
    SCOPED_TRACE(c.title);
    HostRun run = RunHost(c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace vrtf
