/*
 * Checks MaskSecrets and MaskPersonalData, which return their text with sensitive values replaced
 * by "***". A parameterized suite feeds MaskSecrets JSON, form-encoded, URL and XML samples, each
 * named so a failure says which one. A second test runs MaskPersonalData over traveller records,
 * and a third masks a 4 MiB value. Every case compares the whole output, so text that must stay
 * unchanged is checked as much as what must change.
 */
#include "io/SecretMask.h"

#include <gtest/gtest.h>

#include <string>

namespace vrtf {
namespace {

// Name labels the generated test; Masked is the exact output expected for Text.
struct MaskCase {
  const char* Name;
  std::string Text;
  std::string Masked;
};

// The JSON cases fix these rules. Members named Token, Password or ApiKey, in any case, get "***"
// as their value, even when it was a number or null. The name must match whole, so TokenLifetime,
// UserPassword and apikeys stay. An escaped quote inside a value does not end it, and blanks
// around the colon survive.
class SecretMaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(SecretMaskTest, MasksSecretValuesAndNothingElse) { EXPECT_EQ(MaskSecrets(GetParam().Text), GetParam().Masked); }

// A form field named sessiontoken, in any case, is masked up to the next & when it starts the text
// or a line, or follows & or ?; the same word as a value stays. In XML, the content of Password,
// ApiKey or Token elements becomes "***", CDATA and line breaks included. Self-closing elements,
// prefixed names and longer names stay as they are.
INSTANTIATE_TEST_SUITE_P(
    Texts, SecretMaskTest,
    ::testing::Values(
        MaskCase{"TokenRequest", R"({"Username":"shop","Password":"s3cret","TokenLifetime":3600})",
                 R"({"Username":"shop","Password":"***","TokenLifetime":3600})"},
        MaskCase{"TokenReply", R"({"Token":"abc.def","UserStatusCode":0})", R"({"Token":"***","UserStatusCode":0})"},
        MaskCase{"EscapedQuoteInValue", R"({"Password":"a\"b\\","Next":"kept"})",
                 R"({"Password":"***","Next":"kept"})"},
        MaskCase{"BlanksAndNesting", "{\n  \"Outer\": {\"token\" : \"t1\"},\n  \"PASSWORD\":\t\"p1\" }",
                 "{\n  \"Outer\": {\"token\" : \"***\"},\n  \"PASSWORD\":\t\"***\" }"},
        MaskCase{"NonStringValues", R"([{"Password":12345},{"Token":null}])",
                 R"([{"Password":"***"},{"Token":"***"}])"},
        MaskCase{"OtherMembersLikeTheNames", R"({"TokenLifetime":3600,"UserPassword":"x","Note":"Token"})",
                 R"({"TokenLifetime":3600,"UserPassword":"x","Note":"Token"})"},
        MaskCase{"FormField", "lang=it&sessiontoken=ab%2Fcd&shop=1", "lang=it&sessiontoken=***&shop=1"},
        MaskCase{"FormFieldFirstAndLast", "sessiontoken=x1&a=sessiontoken&SessionToken=x2",
                 "sessiontoken=***&a=sessiontoken&SessionToken=***"},
        MaskCase{"FormOnItsOwnLine", "http://h:1\r\nsessiontoken=x1&action=issue\nsessiontoken=x2",
                 "http://h:1\r\nsessiontoken=***&action=issue\nsessiontoken=***"},
        MaskCase{"UrlQuery", R"({"url":"https://h/p?sessiontoken=x1&a=b"})", R"({"url":"https://h/p?sessiontoken=***&a=b"})"},
        MaskCase{"NotUtf8", std::string("\xff\xfe{\"Token\":\"\x80\x81\"}"), std::string("\xff\xfe{\"Token\":\"***\"}")},
        MaskCase{"NamesInAnyCase", R"({"ToKeN":"t1","pAsSwOrD":"p1"})", R"({"ToKeN":"***","pAsSwOrD":"***"})"},
        MaskCase{"NoSecretAtAll", R"({"ResponseStatus":true,"MaxAmount":10000.0})",
                 R"({"ResponseStatus":true,"MaxAmount":10000.0})"},
        MaskCase{"NamesAtTheEdges", R"("token":"t1","password":1)", R"("token":"***","password":"***")"},
        MaskCase{"FormFieldAtTheStart", "sessiontoken=x", "sessiontoken=***"},
        MaskCase{"OnlyPartsOfTheNames", R"({"Toke":"a","Ken":"b","Sword":"c","kw":"d","Passwor":"e"})",
                 R"({"Toke":"a","Ken":"b","Sword":"c","kw":"d","Passwor":"e"})"},
        MaskCase{"NameAfterManyLetters", R"({"kkkkwwww":1,"wk":2,"Token":"t1"})",
                 R"({"kkkkwwww":1,"wk":2,"Token":"***"})"},
        MaskCase{"Empty", "", ""},
        MaskCase{"ApiKeyMember", R"({"ApiKey":"k-1","apikeys":"kept"})", R"({"ApiKey":"***","apikeys":"kept"})"},
        MaskCase{"XmlElements",
                 "<Connection><User>u</User><Password>p&amp;1</Password></Connection><Parameters><ApiKey>k1</ApiKey>"
                 "<Test>0</Test></Parameters>",
                 "<Connection><User>u</User><Password>***</Password></Connection><Parameters><ApiKey>***</ApiKey>"
                 "<Test>0</Test></Parameters>"},
        MaskCase{"XmlEmptyAndAttributes", R"(<Password/><Password kind="a"/><ApiKey kind="b">k2</ApiKey><TOKEN>t</TOKEN>)",
                 R"(<Password/><Password kind="a"/><ApiKey kind="b">***</ApiKey><TOKEN>***</TOKEN>)"},
        MaskCase{"XmlCdataAndLineBreaks", "<ApiKey><![CDATA[a<b]]]>c]]></ApiKey>\r\n<Password>\r\nx\r\n</Password>",
                 "<ApiKey>***</ApiKey>\r\n<Password>***</Password>"},
        MaskCase{"XmlOtherElementsLikeTheNames", "<FPPassword>a</FPPassword><PasswordHint>b</PasswordHint><x:ApiKey>c</x:ApiKey>",
                 "<FPPassword>a</FPPassword><PasswordHint>b</PasswordHint><x:ApiKey>c</x:ApiKey>"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// Members such as passportnumber, dateofbirth, address, zip, city, email and mobilenumber are
// masked in any case. firstname, passportcountry, countryofresidence and the plural emails stay,
// and text that is not JSON comes back unchanged.
TEST(PersonalDataMaskTest, MasksTheTravellersDataAndKeepsTheRest) {
  struct Case { const char* text; const char* masked; };
  const Case cases[] = {
      {R"({"Traveller":{"firstname":"Li","passportnumber":"E123","passportcountry":"CHN","dateofbirth":"1980-01-31"},)"
       R"("TravellerAddress":{"address":"1 Road","zip":"100000","city":"Beijing","countryofresidence":"156",)"
       R"("email":"a@b.c","mobilenumber":"+86 1"}})",
       R"({"Traveller":{"firstname":"Li","passportnumber":"***","passportcountry":"CHN","dateofbirth":"***"},)"
       R"("TravellerAddress":{"address":"***","zip":"***","city":"***","countryofresidence":"156",)"
       R"("email":"***","mobilenumber":"***"}})"},
      // The issue model: an object value keeps its members, each masked by its own name.
      {R"({"traveller":{"address":{"street":"S","city":"C","zip":"Z"},"travelDocument":{"documentNumber":"D"},)"
       R"("DateOfBirth":"1980-01-31","Email":null,"zip":12345}})",
       R"({"traveller":{"address":{"street":"***","city":"***","zip":"***"},"travelDocument":{"documentNumber":"***"},)"
       R"("DateOfBirth":"***","Email":"***","zip":"***"}})"},
      {R"({"email":"a\"b","note":"email","emails":["x"]})", R"({"email":"***","note":"email","emails":["x"]})"},
      {"not json", "not json"},
  };
  // The input goes into the failure message so the failing case can be identified.
  for (const Case& c : cases) EXPECT_EQ(MaskPersonalData(c.text), c.masked) << c.text;
}

TEST(SecretMaskLongTextTest, ALongSecretValueIsMaskedWithoutFailing) {
  // 4 << 20 makes 4194304 characters, all inside a single Token value.
  const std::string secret(4 << 20, 'z');
  EXPECT_EQ(MaskSecrets(R"({"Token":")" + secret + R"("})"), R"({"Token":"***"})");
}

}  // namespace
}  // namespace vrtf
