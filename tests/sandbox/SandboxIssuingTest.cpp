// The sandbox's issuing web application at the HTTP level: the form post it accepts or refuses,
// the form it issues, and the web-app scenarios. The pages' scripts run in the PRINT tests.
#include <algorithm>
#include <functional>

#include "base/Base64.h"
#include "base/XmlUtils.h"
#include "globalblue/IssueModel.h"
#include "platform/CodePage.h"
#include "sandbox/SandboxFixture.h"

namespace vrtf::test {
namespace {

using nlohmann::ordered_json;

// Only a shop ID is set. It matches the shop in the model ModelText builds, so form posts pass the
// shop check unless a test changes the model's shop.
struct NoAssistantOptions {
  static std::vector<std::string> Get() { return {"--shop-id", "SHOP-1"}; }
};

// Wraps the given product lines, or one default line of amount 124.00, in a sale receipt and reads
// it into kReceipt. It returns the issue model JSON that BuildIssueModel makes from that receipt,
// the country list and the context values.
std::string ModelText(const std::string& aLines = "") {
  kReceipt receipt;
  pugi::xml_document document;
  ParseXmlDocument("<Receipt><Type>Sale</Type><Number>R1</Number><CustomerCountry>CN</CustomerCountry><Lines>" +
                       (aLines.empty() ? "<productsale><Code>P1</Code><Description>Bag</Description><Quantity>2"
                                         "</Quantity><TaxCode>2400</TaxCode><Amount>124.00</Amount></productsale>"
                                       : aLines) +
                       "</Lines><Taxes/><Payments/></Receipt>",
                   document);
  receipt.Deserialize(document);
  const kTaxFree_GLOBALBLUE_CountryList countries;
  return BuildIssueModel(receipt, IssueModelContext{countries, "D1", "SHOP-1", "", "MXR-test"});
}

// The page's embedded settings, or null when the page has none (an error page).
ordered_json PageConfig(const std::string& aPage) {
  // The settings are the JSON text between the end of this opening tag and the next </script>; a
  // page without the gb-issue element gives null.
  const std::string open = "id=\"gb-issue\">";
  const size_t start = aPage.find(open);
  if (start == std::string::npos) return nullptr;
  const size_t end = aPage.find("</script>", start);
  return ordered_json::parse(aPage.substr(start + open.size(), end - start - open.size()));
}

// The errorMessage of the EvtWebAppError an error page sends; empty when it sends none.
std::string PageError(const std::string& aPage) {
  const std::string open = "gbPost(";
  // rfind takes the last gbPost call on the page. When no call is found, find starting at npos
  // also gives npos, so both positions are checked before cutting.
  const size_t start = aPage.rfind(open);
  const size_t end = aPage.find(", window.JSB_SendEvent)", start);
  if (start == std::string::npos || end == std::string::npos) return "";
  const ordered_json event = ordered_json::parse(aPage.substr(start + open.size(), end - start - open.size()));
  // An event of another type gives an empty text, the same as no event.
  return event["Type"] == "EvtWebAppError" ? event["Data"]["errorMessage"].get<std::string>() : "";
}

// The traveller that every issue is confirmed with; the sandbox returns these members split into
// Traveller and TravellerAddress, in its own order.
const ordered_json kTraveller = {
    {"firstname", "Li"},         {"lastname", "Wei"},   {"dateofbirth", "1980-01-31"},
    {"documenttype", "Passport"}, {"passportnumber", "E123"}, {"passportcountry", "CHN"},
    {"address", "1 Road"},       {"zip", "100000"},     {"city", "Beijing"},
    {"countryofresidence", 156}, {"email", "li@example.com"}, {"mobilenumber", "+86 1"}};

class SandboxIssuingTest : public SandboxSuite<NoAssistantOptions> {
 protected:
  // Posts the form data for an issue in language EN and returns the page whatever the status.
  std::string FormPost(const std::string& aToken, const std::string& aModel) const {
    return Sandbox()
        .Post("/ui/integra", BuildIssueFormData(aToken, "EN", aModel))
        .Body;
  }
  // Posts the sale and confirms it with kTraveller; the issue's events.
  ordered_json Issue(const std::string& aModel = ModelText()) const {
    // Issuing needs the issueId that the sandbox embeds in the page, so the form post must come
    // first. A page without settings is reported and yields null. The Content-Type header sent
    // below is optional: other issue posts in this file go without it and still get 200.
    const ordered_json config = PageConfig(FormPost(Sandbox().RequestToken(), aModel));
    EXPECT_FALSE(config.is_null());
    if (config.is_null()) return nullptr;
    const SandboxReply reply = Sandbox().Post(
        "/ui/issue", ordered_json{{"issueId", config["issueId"]}, {"traveller", kTraveller}}.dump(),
        {"Content-Type: application/json"});
    EXPECT_EQ(reply.Status, 200) << reply.Body;
    return ordered_json::parse(reply.Body);
  }
};

TEST_F(SandboxIssuingTest, StartPageSendsReadyAndTheFormPostIsRecorded) {
  const SandboxReply start = Sandbox().Get("/ui");
  EXPECT_EQ(start.Status, 200);
  // The start page must carry the ready event text.
  EXPECT_NE(start.Body.find("EvtWebJSBReady"), std::string::npos);

  const std::string token = Sandbox().RequestToken();
  const std::string post = BuildIssueFormData(token, "EN", ModelText());
  const ordered_json config = PageConfig(Sandbox().Post("/ui/integra", post).Body);
  ASSERT_FALSE(config.is_null());
  // The page embeds the posted model, compared as parsed JSON so spacing does not matter. With the
  // default assistant settings, auto is false and no action error is set.
  EXPECT_EQ(config["model"], ordered_json::parse(ModelText()));
  EXPECT_EQ(config["auto"], false);
  EXPECT_TRUE(config["actionError"].is_null());

  const ordered_json requests = Sandbox().Requests();
  // The form post is the last recorded request, since the token was requested before it, and its
  // body is recorded exactly as sent.
  const ordered_json& recorded = requests.back();
  EXPECT_EQ(recorded["method"], "POST");
  EXPECT_EQ(recorded["path"], "/ui/integra");
  EXPECT_EQ(recorded["body"], post);
}

TEST_F(SandboxIssuingTest, TakesTheFormPostOfALargeSale) {
  std::string lines;
  // 300 lines make a form post of over 100000 bytes, and all 300 items must reach the page's
  // model.
  for (int i = 0; i < 300; ++i)
    lines += "<productsale><Code>P" + std::to_string(i) + "</Code><Description>Item</Description><Quantity>1"
             "</Quantity><TaxCode>2400</TaxCode><Amount>1.99</Amount></productsale>";
  const std::string post = BuildIssueFormData(Sandbox().RequestToken(), "EN", ModelText(lines));
  ASSERT_GT(post.size(), 100000u);
  const ordered_json config = PageConfig(Sandbox().Post("/ui/integra", post).Body);
  ASSERT_FALSE(config.is_null());
  EXPECT_EQ(config["model"]["purchase"]["receipts"][0]["purchaseItems"].size(), 300u);
}

TEST_F(SandboxIssuingTest, IssuesAFormWithItsVoucherAndTheTravellersData) {
  const ordered_json events = Issue();
  // The confirmation yields one print event carrying the voucher, the totals and the traveller
  // data.
  ASSERT_EQ(events["events"].size(), 1u);
  const ordered_json& event = events["events"][0];
  EXPECT_EQ(event["Type"], "EvtPdfPrint");
  const ordered_json& data = event["Data"];
  EXPECT_EQ(data["mimeType"], "text/plain");
  EXPECT_EQ(data["encoding"], "utf-8");
  // 124.0 is the amount of the default line.
  EXPECT_EQ(data["totalGrossAmount"], 124.0);
  ASSERT_TRUE(data["transactionID"].is_number_integer());
  ASSERT_TRUE(data["numericDocIdentifier"].is_string());
  const std::string number = data["numericDocIdentifier"];
  // The sandbox splits kTraveller into identity and document members under Traveller and address
  // and contact members under TravellerAddress, each in the order shown here.
  EXPECT_EQ(data["Traveller"].dump(),
            R"({"firstname":"Li","lastname":"Wei","documenttype":"Passport","passportnumber":"E123",)"
            R"("passportcountry":"CHN","dateofbirth":"1980-01-31"})");
  EXPECT_EQ(data["TravellerAddress"].dump(),
            R"({"address":"1 Road","zip":"100000","city":"Beijing","email":"li@example.com",)"
            R"("mobilenumber":"+86 1","countryofresidence":156})");
  std::string voucher;
  ASSERT_TRUE(TryDecodeBase64(data["content"].get<std::string>(), voucher));
  EXPECT_NE(voucher.find("Form:      " + number), std::string::npos) << voucher;
  EXPECT_NE(voucher.find("Traveller: Li Wei"), std::string::npos) << voucher;
  EXPECT_NE(voucher.find(" REFUND 24.00 EUR "), std::string::npos) << voucher;

  // Reprint and void know the form from now on.
  const ordered_json forms = ordered_json::parse(Sandbox().Get("/__sandbox/forms").Body);
  // The issued form's docIdentifier is matched against the numeric identifier from the print
  // event.
  const auto known = std::find_if(forms.begin(), forms.end(), [&](const ordered_json& form) {
    return form.value("docIdentifier", std::string()) == number;
  });
  ASSERT_NE(known, forms.end()) << forms.dump();
  EXPECT_EQ((*known)["grossAmount"], "124");  // the form list gives amounts as text

  // The next form gets the next numbers.
  const ordered_json next = Issue()["events"][0]["Data"];
  // Both the numeric document identifier and the transaction ID go up by one for each issue.
  EXPECT_EQ(std::stoll(next["numericDocIdentifier"].get<std::string>()), std::stoll(number) + 1);
  EXPECT_EQ(next["transactionID"].get<long long>(), data["transactionID"].get<long long>() + 1);
}

TEST_F(SandboxIssuingTest, AnIssueIsIssuedOnce) {
  const ordered_json config = PageConfig(FormPost(Sandbox().RequestToken(), ModelText()));
  // The same body is posted twice: only the first finds the issue, and the second gets 409. A body
  // that is a JSON array gets 400.
  const std::string body = ordered_json{{"issueId", config["issueId"]}, {"traveller", kTraveller}}.dump();
  EXPECT_EQ(Sandbox().Post("/ui/issue", body).Status, 200);
  const SandboxReply again = Sandbox().Post("/ui/issue", body);
  EXPECT_EQ(again.Status, 409);
  EXPECT_EQ(again.Body, R"({"ErrorMessage":"This issue is unknown or was issued already"})");
  EXPECT_EQ(Sandbox().Post("/ui/issue", "[]").Status, 400);
}

TEST_F(SandboxIssuingTest, RefusedFormPostsAnswerWithEvtWebAppError) {
  const std::string token = Sandbox().RequestToken();
  // Each copy of the model is broken in one way: a total of 1.0 that is not the items' sum, an
  // item VAT of 1.0 so net plus VAT misses the gross, no items, or a shop other than SHOP-1.
  ordered_json badTotal = ordered_json::parse(ModelText());
  badTotal["purchase"]["receipts"][0]["totalAmount"]["grossAmount"] = 1.0;
  ordered_json badItem = ordered_json::parse(ModelText());
  badItem["purchase"]["receipts"][0]["purchaseItems"][0]["amount"]["vatAmount"] = 1.0;
  ordered_json noItems = ordered_json::parse(ModelText());
  noItems["purchase"]["receipts"][0]["purchaseItems"] = ordered_json::array();
  ordered_json otherShop = ordered_json::parse(ModelText());
  otherShop["shop"]["shopID"] = "SHOP-2";
  struct Case { std::string post, message; };
  for (const Case& c : {
           // The first case sends a token the sandbox never issued. The last writes the form data
           // by hand to ask for an action the sandbox does not know.
           Case{BuildIssueFormData("not-a-token", "EN", ModelText()), "The session token is missing, unknown or expired"},
           Case{BuildIssueFormData(token, "EN", "{"), "Issue model rejected: the issue model is not JSON"},
           Case{BuildIssueFormData(token, "EN", badTotal.dump()),
                "Issue model rejected: the receipt's total amount is not the sum of its items"},
           Case{BuildIssueFormData(token, "EN", badItem.dump()),
                "Issue model rejected: item P1: net + VAT is not the gross amount"},
           Case{BuildIssueFormData(token, "EN", noItems.dump()), "Issue model rejected: the receipt has no purchase items"},
           Case{BuildIssueFormData(token, "EN", otherShop.dump()), "Issue model rejected: unknown shop SHOP-2"},
           Case{"sessiontoken=" + token + "&action=void&application=integra", "Unknown action 'void' of application 'integra'"},
       }) {
    const std::string page = Sandbox().Post("/ui/integra", c.post).Body;
    // A refused post gives a page without settings, whose error event carries the message.
    EXPECT_TRUE(PageConfig(page).is_null()) << c.message;
    EXPECT_EQ(PageError(page), c.message);
  }
}

TEST_F(SandboxIssuingTest, WebAppScenariosShapeTheIssue) {
  // Each row sets a scenario, makes a form post and an issue, and hands the page settings and the
  // parsed issue reply to its check.
  struct Case {
    ordered_json scenario;
    std::function<void(const ordered_json& config, const ordered_json& events)> check;
  };
  const Case cases[] = {
      {{{"kind", "action-error"}, {"message", "Document expired"}},
       [](const ordered_json& config, const ordered_json&) { EXPECT_EQ(config["actionError"], "Document expired"); }},
      {{{"kind", "pdf-print-without-data"}},
       [](const ordered_json&, const ordered_json& events) {
         // This scenario sends the print event with no Data member at all.
         EXPECT_EQ(events["events"].dump(), R"([{"Type":"EvtPdfPrint"}])");
       }},
      {{{"kind", "invalid-birth-date"}},
       [](const ordered_json&, const ordered_json& events) {
         // The first event carries an impossible birth date and the second the date from
         // kTraveller, with gapMs 1000 between them.
         ASSERT_EQ(events["events"].size(), 2u);
         EXPECT_EQ(events["events"][0]["Data"]["Traveller"]["dateofbirth"], "1980-02-31");
         EXPECT_EQ(events["events"][1]["Data"]["Traveller"]["dateofbirth"], "1980-01-31");
         EXPECT_EQ(events["gapMs"], 1000);
       }},
      {{{"kind", "pdf-voucher"}},
       [](const ordered_json&, const ordered_json& events) {
         const ordered_json& data = events["events"][0]["Data"];
         EXPECT_EQ(data["mimeType"], "application/pdf");
         // A PDF voucher has no encoding member.
         EXPECT_FALSE(data.contains("encoding"));
         std::string pdf;
         ASSERT_TRUE(TryDecodeBase64(data["content"].get<std::string>(), pdf));
         EXPECT_TRUE(pdf.starts_with("%PDF-")) << pdf.substr(0, 20);
       }},
      {{{"kind", "voucher-charset"}},
       [](const ordered_json&, const ordered_json& events) {
         const ordered_json& data = events["events"][0]["Data"];
         // Without a message, the charset scenario uses iso-8859-7; the content is searched for
         // the expected text as converted by platform::ToCodePage.
         EXPECT_EQ(data["encoding"], "iso-8859-7");
         std::string bytes;
         ASSERT_TRUE(TryDecodeBase64(data["content"].get<std::string>(), bytes));
         EXPECT_NE(bytes.find(platform::ToCodePage("Επιστροφή ΦΠΑ", 28597)), std::string::npos);
       }},
      {{{"kind", "voucher-charset"}, {"message", "windows-1252"}},
       [](const ordered_json&, const ordered_json& events) {
         // The scenario's message picks the charset instead.
         EXPECT_EQ(events["events"][0]["Data"]["encoding"], "windows-1252");
       }},
  };
  for (const Case& c : cases) {
    // Each row's scenario replaces the previous one before its form post.
    Sandbox().SetScenario(c.scenario);
    const std::string token = Sandbox().RequestToken();  // a service request does not take it
    const ordered_json config = PageConfig(FormPost(token, ModelText()));
    ASSERT_FALSE(config.is_null()) << c.scenario.dump();
    const SandboxReply reply = Sandbox().Post(
        "/ui/issue", ordered_json{{"issueId", config["issueId"]}, {"traveller", kTraveller}}.dump());
    c.check(config, ordered_json::parse(reply.Body));
  }

  // Here the form page itself is the error: the scenario's message comes back as the
  // EvtWebAppError text.
  Sandbox().SetScenario({{"kind", "web-app-error"}, {"message", "Shop suspended"}});
  EXPECT_EQ(PageError(FormPost(Sandbox().RequestToken(), ModelText())), "Shop suspended");
}

TEST_F(SandboxIssuingTest, AssistantSettingsThroughTheControlEndpoint) {
  // SetUp has reset the sandbox, so the defaults show: auto off and a 1500 ms delay. A valid POST
  // answers with the new settings.
  EXPECT_EQ(Sandbox().Get("/__sandbox/assistant").Body, R"({"auto":false,"delayMs":1500})");
  EXPECT_EQ(Sandbox().Post("/__sandbox/assistant", R"({"auto":true,"delayMs":10})").Body, R"({"auto":true,"delayMs":10})");
  const ordered_json config = PageConfig(FormPost(Sandbox().RequestToken(), ModelText()));
  // The next form page carries the settings as auto and autoDelayMs.
  EXPECT_EQ(config["auto"], true);
  EXPECT_EQ(config["autoDelayMs"], 10);
  // These are refused: a non-boolean auto, a negative delay, a delay of 3600001, and a body that
  // is not an object.
  for (const char* bad : {R"({"auto":1})", R"({"delayMs":-1})", R"({"delayMs":3600001})", "[]"})
    EXPECT_EQ(Sandbox().Post("/__sandbox/assistant", bad).Status, 400) << bad;
  // Reset brings back the default settings.
  Sandbox().Reset();
  EXPECT_EQ(Sandbox().Get("/__sandbox/assistant").Body, R"({"auto":false,"delayMs":1500})");
}

}  // namespace
}  // namespace vrtf::test
