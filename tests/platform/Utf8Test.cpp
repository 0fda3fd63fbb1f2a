#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "base/Text.h"
#include "platform/CodePage.h"

namespace vrtf::platform {
namespace {

TEST(Utf8Test, DecodesWellFormedSequencesAndRejectsEveryIllFormedKind) {
  struct Case { std::string text; size_t length; char32_t codePoint; };
  const Case cases[] = {
      {"A", 1, U'A'},
      {"\x7F", 1, 0x7F},
      {"\xC2\x80", 2, 0x80},
      {"\xCE\xB1", 2, 0x3B1},
      {"\xE2\x82\xAC", 3, 0x20AC},
      {"\xEF\xBF\xBF", 3, 0xFFFF},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\x80", 0, 0},              // a stray continuation byte
      {"\xC3", 0, 0},              // truncated at the end
      {"\xC3" "A", 0, 0},          // truncated before a character
      {"\xC0\xAF", 0, 0},          // overlong "/"
      {"\xE0\x80\xAF", 0, 0},      // overlong "/" in three bytes
      {"\xF0\x8F\xBF\xBF", 0, 0},  // overlong U+FFFF
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", 0, 0},
      {"\xFF", 0, 0},
  };
  for (const Case& c : cases) {
    char32_t codePoint = 0;
    EXPECT_EQ(DecodeUtf8(c.text, 0, codePoint), c.length) << testing::PrintToString(c.text);
    if (c.length != 0) {
      EXPECT_EQ(codePoint, c.codePoint) << testing::PrintToString(c.text);
    }
  }
}

// Every reader of UTF-8 takes an ill-formed byte as one character and keeps what follows it.
TEST(Utf8Test, IllFormedBytesAreOneCharacterEachForEveryReader) {
  struct Case { std::string text; std::u16string utf16; std::string cp1252; };
  const Case cases[] = {
      {"\xC3" "A", u"\xFFFD" "A", "?A"},
      {"x\xE2\x82", u"x\xFFFD\xFFFD", "x??"},
      {"\xED\xA0\x80" "b", u"\xFFFD\xFFFD\xFFFD" "b", "???b"},
      {"\xC3\xA8\xF0\x9F\x98\x80", u"\xE8\xD83D\xDE00", "\xE8?"},  // è and an emoji the page lacks
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.text), c.utf16) << testing::PrintToString(c.text);
    EXPECT_EQ(Utf16Length(c.text), c.utf16.size()) << testing::PrintToString(c.text);
    EXPECT_EQ(ToCodePage(c.text, 1252), c.cp1252) << testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace vrtf::platform
