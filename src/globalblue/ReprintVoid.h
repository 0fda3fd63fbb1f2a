#pragma once
// The reprint and void requests and the handling of the voucher their replies carry.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace vrtf {

class kReceipt;

inline constexpr const char* kReprintPath = "/service/api/TfsIssuingService/ReprintRenderedCheque";
inline constexpr const char* kVoidPath = "/service/api/TfsIssuingService/VoidCheque";

// TotalGrossAmount, DocIdentifier, SenderId, Shop {DeskID, ShopID}.
nlohmann::ordered_json BuildReprintRequest(const kReceipt& aReceipt, const std::string& aSenderId,
                                           const std::string& aDeskID, const std::string& aShopID);
// TotalGrossAmount, DocIdentifier, SenderId, CreditNoteNumber, CreditNotePrinting (only for the
// language "it" exactly), Shop.
nlohmann::ordered_json BuildVoidRequest(const kReceipt& aReceipt, const std::string& aSenderId,
                                        const std::string& aDeskID, const std::string& aShopID,
                                        const std::string& aLanguage);

struct VoucherOutcome {
  std::string XmlVoucher;
  bool Error = false;
  std::string ErrorText;
};
using VoucherPrinter = std::function<void(const std::string& aVoucher)>;

// A text/plain voucher is decoded and handed to aPrint (an unreadable character set is not
// printed and gives an error outcome); any other type is saved as PDF under aVoucherNumber and
// opened. Raises for content that is not Base64 and when the PDF cannot be written.
VoucherOutcome HandleVoucherReply(const nlohmann::ordered_json& aReply, const VoucherPrinter& aPrint,
                                  const std::string& aVoucherNumber);

}  // namespace vrtf
