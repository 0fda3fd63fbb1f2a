/*
 * Pins down the text JsonText writes for values built in memory and for replies parsed by
 * ParseJsonReply. Money always carries a decimal point, and parsed numbers keep the digits they
 * arrived with. Objects are compact and keep insertion order, and strings are escaped, with
 * ill-formed UTF-8 repaired rather than rejected. JsonTextWriter, used without building an object
 * first, must give byte for byte the same text. ParseJsonReply gives an empty optional for
 * anything that is not one JSON value, including an object with too many members.
 */
#include "globalblue/JsonText.h"

#include <gtest/gtest.h>

#include "base/Currency.h"
#include "globalblue/JSONUtils.h"

namespace vrtf {
namespace {

using nlohmann::ordered_json;

TEST(GlobalBlueJsonText, MoneyHasAtLeastOneDecimalAndIntegersArePlain) {
  struct Case { const char* amount; const char* text; };
  // Money drops trailing zeros but keeps at least one decimal: "120" gives "120.0", "12.50" gives
  // "12.5" and "0" gives "0.0". The widest values, of either sign, print every digit with no
  // exponent.
  for (const Case& c : {Case{"120", "120.0"}, Case{"12.50", "12.5"}, Case{"99.99", "99.99"}, Case{"0", "0.0"},
                        Case{"0.0001", "0.0001"}, Case{"-7.25", "-7.25"}, Case{"12345678901.2345", "12345678901.2345"},
                        Case{"1234567890123.4567", "1234567890123.4567"},
                        Case{"922337203685477.5807", "922337203685477.5807"},
                        Case{"-922337203685477.5807", "-922337203685477.5807"}}) {
    EXPECT_EQ(JsonText(JsonMoney(Currency::Parse(c.amount))), c.text) << c.amount;
  }
  // A plain integer, not made through JsonMoney, gets no decimal point.
  EXPECT_EQ(JsonText(ordered_json(3600)), "3600");
  // Money nested in an object and in an array prints the same way, and a default Currency prints
  // as 0.0.
  ordered_json body = {{"A", JsonMoney(Currency::Parse("1234567890123.4567"))}, {"B", {1, JsonMoney(Currency())}}};
  EXPECT_EQ(JsonText(body), R"({"A":1234567890123.4567,"B":[1,0.0]})");
}

TEST(GlobalBlueJsonText, ReplyNumbersAreReadFromTheirText) {
  std::optional<ordered_json> reply = ParseJsonReply(
      R"({"Big": 1234567890123.4567, "Max": 922337203685477.5807, "Exp": 1.5e3, "Int": 7, "List": [0.1, {"X": -2.25}]})");
  ASSERT_TRUE(reply.has_value());
  const std::pair<const char*, const char*> cases[] = {
      {"Big", "1234567890123.4567"}, {"Max", "922337203685477.5807"}, {"Exp", "1500"}, {"Int", "7"}};
  // Each number is read as currency from its text, so 1.5e3 gives exactly 1500 and the long
  // decimals lose no digit.
  for (const auto& [path, amount] : cases) EXPECT_EQ(kJSONUtils::GetCurrency(&*reply, path), Currency::Parse(amount)) << path;
  EXPECT_EQ(kJSONUtils::GetCurrency(&(*reply)["List"][1], "X"), Currency::Parse("-2.25"));
  // Read back out, the numbers are the digits that came in.
  EXPECT_EQ(JsonText(*reply),
            R"({"Big":1234567890123.4567,"Max":922337203685477.5807,"Exp":1.5e3,"Int":7,"List":[0.1,{"X":-2.25}]})");
  // Asking for an integer from a number with a fraction gives 0, not a rounded value.
  EXPECT_EQ(kJSONUtils::GetInteger(&*reply, "Big"), 0);
  // The error text names the kind that arrived and the kind that was wanted.
  EXPECT_STREQ(InvalidTypeError("object", (*reply)["Big"]).what(),
               "Invalid class typecast: the service replied with a JSON number where a JSON object was expected");
}

// Members come out in the order they were set, not sorted, and with no spaces. A key holding a
// quote and a newline is escaped like any string.
TEST(GlobalBlueJsonText, CompactWithMembersInInsertionOrder) {
  ordered_json object = ordered_json::object();
  object["Zeta"] = 1;
  object["Alpha"] = ordered_json::object();
  object["Alpha"]["b"] = true;
  object["Alpha"]["a"] = "x";
  object["Quo\"te\n"] = "";
  EXPECT_EQ(JsonText(object), R"({"Zeta":1,"Alpha":{"b":true,"a":"x"},"Quo\"te\n":""})");
}

TEST(GlobalBlueJsonText, StringsEscapeTheNamedFiveAndControlCharactersAsHex) {
  std::string text = "q\" b\\ \b\t\n\f\r / \x01\x1f \x7f é€";
  EXPECT_EQ(JsonText(ordered_json(text)), "\"q\\\" b\\\\ \\b\\t\\n\\f\\r / \\u0001\\u001f \x7f é€\"");
  // The text stays valid JSON and reads back unchanged.
  EXPECT_EQ(ParseJsonReply(JsonText(ordered_json(text)))->get<std::string>(), text);
}

// Written without an object first, a text is the same as the object's: commas, colons, nesting,
// escaping, repair and money alike.
TEST(GlobalBlueJsonText, TheWriterGivesTheSameTextAsTheObject) {
  // The 0xff byte makes both the key and the value ill-formed UTF-8, so the writer's repair must
  // match the object's.
  const std::string odd = std::string("q\" \x01 \xff é");
  ordered_json object = {{"N", -42}, {odd, odd}, {"M", JsonMoney(Currency::Parse("120"))},
                         {"E", ordered_json::object()}, {"L", {1, "a", ordered_json::array(), {{"X", true}}}},
                         {"S", {{"A", "1"}, {"B", "2"}}}};
  std::string text;
  JsonTextWriter writer(text);
  writer.BeginObject().Key("N").Integer(-42).Key(odd).String(odd).Key("M").Money(Currency::Parse("120"));
  writer.Key("E").BeginObject().EndObject();
  // Value drops a whole prebuilt JSON value into the stream, here an object as an array element.
  writer.Key("L").BeginArray().Integer(1).String("a").BeginArray().EndArray().Value({{"X", true}}).EndArray();
  writer.Key("S").BeginObject().Key("A").String("1").Key("B").String("2").EndObject().EndObject();
  EXPECT_EQ(text, JsonText(object));
  const std::string member = "\"q\\\" \\u0001 \xEF\xBF\xBD \xC3\xA9\"";
  EXPECT_EQ(text, "{\"N\":-42," + member + ":" + member +
                      R"(,"M":120.0,"E":{},"L":[1,"a",[],{"X":true}],"S":{"A":"1","B":"2"}})");
}

TEST(GlobalBlueJsonText, IllFormedUtf8DoesNotFailTheText) {
  EXPECT_EQ(JsonText(ordered_json(std::string("a\xff" "b"))), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(GlobalBlueJsonText, RepliesThatAreNotJsonGiveNothing) {
  // Empty text, HTML, a truncated object, text trailing a complete value and a partial literal all
  // give no value.
  for (const char* text : {"", "<html>500</html>", "{\"a\":", "{\"a\":1} trailing", "nul"})
    EXPECT_FALSE(ParseJsonReply(text).has_value()) << text;
  // Whitespace around the value and a null inside it are accepted.
  EXPECT_TRUE(ParseJsonReply(" [1, {\"a\": null}] ").has_value());
}

TEST(GlobalBlueJsonText, AnObjectWithAbsurdlyManyMembersCountsAsNotJson) {
  std::string many = "{";
  // 5000 members in one object is over the member limit, so the whole reply is refused.
  for (int i = 0; i < 5000; ++i) many += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  many += "}";
  EXPECT_FALSE(ParseJsonReply(many).has_value());
  // Many elements in an array are fine: the country list is one.
  std::string array = "[";
  // The limit counts members per object, not array elements: 5000 small objects in one array still
  // parse.
  for (int i = 0; i < 5000; ++i) array += i ? ",{\"a\":1}" : "{\"a\":1}";
  EXPECT_TRUE(ParseJsonReply(array + "]").has_value());
}

TEST(GlobalBlueJsonText, InvalidTypeErrorNamesBothKinds) {
  EXPECT_STREQ(InvalidTypeError("object", ordered_json::array()).what(),
               "Invalid class typecast: the service replied with a JSON array where a JSON object was expected");
}

}  // namespace
}  // namespace vrtf
