/*
 * Runs IsValidXmlName over a table of names with their expected answers, each case becoming its
 * own named test through ParamName. Letters of several scripts and a middle dot inside a name
 * pass. Empty names, a leading digit, hyphen or dot, spaces, colons, ampersands, tabs, NUL and
 * ill-formed UTF-8 fail.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/XmlName.h"
#include "support/ParamName.h"

namespace vrtf {
namespace {

struct NameCase {
  std::string name;
  bool valid;
};

class XmlNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(XmlNameTest, FollowsTheXmlNameRules) { EXPECT_EQ(IsValidXmlName(GetParam().name), GetParam().valid) << GetParam().name; }

INSTANTIATE_TEST_SUITE_P(Table, XmlNameTest, testing::Values(
    NameCase{"colour", true}, NameCase{"_a-b.c9", true}, NameCase{"χρώμα", true}, NameCase{"é", true},
    NameCase{"漢字", true}, NameCase{"a\xC2\xB7" "b", true},  // middle dot inside a name
    NameCase{"", false}, NameCase{"9a", false}, NameCase{"-a", false}, NameCase{".a", false},
    NameCase{"a b", false}, NameCase{"a:b", false}, NameCase{"a&b", false}, NameCase{"a\tb", false},
    NameCase{std::string("a\0b", 3), false}, NameCase{"\xC3", false},  // truncated UTF-8
    NameCase{"a\xED\xA0\x80", false}),  // encoded surrogate
    [](const auto& aInfo) { return test::ParamName(aInfo.param.name); });

}  // namespace
}  // namespace vrtf
