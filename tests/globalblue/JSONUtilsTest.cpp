/*
 * Tests kJSONUtils getters, which follow a dot-separated path through a JSON object and return a
 * typed value. A missing member, null, wrong kind, out-of-range number, null root or bad path
 * gives the type's default rather than an error: 0, false, "", Currency() or nullptr. The fixture
 * parses one reply holding every kind the getters meet.
 */
#include "globalblue/JSONUtils.h"

#include <gtest/gtest.h>

namespace vrtf {
namespace {

using nlohmann::ordered_json;

class GlobalBlueJSONUtils : public ::testing::Test {
 protected:
  // Big needs more than 32 bits, and Huge is the largest unsigned 64-bit value, which fits no
  // signed getter.
  ordered_json reply = ordered_json::parse(R"({
    "Text": "abc", "Number": 42, "Big": 9876543210, "Negative": -5, "Float": 12.5, "MoneyText": "12.5",
    "Letters": "abc", "Flag": true, "Null": null, "Huge": 18446744073709551615,
    "Nested": {"Inner": {"Value": "deep", "Amount": 1234.5678}}, "List": [1, 2]
  })");
};

TEST_F(GlobalBlueJSONUtils, ReadsMembersOfTheirKind) {
  EXPECT_EQ(kJSONUtils::GetString(&reply, "Text"), "abc");
  EXPECT_EQ(kJSONUtils::GetInteger(&reply, "Number"), 42);
  EXPECT_EQ(kJSONUtils::GetInteger(&reply, "Negative"), -5);
  EXPECT_EQ(kJSONUtils::GetInt64(&reply, "Big"), 9876543210);
  EXPECT_TRUE(kJSONUtils::GetBoolean(&reply, "Flag"));
  EXPECT_EQ(kJSONUtils::GetString(&reply, "Nested.Inner.Value"), "deep");
  EXPECT_EQ(kJSONUtils::GetCurrency(&reply, "Nested.Inner.Amount"), Currency::Parse("1234.5678"));
  ASSERT_NE(kJSONUtils::GetObject(&reply, "Nested.Inner"), nullptr);
  ASSERT_NE(kJSONUtils::GetArray(&reply, "List"), nullptr);
  EXPECT_EQ(kJSONUtils::GetArray(&reply, "List")->size(), 2u);
}

// Whole numbers, floats and numeric strings all convert to Currency, while a non-numeric string
// gives the default.
TEST_F(GlobalBlueJSONUtils, CurrencyReadsNumbersAndNumericStrings) {
  EXPECT_EQ(kJSONUtils::GetCurrency(&reply, "Float"), Currency::Parse("12.5"));
  EXPECT_EQ(kJSONUtils::GetCurrency(&reply, "MoneyText"), Currency::Parse("12.5"));
  EXPECT_EQ(kJSONUtils::GetCurrency(&reply, "Number"), Currency::FromInt(42));
  EXPECT_EQ(kJSONUtils::GetCurrency(&reply, "Letters"), Currency());
  // Beyond the range of money: the default, never an error.
  EXPECT_EQ(kJSONUtils::GetCurrency(&reply, "Huge"), Currency());
}

TEST_F(GlobalBlueJSONUtils, MissingOrOtherKindGivesTheDefault) {
  // "Text.Deeper" walks into a string, "List" and "Nested" are the wrong kind, and "" and "." are
  // empty paths; each gives the default.
  for (const char* path : {"Missing", "Null", "Text.Deeper", "List", "Nested", "Nested.Missing.Value", "", "."}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(kJSONUtils::GetInteger(&reply, path), 0);
    EXPECT_EQ(kJSONUtils::GetInt64(&reply, path), 0);
    EXPECT_FALSE(kJSONUtils::GetBoolean(&reply, path));
    EXPECT_EQ(kJSONUtils::GetCurrency(&reply, path), Currency());
  }
  EXPECT_EQ(kJSONUtils::GetString(&reply, "Number"), "");
  EXPECT_EQ(kJSONUtils::GetInteger(&reply, "Text"), 0);
  // A float is not truncated into an integer but gives 0.
  EXPECT_EQ(kJSONUtils::GetInteger(&reply, "Float"), 0);
  // A number beyond 32 bits must not wrap into a plausible value.
  EXPECT_EQ(kJSONUtils::GetInteger(&reply, "Big"), 0);
  EXPECT_EQ(kJSONUtils::GetInt64(&reply, "Huge"), 0);
  EXPECT_FALSE(kJSONUtils::GetBoolean(&reply, "Number"));
  EXPECT_EQ(kJSONUtils::GetObject(&reply, "List"), nullptr);
  EXPECT_EQ(kJSONUtils::GetArray(&reply, "Nested"), nullptr);
  EXPECT_EQ(kJSONUtils::GetString(nullptr, "Text"), "");
  EXPECT_EQ(kJSONUtils::GetObject(nullptr, "Nested"), nullptr);
  ordered_json array = ordered_json::array({1});
  // A numeric path part is not used as an array index, so the element is not found.
  EXPECT_EQ(kJSONUtils::GetInteger(&array, "0"), 0);
}

}  // namespace
}  // namespace vrtf
