#include <gtest/gtest.h>

#include "base/Text.h"
#include "base/VrError.h"
#include "platform/CodePage.h"

namespace vrtf {
namespace {

TEST(TextTest, Utf16ConversionsAndLengths) {
  std::string text = "A\xE2\x82\xAC\xF0\x9F\x98\x80";  // A, euro sign, an emoji (surrogate pair)
  std::u16string wide = Utf8ToUtf16(text);
  ASSERT_EQ(wide.size(), 4u);
  EXPECT_EQ(wide[1], u'\u20AC');
  EXPECT_EQ(Utf16Length(text), 4u);
  EXPECT_EQ(Utf16ToUtf8(wide), text);
  std::string out;
  EXPECT_FALSE(TryUtf16ToUtf8(std::u16string(1, char16_t(0xD800)), out));
  EXPECT_FALSE(TryUtf16ToUtf8(u"a\xDC00" "b", out));
  EXPECT_THROW(Utf16ToUtf8(std::u16string(1, char16_t(0xDBFF))), VrError);
  EXPECT_EQ(Utf8ToUtf16("\xFF"), std::u16string(1, char16_t(0xFFFD)));
}

// Long ASCII runs are counted in blocks: the count stays right where a block meets other text.
TEST(TextTest, Utf16LengthAcrossAsciiBlocks) {
  const std::string euro = "\xE2\x82\xAC", emoji = "\xF0\x9F\x98\x80";
  const std::pair<std::string, size_t> cases[] = {
      {"", 0},
      {"abcdefgh", 8},
      {"abcdefghijklmnopq", 17},
      {"abcdefg" + euro + "hijklmnop", 17},
      {"abcdefgh" + emoji + "ijklmnopqrstuvw", 25},
      {euro + "abcdefghijklmnop" + emoji, 19},
      {"abcdefghijklmno\xFF", 16},  // an ill-formed byte counts as one unit
  };
  for (const auto& [text, units] : cases) EXPECT_EQ(Utf16Length(text), units) << text;
}

TEST(TextTest, LowerCaseFollowsUnicode) {
  EXPECT_EQ(LowerCase("TCP"), "tcp");
  EXPECT_EQ(LowerCase("ÀÉÎ ΣΩ"), "àéî σω");
}

TEST(TextTest, SameTextIgnoresCaseOnlyOfLetters) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"HexLog", "HEXLOG", true}, {"HexLog", "HexLo", false}, {"", "", true},       {"a", "", false},
      {"@[\\]^", "`{|}~", false},  // these differ by the same bit as letters of both cases do
      {"ΣΩ", "σω", true},           {"xΣ", "Xσ", true},       {"xΣ", "Yσ", false},  {"ÀB", "àc", false},
      {"straße", "STRASSE", false}, {"k", "\xE2\x84\xAA", true},  // the Kelvin sign lower-cases to k
      {"a\xFF", "A\xFF", true},     {"a\xFF", "A\xFE", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(SameText(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

TEST(TextTest, IntegerAndBooleanConversions) {
  EXPECT_EQ(StrToInt("12"), 12);
  EXPECT_EQ(StrToInt(" -7"), -7);
  EXPECT_EQ(StrToInt("$1F"), 31);
  EXPECT_EQ(StrToInt("2147483647"), 2147483647);
  for (const char* bad : {"", "abc", "12 ", "1.5", "2147483648", "0x"}) {
    try {
      StrToInt(bad);
      ADD_FAILURE() << bad;
    } catch (const VrError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + bad + "' is not a valid integer value");
    }
  }
  EXPECT_TRUE(StrToBool("TRUE"));
  EXPECT_FALSE(StrToBool("false"));
  EXPECT_TRUE(StrToBool("2"));
  EXPECT_FALSE(StrToBool("0"));
  EXPECT_THROW(StrToBool(""), VrError);
  EXPECT_THROW(StrToBool("yes"), VrError);
}

TEST(TextTest, CodePagesThroughIconv) {
  // Greek alpha is 0xE1 in code page 1253 and in ISO-8859-7.
  EXPECT_EQ(platform::ToCodePage("\xCE\xB1", 1253), "\xE1");
  EXPECT_EQ(platform::FromCodePage("\xE1", 28597), "\xCE\xB1");
  EXPECT_EQ(platform::ToCodePage("\xCE\xB1", 1252), "?");
  EXPECT_EQ(platform::FromCodePage("\xE9", 1252), "\xC3\xA9");
}

}  // namespace
}  // namespace vrtf
