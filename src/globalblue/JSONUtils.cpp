/*
 * Implements the typed readers declared in JSONUtils.h. Each public reader resolves its dotted
 * path through Find, checks the JSON kind of the node it reaches, and falls back to a default
 * (empty string, zero, false or null) on any mismatch. Money is read from the exact number text
 * that ParseJsonReply keeps, from a string's content, or from nlohmann's dump of an integer, and
 * is then parsed by Currency::TryParse.
 */
#include "globalblue/JSONUtils.h"

#include <limits>

#include "globalblue/JsonText.h"

namespace vrtf {

using nlohmann::ordered_json;

// Walks one path segment per loop pass: "A.B" finds member "A" in aJO, then "B" inside it. A
// segment that meets a non-object (an array or a number) or a missing name gives null, and a null
// aJO skips the loop. An empty path looks up the member with the empty name.
const ordered_json* kJSONUtils::Find(const ordered_json* aJO, std::string_view aPath) {
  const ordered_json* node = aJO;
  size_t start = 0;
  while (node) {
    size_t dot = aPath.find('.', start);
    // dot - start is the segment's length; npos takes the rest of the path.
    std::string_view name = aPath.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!node->is_object()) return nullptr;
    auto member = node->find(name);
    if (member == node->end()) return nullptr;
    node = &*member;
    if (dot == std::string_view::npos) return node;
    start = dot + 1;
  }
  return nullptr;
}

std::string kJSONUtils::GetString(const ordered_json* aJO, std::string_view aPath) {
  const ordered_json* value = Find(aJO, aPath);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

int64_t kJSONUtils::GetInt64(const ordered_json* aJO, std::string_view aPath) {
  const ordered_json* value = Find(aJO, aPath);
  if (!value) return 0;
  if (value->is_number_unsigned()) {
    uint64_t number = value->get<uint64_t>();
    // An unsigned value above the int64_t maximum, such as 2^63, reads as 0 instead of wrapping to
    // a negative number.
    return number <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? static_cast<int64_t>(number) : 0;
  }
  // Floats and kept number texts are not integers and give 0.
  return value->is_number_integer() ? value->get<int64_t>() : 0;
}

int32_t kJSONUtils::GetInteger(const ordered_json* aJO, std::string_view aPath) {
  const ordered_json* value = Find(aJO, aPath);
  // Find runs twice, here and again inside GetInt64.
  if (!value || !value->is_number_integer()) return 0;
  int64_t number = GetInt64(aJO, aPath);
  // A number beyond 32 bits is no valid value of this kind; it must not wrap into a plausible one.
  if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(number);
}

Currency kJSONUtils::GetCurrency(const ordered_json* aJO, std::string_view aPath) {
  const ordered_json* value = Find(aJO, aPath);
  if (!value) return Currency();
  std::string text;
  // Number texts are copied byte for byte, so no digit passes through a double. Plain integers
  // come from dump(), so 42 becomes "42". Booleans, null, objects and arrays give zero.
  if (const std::vector<std::uint8_t>* number = JsonNumberTextOf(*value)) text.assign(number->begin(), number->end());
  else if (value->is_string()) text = value->get<std::string>();
  else if (value->is_number()) text = value->dump();
  else return Currency();
  return CurrencyOfText(text);
}

Currency kJSONUtils::CurrencyOfText(std::string_view aText) {
  Currency amount;
  // A text that TryParse rejects gives zero, the same as a missing member.
  return Currency::TryParse(aText, amount) ? amount : Currency();
}

bool kJSONUtils::GetBoolean(const ordered_json* aJO, std::string_view aPath) {
  const ordered_json* value = Find(aJO, aPath);
  return value && value->is_boolean() && value->get<bool>();
}

const ordered_json* kJSONUtils::GetObject(const ordered_json* aJO, std::string_view aPath) {
  const ordered_json* value = Find(aJO, aPath);
  return value && value->is_object() ? value : nullptr;
}

const ordered_json* kJSONUtils::GetArray(const ordered_json* aJO, std::string_view aPath) {
  const ordered_json* value = Find(aJO, aPath);
  return value && value->is_array() ? value : nullptr;
}

}  // namespace vrtf
