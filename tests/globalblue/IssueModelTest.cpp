/*
 * Tests turning a receipt's XML into the JSON issue model and into the form body that carries it.
 * Each fixture test parses a receipt with Read and then calls BuildIssueModel with an
 * IssueModelContext holding the country list, desk, shop, customs classification and sender id.
 * The result is compared as exact text or parsed back with ordered_json. Other tests check single
 * pieces on their own: ComputeLineAmounts, the two number formatters, CleanGoodDescription, and
 * the form-data encoder and decoder. Read must come first, because the model is built only from
 * the deserialized receipt.
 */
#include "globalblue/IssueModel.h"

#include <gtest/gtest.h>

#include "base/XmlUtils.h"
#include "base/VrError.h"
#include "globalblue/JsonText.h"

namespace vrtf {
namespace {

using nlohmann::ordered_json;

// DEU's ICAO code differs from its alpha-3 code, so a lookup that used the wrong field would show
// up; TravellerVariants resolves lowercase "de" to 276 through this list.
kTaxFree_GLOBALBLUE_CountryList Countries() {
  return ReadCountriesReply(ordered_json::parse(R"([
    {"AlpCode3": "GRC", "AlpCode2": "GR", "ICAOCode": "GRC", "CountryCode": 300},
    {"AlpCode3": "CHN", "AlpCode2": "CN", "ICAOCode": "CHN", "CountryCode": 156},
    {"AlpCode3": "DEU", "AlpCode2": "DE", "ICAOCode": "D", "CountryCode": 276}
  ])"));
}

// Deserialize needs the parsed document, so parsing comes first; the special-chars flag is set
// afterwards, so every test builds from a receipt with it on.
void Read(const std::string& aXml, kReceipt& aReceipt) {
  pugi::xml_document document;
  ParseXmlDocument(aXml, document);
  aReceipt.Deserialize(document);
  aReceipt.SetSupportSpecialChars(true);
}

// Arguments are pasted in unescaped, so they must already be valid XML text; the fixed UOM "pz"
// comes back as measurementUnit.
std::string Sale(const std::string& aCode, const std::string& aDescription, const std::string& aQuantity,
                 const std::string& aTaxCode, const std::string& aAmount) {
  return "<productsale><Code>" + aCode + "</Code><Description>" + aDescription + "</Description><Quantity>" +
         aQuantity + "</Quantity><UOM>pz</UOM><TaxCode>" + aTaxCode + "</TaxCode><Amount>" + aAmount +
         "</Amount></productsale>";
}

// Number R-17 feeds both receiptNumber and externalDocumentReference, and DateTime is cut to its
// date for receiptDate. There is no CustomerIdCountry, so the document country falls back to the
// residence "CN", which resolves to numeric 156 and ICAO "CHN".
const std::string kCustomer =
    "<Number>R-17</Number><DateTime>2026-12-13T10:20:30</DateTime><ExternalReference>INV-9</ExternalReference>"
    "<StoreCode>S1</StoreCode><TillCode>T2</TillCode><OperatorCode>OP3</OperatorCode>"
    "<CustomerName>Li</CustomerName><CustomerSurname>Wei</CustomerSurname><CustomerAddress>1 Road</CustomerAddress>"
    "<CustomerZipCode>100000</CustomerZipCode><CustomerCity>Beijing</CustomerCity>"
    "<CustomerProvince>BJ</CustomerProvince><CustomerCountry>CN</CustomerCountry>"
    "<CustomerDateOfBirth>1980-01-31</CustomerDateOfBirth><CustomerIdType>Passport</CustomerIdType>"
    "<CustomerIdNumber>E123</CustomerIdNumber>";

// Lists the two rates used by the three-line sale, matching the sale lines' tax codes 2400 and
// 1300.
const std::string kTaxes =
    "<Taxes><Tax><Type>VAT</Type><Code>2400</Code><Rate>24</Rate></Tax>"
    "<Tax><Type>VAT</Type><Code>1300</Code><Rate>13</Rate></Tax></Taxes>";

// Build wraps a body in a Sale receipt, reads it into the shared receipt member, and builds with
// fixed context values, which the exact-text test finds again as deskID, shopID and senderId.
class IssueModelTest : public ::testing::Test {
 protected:
  std::string Build(const std::string& aBody, const std::string& aCustoms = "") {
    Read("<Receipt><Type>Sale</Type>" + aBody + "</Receipt>", receipt);
    return BuildIssueModel(receipt, IssueModelContext{countries, "D1", "SHOP-1", aCustoms, "MXR-Version 2"});
  }
  kTaxFree_GLOBALBLUE_CountryList countries = Countries();
  kReceipt receipt;
};

// The whole text at once: member order, both number forms, totals and the ignored line kinds.
TEST_F(IssueModelTest, ExactTextOfAThreeLineSale) {
  // Worked totals: P1 12.40 at 24% gives net 10.00 and VAT 2.40; P2 10.00 at 13% gives 8.85 and
  // 1.15, with unit gross 10/3 = 3.33; the letter code A gives rate 0 and unit 5/2 = 2.5. Gross is
  // 27.4, net 23.85 and VAT 3.55. The voucher line adds nothing. Payments cash, creditcard, cash,
  // cheque collapse to Cash, Credit, Other in first-seen order.
  const std::string model = Build(
      kCustomer + "<Lines>" + Sale("P1", "Bag ™ 😀", "1", "2400", "12.40") +
      "<vouchersale><Price>3</Price></vouchersale>" + Sale("P2", "Ζώνη", "3", "1300", "10.00") +
      Sale("P3", "Gift", "2", "A", "5.00") + "</Lines>" + kTaxes +
      "<Payments><Payment><Type>cash</Type></Payment><Payment><Type>creditcard</Type></Payment>"
      "<Payment><Type>cash</Type></Payment><Payment><Type>cheque</Type></Payment></Payments>");
  // The zero-rate item drops vatRate and shows its code A as goodCategory, yet totalsPerVat still
  // lists rate 0.0. In "Bag ™ 😀" the two symbols each become one space.
  EXPECT_EQ(model,
            R"({"traveller":{"address":{"street":"1 Road","state":"BJ","city":"Beijing","zip":"100000"},)"
            R"("travelDocument":{"documentType":"Passport","documentNumber":"E123","documentCountry":{"numericCode":156}},)"
            R"("firstName":"Li","lastName":"Wei","countryOfResidence":{"numericCode":156},"dateOfBirth":"1980-01-31",)"
            R"("nationality":{"icaoCode":"CHN"}},)"
            R"("shop":{"deskID":"D1","shopID":"SHOP-1","shopAssistant":"OP3"},)"
            R"("purchase":{"receipts":[{"receiptNumber":"R-17","receiptDate":"2026-12-13",)"
            R"("totalAmount":{"grossAmount":27.4,"netAmount":23.85,"vatAmount":3.55},)"
            R"("totalsPerVat":[{"vatRate":24.0,"totalAmount":{"grossAmount":12.4,"netAmount":10.0,"vatAmount":2.4}},)"
            R"({"vatRate":13.0,"totalAmount":{"grossAmount":10.0,"netAmount":8.85,"vatAmount":1.15}},)"
            R"({"vatRate":0.0,"totalAmount":{"grossAmount":5.0,"netAmount":5.0,"vatAmount":0.0}}],)"
            R"("purchaseItems":[)"
            R"({"vatRate":24.0,"quantity":1.0,"goodDescription":"Bag    ","goodCategory":"","measurementUnit":"pz",)"
            R"("productCode":"P1","amount":{"grossAmount":12.4,"netAmount":10.0,"vatAmount":2.4},)"
            R"("unitAmount":{"grossAmount":12.4,"netAmount":10.0,"vatAmount":2.4}},)"
            R"({"vatRate":13.0,"quantity":3.0,"goodDescription":"Ζώνη","goodCategory":"","measurementUnit":"pz",)"
            R"("productCode":"P2","amount":{"grossAmount":10.0,"netAmount":8.85,"vatAmount":1.15},)"
            R"("unitAmount":{"grossAmount":3.33,"netAmount":2.95,"vatAmount":0.38}},)"
            R"({"quantity":2.0,"goodDescription":"Gift","goodCategory":"A","measurementUnit":"pz",)"
            R"("productCode":"P3","amount":{"grossAmount":5.0,"netAmount":5.0,"vatAmount":0.0},)"
            R"("unitAmount":{"grossAmount":2.5,"netAmount":2.5,"vatAmount":0.0}}],)"
            R"("till":"T2","storeCode":"S1"}],"purchasePaymentMethod":["Cash","Credit","Other"]},)"
            R"("shopInvoiceNumber":"INV-9","externalDocumentReference":"R-17","senderId":"MXR-Version 2",)"
            R"("issuingWorkflow":"issue"})");
  EXPECT_EQ(receipt.CustomerIdCountry, "CN");  // the residence country was copied in
}

// Covers three things: NationalId maps to IdentityCard, an id type left out gives Passport with an
// empty number, and dateOfBirth is only written when present.
TEST_F(IssueModelTest, TravellerVariants) {
  struct Case {
    std::string customer;
    std::string travelDocument, residence, nationality;
    bool hasBirthDate;
  };
  for (const Case& c : {
           // an identity card from another country than the residence one; no birth date
           Case{"<CustomerCountry>GRC</CustomerCountry><CustomerIdCountry>de</CustomerIdCountry>"
                "<CustomerIdType>NationalId</CustomerIdType><CustomerIdNumber>X9</CustomerIdNumber>",
                R"({"documentType":"IdentityCard","documentNumber":"X9","documentCountry":{"numericCode":276}})",
                R"({"numericCode":300})", R"({"icaoCode":"GRC"})", false},
           // countries the list does not know stay empty objects
           Case{"<CustomerCountry>US</CustomerCountry>",
                R"({"documentType":"Passport","documentNumber":"","documentCountry":{}})", "{}", "{}", false},
           Case{"<CustomerDateOfBirth>2001-02-03</CustomerDateOfBirth>",
                R"({"documentType":"Passport","documentNumber":"","documentCountry":{}})", "{}", "{}", true},
       }) {
    // A new receipt for each case keeps one case's fields out of the next.
    kReceipt fresh;
    Read("<Receipt><Type>Sale</Type>" + c.customer + "<Lines>" + Sale("P", "x", "1", "2400", "1") +
             "</Lines><Taxes/><Payments/></Receipt>",
         fresh);
    // Context strings are empty here because only the traveller part and the payment list are
    // checked.
    const ordered_json model =
        ordered_json::parse(BuildIssueModel(fresh, IssueModelContext{countries, "", "", "", ""}));
    const ordered_json& traveller = model["traveller"];
    EXPECT_EQ(traveller["travelDocument"].dump(), c.travelDocument) << c.customer;
    EXPECT_EQ(traveller["countryOfResidence"].dump(), c.residence) << c.customer;
    EXPECT_EQ(traveller["nationality"].dump(), c.nationality) << c.customer;
    EXPECT_EQ(traveller.contains("dateOfBirth"), c.hasBirthDate) << c.customer;
    if (c.hasBirthDate) {
      EXPECT_EQ(traveller["dateOfBirth"], "2001-02-03");
    }
    // An empty Payments element still yields the purchasePaymentMethod member, as an empty array.
    EXPECT_TRUE(model["purchase"]["purchasePaymentMethod"].empty());
  }
}

// The model's strings are escaped and repaired as every request's are; DEL goes out as it is.
TEST_F(IssueModelTest, StringsAreWrittenAsEveryRequestWritesThem) {
  struct Case { std::string value, json; };
  for (const Case& c : {Case{"a\x7F" "b", "\"a\x7F" "b\""}, Case{"q\"\\", R"("q\"\\")"},
                        Case{"\x01\t", R"("\u0001\t")"}, Case{"\xFF", "\"\xEF\xBF\xBD\""},
                        Case{"\xC3\xA9\xE2\x82\xAC", "\"\xC3\xA9\xE2\x82\xAC\""}}) {
    kReceipt fresh;
    Read("<Receipt><Type>Sale</Type><Lines>" + Sale("P", "x", "1", "2400", "1") + "</Lines><Taxes/><Payments/></Receipt>",
         fresh);
    // Set after Read, so the raw bytes reach the model without going through XML parsing.
    fresh.CustomerName = c.value;
    // JsonText on the bare value must give the same text the model contains, since both write
    // strings the same way.
    EXPECT_EQ(JsonText(ordered_json(c.value)), c.json);
    const std::string model = BuildIssueModel(fresh, IssueModelContext{countries, "", "", "", ""});
    EXPECT_NE(model.find("\"firstName\":" + c.json + ","), std::string::npos) << model;
  }
}

TEST_F(IssueModelTest, CustomsClassificationOnlyWhenSet) {
  const std::string lines = "<Lines>" + Sale("P", "x", "1", "2400", "1") + "</Lines><Taxes/><Payments/>";
  // The classification is inserted right after goodCategory. Here 1.00 at 24% gives net 1/1.24 =
  // 0.806, rounded to 0.81, and VAT 0.19.
  EXPECT_EQ(ordered_json::parse(Build(lines, "6403"))["purchase"]["receipts"][0]["purchaseItems"][0].dump(),
            R"({"quantity":1.0,"goodDescription":"x","goodCategory":"","goodCustomsClassification":"6403",)"
            R"("measurementUnit":"pz","productCode":"P","amount":{"grossAmount":1.0,"netAmount":0.81,"vatAmount":0.19},)"
            R"("unitAmount":{"grossAmount":1.0,"netAmount":0.81,"vatAmount":0.19}})");
}

// Both an empty Lines and a Lines holding only a voucher line must raise; ADD_FAILURE marks a call
// that returned instead.
TEST_F(IssueModelTest, ReceiptWithoutSaleLinesRaises) {
  for (const std::string& lines : {std::string("<Lines/>"), std::string("<Lines><vouchersale/></Lines>")}) {
    kReceipt fresh;
    Read("<Receipt><Type>Sale</Type>" + lines + "<Taxes/><Payments/></Receipt>", fresh);
    try {
      BuildIssueModel(fresh, IssueModelContext{countries, "", "", "", ""});
      ADD_FAILURE() << lines;
    } catch (const VrError& e) {
      EXPECT_STREQ(e.what(), kNoSaleLinesMessage);
    }
  }
}

TEST_F(IssueModelTest, ThousandLinesWithAwkwardTextStayValidJson) {
  std::string lines;
  for (int i = 0; i < 1000; ++i)
    lines += Sale("C\"" + std::to_string(i), "Tab\there \\ ™ 😀", "1", i % 2 ? "2400" : "B", "1.01");
  const ordered_json model = ordered_json::parse(Build("<Lines>" + lines + "</Lines><Taxes/><Payments/>"));
  const ordered_json& receiptObject = model["purchase"]["receipts"][0];
  ASSERT_EQ(receiptObject["purchaseItems"].size(), 1000u);
  EXPECT_EQ(receiptObject["purchaseItems"][1]["productCode"], "C\"1");
  // Tab and backslash survive, while ™ and 😀 each turn into a single space, giving four trailing
  // spaces.
  EXPECT_EQ(receiptObject["purchaseItems"][1]["goodDescription"], "Tab\there \\    ");
  EXPECT_EQ(receiptObject["totalsPerVat"].size(), 2u);
  // 1000 lines of 1.01 each give a gross of 1010.
  EXPECT_EQ(receiptObject["totalAmount"]["grossAmount"].get<double>(), 1010.0);
}

// The tax code is the rate in hundredths: 2400 is 24 and 650 is 6.5. Net is gross divided by one
// plus the rate, rounded to cents, so 7 at 24% gives 5.645 rounded to 5.65 and VAT 1.35. Unit
// amounts divide by quantity, so 1 / 0.333 = 3.003 gives 3.00. Negative amounts mirror positive
// ones.
TEST(IssueLineAmountsTest, NetVatAndUnitAmounts) {
  struct Case {
    const char *amount, *quantity, *taxCode;
    const char *net, *vat, *unitGross, *unitNet, *unitVat, *rate;
  };
  for (const Case& c : {
           Case{"12.40", "1", "2400", "10", "2.4", "12.4", "10", "2.4", "24"},
           Case{"10", "1", "1300", "8.85", "1.15", "10", "8.85", "1.15", "13"},
           Case{"5", "2", "A", "5", "0", "2.5", "2.5", "0", "0"},
           // quantity 0: zeros in the unit amounts instead of a division by zero
           Case{"7", "0", "2400", "5.65", "1.35", "0", "0", "0", "24"},
           // unit gross exactly between two cents: halves to even on the exact quotient
           Case{"0.25", "10", "0", "0.25", "0", "0.02", "0.02", "0", "0"},
           Case{"0.35", "10", "0", "0.35", "0", "0.04", "0.04", "0", "0"},
           Case{"0.05", "2", "0", "0.05", "0", "0.02", "0.02", "0", "0"},
           Case{"1", "0.333", "650", "0.94", "0.06", "3", "2.82", "0.18", "6.5"},
           Case{"-12.40", "1", "2400", "-10", "-2.4", "-12.4", "-10", "-2.4", "24"},
       }) {
    const IssueLineAmounts a = ComputeLineAmounts(Currency::Parse(c.amount), Currency::Parse(c.quantity), c.taxCode);
    const std::string what = std::string(c.amount) + " x " + c.quantity + " @ " + c.taxCode;
    EXPECT_EQ(a.Net, Currency::Parse(c.net)) << what;
    EXPECT_EQ(a.Vat, Currency::Parse(c.vat)) << what;
    EXPECT_EQ(a.UnitGross, Currency::Parse(c.unitGross)) << what;
    EXPECT_EQ(a.UnitNet, Currency::Parse(c.unitNet)) << what;
    EXPECT_EQ(a.UnitVat, Currency::Parse(c.unitVat)) << what;
    EXPECT_EQ(a.VatRate, Currency::Parse(c.rate)) << what;
  }
  // A rate of -100 % would divide by zero.
  EXPECT_THROW(ComputeLineAmounts(Currency::FromInt(1), Currency::FromInt(1), "-10000"), VrError);
}

// A raw value counts ten-thousandths, so raw 1200000 is 120.0. JsonMoneyText is exact, drops
// trailing zeros and keeps at least one decimal. JsonDecimal15Text rounds to 15 significant
// digits: 123456789012.3456 becomes 123456789012.346, and 999999999999.9995 carries over to
// 1000000000000.0.
TEST(IssueNumberFormsTest, MoneyExactAndDecimalToFifteenDigits) {
  struct Case { int64_t raw; const char *money, *decimal; };
  for (const Case& c : {
           Case{1200000, "120.0", "120.0"}, Case{125000, "12.5", "12.5"}, Case{0, "0.0", "0.0"},
           Case{-31234, "-3.1234", "-3.1234"}, Case{1, "0.0001", "0.0001"},
           Case{1234567890123456, "123456789012.3456", "123456789012.346"},
           Case{999999999999999, "99999999999.9999", "99999999999.9999"},
           Case{9999999999999995, "999999999999.9995", "1000000000000.0"},
           Case{INT64_MAX, "922337203685477.5807", "922337203685478.0"},
           Case{INT64_MIN, "-922337203685477.5808", "-922337203685478.0"},
       }) {
    EXPECT_EQ(JsonMoneyText(Currency::FromRaw(c.raw)), c.money) << c.raw;
    EXPECT_EQ(JsonDecimal15Text(Currency::FromRaw(c.raw)), c.decimal) << c.raw;
  }
}

// Letters of any script, ASCII digits, combining marks and the listed punctuation, currency and
// math signs are kept. ™, emoji, ©, ¼ and non-ASCII digits each become one space. Invalid UTF-8
// becomes one space per byte, so a three-byte surrogate turns into three spaces.
TEST(CleanGoodDescriptionTest, KeepsLettersOfEveryScriptAndReplacesSymbols) {
  struct Case { const char *in, *out; };
  for (const Case& c : {
           Case{"0123456789", "0123456789"},
           Case{"Scarpe € 12,50 $ £ ¥ + − = < > ± × ÷", "Scarpe € 12,50 $ £ ¥ + − = < > ± × ÷"},
           Case{"Bag™ 😀!", "Bag   !"},
           Case{"² ° ^ ` ´ ½ ¾ ® § ¨ © ¼", "² ° ^ ` ´ ½ ¾ ® § ¨    "},
           Case{"Ζώνη Сумка 包 حقيبة תיק かばん 가방 กระเป๋า हिन्दी", "Ζώνη Сумка 包 حقيبة תיק かばん 가방 กระเป๋า हिन्दी"},
           Case{"cafe\xCC\x81", "cafe\xCC\x81"},  // a decomposed accent stays on its letter
           Case{"٣ digits", "  digits"},         // only ASCII digits are digits here
           Case{"a\tb\nc\xC2\xA0" "d", "a\tb\nc\xC2\xA0" "d"},
           Case{"«quote» — (x) [y] {z} ¿¡", "«quote» — (x) [y] {z} ¿¡"},
           Case{"bad \xFF\xC3 bytes \xED\xA0\x80", "bad    bytes    "},
           Case{"", ""},
       }) {
    EXPECT_EQ(CleanGoodDescription(c.in), c.out) << c.in;
  }
}

TEST(IssueFormDataTest, FieldsInOrderWithTheModelEncoded) {
  // The fields keep a fixed order. In the model, space becomes +, ~ becomes %7E, é is encoded as
  // its UTF-8 bytes, and !$'()*-.@_ pass unchanged.
  EXPECT_EQ(BuildIssueFormData("tok-1", "EN", R"({"a":"b c~é&=+%/!$'()*-.@_"})"),
            "sessiontoken=tok-1&action=issue&application=integra&language=EN&shellmode=true&issuemodel="
            "%7B%22a%22%3A%22b+c%7E%C3%A9%26%3D%2B%25%2F!$'()*-.@_%22%7D&refreshshopdetails=true&version=1.0");
  EXPECT_EQ(UrlEncodeFormValue("AZaz09\r\n"), "AZaz09%0D%0A");
}

// Decoding reverses the encoding field by field, so the model comes back intact as field 5 of 8.
TEST(IssueFormDataTest, DecodingGivesBackEveryField) {
  const std::string model = R"({"a":"b c~é&=+%/!$'()*-.@_"})";
  const auto fields = DecodeFormFields(BuildIssueFormData("tok", "it", model));
  ASSERT_EQ(fields.size(), 8u);
  EXPECT_EQ(fields[0], std::make_pair(std::string("sessiontoken"), std::string("tok")));
  EXPECT_EQ(fields[5], std::make_pair(std::string("issuemodel"), model));
  EXPECT_EQ(fields[7], std::make_pair(std::string("version"), std::string("1.0")));
  using Fields = std::vector<std::pair<std::string, std::string>>;
  // A part without = gets an empty value and "=1" gets an empty name. Malformed percent sequences
  // stay literal while %41 still decodes to A, and an empty input gives one empty pair.
  EXPECT_EQ(DecodeFormFields("a&=1&b=%%x%4&c=%zz%41"),
            (Fields{{"a", ""}, {"", "1"}, {"b", "%x%4"}, {"c", "%zzA"}}));
  EXPECT_EQ(DecodeFormFields(""), (Fields{{"", ""}}));
}

}  // namespace
}  // namespace vrtf
