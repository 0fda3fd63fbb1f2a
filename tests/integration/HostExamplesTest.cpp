// The host examples of examples/hosts, one per language, each run as an integrator would run it
// against the sandbox: VERSION, OPEN, ELIGIBILITY, REPRINT of a form the sandbox knows (printed
// through the reference printer manager to a file), a request that is not XML, CLOSE. They run as
// an ordinary user (nobody, when the tests run as root) from a world-readable copy, so the folder
// beside the host program cannot be written and the logs go to the user's state folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>

#include "support/SandboxProcess.h"
#include "support/TempFolder.h"
#include "support/TestEnvironment.h"

namespace vrtf {
namespace {

using test::ReadFile;
using test::TempFolder;

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The scratch copy: the examples, the C host program, the library and the plug-ins beside it,
// readable by everyone and owned by root; "work" and "home" belong to the user the examples run as.
class ScratchCopy {
 public:
  ScratchCopy() {
    namespace fs = std::filesystem;
    fs::permissions(folder_.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    fs::copy(std::string(VRTF_SOURCE_DIR) + "/examples/hosts", folder_ / "examples", fs::copy_options::recursive);
    fs::create_directory(folder_ / "lib");
    for (const auto& entry : fs::directory_iterator(fs::path(VRTF_LIBRARY_PATH).parent_path()))
      if (entry.path().extension() == ".so") fs::copy_file(entry.path(), folder_ / ("lib/" + entry.path().filename().string()));
    fs::create_directory(folder_ / "bin");
    fs::copy_file(VRTF_C_HOST_EXAMPLE, folder_ / "bin/c-host");
    // Nobody but root may write beside the host program, its owner included.
    fs::permissions(folder_ / "bin", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    fs::create_directory(folder_ / "work");
    fs::create_directory(folder_ / "home");
    const std::string chown = "chown nobody:nogroup " + Quoted(folder_ / "work") + " " + Quoted(folder_ / "home");
    if (geteuid() == 0 && std::system(chown.c_str()) != 0) throw std::runtime_error("cannot run " + chown);
  }
  ~ScratchCopy() {
    std::error_code ignored;
    std::filesystem::permissions(folder_ / "bin", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
  }
  ScratchCopy(const ScratchCopy&) = delete;
  ScratchCopy& operator=(const ScratchCopy&) = delete;
  std::string operator/(const std::string& aName) const { return folder_ / aName; }
  // The command prefix that runs a command as the ordinary user.
  static std::string AsUser() { return geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : ""; }

 private:
  // In /tmp itself: the tests' own temporary folder is private to the user running them.
  TempFolder folder_{"vrtf-hosts", "/tmp"};
};

struct HostExample {
  const char* Name;
  const char* LogId;
  // Shell commands run in the copy's "work" folder; {LIB} is the copy's library folder, {EX} its
  // examples folder, {BIN} the folder of the C host program, {URL} the sandbox's address, {PRINTER}
  // the file the printer manager writes the voucher's ESC/POS bytes to.
  std::string Build;
  std::string Run;
};

std::vector<HostExample> Examples() {
  const std::string jna = "/usr/share/java/jna.jar";
  return {
      {"C", "c-host", "true", "{BIN}/c-host {LIB}/libVRTF_GLOBALBLUE_20.so {URL} {PRINTER}"},
      {"Python", "python-host", "true", "python3 {EX}/python/host.py {LIB}/libVRTF_GLOBALBLUE_20.so {URL} {PRINTER}"},
      {"CSharp", "csharp-host", "mcs -nologo -out:Host.exe {EX}/csharp/Host.cs",
       "LD_LIBRARY_PATH={LIB} mono Host.exe {URL} {PRINTER}"},
      {"Java", "java-host", "javac -cp " + jna + " -d . {EX}/java/Host.java",
       "java -cp " + jna + ":. Host {LIB}/libVRTF_GLOBALBLUE_20.so {URL} {PRINTER}"},
  };
}

// What every example prints, with LOGID standing for its own log id and DATE for the day.
const char kTranscript[] =
    "VERSION result=0\n  output: Version 2.04 - 10/03/2026\n  error: \n"
    "OPEN result=0\n  output: <Handle>1</Handle>\r\n<Error>False</Error>\r\n<ErrorText></ErrorText>\r\n"
    "<LogFileName></LogFileName>\n  error: \n"
    "ELIGIBILITY result=0\n  output: <ResponseStatus>True</ResponseStatus>\r\n"
    "<GrossAmountEligibility>True</GrossAmountEligibility>\r\n<CountryEligibility>True</CountryEligibility>\r\n"
    "<AmountBelowMinimum>0</AmountBelowMinimum>\r\n<MinAmount>50</MinAmount>\r\n"
    "<AmountOverMaximum>0</AmountOverMaximum>\r\n<MaxAmount>10000</MaxAmount>\r\n"
    "<CreditCardEligibility>False</CreditCardEligibility>\r\n<Error>False</Error>\r\n<ErrorText></ErrorText>\r\n"
    "<LogFileName>LOGS/TaxFree/VRTF_GLOBALBLUE_20_LOGID_DATE.log</LogFileName>\n  error: \n"
    "REPRINT result=0\n  output: <TransactionID></TransactionID>\r\n<VoucherNumber>202600012300</VoucherNumber>\r\n"
    "<Error>False</Error>\r\n<ErrorText></ErrorText>\r\n"
    "<LogFileName>LOGS/TaxFree/VRTF_GLOBALBLUE_20_LOGID_DATE.log</LogFileName>\n  error: \n"
    "ELIGIBILITY result=-1\n  output: <ResponseStatus>False</ResponseStatus>\r\n"
    "<GrossAmountEligibility>False</GrossAmountEligibility>\r\n<CountryEligibility>False</CountryEligibility>\r\n"
    "<AmountBelowMinimum>0</AmountBelowMinimum>\r\n<MinAmount>0</MinAmount>\r\n"
    "<AmountOverMaximum>0</AmountOverMaximum>\r\n<MaxAmount>0</MaxAmount>\r\n"
    "<CreditCardEligibility>False</CreditCardEligibility>\r\n<Error>True</Error>\r\n"
    "<ErrorText>XML parse error: No document element found at offset 15</ErrorText>\r\n"
    "<LogFileName></LogFileName>\n  error: XML parse error: No document element found at offset 15\n"
    "CLOSE result=0\n  output: <Error>False</Error>\r\n<ErrorText></ErrorText>\r\n<LogFileName></LogFileName>\n"
    "  error: \n";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string Placed(const std::string& aCommand, const ScratchCopy& aCopy, const std::string& aUrl) {
  std::string command = Replace(aCommand, "{LIB}", Quoted(aCopy / "lib"));
  command = Replace(command, "{EX}", Quoted(aCopy / "examples"));
  command = Replace(command, "{BIN}", Quoted(aCopy / "bin"));
  command = Replace(command, "{URL}", Quoted(aUrl));
  return Replace(command, "{PRINTER}", Quoted(aCopy / "work/printer.escpos"));
}

// Runs aCommand as the ordinary user in the copy's "work" folder with HOME set to aHome, "work" as
// the temporary folder, no VRTF_LOG_DIR and no XDG_STATE_HOME; output to work/out.txt and work/err.txt. The exit status.
// The sessions open no window, and the tests' virtual display belongs to root alone: without a
// display no window program is started ahead at OPEN to be refused by it.
int RunAsUser(const ScratchCopy& aCopy, const std::string& aHome, const std::string& aCommand) {
  const std::string command = "cd " + Quoted(aCopy / "work") + " && " + ScratchCopy::AsUser() +
                              "env -u VRTF_LOG_DIR -u XDG_STATE_HOME -u DISPLAY -u WAYLAND_DISPLAY HOME=" + Quoted(aHome) + " TMPDIR=" + Quoted(aCopy / "work") +
                              " VRTF_PRINTER_OUTPUT_DIR=" + Quoted(aCopy / "work/pictures") + " sh -c " +
                              Quoted(aCommand) + " >" + Quoted(aCopy / "out.txt") + " 2>" + Quoted(aCopy / "err.txt");
  return std::system(command.c_str());
}

std::string Transcript(const ScratchCopy& aCopy) {
  return std::regex_replace(ReadFile(aCopy / "out.txt"), std::regex("_[0-9]{8}\\.log<"), "_DATE.log<");
}

class HostExamplesTest : public ::testing::TestWithParam<HostExample> {};

TEST_P(HostExamplesTest, RunsTheSessionAgainstTheSandbox) {
#if defined(__SANITIZE_ADDRESS__)
  // An AddressSanitizer build of the library loads only into programs built with it; the normal
  // build runs every language.
  if (std::string(GetParam().Name) != "C") GTEST_SKIP() << "runs in the normal build";
#endif
  test::SandboxProcess sandbox({"--config", std::string(VRTF_SOURCE_DIR) + "/examples/sandbox-forms.json"});
  ScratchCopy copy;
  const HostExample& example = GetParam();

  ASSERT_EQ(RunAsUser(copy, copy / "home", Placed(example.Build, copy, sandbox.BaseUrl())), 0) << ReadFile(copy / "err.txt");
  ASSERT_EQ(RunAsUser(copy, copy / "home", Placed(example.Run, copy, sandbox.BaseUrl())), 0)
      << ReadFile(copy / "out.txt") << ReadFile(copy / "err.txt");

  // Beside the host program nothing can be written: the logs are in the user's state folder.
  const std::string logs = copy / "home/.local/state/VRTF_GLOBALBLUE_20/LogFiles";
  EXPECT_EQ(Transcript(copy), Replace(Replace(kTranscript, "LOGS", logs), "LOGID", example.LogId));
  EXPECT_EQ(ReadFile(copy / "err.txt"), "");
  // The application log says why the folder beside the program was passed over.
  std::string applicationLog;
  for (const auto& entry : std::filesystem::directory_iterator(logs))
    if (entry.is_regular_file()) applicationLog += ReadFile(entry.path().string());
  EXPECT_NE(applicationLog.find(" - Log folder passed over (Unable to create directory /"), std::string::npos)
      << applicationLog;
  EXPECT_NE(applicationLog.find("Permission denied); logs go to " + logs + "\r\n"), std::string::npos) << applicationLog;
  // The reprinted voucher reached the printer: ESC/POS starts with ESC @ (initialise).
  EXPECT_EQ(ReadFile(copy / "work/printer.escpos").substr(0, 2), "\x1b@");
}

// A user with no folder to write logs to still completes the session; each result's LogFileName
// is empty and standard error says why.
TEST(HostExamplesWithoutLogs, TheSessionRunsAndStandardErrorSaysWhy) {
  test::SandboxProcess sandbox({"--config", std::string(VRTF_SOURCE_DIR) + "/examples/sandbox-forms.json"});
  ScratchCopy copy;
  ASSERT_EQ(RunAsUser(copy, "/nonexistent", Placed(Examples()[0].Run, copy, sandbox.BaseUrl())), 0)
      << ReadFile(copy / "out.txt") << ReadFile(copy / "err.txt");

  EXPECT_EQ(Transcript(copy), Replace(kTranscript, "<LogFileName>LOGS/TaxFree/VRTF_GLOBALBLUE_20_LOGID_DATE.log<",
                                      "<LogFileName><"));
  const std::string expectedError = "VRTF_GLOBALBLUE_20: no log folder can be written (Unable to create directory " +
                                    (copy / "bin/LogFiles") + ". Permission denied; Unable to create directory "
                                    "/nonexistent/.local/state/VRTF_GLOBALBLUE_20/LogFiles. Permission denied); "
                                    "running without log files\n";
  // Once when the library loads, once when the device opens.
  EXPECT_EQ(ReadFile(copy / "err.txt"), expectedError + Replace(expectedError, "LogFiles.", "LogFiles/TaxFree."));
}

INSTANTIATE_TEST_SUITE_P(Languages, HostExamplesTest, ::testing::ValuesIn(Examples()),
                         [](const ::testing::TestParamInfo<HostExample>& aInfo) { return aInfo.param.Name; });

}  // namespace
}  // namespace vrtf
