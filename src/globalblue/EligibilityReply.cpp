// The eligibility reply, read as it is parsed.
#include <string>
#include <utility>
#include <vector>

#include "globalblue/EligibilityCheck.h"
#include "globalblue/JSONUtils.h"
#include "globalblue/JsonText.h"

namespace vrtf {

using nlohmann::ordered_json;

namespace {

enum class Slot { None, ResponseStatus, GrossAmount, Country, CreditCard, Amounts, BelowMinimum, Min, OverMaximum, Max };

constexpr std::pair<std::string_view, Slot> kReplyMembers[] = {
    {"ResponseStatus", Slot::ResponseStatus},      {"GrossAmountEligibility", Slot::GrossAmount},
    {"CountryEligibility", Slot::Country},         {"CreditCardEligibility", Slot::CreditCard},
    {"AmountEligibilityResult", Slot::Amounts}};
constexpr std::pair<std::string_view, Slot> kAmountMembers[] = {
    {"AmountBelowMinimum", Slot::BelowMinimum}, {"MinAmount", Slot::Min},
    {"AmountOverMaximum", Slot::OverMaximum},   {"MaxAmount", Slot::Max}};

template <size_t N>
Slot SlotOf(const std::pair<std::string_view, Slot> (&aMembers)[N], std::string_view aName) {
  for (const auto& [name, slot] : aMembers)
    if (name == aName) return slot;
  return Slot::None;
}

// Reads the reply while nlohmann parses it, without building the JSON object: the check runs at
// the till for every purchase. It reads what kJSONUtils reads from the parsed object: of duplicate
// members the last counts, a member of another kind reads as false or zero, and an object with more
// than kMaxJsonMembersPerObject members makes the reply not JSON, as ParseJsonReply has it.
class EligibilityReplyReader : public nlohmann::json_sax<ordered_json> {
 public:
  bool null() override {
    Scalar("null");
    return true;
  }
  bool boolean(bool aValue) override {
    if (Scalar("boolean")) SetFlag(aValue);
    return true;
  }
  bool number_integer(number_integer_t aValue) override { return Amount("number", std::to_string(aValue)); }
  bool number_unsigned(number_unsigned_t aValue) override { return Amount("number", std::to_string(aValue)); }
  bool number_float(number_float_t, const string_t& aText) override { return Amount("number", aText); }
  bool string(string_t& aValue) override { return Amount("string", aValue); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    const bool amounts = fOpen.size() == 1 && fSlot == Slot::Amounts;
    if (Scalar("object") && amounts) {
      fAmountsPresent = true;
      fInAmounts = true;
    }
    fOpen.push_back(0);
    return true;
  }
  bool key(string_t& aName) override {
    if (++fOpen.back() > kMaxJsonMembersPerObject) return false;
    if (fOpen.size() == 1) fSlot = SlotOf(kReplyMembers, aName);
    else if (fOpen.size() == 2 && fInAmounts) fSlot = SlotOf(kAmountMembers, aName);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override {
    Scalar("array");
    fOpen.push_back(0);
    return true;
  }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  // Only for a reply that parsed whole.
  void CopyTo(_int_ELIGIBILITY_result& aResult) const {
    if (std::string_view(fRootKind) != "object") throw InvalidTypeError("object", fRootKind);
    aResult.ResponseStatus = fResponseStatus;
    aResult.GrossAmountEligibility = fGrossAmount;
    aResult.CountryEligibility = fCountry;
    aResult.CreditCardEligibility = fCreditCard;
    if (!fAmountsPresent) return;
    aResult.AmountBelowMinimum = fBelowMinimum;
    aResult.MinAmount = fMin;
    aResult.AmountOverMaximum = fOverMaximum;
    aResult.MaxAmount = fMax;
  }

 private:
  // A value arrives for the slot its member name chose; every kind resets the slot to what a
  // value of the wrong kind reads as. True when the value is the slot's to read further.
  bool Scalar(const char* aKind) {
    if (fOpen.empty()) fRootKind = aKind;
    if (fSlot == Slot::None) return false;
    switch (fSlot) {
      case Slot::ResponseStatus: fResponseStatus = false; break;
      case Slot::GrossAmount: fGrossAmount = false; break;
      case Slot::Country: fCountry = false; break;
      case Slot::CreditCard: fCreditCard = false; break;
      case Slot::Amounts:
        fAmountsPresent = false;
        fBelowMinimum = fMin = fOverMaximum = fMax = Currency();
        break;
      default: *AmountOf(fSlot) = Currency(); break;
    }
    fLastSlot = fSlot;
    fSlot = Slot::None;
    return true;
  }
  void SetFlag(bool aValue) {
    switch (fLastSlot) {
      case Slot::ResponseStatus: fResponseStatus = aValue; break;
      case Slot::GrossAmount: fGrossAmount = aValue; break;
      case Slot::Country: fCountry = aValue; break;
      case Slot::CreditCard: fCreditCard = aValue; break;
      default: break;
    }
  }
  // A number's digits or a string's content, read as kJSONUtils::GetCurrency reads them.
  bool Amount(const char* aKind, const std::string& aText) {
    if (!Scalar(aKind)) return true;
    if (Currency* amount = AmountOf(fLastSlot)) *amount = kJSONUtils::CurrencyOfText(aText);
    return true;
  }
  Currency* AmountOf(Slot aSlot) {
    switch (aSlot) {
      case Slot::BelowMinimum: return &fBelowMinimum;
      case Slot::Min: return &fMin;
      case Slot::OverMaximum: return &fOverMaximum;
      case Slot::Max: return &fMax;
      default: return nullptr;
    }
  }
  bool Close() {
    fOpen.pop_back();
    if (fOpen.size() == 1) fInAmounts = false;
    fSlot = Slot::None;
    return true;
  }

  std::vector<size_t> fOpen;  // member counts of the containers still open, innermost last
  const char* fRootKind = "";
  Slot fSlot = Slot::None, fLastSlot = Slot::None;
  bool fInAmounts = false;  // the open container at the second level is AmountEligibilityResult
  bool fResponseStatus = false, fGrossAmount = false, fCountry = false, fCreditCard = false;
  bool fAmountsPresent = false;
  Currency fBelowMinimum, fMin, fOverMaximum, fMax;
};

}  // namespace

bool ReadEligibilityReply(std::string_view aReply, _int_ELIGIBILITY_result& aResult) {
  EligibilityReplyReader reader;
  if (!ordered_json::sax_parse(aReply.begin(), aReply.end(), &reader, nlohmann::json::input_format_t::json, true))
    return false;
  reader.CopyTo(aResult);
  return true;
}

}  // namespace vrtf
