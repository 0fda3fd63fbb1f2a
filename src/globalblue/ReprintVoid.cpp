// Reprint and void of an issued form: one service call each, then the returned voucher is printed
// (text) or opened (PDF).
#include "globalblue/ReprintVoid.h"

#include "globalblue/FiscalHandOff.h"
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

// Both requests carry this Shop object; ordered_json writes keys in the order they are set, so
// DeskID always comes before ShopID.
ordered_json ShopObject(const std::string& aDeskID, const std::string& aShopID) {
  ordered_json shop = ordered_json::object();
  shop["DeskID"] = aDeskID;
  shop["ShopID"] = aShopID;
  return shop;
}

}  // namespace

// Identifies the form by the original sale's receipt number and the current receipt's total; the
// keys are sent in the order they are set here.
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
  // CreditNotePrinting is added only for the exact code "it"; "IT" or "it-IT" send no such key,
  // and the key is left out rather than sent as false.
  if (aLanguage == "it") request["CreditNotePrinting"] = true;
  request["Shop"] = ShopObject(aDeskID, aShopID);
  return request;
}

// Content is decoded before the MIME type is checked, so content that is not Base64 fails a PDF
// voucher as well as a text one; Failure then holds the raised message and XmlVoucher stays empty.
VoucherOutcome HandleVoucherReply(const ordered_json& aReply, const VoucherPrinter& aPrint,
                                  const std::string& aVoucherNumber) {
  VoucherOutcome outcome;
  try {
    const std::string bytes = DecodeVoucherContent(kJSONUtils::GetString(&aReply, "Content"));
    if (kJSONUtils::GetString(&aReply, "MimeType") == "text/plain") {
      const std::string encoding = kJSONUtils::GetString(&aReply, "Encoding");
      std::optional<std::string> text = ReadVoucherText(bytes, encoding);
      if (!text) {
        outcome.Failure = UnreadableVoucherCharsetMessage(encoding);
        return outcome;
      }
      // The text is stored before printing, so the caller gets the voucher text even when aPrint
      // reports or raises a failure.
      outcome.XmlVoucher = std::move(*text);
      outcome.Failure = aPrint(outcome.XmlVoucher);
    } else {
      // Any MimeType other than exactly "text/plain", including a missing one, takes the PDF path;
      // Failure stays empty unless saving or opening raises.
      OpenVoucherPdf(aVoucherNumber, bytes);
    }
  } catch (const std::exception& e) {
    outcome.Failure = e.what();
  }
  return outcome;
}

namespace {

// A reply that parsed but is no object raises the invalid-type error out of DoReprint and DoVoid
// instead of becoming aResult's error.
void RequireObject(const ordered_json& aReply) {
  if (!aReply.is_object()) throw InvalidTypeError("object", aReply);
}

// The form as the host knows it from the output: the service's number, else the one it sent.
std::string FormName(const std::string& aVoucherNumber, const kReceipt& aReceipt) {
  return aVoucherNumber.empty() ? aReceipt.OriginalReceipt.ReceiptNumber : aVoucherNumber;
}

}  // namespace

void kTaxFree_GLOBALBLUE::DoReprint(kReceipt& aReceipt, _int_REPRINT_result& aResult) {
  const ordered_json request = BuildReprintRequest(aReceipt, "MXR-" + GetDriverVersion(), gDeskID, gShopID);
  std::string errorMessage;
  // When the post fails or its reply is not JSON, errorMessage holds the service's ErrorMessage if
  // a refusal body came back, and is empty otherwise.
  std::optional<ordered_json> reply = MakeRequest(kReprintPath, JsonText(request), errorMessage);
  if (!reply) {
    aResult.Error = true;
    aResult.ErrorText = errorMessage;
    return;
  }
  RequireObject(*reply);
  // A missing NumericDocIdentifier leaves this empty, and FormName then falls back to the receipt
  // number that was sent.
  aResult.VoucherNumber = kJSONUtils::GetString(&*reply, "NumericDocIdentifier");
  // The lambda captures aReceipt by reference; it is only called inside HandleVoucherReply, while
  // aReceipt is still alive.
  const VoucherPrinter print = [&](const std::string& aText) { return PrintOwnVoucher(aReceipt, aText); };
  VoucherOutcome outcome = HandleVoucherReply(*reply, print, aResult.VoucherNumber);
  aResult.XmlVoucher = std::move(outcome.XmlVoucher);
  // A reprint is for its printed copy: without it the call failed, but the form stays as it was.
  if (!outcome.Failure.empty()) {
    aResult.Error = true;
    aResult.ErrorText = "The form " + FormName(aResult.VoucherNumber, aReceipt) +
                        " was reprinted, but its voucher was not printed: " + outcome.Failure;
    IOHandler().WriteLog(tVR_MessageType::let_error, "Print", aResult.ErrorText);
  }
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
  // When the service reports the void as not successful, ResultMessage becomes the error text and
  // no voucher is handled.
  if (!kJSONUtils::GetBoolean(&*reply, "VoidSuccessful")) {
    aResult.Error = true;
    aResult.ErrorText = kJSONUtils::GetString(&*reply, "ResultMessage");
    return;
  }
  aResult.VoucherNumber = kJSONUtils::GetString(&*reply, "NumericDocIdentifier");
  // A successful void may carry no voucher; with empty Content the call ends without error and
  // XmlVoucher stays empty.
  if (kJSONUtils::GetString(&*reply, "Content").empty()) return;
  const VoucherPrinter print = [&](const std::string& aText) { return PrintOwnVoucher(aReceipt, aText); };
  VoucherOutcome outcome = HandleVoucherReply(*reply, print, aResult.VoucherNumber);
  aResult.XmlVoucher = std::move(outcome.XmlVoucher);
  // The form is voided at the service whatever happens to its cancellation's print: a host that
  // took this for a failure would void it again and be told it is already voided.
  if (!outcome.Failure.empty()) {
    // Error stays false here: only ErrorText and the log say that the cancellation was not
    // printed.
    aResult.ErrorText = "The form " + FormName(aResult.VoucherNumber, aReceipt) +
                        " was voided, but its cancellation was not printed: " + outcome.Failure;
    IOHandler().WriteLog(tVR_MessageType::let_error, "Print", aResult.ErrorText);
  }
}

// Prints with this device's printer settings and log; the result is empty when every printer
// manager call succeeded, else the first failure.
std::string kTaxFree_GLOBALBLUE::PrintVoucher(kReceipt& aReceipt, const std::string& aVoucher,
                                              const std::string& aFiscalReceipt) {
  return vrtf::PrintVoucher(fPrinterSettings, IOHandler(), aReceipt, aVoucher, aFiscalReceipt);
}

std::string kTaxFree_GLOBALBLUE::PrintOwnVoucher(kReceipt& aReceipt, const std::string& aVoucher) {
  // The fiscal receipt comes from the original sale, so a reprinted or cancellation voucher
  // carries that sale's fiscal lines whenever one is found.
  return PrintVoucher(aReceipt, aVoucher, FiscalReceiptOfOriginalSale(aReceipt, IOHandler().LogEvent()));
}

}  // namespace vrtf
