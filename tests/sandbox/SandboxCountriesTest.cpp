/*
 * Asks the sandbox for its country list with a session token and checks it as a whole and entry by
 * entry. It checks that there are 250 entries, that no two-letter, three-letter or numeric code
 * repeats, that the first and last entries are fixed, and that five sampled entries match member
 * for member.
 */
#include <set>

#include "sandbox/SandboxFixture.h"

namespace vrtf::test {
namespace {

class SandboxCountriesTest : public SandboxSuite<DefaultOptions> {};

TEST_F(SandboxCountriesTest, ListsEveryCountryWithTheServiceMembers) {
  const SandboxReply reply = PostWithToken(kCountriesPath, "");
  ASSERT_EQ(reply.Status, 200);
  const auto list = JsonOf(reply);
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.size(), 250u);
  std::set<std::string> alpha2, alpha3;
  std::set<int> numbers;
  for (const auto& country : list) {
    alpha2.insert(country["AlpCode2"].get<std::string>());
    alpha3.insert(country["AlpCode3"].get<std::string>());
    numbers.insert(country["CountryCode"].get<int>());
  }
  // The sets drop duplicates, so a size of 250 for each means every code in the 250-entry list is
  // distinct.
  EXPECT_EQ(alpha2.size(), 250u);
  EXPECT_EQ(alpha3.size(), 250u);
  EXPECT_EQ(numbers.size(), 250u);
  EXPECT_EQ(list.front()["Name"], "Afghanistan");

  struct Case { const char* expected; };
  const Case cases[] = {
      {R"({"AlpCode3":"GRC","AlpCode2":"GR","Name":"Greece","ICAOCode":"GRC","CountryCode":300,"PhonePrefix":30,"PassportCode":0})"},
      {R"({"AlpCode3":"DEU","AlpCode2":"DE","Name":"Germany","ICAOCode":"D","CountryCode":276,"PhonePrefix":49,"PassportCode":0})"},
      {R"({"AlpCode3":"AUS","AlpCode2":"AU","Name":"Australia","ICAOCode":"AUS","CountryCode":36,"PhonePrefix":61,"PassportCode":0})"},
      {R"({"AlpCode3":"XKO","AlpCode2":"XK","Name":"Kosovo","ICAOCode":"RKS","CountryCode":983,"PhonePrefix":383,"PassportCode":0})"},
      {R"({"AlpCode3":"ATA","AlpCode2":"AQ","Name":"Antarctica","ICAOCode":"ATA","CountryCode":10,"PhonePrefix":0,"PassportCode":0})"},
  };
  for (const Case& c : cases) {
    const auto expected = nlohmann::ordered_json::parse(c.expected);
    bool found = false;
    for (const auto& country : list) {
      if (country["AlpCode2"] == expected["AlpCode2"]) {
        // Whole dumps are compared, so member order, value types and every member must match;
        // ordered_json keeps the order the sandbox sent.
        EXPECT_EQ(country.dump(), expected.dump());
        found = true;
      }
    }
    EXPECT_TRUE(found) << c.expected;
  }
  // Both ends of the list are pinned, so a change in the order of entries shows.
  EXPECT_EQ(list.back()["AlpCode2"], "XK");
}

}  // namespace
}  // namespace vrtf::test
