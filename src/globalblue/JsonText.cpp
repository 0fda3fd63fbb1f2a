/*
 * Parses the service's replies into ordered_json and writes JSON text. ReplyBuilder is the SAX
 * handler that ParseJsonReply drives. It keeps a stack of open containers with a member count for
 * each, places every value in the innermost one, and stores numbers with a fraction or exponent as
 * binary number-text values. It stops the parse on binary input, on parse errors and on objects
 * past kMaxJsonMembersPerObject. JsonTextWriter appends to a caller-owned string and tracks, per
 * depth, whether a comma is due. It writes plain ASCII strings, integers and number texts itself,
 * and hands every other value to one nlohmann serializer built on first use. JsonMoneyText formats
 * Currency's raw fixed-point value.
 */
#include "globalblue/JsonText.h"

#include <charconv>
#include <vector>

#include "base/WideInteger.h"

namespace vrtf {

using nlohmann::ordered_json;

namespace {

// The service's objects have a handful of members: room for them at once spares regrowing.
constexpr size_t kReservedMembers = 8;
// The binary subtype that marks a number held as its text.
constexpr std::uint64_t kNumberTextSubtype = 0x4E;

// Builds the reply in one pass, without recursion: numbers with a fraction or an exponent are kept
// as their text, and an object with more members than the limit stops the parse (linear, unlike a
// parse callback, whose clean-up rescans the parent).
class ReplyBuilder : public nlohmann::json_sax<ordered_json> {
 public:
  bool null() override { return Add(nullptr); }
  bool boolean(bool aValue) override { return Add(aValue); }
  bool number_integer(number_integer_t aValue) override { return Add(aValue); }
  bool number_unsigned(number_unsigned_t aValue) override { return Add(aValue); }
  // The double is dropped and the parser's text is kept, so "0.1" or "1e2" reaches the caller
  // digit for digit.
  bool number_float(number_float_t, const string_t& aText) override { return Add(JsonNumberText(aText)); }
  bool string(string_t& aValue) override { return Add(std::move(aValue)); }
  // Returning false ends the parse, and ParseJsonReply then gives nothing.
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    ordered_json object = ordered_json::object();
    object.get_ref<ordered_json::object_t&>().reserve(kReservedMembers);
    return Open(std::move(object));
  }
  bool key(string_t& aKey) override {
    // Counts keys of the innermost object. The 1001st key stops the parse. A duplicate key still
    // counts, and operator[] hands back the existing member, so the later value replaces the
    // earlier one.
    if (++fMembers.back() > kMaxJsonMembersPerObject) return false;
    // The next Place fills this pointer before any other member is added to the object, so the
    // object's storage cannot grow under it.
    fMember = &(*fOpen.back())[std::move(aKey)];
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(ordered_json::array()); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  ordered_json& Root() { return fRoot; }

 private:
  // A value goes to fRoot when nothing is open, is appended to an open array, or else fills the
  // member the last key created. The value's new address is returned so that Open can push a
  // container.
  ordered_json* Place(ordered_json&& aValue) {
    if (fOpen.empty()) {
      fRoot = std::move(aValue);
      return &fRoot;
    }
    ordered_json& parent = *fOpen.back();
    if (parent.is_array()) {
      parent.push_back(std::move(aValue));
      return &parent.back();
    }
    *fMember = std::move(aValue);
    return fMember;
  }
  bool Add(ordered_json&& aValue) {
    Place(std::move(aValue));
    return true;
  }
  bool Open(ordered_json&& aContainer) {
    // The container is placed in its parent first and its final address is pushed, so the values
    // that follow are built inside the tree itself.
    fOpen.push_back(Place(std::move(aContainer)));
    fMembers.push_back(0);
    return true;
  }
  // No check is made here: the parser calls end_object or end_array only after the matching start.
  bool Close() {
    fOpen.pop_back();
    fMembers.pop_back();
    return true;
  }

  ordered_json fRoot;
  std::vector<ordered_json*> fOpen;  // the containers still open, innermost last
  std::vector<size_t> fMembers;
  ordered_json* fMember = nullptr;   // the object member the next value fills
};

// Text that needs no escaping and no repair: ASCII from the blank on, without quotation mark or
// backslash. DEL is no control character to JSON and goes out as it is, as nlohmann writes it too.
bool IsPlainAscii(std::string_view aText) {
  for (const char c : aText) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 on go to nlohmann, which escapes them or repairs ill-formed UTF-8.
    if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

template <typename Integer>
void AppendInteger(std::string& aOut, Integer aValue) {
  // 24 bytes hold the longest int64_t or uint64_t text, which is 20 characters.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, aValue).ptr;
  aOut.append(digits, end);
}

std::string_view TextOf(const std::vector<std::uint8_t>& aBytes) {
  return {reinterpret_cast<const char*>(aBytes.data()), aBytes.size()};
}

}  // namespace

JsonTextWriter::JsonTextWriter(std::string& aOut) : fOut(aOut) {}

void JsonTextWriter::WriteWithNlohmann(const ordered_json& aValue) {
  if (!fSerializer)
    fSerializer.emplace(nlohmann::detail::output_adapter<char>(fOut), ' ', ordered_json::error_handler_t::replace);
  fSerializer->dump(aValue, false, false, 0);
}

void JsonTextWriter::BeforeValue() {
  // A value right after Key follows the colon, so no comma goes before it.
  if (fAfterKey) {
    fAfterKey = false;
    return;
  }
  // Every item after the first at this level gets a comma before it.
  if (fHasItems[fDepth]) fOut += ',';
  fHasItems[fDepth] = true;
}

JsonTextWriter& JsonTextWriter::Open(char aBracket) {
  // At most kMaxDepth levels may be open, which keeps ++fDepth within fHasItems.
  if (fDepth == kMaxDepth) throw VrError("The JSON text is nested too deeply");
  BeforeValue();
  fOut += aBracket;
  // The new level starts with no items, so its first value gets no comma.
  fHasItems[++fDepth] = false;
  return *this;
}

JsonTextWriter& JsonTextWriter::Close(char aBracket) {
  // A Close at depth 0 still writes its bracket but keeps the depth at zero.
  if (fDepth > 0) --fDepth;
  fOut += aBracket;
  return *this;
}

JsonTextWriter& JsonTextWriter::Key(std::string_view aName) {
  BeforeValue();
  WriteEscaped(aName);
  fOut += ':';
  fAfterKey = true;
  return *this;
}

JsonTextWriter& JsonTextWriter::String(std::string_view aValue) {
  BeforeValue();
  WriteEscaped(aValue);
  return *this;
}

JsonTextWriter& JsonTextWriter::Integer(int64_t aValue) {
  BeforeValue();
  AppendInteger(fOut, aValue);
  return *this;
}

JsonTextWriter& JsonTextWriter::Money(Currency aAmount) {
  BeforeValue();
  fOut += JsonMoneyText(aAmount);
  return *this;
}

JsonTextWriter& JsonTextWriter::Json(std::string_view aJson) {
  BeforeValue();
  // Appended verbatim; the text is not checked.
  fOut += aJson;
  return *this;
}

JsonTextWriter& JsonTextWriter::Value(const ordered_json& aValue) {
  BeforeValue();
  WriteValue(aValue);
  return *this;
}

void JsonTextWriter::WriteEscaped(std::string_view aText) {
  // Plain ASCII needs no escaping, so nlohmann is skipped for it.
  if (IsPlainAscii(aText)) {
    fOut += '"';
    fOut += aText;
    fOut += '"';
    return;
  }
  // fScratch is reused, so its string buffer persists from one call to the next.
  if (!fScratch.is_string()) fScratch = std::string();
  fScratch.get_ref<std::string&>().assign(aText);
  WriteWithNlohmann(fScratch);
}

void JsonTextWriter::WriteValue(const ordered_json& aValue) {
  // Nesting is as deep as the value given. Number texts, strings, integers and booleans are written
  // here; floating-point numbers and null by nlohmann.
  if (const std::vector<std::uint8_t>* number = JsonNumberTextOf(aValue)) {
    fOut += TextOf(*number);
  } else if (aValue.is_object()) {
    fOut += '{';
    for (auto member = aValue.begin(); member != aValue.end(); ++member) {
      if (member != aValue.begin()) fOut += ',';
      WriteEscaped(member.key());
      fOut += ':';
      WriteValue(member.value());
    }
    fOut += '}';
  } else if (aValue.is_array()) {
    fOut += '[';
    for (auto item = aValue.begin(); item != aValue.end(); ++item) {
      if (item != aValue.begin()) fOut += ',';
      WriteValue(*item);
    }
    fOut += ']';
  } else if (aValue.is_string()) {
    WriteEscaped(aValue.get_ref<const std::string&>());
  } else if (aValue.is_number_integer()) {
    // Checked before the signed case, since is_number_integer is true for unsigned values too.
    if (aValue.is_number_unsigned()) AppendInteger(fOut, aValue.get<uint64_t>());
    else AppendInteger(fOut, aValue.get<int64_t>());
  } else if (aValue.is_boolean()) {
    fOut += aValue.get<bool>() ? "true" : "false";
  } else {
    // Floats, null and binary values of any other subtype.
    WriteWithNlohmann(aValue);
  }
}

std::string JsonText(const ordered_json& aValue) {
  std::string text;
  JsonTextWriter(text).Value(aValue);
  return text;
}

ordered_json JsonNumberText(std::string_view aText) {
  // "12.5" becomes the bytes '1', '2', '.', '5' with subtype 0x4E.
  return ordered_json::binary(std::vector<std::uint8_t>(aText.begin(), aText.end()), kNumberTextSubtype);
}

const std::vector<std::uint8_t>* JsonNumberTextOf(const ordered_json& aValue) {
  if (!aValue.is_binary()) return nullptr;
  const auto& binary = aValue.get_binary();
  // A binary with no subtype or another subtype is not a number text.
  return binary.has_subtype() && binary.subtype() == kNumberTextSubtype ? &binary : nullptr;
}

std::string JsonMoneyText(bool aNegative, uint64_t aRawMagnitude) {
  std::string text = RawAmountText(aNegative, aRawMagnitude);
  // A whole amount such as "120" becomes "120.0"; "12.5" already has its point and stays as it is.
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string JsonMoneyText(Currency aAmount) { return JsonMoneyText(aAmount.Raw() < 0, Magnitude(aAmount.Raw())); }

ordered_json JsonMoney(Currency aAmount) { return JsonNumberText(JsonMoneyText(aAmount)); }

std::optional<ordered_json> ParseJsonReply(std::string_view aText) {
  ReplyBuilder builder;
  // The final true makes the parse strict, so trailing text after the value fails it. A false from
  // any handler method also fails it.
  if (!ordered_json::sax_parse(aText.begin(), aText.end(), &builder, nlohmann::json::input_format_t::json, true))
    return std::nullopt;
  return std::move(builder.Root());
}

VrError InvalidTypeError(const char* aExpectedKind, const ordered_json& aValue) {
  // A number text is reported as "number" instead of nlohmann's "binary".
  return InvalidTypeError(aExpectedKind, JsonNumberTextOf(aValue) ? "number" : aValue.type_name());
}

VrError InvalidTypeError(const char* aExpectedKind, const char* aActualKind) {
  return VrError(std::string("Invalid class typecast: the service replied with a JSON ") + aActualKind +
                 " where a JSON " + aExpectedKind + " was expected");
}

}  // namespace vrtf
