#include "io/SecretMask.h"

#include <gtest/gtest.h>

#include <string>

namespace vrtf {
namespace {

struct MaskCase {
  const char* Name;
  std::string Text;
  std::string Masked;
};

class SecretMaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(SecretMaskTest, MasksSecretValuesAndNothingElse) { EXPECT_EQ(MaskSecrets(GetParam().Text), GetParam().Masked); }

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
        MaskCase{"Empty", "", ""}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST(SecretMaskLongTextTest, ALongSecretValueIsMaskedWithoutFailing) {
  const std::string secret(4 << 20, 'z');
  EXPECT_EQ(MaskSecrets(R"({"Token":")" + secret + R"("})"), R"({"Token":"***"})");
}

}  // namespace
}  // namespace vrtf
