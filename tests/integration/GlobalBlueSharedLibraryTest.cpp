// The demo session through the built library, loaded as a host loads it.
#include <gtest/gtest.h>

#include <string>

#include "VRTF_GLOBALBLUE_20.h"
#include "base/Text.h"
#include "globalblue/GlobalBlueSession.h"
#include "support/LoadedLibrary.h"

namespace vrtf::test {
namespace {

using GlobalBlueSharedLibrary = GbSandboxSuite<GbDefaultSandbox>;

// Returns the text between the first <aTag> and the next </aTag>; +2 covers the angle brackets.
// For example, "<Handle>1</Handle>" gives start 0+6+2=8, and the end tag at 9 gives "1".
std::string Between(const std::string& aText, const std::string& aTag) {
  const size_t start = aText.find("<" + aTag + ">") + aTag.size() + 2;
  return aText.substr(start, aText.find("</" + aTag + ">") - start);
}

// Loads the built library the way a host does, finds the four exports by name and runs a whole
// session: open, three eligibility calls, version, close, a second close that must fail, and
// unload.
TEST_F(GlobalBlueSharedLibrary, DemoSession) {
  LoadedLibrary library;
  ASSERT_TRUE(library.Loaded()) << library.Error();
  Export open = library["OPEN"], eligibility = library["ELIGIBILITY"], version = library["VERSION"],
         close = library["CLOSE"];
  ASSERT_TRUE(open.Found() && eligibility.Found() && version.Found() && close.Found());

  CallResult opened = open(GbOpenRequest(Url()));
  ASSERT_EQ(opened.code, 0) << opened.error;
  // The handle is taken from the OPEN output text, as a host has to do.
  const int handle = std::stoi(Between(opened.output, "Handle"));

  CallResult chinese = eligibility(GbEligibilityRequest(handle, "CN", "120.00"));
  const std::string logFile = Between(chinese.output, "LogFileName");
  // The log file name is read from the eligibility output and must lie under a TaxFree folder with
  // the driver's prefix.
  EXPECT_NE(logFile.find("/TaxFree/VRTF_GLOBALBLUE_20_gb_"), std::string::npos) << logFile;
  EXPECT_EQ(chinese.output,
            EligibilityOutput("<ResponseStatus>True</ResponseStatus>\r\n<GrossAmountEligibility>True</GrossAmountEligibility>\r\n"
                              "<CountryEligibility>True</CountryEligibility>\r\n<AmountBelowMinimum>0</AmountBelowMinimum>\r\n"
                              "<MinAmount>50</MinAmount>\r\n<AmountOverMaximum>0</AmountOverMaximum>\r\n"
                              "<MaxAmount>10000</MaxAmount>\r\n<CreditCardEligibility>False</CreditCardEligibility>",
                              logFile));
  // A resident of "DE" fails only the country verdict.
  EXPECT_EQ(Between(eligibility(GbEligibilityRequest(handle, "DE", "120.00")).output, "CountryEligibility"), "False");
  CallResult below = eligibility(GbEligibilityRequest(handle, "CN", "20.00"));
  EXPECT_EQ(Between(below.output, "GrossAmountEligibility"), "False");
  // 20.00 is 30 short of the 50 minimum.
  EXPECT_EQ(Between(below.output, "AmountBelowMinimum"), "30");

  EXPECT_EQ(version("VRTF_GLOBALBLUE_20").output, kGbVersion);
  CallResult closed = close(GbHandleRequest(handle));
  EXPECT_EQ(closed.output, "<Error>False</Error>\r\n<ErrorText></ErrorText>\r\n<LogFileName></LogFileName>");
  EXPECT_EQ(closed.code, 0);
  EXPECT_EQ(close(GbHandleRequest(handle)).code, -1);  // the handle is gone
  // Unload must report 0 after the session closed its handle.
  EXPECT_EQ(library.Unload(), 0);
}

}  // namespace
}  // namespace vrtf::test
