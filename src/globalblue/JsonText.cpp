#include "globalblue/JsonText.h"

#include <vector>

namespace vrtf {

using nlohmann::ordered_json;

namespace {

// Far above any member count the service's replies have; keeps ordered insertion cheap.
constexpr size_t kMaxMembersPerObject = 1000;

// A first pass over the text without building anything: valid JSON, and no object with more
// members than the limit. Linear, unlike a parse callback, whose clean-up rescans the parent.
class MemberLimitCheck : public nlohmann::json_sax<ordered_json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { fMembers.push_back(0); return true; }
  bool key(string_t&) override { return ++fMembers.back() <= kMaxMembersPerObject; }
  bool end_object() override { fMembers.pop_back(); return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  std::vector<size_t> fMembers;
};

}  // namespace

std::string JsonText(const ordered_json& aValue) {
  return aValue.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

ordered_json JsonMoney(Currency aAmount) {
  // The shortest round-trip form of the double is the amount's own decimal text for every
  // amount up to fifteen significant digits, and whole amounts keep a ".0".
  return ordered_json(aAmount.ToDouble());
}

std::optional<ordered_json> ParseJsonReply(std::string_view aText) {
  MemberLimitCheck check;
  if (!ordered_json::sax_parse(aText.begin(), aText.end(), &check, nlohmann::json::input_format_t::json, true))
    return std::nullopt;
  ordered_json value = ordered_json::parse(aText.begin(), aText.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

VrError InvalidTypeError(const char* aExpectedKind, const ordered_json& aValue) {
  return VrError(std::string("Invalid class typecast: the service replied with a JSON ") + aValue.type_name() +
                 " where a JSON " + aExpectedKind + " was expected");
}

}  // namespace vrtf
