// Reprint and void of an issued form: one service call each, then the returned voucher is printed
// (text) or opened (PDF).
#include "globalblue/ReprintVoid.h"

#include "globalblue/GlobalBlueDriver.h"
#include "globalblue/GlobalBlueState.h"
#include "globalblue/JSONUtils.h"
#include "globalblue/JsonText.h"
#include "globalblue/VoucherContent.h"
#include "globalblue/VoucherPrinting.h"
#include "receipt/Receipt.h"

namespace vrtf {

using nlohmann::ordered_json;

namespace {

ordered_json ShopObject(const std::string& aDeskID, const std::string& aShopID) {
  ordered_json shop = ordered_json::object();
  shop["DeskID"] = aDeskID;
  shop["ShopID"] = aShopID;
  return shop;
}

}  // namespace

ordered_json BuildReprintRequest(const kReceipt& aReceipt, const std::string& aSenderId, const std::string& aDeskID,
                                 const std::string& aShopID) {
  ordered_json request = ordered_json::object();
  request["TotalGrossAmount"] = JsonMoney(aReceipt.TotalAmount);
  request["DocIdentifier"] = aReceipt.OriginalReceipt.ReceiptNumber;
  request["SenderId"] = aSenderId;
  request["Shop"] = ShopObject(aDeskID, aShopID);
  return request;
}

ordered_json BuildVoidRequest(const kReceipt& aReceipt, const std::string& aSenderId, const std::string& aDeskID,
                              const std::string& aShopID, const std::string& aLanguage) {
  ordered_json request = ordered_json::object();
  request["TotalGrossAmount"] = JsonMoney(aReceipt.TotalAmount);
  request["DocIdentifier"] = aReceipt.OriginalReceipt.ReceiptNumber;
  request["SenderId"] = aSenderId;
  request["CreditNoteNumber"] = aReceipt.ExternalReference;
  if (aLanguage == "it") request["CreditNotePrinting"] = true;
  request["Shop"] = ShopObject(aDeskID, aShopID);
  return request;
}

VoucherOutcome HandleVoucherReply(const ordered_json& aReply, const VoucherPrinter& aPrint,
                                  const std::string& aVoucherNumber) {
  VoucherOutcome outcome;
  const std::string bytes = DecodeVoucherContent(kJSONUtils::GetString(&aReply, "Content"));
  if (kJSONUtils::GetString(&aReply, "MimeType") == "text/plain") {
    const std::string encoding = kJSONUtils::GetString(&aReply, "Encoding");
    std::optional<std::string> text = ReadVoucherText(bytes, encoding);
    if (!text) {
      outcome.Error = true;
      outcome.ErrorText = UnreadableVoucherCharsetMessage(encoding);
      return outcome;
    }
    outcome.XmlVoucher = std::move(*text);
    aPrint(outcome.XmlVoucher);
  } else {
    OpenVoucherPdf(aVoucherNumber, bytes);
  }
  return outcome;
}

namespace {

template <typename Result>
void ApplyVoucherOutcome(VoucherOutcome aOutcome, Result& aResult) {
  aResult.XmlVoucher = std::move(aOutcome.XmlVoucher);
  if (aOutcome.Error) {
    aResult.Error = true;
    aResult.ErrorText = std::move(aOutcome.ErrorText);
  }
}

void RequireObject(const ordered_json& aReply) {
  if (!aReply.is_object()) throw InvalidTypeError("object", aReply);
}

}  // namespace

void kTaxFree_GLOBALBLUE::DoReprint(kReceipt& aReceipt, _int_REPRINT_result& aResult) {
  const ordered_json request = BuildReprintRequest(aReceipt, "MXR-" + GetDriverVersion(), gDeskID, gShopID);
  std::string errorMessage;
  std::optional<ordered_json> reply = MakeRequest(kReprintPath, JsonText(request), errorMessage);
  if (!reply) {
    aResult.Error = true;
    aResult.ErrorText = errorMessage;
    return;
  }
  RequireObject(*reply);
  aResult.VoucherNumber = kJSONUtils::GetString(&*reply, "NumericDocIdentifier");
  ApplyVoucherOutcome(
      HandleVoucherReply(*reply, [&](const std::string& aText) { PrintVoucher(aReceipt, aText); }, aResult.VoucherNumber),
      aResult);
}

void kTaxFree_GLOBALBLUE::DoVoid(kReceipt& aReceipt, _int_VOID_result& aResult) {
  const ordered_json request =
      BuildVoidRequest(aReceipt, "MXR-" + GetDriverVersion(), gDeskID, gShopID, gLanguage);
  std::string errorMessage;
  // A void must reach the service once: a repeat could void the form and then report its refusal.
  std::optional<ordered_json> reply = MakeRequest(kVoidPath, JsonText(request), errorMessage, true);
  if (!reply) {
    aResult.Error = true;
    aResult.ErrorText = errorMessage;
    return;
  }
  RequireObject(*reply);
  if (!kJSONUtils::GetBoolean(&*reply, "VoidSuccessful")) {
    aResult.Error = true;
    aResult.ErrorText = kJSONUtils::GetString(&*reply, "ResultMessage");
    return;
  }
  aResult.VoucherNumber = kJSONUtils::GetString(&*reply, "NumericDocIdentifier");
  if (kJSONUtils::GetString(&*reply, "Content").empty()) return;
  ApplyVoucherOutcome(
      HandleVoucherReply(*reply, [&](const std::string& aText) { PrintVoucher(aReceipt, aText); }, aResult.VoucherNumber),
      aResult);
}

void kTaxFree_GLOBALBLUE::PrintVoucher(kReceipt& aReceipt, const std::string& aVoucher) {
  vrtf::PrintVoucher(fPrinterSettings, IOHandler(), aReceipt, aVoucher);
}

}  // namespace vrtf
