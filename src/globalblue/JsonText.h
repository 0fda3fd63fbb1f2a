#pragma once
// The text form of the JSON exchanged with the service: compact, members in insertion order,
// money with at least one decimal, and replies read without ever raising.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/Currency.h"
#include "base/VrError.h"

namespace vrtf {

// Writes compact JSON text straight into a string, for a request written without building a JSON
// object first; JsonText writes through it too. The caller keeps the nesting well-formed; the writer
// places the commas and colons. Strings are escaped and repaired as JsonText describes.
class JsonTextWriter {
 public:
  explicit JsonTextWriter(std::string& aOut);

  JsonTextWriter& BeginObject() { return Open('{'); }
  JsonTextWriter& EndObject() { return Close('}'); }
  JsonTextWriter& BeginArray() { return Open('['); }
  JsonTextWriter& EndArray() { return Close(']'); }
  // The next value is this member's.
  JsonTextWriter& Key(std::string_view aName);
  JsonTextWriter& String(std::string_view aValue);
  JsonTextWriter& Integer(int64_t aValue);
  // The amount as JsonMoney writes it.
  JsonTextWriter& Money(Currency aAmount);
  // A value already in JSON text form: a number's text, or what another writer wrote.
  JsonTextWriter& Json(std::string_view aJson);
  // A whole value, nested ones included.
  JsonTextWriter& Value(const nlohmann::ordered_json& aValue);

 private:
  static constexpr size_t kMaxDepth = 32;
  JsonTextWriter& Open(char aBracket);
  JsonTextWriter& Close(char aBracket);
  void BeforeValue();
  void WriteEscaped(std::string_view aText);
  void WriteValue(const nlohmann::ordered_json& aValue);
  void WriteWithNlohmann(const nlohmann::ordered_json& aValue);

  std::string& fOut;
  // nlohmann's own escaping, repair and number writing, for what is not plain ASCII text or an
  // integer; made on first use, and then one for the whole text: dump() would build a new one,
  // with its buffers and a locale lookup, for every value.
  std::optional<nlohmann::detail::serializer<nlohmann::ordered_json>> fSerializer;
  nlohmann::ordered_json fScratch;  // holds a string while nlohmann escapes it
  size_t fDepth = 0;
  bool fHasItems[kMaxDepth + 1] = {};  // per open level: a value came before, so a comma goes next
  bool fAfterKey = false;
};

// Compact text: no blanks, members in the order added. Quotation mark, backslash, backspace, tab,
// line feed, form feed and carriage return are escaped by name, every other control character
// (U+0000 to U+001F) as \u00XX; everything else ("/", DEL and non-ASCII included) is written as it is. Ill-formed UTF-8
// becomes U+FFFD rather than failing the request.
std::string JsonText(const nlohmann::ordered_json& aValue);

// A money amount as a JSON number, written exactly from its fixed-point value: 120 is written
// 120.0, 12.50 as 12.5, 99.99 as 99.99, 1234567890123.4567 as it is.
nlohmann::ordered_json JsonMoney(Currency aAmount);
// The text of that number. At least one decimal, so that the service reads a decimal number.
std::string JsonMoneyText(Currency aAmount);
// The same for a raw amount given as sign and magnitude, which may lie just past the range of
// Currency (an amount rounded to fewer digits).
std::string JsonMoneyText(bool aNegative, uint64_t aRawMagnitude);

// A JSON number held as its text, so that no digit goes through a double: what JsonMoney builds
// and what ParseJsonReply keeps for every number with a fraction or an exponent. JsonText writes
// it as the text; it is a binary value of its own subtype to nlohmann::json.
nlohmann::ordered_json JsonNumberText(std::string_view aText);
// The text of such a number; nullptr for any other value.
const std::vector<std::uint8_t>* JsonNumberTextOf(const nlohmann::ordered_json& aValue);

// Far above any member count the service's replies have; an object with more makes a reply not JSON.
inline constexpr size_t kMaxJsonMembersPerObject = 1000;

// The reply parsed, or nothing when it is not JSON. An object with an absurd number of members
// counts as not JSON, so a hostile reply cannot make parsing quadratic. Numbers with a fraction or
// an exponent are kept as their text (JsonNumberText).
std::optional<nlohmann::ordered_json> ParseJsonReply(std::string_view aText);

// The error for a reply of another JSON kind than the caller needs.
VrError InvalidTypeError(const char* aExpectedKind, const nlohmann::ordered_json& aValue);
// The same for a value of the named kind ("array", "string", "number", "boolean", "null").
VrError InvalidTypeError(const char* aExpectedKind, const char* aActualKind);

}  // namespace vrtf
