#pragma once
// The text form of the JSON exchanged with the service: compact, members in insertion order,
// money with at least one decimal, and replies read without ever raising.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/Currency.h"
#include "base/VrError.h"

namespace vrtf {

// Compact text: no blanks, members in the order added. Quotation mark, backslash, backspace, tab,
// line feed, form feed and carriage return are escaped by name, every other control character as
// \u00XX; everything else ("/" and non-ASCII included) is written as it is. Ill-formed UTF-8
// becomes U+FFFD rather than failing the request.
std::string JsonText(const nlohmann::ordered_json& aValue);

// A money amount as a JSON number: 120 is written 120.0, 12.50 as 12.5, 99.99 as 99.99.
nlohmann::ordered_json JsonMoney(Currency aAmount);

// The reply parsed, or nothing when it is not JSON. An object with an absurd number of members
// counts as not JSON, so a hostile reply cannot make parsing quadratic.
std::optional<nlohmann::ordered_json> ParseJsonReply(std::string_view aText);

// The error for a reply of another JSON kind than the caller needs.
VrError InvalidTypeError(const char* aExpectedKind, const nlohmann::ordered_json& aValue);

}  // namespace vrtf
