/*
 * Checks how a locale name maps to a Windows ANSI code page, and UTF-8 conversion into a page,
 * either whole or with substitutes.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace vrtf::platform {
namespace {

TEST(CodePageTest, AnsiCodePageFollowsTheLocalesLanguage) {
  const std::pair<const char*, int> cases[] = {
      {"el_GR.UTF-8", 1253}, {"el", 1253},          {"ru_RU.UTF-8", 1251}, {"uk_UA", 1251},
      {"bg_BG.UTF-8", 1251}, {"sr_RS", 1251},       {"sr_RS@latin", 1250}, {"pl_PL.UTF-8", 1250},
      {"tr_TR.UTF-8", 1254}, {"he_IL", 1255},       {"ar_EG.UTF-8", 1256}, {"lt_LT", 1257},
      {"vi_VN", 1258},       {"zh_CN.UTF-8", 936},  {"zh_TW.UTF-8", 950},  {"ja_JP.UTF-8", 932},
      {"de_DE.UTF-8", 1252}, {"en_US", 1252},       {"C.UTF-8", 1252},     {"POSIX", 1252},
      {"", 1252},            {"elx_GR", 1252},
  };
  // The language decides, with @latin and the zh territory also counting. Anything unmatched falls
  // back to 1252, including empty, C, POSIX and elx, which only starts with el.
  for (const auto& [locale, codePage] : cases) EXPECT_EQ(AnsiCodePageOfLocale(locale), codePage) << locale;
}

TEST(CodePageTest, WholeConversionFailsOnACharacterThePageLacks) {
  std::string bytes;
  EXPECT_TRUE(ToCodePageWhole("Cr\xC3\xA8me \xE2\x82\xAC", 1252, bytes));  // "Crème €"
  EXPECT_EQ(bytes, "Cr\xE8me \x80");
  EXPECT_TRUE(ToCodePageWhole("", 1252, bytes));
  EXPECT_EQ(bytes, "");
  EXPECT_FALSE(ToCodePageWhole("a\xCE\xB1", 1252, bytes));  // Greek alpha
  EXPECT_TRUE(ToCodePageWhole("a\xCE\xB1", 1253, bytes));
  EXPECT_EQ(bytes, "a\xE1");
  EXPECT_FALSE(ToCodePageWhole("a", 99999, bytes));  // no such page
  // ToCodePage puts '?' for the alpha that ToCodePageWhole refuses.
  EXPECT_EQ(ToCodePage("a\xCE\xB1", 1252), "a?");
}

}  // namespace
}  // namespace vrtf::platform
