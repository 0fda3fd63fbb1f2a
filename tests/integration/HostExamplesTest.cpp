// The host examples of examples/hosts, one per language, each run as an integrator would run it
// against the sandbox: VERSION, OPEN, ELIGIBILITY, REPRINT of a form the sandbox knows (printed
// through the reference printer manager to a file), a request that is not XML, CLOSE.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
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

std::string Example(const std::string& path) { return std::string(VRTF_SOURCE_DIR) + "/examples/hosts/" + path; }

std::string LibraryFolder() { return std::filesystem::path(VRTF_LIBRARY_PATH).parent_path().string(); }

struct HostExample {
  const char* Name;
  const char* LogId;
  // Shell commands run in the test's folder; {URL} is the sandbox's address, {PRINTER} the file
  // the printer manager writes the voucher's ESC/POS bytes to.
  std::string Build;
  std::string Run;
};

std::vector<HostExample> Examples() {
  const std::string library = Quoted(VRTF_LIBRARY_PATH);
  const std::string jna = "/usr/share/java/jna.jar";
  return {
      {"C", "c-host", "true", Quoted(VRTF_C_HOST_EXAMPLE) + " " + library + " {URL} {PRINTER}"},
      {"Python", "python-host", "true", "python3 " + Quoted(Example("python/host.py")) + " " + library + " {URL} {PRINTER}"},
      {"CSharp", "csharp-host", "mcs -nologo -out:Host.exe " + Quoted(Example("csharp/Host.cs")),
       "LD_LIBRARY_PATH=" + Quoted(LibraryFolder()) + " mono Host.exe {URL} {PRINTER}"},
      {"Java", "java-host", "javac -cp " + jna + " -d . " + Quoted(Example("java/Host.java")),
       "java -cp " + jna + ":. Host " + library + " {URL} {PRINTER}"},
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

class HostExamplesTest : public ::testing::TestWithParam<HostExample> {};

TEST_P(HostExamplesTest, RunsTheSessionAgainstTheSandbox) {
#if defined(__SANITIZE_ADDRESS__)
  // An AddressSanitizer build of the library loads only into programs built with it; the normal
  // build runs every language.
  if (std::string(GetParam().Name) != "C") GTEST_SKIP() << "runs in the normal build";
#endif
  test::SandboxProcess sandbox({"--config", Example("../sandbox-forms.json")});
  TempFolder folder;
  const HostExample& example = GetParam();
  const std::string cd = "cd " + Quoted(folder.Path()) + " && ";

  ASSERT_EQ(std::system((cd + example.Build + " >build.txt 2>&1").c_str()), 0) << ReadFile(folder / "build.txt");
  const std::string run = cd + "VRTF_LOG_DIR=" + Quoted(folder / "logs") +
                          " VRTF_PRINTER_OUTPUT_DIR=" + Quoted(folder / "pictures") + " " +
                          Replace(Replace(example.Run, "{URL}", Quoted(sandbox.BaseUrl())), "{PRINTER}",
                                  Quoted(folder / "printer.escpos")) +
                          " >out.txt 2>err.txt";
  ASSERT_EQ(std::system(run.c_str()), 0) << ReadFile(folder / "err.txt");

  std::string expected = Replace(Replace(kTranscript, "LOGS", folder / "logs"), "LOGID", example.LogId);
  std::string output = std::regex_replace(ReadFile(folder / "out.txt"), std::regex("_[0-9]{8}\\.log<"), "_DATE.log<");
  EXPECT_EQ(output, expected);
  EXPECT_EQ(ReadFile(folder / "err.txt"), "");
  // The reprinted voucher reached the printer: ESC/POS starts with ESC @ (initialise).
  EXPECT_EQ(ReadFile(folder / "printer.escpos").substr(0, 2), "\x1b@");
}

INSTANTIATE_TEST_SUITE_P(Languages, HostExamplesTest, ::testing::ValuesIn(Examples()),
                         [](const ::testing::TestParamInfo<HostExample>& aInfo) { return aInfo.param.Name; });

}  // namespace
}  // namespace vrtf
