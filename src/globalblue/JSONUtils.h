#pragma once
// Typed readers for the service's JSON replies. Every reader returns a fixed default when the
// member is missing, of another kind or unreadable, and none of them raises.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/Currency.h"

namespace vrtf {

class kJSONUtils {
 public:
  // aPath is a member name; a dotted path ("AmountEligibilityResult.MinAmount") reaches nested
  // objects. A null aJO reads as missing.
  static std::string GetString(const nlohmann::ordered_json* aJO, std::string_view aPath);
  static int32_t GetInteger(const nlohmann::ordered_json* aJO, std::string_view aPath);
  static int64_t GetInt64(const nlohmann::ordered_json* aJO, std::string_view aPath);
  // The member's text (a number's digits or a string's content) with "." as the decimal separator.
  static Currency GetCurrency(const nlohmann::ordered_json* aJO, std::string_view aPath);
  static bool GetBoolean(const nlohmann::ordered_json* aJO, std::string_view aPath);
  // A money member's text as GetCurrency reads it: zero when it is no amount.
  static Currency CurrencyOfText(std::string_view aText);
  // The nested value itself, owned by aJO; null when missing or of another kind.
  static const nlohmann::ordered_json* GetObject(const nlohmann::ordered_json* aJO, std::string_view aPath);
  static const nlohmann::ordered_json* GetArray(const nlohmann::ordered_json* aJO, std::string_view aPath);

 private:
  static const nlohmann::ordered_json* Find(const nlohmann::ordered_json* aJO, std::string_view aPath);
};

}  // namespace vrtf
