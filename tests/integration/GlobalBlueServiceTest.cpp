// The Global Blue driver against the sandbox over loopback HTTP, through the export call frame.
#include <gtest/gtest.h>

#include "base/Text.h"
#include "globalblue/GlobalBlueDriver.h"
#include "globalblue/GlobalBlueSession.h"
#include "support/TestEnvironment.h"

namespace vrtf::test {
namespace {

using nlohmann::ordered_json;
using GlobalBlueService = GbSandboxSuite<GbDefaultSandbox>;

// Walks the "headers" object of one recorded sandbox request and returns the value of the first
// name that SameText matches to aName. The "<absent>" marker lets a test tell a header that was
// never sent from one that was sent empty.
std::string Header(const ordered_json& aRequest, const std::string& aName) {
  for (const auto& [name, value] : aRequest["headers"].items())
    if (SameText(name, aName)) return value.get<std::string>();
  return "<absent>";
}

// Opening a device sends exactly two requests, in this order: the token request, then the country
// list. The second request carries the token that the first one returned, so the driver has stored
// that token before it asks for the countries.
TEST_F(GlobalBlueService, OpenRequestsATokenThenTheCountryList) {
  GbDevice device(Url());
  // A handle above zero shows the open succeeded; on failure the open output is streamed so its
  // ErrorText appears in the test log.
  ASSERT_GT(device.Handle(), 0) << device.Open().output;
  // The open output is compared exactly, including the CRLF between elements and the empty
  // ErrorText and LogFileName.
  EXPECT_EQ(device.Open().output, "<Handle>" + std::to_string(device.Handle()) +
                                      "</Handle>\r\n<Error>False</Error>\r\n<ErrorText></ErrorText>\r\n<LogFileName></LogFileName>");
  EXPECT_EQ(device.Open().code, 0);

  ordered_json requests = Sandbox().Requests();
  // Exactly two recorded requests means the open made no retries and no extra calls.
  ASSERT_EQ(requests.size(), 2u);
  const ordered_json& token = requests[0];
  EXPECT_EQ(token["method"], "POST");
  EXPECT_EQ(token["path"], kGbTokenPath);
  // The body is compared as text, so key order and spacing matter, not just JSON equality.
  EXPECT_EQ(token["body"], R"({"Username":"sandbox","Password":"sandbox","TokenLifetime":3600})");
  EXPECT_EQ(Header(token, "Content-Type"), "application/json");
  EXPECT_EQ(Header(token, "Accept"), "application/json");
  EXPECT_EQ(Header(token, "User-Agent"), "Varno MXR Driver");
  // The token request is the first of the session, so no GB-SessionToken header may be sent with
  // it yet.
  EXPECT_EQ(Header(token, "GB-SessionToken"), "<absent>");  // none held yet

  const ordered_json& countries = requests[1];
  EXPECT_EQ(countries["path"], kGbCountriesPath);
  EXPECT_EQ(countries["body"], "");
  // The country request must carry the token the driver kept. The token must not be empty, and its
  // expiry must lie in the future.
  EXPECT_EQ(Header(countries, "GB-SessionToken"), gSessionToken);
  EXPECT_FALSE(gSessionToken.empty());
  EXPECT_GT(gSessionTokenExpiry, Now());

  // The lookups below go through the loaded list. The lowercase three-letter code "grc" is also
  // accepted.
  ASSERT_GE(gCountries.size(), 250u);
  EXPECT_EQ(kTaxFree_GLOBALBLUE::ISO2CountryFromISO3("grc"), "GR");
  EXPECT_EQ(kTaxFree_GLOBALBLUE::ISO3CountryFromNumeric(156), "CHN");
  // The shop and desk ids and the connection URL come from the open request that GbDevice built,
  // which holds <ShopID>S1</ShopID><DeskID>D1</DeskID>.
  EXPECT_EQ(gShopID, "S1");
  EXPECT_EQ(gDeskID, "D1");
  EXPECT_EQ(gCreationSettings.Connection().URL, Url());
  EXPECT_EQ(gCreationSettings.GetParameter("shopid"), "S1");
}

// gCountries outlives devices. Once it is filled, LoadCountries must return without a request, so
// the recorded list stays empty after Reset.
TEST_F(GlobalBlueService, AFilledCountryListIsNotLoadedAgain) {
  GbDevice device(Url());
  ASSERT_FALSE(gCountries.empty());
  Sandbox().Reset();
  // A dynamic_cast to a reference throws std::bad_cast if the device has some other type, so a
  // wrong type fails the test instead of calling through a bad pointer.
  dynamic_cast<kTaxFree_GLOBALBLUE&>(device.Device()).LoadCountries();
  EXPECT_TRUE(Sandbox().Requests().empty());
}

// The channel must be the HTTP handler set for JSON with certificate checks on; the cast throws if
// the device was given another channel class.
TEST_F(GlobalBlueService, ChannelIsJsonWithAReadTimeoutOfAtLeastSevenSeconds) {
  GbDevice device(Url());
  auto& channel = dynamic_cast<kIOHandler_HTTP&>(device.Channel());
  EXPECT_EQ(channel.ContentType, "application/json");
  EXPECT_EQ(channel.ReadTimeout, 7000);
  EXPECT_TRUE(channel.VerifyCertificate);
}

// The verdict elements of an ELIGIBILITY output under the sandbox's default limits (50 to 10000).
std::string Verdicts(bool aGross, bool aCountry, const char* aBelow, const char* aOver, bool aCard) {
  // Turns a bool into the "True"/"False" text the driver writes.
  auto text = [](bool aValue) { return aValue ? "True" : "False"; };
  // Joins the verdict elements with CRLF, with MinAmount and MaxAmount fixed at 50 and 10000. For
  // example, 20.00 gives Verdicts(false, true, "30", "0", true): the amount is 30 below the 50
  // minimum.
  return std::string("<ResponseStatus>True</ResponseStatus>\r\n<GrossAmountEligibility>") + text(aGross) +
         "</GrossAmountEligibility>\r\n<CountryEligibility>" + text(aCountry) +
         "</CountryEligibility>\r\n<AmountBelowMinimum>" + aBelow + "</AmountBelowMinimum>\r\n<MinAmount>50</MinAmount>\r\n"
         "<AmountOverMaximum>" + aOver + "</AmountOverMaximum>\r\n<MaxAmount>10000</MaxAmount>\r\n<CreditCardEligibility>" +
         text(aCard) + "</CreditCardEligibility>";
}

// One eligibility call. The country may be a two- or three-letter code in any case, the amount is
// plain text, and an empty card leaves the CreditCard key out of the body.
struct EligibilityCase {
  const char* name;
  const char* country;
  const char* amount;
  const char* card;
  const char* body;      // the exact request body
  std::string verdicts;  // the output text before the tail; empty: not compared
};

// Cases traced through the bodies: "CN" becomes 156, "deu" becomes 276, "JPN" becomes 392, and the
// unknown "XYZ" still goes out as 0. "100" is sent as 100.0. CreditCard sits between GrossAmount
// and SenderId only when it is given. 10000.55 is 0.55 over the 10000 maximum.
const EligibilityCase kEligibilityCases[] = {
    {"ChineseTraveller", "CN", "120.00", "",
     R"({"TouristCountryCode":156,"GrossAmount":120.0,"SenderId":"MXR-Version 2.04 - 10/03/2026","Shop":{"DeskID":"D1","ShopID":"S1"}})",
     Verdicts(true, true, "0", "0", false)},
    {"GermanResident", "deu", "120.00", "",
     R"({"TouristCountryCode":276,"GrossAmount":120.0,"SenderId":"MXR-Version 2.04 - 10/03/2026","Shop":{"DeskID":"D1","ShopID":"S1"}})",
     Verdicts(true, false, "0", "0", false)},
    {"BelowMinimumWithCard", "CN", "20.00", "6212345678901234",
     R"({"TouristCountryCode":156,"GrossAmount":20.0,"CreditCard":"6212345678901234","SenderId":"MXR-Version 2.04 - 10/03/2026","Shop":{"DeskID":"D1","ShopID":"S1"}})",
     Verdicts(false, true, "30", "0", true)},
    {"OverMaximumInCents", "JPN", "10000.55", "",
     R"({"TouristCountryCode":392,"GrossAmount":10000.55,"SenderId":"MXR-Version 2.04 - 10/03/2026","Shop":{"DeskID":"D1","ShopID":"S1"}})",
     Verdicts(false, true, "0", "0.55", false)},
    {"UnknownCountryIsStillAsked", "XYZ", "100", "",
     R"({"TouristCountryCode":0,"GrossAmount":100.0,"SenderId":"MXR-Version 2.04 - 10/03/2026","Shop":{"DeskID":"D1","ShopID":"S1"}})",
     ""},
};

// Joins the sandbox fixture with gtest's parameter interface, so each TEST_P case can use Url(),
// LastRequest() and the sandbox.
class GlobalBlueEligibility : public GlobalBlueService, public ::testing::WithParamInterface<EligibilityCase> {};

// The request is checked for every case. The output is checked only where verdicts are given, so
// the unknown-country case only proves that the call still reaches the service.
TEST_P(GlobalBlueEligibility, SendsTheExactBodyAndFormatsTheVerdicts) {
  const EligibilityCase& c = GetParam();
  GbDevice device(Url());
  CallResult result = device.Eligibility(c.country, c.amount, c.card);
  // The eligibility call is the last request made, so LastRequest is its request.
  const ordered_json request = LastRequest();
  EXPECT_EQ(request["path"], kGbEligibilityPath);
  EXPECT_EQ(request["body"], c.body);
  EXPECT_EQ(Header(request, "GB-SessionToken"), gSessionToken);
  EXPECT_EQ(Header(request, "Accept"), "application/json");
  if (!c.verdicts.empty()) {
    // EligibilityOutput adds the tail (Error, ErrorText and the device's LogFileName) after the
    // verdicts.
    EXPECT_EQ(result.output, EligibilityOutput(c.verdicts, device.LogFile()));
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.code, 0);
  }
}

// Each instance is named after its case's name field, so those names must be unique valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, GlobalBlueEligibility, ::testing::ValuesIn(kEligibilityCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(GlobalBlueService, EligibilityLogsItsOperationLine) {
  GbDevice device(Url());
  device.Eligibility("CN", "120");
  // The expected line is sixty dashes followed by the operation name. The test polls the file
  // through WaitForFileContaining rather than reading it once.
  EXPECT_TRUE(WaitForFileContaining(device.LogFile(), std::string(60, '-') + " Eligibility"));
}

TEST_F(GlobalBlueService, WithoutACountryListTheBuiltInTableGivesTheCode) {
  // The scenario is set before the device exists, so the country request made during open gets a
  // server error. The open still yields a handle, and gCountries stays empty.
  Sandbox().SetScenario({{"kind", "server-error"}, {"path", "GetCountries"}});
  GbDevice device(Url());
  ASSERT_GT(device.Handle(), 0) << device.Open().output;
  EXPECT_TRUE(gCountries.empty());
  CallResult result = device.Eligibility("DE", "60");
  EXPECT_EQ(result.code, 0) << result.error;
  // rfind with start position 0 is a prefix test: without a list, "DE" still becomes 276 through
  // the table built into the driver.
  EXPECT_EQ(LastRequest()["body"].get<std::string>().rfind(R"({"TouristCountryCode":276,)", 0), 0u);
}

// After the reset the sandbox refuses the held token. The driver must fetch one new token and
// repeat the call once, giving the three paths in this order, and the repeat must carry the new
// token.
TEST_F(GlobalBlueService, StaleTokenIsRenewedOnceAndTheCallRepeated) {
  GbDevice device(Url());
  const std::string firstToken = gSessionToken;
  Sandbox().Reset();  // the sandbox forgets the token the driver holds
  CallResult result = device.Eligibility("CN", "120");
  EXPECT_EQ(result.code, 0) << result.error;
  EXPECT_EQ(Paths(), (std::vector<std::string>{kGbEligibilityPath, kGbTokenPath, kGbEligibilityPath}));
  EXPECT_NE(gSessionToken, firstToken);
  EXPECT_EQ(Header(LastRequest(), "GB-SessionToken"), gSessionToken);
}

TEST_F(GlobalBlueService, AServiceThatKeepsAnswering403EndsTheCall) {
  GbDevice device(Url());
  Sandbox().Reset();
  // This scenario refuses the repeated Eligibility call as well, so after its single renewal the
  // driver gives up.
  Sandbox().SetScenario({{"kind", "forbidden"}, {"count", 0}, {"path", "Eligibility"}});
  CallResult result = device.Eligibility("CN", "120");
  EXPECT_EQ(Paths(), (std::vector<std::string>{kGbEligibilityPath, kGbTokenPath, kGbEligibilityPath}));
  EXPECT_EQ(result.code, -1);
  EXPECT_FALSE(result.error.empty());
  // The failure stays readable from the channel: ErrorCode gives the HTTP status, and ErrorMessage
  // matches the result's error.
  EXPECT_EQ(device.Channel().ErrorCode(), 403);
  EXPECT_EQ(device.Channel().ErrorMessage(), result.error);
}

TEST_F(GlobalBlueService, RefusalsGiveTheServiceMessageAndTheStatusAsCode) {
  // status is the HTTP status expected on the channel. text is the service message returned
  // unchanged as the error. escaped is that same message after XML escaping inside the output (< >
  // & become &lt; &gt; &amp;).
  struct Case { ordered_json scenario; int status; const char* text; const char* escaped; };
  const Case cases[] = {
      {{{"kind", "bad-request"}, {"message", "Shop <S1> & desk unknown"}}, 400, "Shop <S1> & desk unknown",
       "Shop &lt;S1&gt; &amp; desk unknown"},
      {{{"kind", "server-error"}}, 500, "", ""},
  };
  // A single device serves both cases, so a refusal must not leave error state behind for the next
  // call.
  GbDevice device(Url());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    Sandbox().SetScenario(c.scenario);
    CallResult result = device.Eligibility("CN", "120");
    EXPECT_EQ(result.code, -1);
    EXPECT_EQ(result.error, c.text);
    // Only the error part of the output is checked, so a search is used rather than equality.
    EXPECT_NE(result.output.find("<Error>True</Error>\r\n<ErrorText>" + std::string(c.escaped) + "</ErrorText>"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(device.Channel().ErrorCode(), c.status);
    // The next call succeeds: the error belonged to the call that failed.
    EXPECT_EQ(device.Eligibility("CN", "120").code, 0);
  }
}

// Five calls give seven requests: the token and the country list at open, plus five eligibility
// calls. The sandbox counts one connection, so the channel is reused across calls rather than
// opened again.
TEST_F(GlobalBlueService, FiveCallsOfOneDeviceShareOneConnection) {
  GbDevice device(Url());
  for (int i = 0; i < 5; ++i) ASSERT_EQ(device.Eligibility("CN", "120").code, 0);
  EXPECT_EQ(Sandbox().Requests().size(), 7u);
  EXPECT_EQ(Sandbox().ServiceConnections(), 1);
}

// Both operations go through the export call frame with a valid handle and a receipt, and both
// still end with "Abstract Error" and code -1.
TEST_F(GlobalBlueService, CheckStatusAndGetSupportStayAbstract) {
  GbDevice device(Url());
  for (TaxFreeOperation operation : {TaxFreeOperation::CheckStatus, TaxFreeOperation::GetSupport}) {
    CallResult result = Call(operation, GbHandleRequest(device.Handle(), "<Receipt><Type>Refund</Type><Lines/><Taxes/><Payments/></Receipt>"));
    EXPECT_EQ(result.error, "Abstract Error");
    EXPECT_EQ(result.code, -1);
  }
}

TEST_F(GlobalBlueService, VersionOfTheDriver) {
  EXPECT_EQ(CallVersionOf("VRTF_GLOBALBLUE_20").output, kGbVersion);
}

// The third argument asks for a COM connection. The open fails with the typecast message before
// any request reaches the sandbox.
TEST_F(GlobalBlueService, AConnectionOtherThanHttpFailsTheOpen) {
  CallResult result = Call(TaxFreeOperation::Open, GbOpenRequest(Url(), "", "com"));
  EXPECT_EQ(result.code, -1);
  EXPECT_EQ(result.error, "Invalid class typecast: the Global Blue driver needs a connection of type HTTP, not COM");
  EXPECT_TRUE(Sandbox().Requests().empty());
}

// gServiceChannel follows the newest device. Destroying that device gives the channel back to the
// older one, which keeps working.
TEST_F(GlobalBlueService, ClosingTheNewestDeviceLeavesTheOlderOneWorking) {
  GbDevice older(Url());
  {
    GbDevice newer(Url());
    EXPECT_EQ(gServiceChannel, &newer.Channel());
  }
  EXPECT_EQ(gServiceChannel, &older.Channel());
  EXPECT_EQ(older.Eligibility("CN", "120").code, 0);
}

TEST_F(GlobalBlueService, FallingBackToTheOlderDeviceTakesItsSettings) {
  std::string older = GbOpenRequest(Url(), "<Language>el</Language>");
  // 38 is the length of "<ShopID>S1</ShopID><DeskID>D1</DeskID>" (19 characters per element), so
  // the older device gets shop S0 and desk D0.
  older.replace(older.find("<ShopID>S1</ShopID><DeskID>D1</DeskID>"), 38, "<ShopID>S0</ShopID><DeskID>D0</DeskID>");
  // 6 is the length of "<User>": the connect timeout is inserted just ahead of it.
  older.replace(older.find("<User>"), 6, "<ConnectTimeout>4321</ConnectTimeout><User>");
  // Opened through a raw Call rather than GbDevice, so the handle lives through both rounds and is
  // closed explicitly at the end.
  const int handle = HandleOf(Call(TaxFreeOperation::Open, older));
  ASSERT_GT(handle, 0);
  const std::string olderToken = gSessionToken;
  // Two rounds: a newer device opened and then destroyed at the end of its scope, and an open that
  // fails. Either way, the older device's settings and token must be restored afterwards.
  for (const char* newerRequest : {"open", "failed open"}) {
    SCOPED_TRACE(newerRequest);
    if (std::string(newerRequest) == "open") {
      GbDevice newer(Url(), "<Language>it</Language>");
      ASSERT_GT(newer.Handle(), 0);
      // While the newer device lives, the globals hold its shop and its own new token.
      ASSERT_EQ(gShopID, "S1");
      ASSERT_NE(gSessionToken, olderToken);
    } else {
      // A device refused half-way through its creation leaves nothing of its own behind either.
      std::string comRequest = GbOpenRequest(Url(), "", "com");
      EXPECT_EQ(Call(TaxFreeOperation::Open, comRequest).code, -1);
    }
    EXPECT_EQ(gShopID, "S0");
    EXPECT_EQ(gDeskID, "D0");
    EXPECT_EQ(gLanguage, "el");
    EXPECT_EQ(gSessionToken, olderToken);
    EXPECT_EQ(gCreationSettings.Connection().ConnectTimeOut(), 4321);
    // A call on the older handle must send D0/S0 and the older token.
    EXPECT_EQ(Call(TaxFreeOperation::Eligibility, GbEligibilityRequest(handle, "CN", "120")).code, 0);
    const ordered_json request = LastRequest();
    EXPECT_NE(request["body"].get<std::string>().find(R"("Shop":{"DeskID":"D0","ShopID":"S0"})"), std::string::npos)
        << request["body"];
    EXPECT_EQ(Header(request, "GB-SessionToken"), olderToken);
  }
  // No GbDevice owns this handle, so it is closed here.
  Call(TaxFreeOperation::Close, GbHandleRequest(handle));
}

TEST_F(GlobalBlueService, PrinterDriverLibraryIsLoadedOncePerProcess) {
  const std::string plugin = TestPluginPath("LoadOnce");
  // The entry is erased first so that the test does not depend on loads made earlier in the
  // process.
  gLoadedLibraries().erase(plugin);
  LoadLibraryOnce(plugin);
  ASSERT_EQ(gLoadedLibraries().count(plugin), 1u);
  const void* first = &gLoadedLibraries().at(plugin);
  LoadLibraryOnce(plugin);
  // Entries are compared by address: a second load leaves the same entry in place.
  EXPECT_EQ(&gLoadedLibraries().at(plugin), first);
  // A failed load leaves no entry and raises nothing, so a later creation tries again.
  LoadLibraryOnce("VRTF_NO_SUCH_LIBRARY.dll");
  EXPECT_EQ(gLoadedLibraries().count("VRTF_NO_SUCH_LIBRARY.dll"), 0u);
}

}  // namespace
}  // namespace vrtf::test
