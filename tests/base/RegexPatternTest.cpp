#include "base/RegexPattern.h"

#include <gtest/gtest.h>

#include <string>

namespace vrtf {
namespace {

TEST(RegexPatternTest, MatchesInUtfAndByteModes) {
  const RegexPattern greek("^\\p{Greek}+\\z", RegexPattern::kUtf | RegexPattern::kUnicodeClasses);
  ASSERT_TRUE(greek.Compiled());
  EXPECT_TRUE(greek.Matches("\xCE\xB1\xCE\xB2"));
  EXPECT_FALSE(greek.Matches("ab"));
  EXPECT_FALSE(greek.Matches("\xCE\xB1\xFF"));  // ill-formed UTF-8 is no match, not a crash
  EXPECT_FALSE(greek.Matches(std::string_view()));
  const RegexPattern bytes("\\xFF", RegexPattern::kBytes);
  EXPECT_TRUE(bytes.Matches("a\xFF"));
}

TEST(RegexPatternTest, ReplacesEveryMatchHoweverLongTheResult) {
  const RegexPattern digit("([0-9])", RegexPattern::kBytes | RegexPattern::kJit);
  std::string out;
  ASSERT_TRUE(digit.ReplaceAll("a1b2", "<${1}>", out));
  EXPECT_EQ(out, "a<1>b<2>");
  // Far longer than the first guess at the size: the second attempt takes the size PCRE2 asked for.
  const std::string many(1000, '7');
  ASSERT_TRUE(digit.ReplaceAll(many, "[${1}${1}${1}]", out));
  std::string expected;
  for (int i = 0; i < 1000; ++i) expected += "[777]";
  EXPECT_EQ(out, expected);
  ASSERT_TRUE(digit.ReplaceAll(std::string_view(), "x", out));
  EXPECT_EQ(out, "");
  ASSERT_TRUE(digit.ReplaceAll("a1", std::string_view(), out));
  EXPECT_EQ(out, "a");
  // The description cleaner's mode: ill-formed bytes are left alone, the rest is searched.
  const RegexPattern notLetter("[^\\p{L}]", RegexPattern::kUtf | RegexPattern::kUnicodeClasses |
                                                RegexPattern::kSkipInvalidUtf);
  ASSERT_TRUE(notLetter.ReplaceAll("a1\xFF\xCE\xB1!", "_", out));
  EXPECT_EQ(out, "a_\xFF\xCE\xB1_");
}

TEST(RegexPatternTest, APatternThatDoesNotCompileFailsEveryUse) {
  const RegexPattern broken("(unclosed", RegexPattern::kJit);
  EXPECT_FALSE(broken.Compiled());
  EXPECT_FALSE(broken.Matches("(unclosed"));
  std::string out;
  EXPECT_FALSE(broken.ReplaceAll("text", "x", out));
  // A replacement naming a group the pattern lacks is an error, reported, not a partial text.
  const RegexPattern plain("a", RegexPattern::kBytes);
  EXPECT_FALSE(plain.ReplaceAll("abc", "${7}", out));
}

}  // namespace
}  // namespace vrtf
