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
  // Why the voucher was not printed or opened; empty when it was.
  std::string Failure;
};
// Prints a text voucher; returns why printing failed, empty when it did not.
using VoucherPrinter = std::function<std::string(const std::string& aVoucher)>;

// A text/plain voucher is decoded and handed to aPrint (an unreadable character set is not
// printed); any other type is saved as PDF under aVoucherNumber and opened. Never raises: content
// that is not Base64, a PDF that cannot be written and every error aPrint raises end up in the
// outcome's Failure.
VoucherOutcome HandleVoucherReply(const nlohmann::ordered_json& aReply, const VoucherPrinter& aPrint,
                                  const std::string& aVoucherNumber);

}  // namespace vrtf
