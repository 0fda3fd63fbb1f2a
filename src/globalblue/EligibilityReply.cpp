// The eligibility reply, read as it is parsed.
#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/reader.h>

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

// Reads the reply from a parser's events, without building the JSON object: the check runs at the
// till for every purchase. It reads what kJSONUtils reads from the parsed object: of duplicate
// members the last counts, a member of another kind reads as false or zero, and an object with more
// than kMaxJsonMembersPerObject members makes the reply not JSON, as ParseJsonReply has it. An event
// that returns false ends the parse as not JSON.
class EligibilityReplyReader {
 public:
  void Null() { Scalar("null"); }
  void Boolean(bool aValue) {
    if (Scalar("boolean")) SetFlag(aValue);
  }
  // A number's text, or a string's content.
  void Number(std::string_view aText) { Amount("number", aText); }
  void String(std::string_view aText) { Amount("string", aText); }
  void StartObject() {
    const bool amounts = fOpen.size() == 1 && fSlot == Slot::Amounts;
    if (Scalar("object") && amounts) {
      fAmountsPresent = true;
      fInAmounts = true;
    }
    fOpen.push_back(0);
  }
  bool Key(std::string_view aName) {
    if (++fOpen.back() > kMaxJsonMembersPerObject) return false;
    if (fOpen.size() == 1) fSlot = SlotOf(kReplyMembers, aName);
    else if (fOpen.size() == 2 && fInAmounts) fSlot = SlotOf(kAmountMembers, aName);
    return true;
  }
  void StartArray() {
    Scalar("array");
    fOpen.push_back(0);
  }
  void EndContainer() {
    fOpen.pop_back();
    if (fOpen.size() == 1) fInAmounts = false;
    fSlot = Slot::None;
  }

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
  void Amount(const char* aKind, std::string_view aText) {
    if (!Scalar(aKind)) return;
    if (Currency* amount = AmountOf(fLastSlot)) *amount = kJSONUtils::CurrencyOfText(aText);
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
  std::vector<size_t> fOpen;  // member counts of the containers still open, innermost last
  const char* fRootKind = "";
  Slot fSlot = Slot::None, fLastSlot = Slot::None;
  bool fInAmounts = false;  // the open container at the second level is AmountEligibilityResult
  bool fResponseStatus = false, fGrossAmount = false, fCountry = false, fCreditCard = false;
  bool fAmountsPresent = false;
  Currency fBelowMinimum, fMin, fOverMaximum, fMax;
};

// nlohmann's events: the reference parse, whose verdict on what is JSON every reply reader of the
// driver shares.
class ReferenceEvents : public nlohmann::json_sax<ordered_json> {
 public:
  explicit ReferenceEvents(EligibilityReplyReader& aReader) : fReader(aReader) {}
  bool null() override { return fReader.Null(), true; }
  bool boolean(bool aValue) override { return fReader.Boolean(aValue), true; }
  bool number_integer(number_integer_t aValue) override { return fReader.Number(std::to_string(aValue)), true; }
  bool number_unsigned(number_unsigned_t aValue) override { return fReader.Number(std::to_string(aValue)), true; }
  bool number_float(number_float_t, const string_t& aText) override { return fReader.Number(aText), true; }
  bool string(string_t& aValue) override { return fReader.String(aValue), true; }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return fReader.StartObject(), true; }
  bool key(string_t& aName) override { return fReader.Key(aName); }
  bool end_object() override { return fReader.EndContainer(), true; }
  bool start_array(std::size_t) override { return fReader.StartArray(), true; }
  bool end_array() override { return fReader.EndContainer(), true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  EligibilityReplyReader& fReader;
};

// RapidJSON's events, for the fast path. Where RapidJSON and the reference could judge a text
// differently, the fast path declines and the reference parses the text: see FastParseTakes and the
// number check below.
class FastEvents {
 public:
  explicit FastEvents(EligibilityReplyReader& aReader) : fReader(aReader) {}
  bool Null() { return fReader.Null(), true; }
  bool Bool(bool aValue) { return fReader.Boolean(aValue), true; }
  // With numbers parsed as strings only RawNumber is called; the others complete the handler.
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(int64_t) { return false; }
  bool Uint64(uint64_t) { return false; }
  bool Double(double) { return false; }
  bool RawNumber(const char* aText, rapidjson::SizeType aLength, bool) {
    const std::string_view text(aText, aLength);
    // The reference refuses a number beyond double's range; only an exponent or some 300 digits
    // can reach it, so such a text goes to the reference. The reference hands an integer over as
    // its value's digits: "-0" as "0".
    if (aLength > 300 || text.find_first_of("eE") != std::string_view::npos) return false;
    fReader.Number(text == "-0" ? std::string_view("0") : text);
    return true;
  }
  bool String(const char* aText, rapidjson::SizeType aLength, bool) {
    return fReader.String(std::string_view(aText, aLength)), true;
  }
  bool StartObject() { return fReader.StartObject(), true; }
  bool Key(const char* aText, rapidjson::SizeType aLength, bool) { return fReader.Key(std::string_view(aText, aLength)); }
  bool EndObject(rapidjson::SizeType) { return fReader.EndContainer(), true; }
  bool StartArray() { return fReader.StartArray(), true; }
  bool EndArray(rapidjson::SizeType) { return fReader.EndContainer(), true; }

 private:
  EligibilityReplyReader& fReader;
};

// The fast parse recurses once per level of nesting. Every '{' and '[' of the text is counted, those
// in strings too, which bounds the depth it can reach; a text with more goes to the reference.
constexpr std::ptrdiff_t kFastParseMaxOpenings = 64;

// Whether the fast path takes the text: ASCII without NUL, without \u escapes, with few openings.
// RapidJSON reads a NUL as the end of the text, takes a lone low surrogate escape and checks UTF-8
// by rules of its own; the reference judges every other text.
bool FastParseTakes(std::string_view aReply) {
  // One pass without early exits, which the compiler turns into vector code.
  unsigned notPlain = 0;
  std::ptrdiff_t openings = 0;
  for (const char c : aReply) {
    const auto byte = static_cast<unsigned char>(c);
    notPlain |= static_cast<unsigned char>(byte - 1) >= 0x7F;  // NUL, or not ASCII
    openings += (byte == '{') + (byte == '[');
  }
  return !notPlain && openings <= kFastParseMaxOpenings && aReply.find("\\u") == std::string_view::npos;
}

// RapidJSON's strict defaults (no comments, no NaN, one value only); strings and numbers are read
// in place, in a copy of the text, and numbers handed over as their text. In place, the parse keeps
// no stack of its own: RapidJSON 1.1's first push onto an empty stack is undefined behaviour.
constexpr unsigned kFastParseFlags = rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag;

bool ReadWithFastParser(std::string_view aReply, EligibilityReplyReader& aReader) {
  if (!FastParseTakes(aReply)) return false;
  std::string text(aReply);
  rapidjson::InsituStringStream stream(text.data());
  FastEvents events(aReader);
  return !rapidjson::Reader().Parse<kFastParseFlags>(stream, events).IsError();
}

}  // namespace

bool ReadEligibilityReplyWithReference(std::string_view aReply, _int_ELIGIBILITY_result& aResult) {
  EligibilityReplyReader reader;
  ReferenceEvents events(reader);
  if (!ordered_json::sax_parse(aReply.begin(), aReply.end(), &events, nlohmann::json::input_format_t::json, true))
    return false;
  reader.CopyTo(aResult);
  return true;
}

// RapidJSON reads the common reply in about half the time of the reference. A text it refuses, or
// one where the two could differ, is judged by the reference, so the verdict is always the
// reference's.
bool ReadEligibilityReply(std::string_view aReply, _int_ELIGIBILITY_result& aResult) {
  EligibilityReplyReader reader;
  if (!ReadWithFastParser(aReply, reader)) return ReadEligibilityReplyWithReference(aReply, aResult);
  reader.CopyTo(aResult);
  return true;
}

}  // namespace vrtf
