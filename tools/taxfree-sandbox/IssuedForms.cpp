/*
 * Reads and writes issued tax-free forms as JSON and keeps them in memory. FormFromJson checks the
 * type of each member it reads and fills the rest with defaults, some of them derived from other
 * members. FormToJson writes a summary of a form. FormStore keeps the forms in a vector under one
 * mutex, with at most one form per DocIdentifier, in the order they were first added. Every public
 * store method takes the lock, so handlers on different threads can share one store.
 */
#include "IssuedForms.h"

#include <algorithm>

#include "SandboxConfig.h"
#include "base/VrError.h"

namespace vrtf::sandbox {
namespace {

using Json = nlohmann::ordered_json;

// Returns the fallback when the member is absent, but a member that is present and not a string
// throws, even when it is null.
std::string Text(const Json& json, const char* name, const std::string& fallback) {
  const auto it = json.find(name);
  if (it == json.end()) return fallback;
  if (!it->is_string()) throw VrError(std::string("Form member '") + name + "' must be a text");
  return it->get<std::string>();
}

// Same rule as Text for booleans: an absent member gives the fallback, and a present non-boolean
// member throws a VrError naming the member.
bool Flag(const Json& json, const char* name, bool fallback) {
  const auto it = json.find(name);
  if (it == json.end()) return fallback;
  if (!it->is_boolean()) throw VrError(std::string("Form member '") + name + "' must be true or false");
  return it->get<bool>();
}

// The digits of the identifier, with a leading zero when their count is odd.
std::string NumericFrom(const std::string& identifier) {
  std::string digits;
  for (char c : identifier)
    if (c >= '0' && c <= '9') digits += c;
  // Example: "TF-123" keeps "123", and the odd count makes it "0123". An identifier with no digits
  // gives "00".
  if (digits.size() % 2) digits.insert(digits.begin(), '0');
  return digits.empty() ? "00" : digits;
}

}  // namespace

// Only docIdentifier and grossAmount are required. The order matters: NumericDocIdentifier is
// derived from DocIdentifier, and RefundAmount from GrossAmount.
IssuedForm FormFromJson(const Json& json) {
  if (!json.is_object()) throw VrError("A form must be a JSON object");
  IssuedForm form;
  form.DocIdentifier = Text(json, "docIdentifier", "");
  if (form.DocIdentifier.empty()) throw VrError("Form member 'docIdentifier' is required");
  // An explicit numericDocIdentifier is taken as given. Only the derived one is padded to an even
  // count of digits.
  form.NumericDocIdentifier = Text(json, "numericDocIdentifier", NumericFrom(form.DocIdentifier));
  const auto gross = json.find("grossAmount");
  if (gross == json.end()) throw VrError("Form member 'grossAmount' is required");
  form.GrossAmount = AmountFromJson(*gross, "grossAmount");
  // Example of the default: a gross of 123.45 divided by 8 is 15.43125, which is rounded to cents,
  // giving 15.43.
  const auto refund = json.find("refundAmount");
  // A typical Greek refund: 24 % VAT less the service's fee, about an eighth of the gross.
  form.RefundAmount = refund == json.end() ? RoundToCents(form.GrossAmount / Currency::FromInt(8))
                                           : AmountFromJson(*refund, "refundAmount");
  // currency, shopId and deskId default to what IssuedForm already holds, which is "EUR" and empty
  // strings.
  form.CurrencyCode = Text(json, "currency", form.CurrencyCode);
  form.ShopID = Text(json, "shopId", form.ShopID);
  form.DeskID = Text(json, "deskId", form.DeskID);
  form.IssueDate = Text(json, "issueDate", "2026-01-15");
  form.Traveller = Text(json, "traveller", "WANG LI");
  form.Voided = Flag(json, "voided", false);
  const std::string format = Text(json, "format", "text");
  // Any other format text is rejected rather than falling back to text.
  if (format != "text" && format != "pdf") throw VrError("Form member 'format' must be \"text\" or \"pdf\"");
  form.Format = format == "pdf" ? VoucherFormat::Pdf : VoucherFormat::Text;
  form.Encoding = Text(json, "encoding", form.Encoding);
  // VoucherText is set only when the member exists, so an empty "voucher" still replaces the
  // rendered voucher with empty text.
  if (json.contains("voucher")) form.VoucherText = Text(json, "voucher", "");
  form.VoidDocument = Flag(json, "voidDocument", true);
  return form;
}

// Writes the amounts as decimal strings. Shop, desk, date, traveller, voucher text and
// voidDocument are not included.
Json FormToJson(const IssuedForm& form) {
  Json json = {{"docIdentifier", form.DocIdentifier},
               {"numericDocIdentifier", form.NumericDocIdentifier},
               {"grossAmount", form.GrossAmount.ToString()},
               {"refundAmount", form.RefundAmount.ToString()},
               {"currency", form.CurrencyCode},
               {"voided", form.Voided},
               {"format", form.Format == VoucherFormat::Pdf ? "pdf" : "text"},
               {"encoding", form.Encoding}};
  return json;
}

// A replaced form keeps its place in the vector, so ToJson keeps the order in which the forms were
// first added.
void FormStore::Add(IssuedForm form) {
  std::lock_guard lock(mutex_);
  const auto same = std::find_if(forms_.begin(), forms_.end(),
                                 [&](const IssuedForm& f) { return f.DocIdentifier == form.DocIdentifier; });
  if (same != forms_.end()) *same = std::move(form);
  else forms_.push_back(std::move(form));
}

// Linear search that returns a copy of the form, so the caller may keep it after the lock is
// released.
std::optional<IssuedForm> FormStore::Find(const std::string& docIdentifier) const {
  std::lock_guard lock(mutex_);
  for (const IssuedForm& form : forms_)
    if (form.DocIdentifier == docIdentifier) return form;
  return std::nullopt;
}

// Add keeps identifiers unique, so the first match is the only one. A second void of the same form
// returns false and leaves it unchanged.
bool FormStore::MarkVoided(const std::string& docIdentifier) {
  std::lock_guard lock(mutex_);
  for (IssuedForm& form : forms_) {
    if (form.DocIdentifier != docIdentifier) continue;
    if (form.Voided) return false;
    form.Voided = true;
    return true;
  }
  return false;
}

void FormStore::Clear() {
  std::lock_guard lock(mutex_);
  forms_.clear();
}

// Lists every form in store order, under the lock, so the list is one consistent snapshot.
Json FormStore::ToJson() const {
  std::lock_guard lock(mutex_);
  Json list = Json::array();
  for (const IssuedForm& form : forms_) list.push_back(FormToJson(form));
  return list;
}

}  // namespace vrtf::sandbox
