#pragma once
// The tax-free forms the sandbox has issued, kept in memory: seeded from the config file or the
// control endpoint, and added by the issuing flow. Reprint and void look them up here.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/Currency.h"

namespace vrtf::sandbox {

enum class VoucherFormat { Text, Pdf };

struct IssuedForm {
  std::string DocIdentifier;         // the number the shop records and sends back
  std::string NumericDocIdentifier;  // digits only, an even count (Interleaved 2 of 5)
  Currency GrossAmount;
  Currency RefundAmount;
  std::string CurrencyCode = "EUR";
  std::string ShopID;
  std::string DeskID;
  std::string IssueDate;  // yyyy-mm-dd
  std::string Traveller;
  bool Voided = false;
  VoucherFormat Format = VoucherFormat::Text;
  // The Encoding named in replies; "iso-8859-7" sends the text in that character set, any other
  // name sends UTF-8 bytes under that name.
  std::string Encoding = "utf-8";
  // When set, the text voucher sent instead of the rendered one (exactly these characters).
  std::optional<std::string> VoucherText;
  // Whether a successful void returns a cancellation document.
  bool VoidDocument = true;
};

// {"docIdentifier": "...", "grossAmount": 123.45, ...}; raises a VrError naming a bad member.
IssuedForm FormFromJson(const nlohmann::ordered_json& json);
nlohmann::ordered_json FormToJson(const IssuedForm& form);

class FormStore {
 public:
  // Adds the form, replacing one with the same DocIdentifier.
  void Add(IssuedForm form);
  std::optional<IssuedForm> Find(const std::string& docIdentifier) const;
  // Marks the form voided; false when it is unknown or was already voided.
  bool MarkVoided(const std::string& docIdentifier);
  nlohmann::ordered_json ToJson() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<IssuedForm> forms_;
};

}  // namespace vrtf::sandbox
