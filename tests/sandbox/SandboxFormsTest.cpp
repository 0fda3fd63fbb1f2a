// The sandbox's issued forms: seeded from the config file, reprinted as text or PDF, voided once.
#include <fstream>

#include "base/Base64.h"

#include "sandbox/SandboxFixture.h"
#include "support/TestEnvironment.h"

namespace vrtf::test {
namespace {

// Service paths for reprinting a seeded form and for voiding it; both are posted through
// PostWithToken.
constexpr const char* kReprintPath = "/service/api/TfsIssuingService/ReprintRenderedCheque";
constexpr const char* kVoidPath = "/service/api/TfsIssuingService/VoidCheque";

// Writes a config file that seeds two forms and points the sandbox at it. The std::ofstream
// temporary is flushed and closed at the end of its statement, so the file is complete before the
// path is returned. One gross amount is a JSON number and the other a string, and only the second
// form asks for PDF output.
struct FormsOptions {
  static std::vector<std::string> Get() {
    const std::string path = MakeTempFolder("forms") + "/config.json";
    std::ofstream(path) << R"({"issuedForms": [
        {"docIdentifier": "GB-1", "numericDocIdentifier": "123456", "grossAmount": 250.00},
        {"docIdentifier": "GB-PDF", "grossAmount": "80.5", "format": "pdf"}]})";
    return {"--config", path};
  }
};

// Decodes reply content. A decoding failure is reported with EXPECT, so the test goes on with
// whatever bytes came out.
std::string Decoded(const std::string& aBase64) {
  std::string bytes;
  EXPECT_TRUE(TryDecodeBase64(aBase64, bytes));
  return bytes;
}

using SandboxForms = SandboxSuite<FormsOptions>;

TEST_F(SandboxForms, ReprintGivesTheTextVoucherInTwoCopies) {
  const SandboxReply reply = PostWithToken(kReprintPath, R"({"TotalGrossAmount":250.0,"DocIdentifier":"GB-1"})");
  ASSERT_EQ(reply.Status, 200) << reply.Body;
  const auto json = JsonOf(reply);
  EXPECT_EQ(json["NumericDocIdentifier"], "123456");
  EXPECT_EQ(json["MimeType"], "text/plain");
  EXPECT_EQ(json["Encoding"], "utf-8");
  const std::string voucher = Decoded(json["Content"]);
  // A reprint: each copy says DUPLICATE on top.
  const std::string duplicate = "<CENTER><BOLD>DUPLICATE</BOLD></CENTER>\r\n";
  // Checks the first bytes: 10 for <ShopCopy>, then the DUPLICATE line, then 7 for <IMG> with its
  // CR LF.
  EXPECT_EQ(voucher.substr(0, 10 + duplicate.size() + 7), "<ShopCopy>" + duplicate + "<IMG>\r\n");
  // The second copy, after the tear-off mark, must begin the same way.
  EXPECT_NE(voucher.find("</ShopCopy><TearOff/>" + duplicate + "<IMG>\r\n"), std::string::npos) << voucher;
  // The QR payload pins the form's identifiers, the amount with two decimals and the currency; the
  // numeric identifier is also the barcode content.
  for (const char* part : {
                           "<CENTER><BOLD>TAX FREE FORM</BOLD></CENTER>\r\n", "<INVERSE><BOLD> REFUND 31.25 EUR",
                           "<QR>TFGB|GB-1|123456|250.00|EUR|</QR>\r\n", "<BC>123456</BC>\r\n", "Traveller copy"})
    EXPECT_NE(voucher.find(part), std::string::npos) << part << "\n" << voucher;
}

TEST_F(SandboxForms, PdfVoucherIsOnePage) {
  const auto json = JsonOf(PostWithToken(kReprintPath, R"({"TotalGrossAmount":80.5,"DocIdentifier":"GB-PDF"})"));
  EXPECT_EQ(json["MimeType"], "application/pdf");
  const std::string pdf = Decoded(json["Content"]);
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  // A page-tree count of 1 is taken as one page; the bytes are searched, not parsed.
  EXPECT_NE(pdf.find("/Count 1"), std::string::npos);
}

TEST_F(SandboxForms, VoidChecksAmountAndStateOnce) {
  struct Case { const char* body; long status; const char* reply; };
  // The rows run in order on shared state. A mismatched amount leaves the form unvoided, the next
  // row voids it with a credit note, and the third row then meets the voided form. An unknown
  // document and a missing amount get 400 instead. A null reply means the void is checked by its
  // members rather than by its exact text.
  const Case cases[] = {
      {R"({"TotalGrossAmount":25,"DocIdentifier":"GB-1"})", 200,
       R"({"VoidSuccessful":false,"ResultMessage":"The gross amount 25 does not match the form's gross amount 250","NumericDocIdentifier":"123456"})"},
      {R"({"TotalGrossAmount":250,"DocIdentifier":"GB-1","CreditNoteNumber":"CN-9"})", 200, nullptr},
      {R"({"TotalGrossAmount":250,"DocIdentifier":"GB-1"})", 200,
       R"({"VoidSuccessful":false,"ResultMessage":"Form GB-1 has already been voided","NumericDocIdentifier":"123456"})"},
      {R"({"TotalGrossAmount":250,"DocIdentifier":"GB-7"})", 400, R"({"ErrorMessage":"Document 'GB-7' was not found"})"},
      {R"({"DocIdentifier":"GB-1"})", 400, R"({"ErrorMessage":"TotalGrossAmount is required and must be a number"})"},
  };
  for (const Case& c : cases) {
    const SandboxReply reply = PostWithToken(kVoidPath, c.body);
    EXPECT_EQ(reply.Status, c.status) << c.body;
    if (c.reply) {
      EXPECT_EQ(reply.Body, c.reply);
    } else {
      const auto json = JsonOf(reply);
      EXPECT_EQ(json["VoidSuccessful"], true);
      EXPECT_NE(Decoded(json["Content"]).find("Credit note: CN-9"), std::string::npos);
    }
  }
  // A reset brings the seeded form back unvoided.
  Sandbox().Reset();
  EXPECT_EQ(JsonOf(PostWithToken(kVoidPath, R"({"TotalGrossAmount":250,"DocIdentifier":"GB-1"})"))["VoidSuccessful"], true);
}

}  // namespace
}  // namespace vrtf::test
