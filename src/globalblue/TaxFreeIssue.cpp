// PRINT: issues a tax-free form for one sale through the issuing web window, copies the issued
// form into the result, hands Greek sales to the fiscal processor and prints the voucher.
#include "globalblue/TaxFreeIssue.h"

#include "base/Text.h"
#include "base/VrError.h"
#include "framework/CountryLookups.h"
#include "globalblue/FiscalHandOff.h"
#include "globalblue/GlobalBlueDriver.h"
#include "globalblue/GlobalBlueState.h"
#include "globalblue/IssueModel.h"
#include "globalblue/VoucherContent.h"
#include "globalblue/WebForm.h"
#include "io/IOHandlerHttp.h"
#include "platform/OpenDocument.h"

namespace vrtf {
namespace {

// Every issue starts with a fresh token, however the last one ended.
class SessionTokenConsumer {
 public:
  SessionTokenConsumer() = default;
  SessionTokenConsumer(const SessionTokenConsumer&) = delete;
  SessionTokenConsumer& operator=(const SessionTokenConsumer&) = delete;
  ~SessionTokenConsumer() { gSessionToken.clear(); }
};

}  // namespace

void CopyIssuedForm(const TTF_GLOBALBLUE_WebForm& aForm, _int_PRINT_result& aResult) {
  aResult.TransactionID = aForm.TransactionID();
  aResult.VoucherNumber = aForm.DocIdentifier();
  aResult.CustomerName = aForm.CustomerName();
  aResult.CustomerSurname = aForm.CustomerSurname();
  aResult.CustomerAddress = aForm.CustomerAddress();
  aResult.CustomerZipCode = aForm.CustomerZipCode();
  aResult.CustomerCity = aForm.CustomerCity();
  aResult.CustomerProvince = aForm.CustomerProvince();
  aResult.CustomerCountry = aForm.CustomerCountry();
  aResult.CustomerIdType = aForm.CustomerIdType();
  aResult.CustomerIdNumber = aForm.CustomerIdNumber();
  aResult.CustomerIdCountry = aForm.CustomerIdCountry();
  aResult.CustomerEMail = aForm.CustomerEmail();
  aResult.CustomerMobileNumber = aForm.CustomerMobileNumber();
  aResult.CustomerDateOfBirth = aForm.CustomerDateOfBirth();
}

void CompleteGreekReceipt(_int_PRINT_result& aResult, kReceipt& aReceipt) {
  aReceipt.CustomerName = aResult.CustomerName;
  aReceipt.CustomerSurname = aResult.CustomerSurname;
  aReceipt.CustomerIdNumber = aResult.CustomerIdNumber;
  // Travel documents name Kosovo by its ICAO code; the service's list has it as XKO.
  if (aResult.CustomerIdCountry == "RKS") aResult.CustomerIdCountry = "XKO";
  aReceipt.CustomerIdCountry = kTaxFree_GLOBALBLUE::ISO2CountryFromISO3(aResult.CustomerIdCountry);
  if (aReceipt.CustomerIdCountry.empty())
    aReceipt.CustomerIdCountry = ISO2CountryFromISO3OrNumeric(aResult.CustomerIdCountry);
  aReceipt.CustomerAddress = aResult.CustomerAddress;
  aReceipt.CustomerZipCode = aResult.CustomerZipCode;
  aReceipt.CustomerCity = aResult.CustomerCity;
  aReceipt.CustomerCountry = kTaxFree_GLOBALBLUE::ISO2CountryFromISO3(aResult.CustomerCountry);
}

void kTaxFree_GLOBALBLUE::DoPrint(kReceipt& aReceipt, _int_PRINT_result& aResult) {
  SessionTokenConsumer consumeToken;
  if (gSessionTokenExpiry < Now() || gSessionToken.empty()) RequestSessionToken();

  // Raises for a receipt without sale lines, before any window is shown.
  const std::string model = BuildIssueModel(
      aReceipt, IssueModelContext{gCountries, gDeskID, gShopID, gCustomsClassification, "MXR-" + GetDriverVersion()});

  TTF_GLOBALBLUE_WebForm form;
  form.URL = gServiceChannel ? gServiceChannel->URL : OwnChannel().URL;
  form.Language = gLanguage;
  form.PostData = BuildIssueFormData(gSessionToken, gLanguage, model);
  form.OnWriteLog = IOHandler().LogEvent();

  if (form.ShowModal() != TModalResult::mrOk) {
    // A form issued but not wholly readable still hands back its numbers.
    if (!form.DocIdentifier().empty()) CopyIssuedForm(form, aResult);
    aResult.Error = true;
    const bool byUser = form.Error().empty();
    aResult.ErrorText = byUser ? kIssueAbortedByUserText : form.Error();
    IOHandler().SetCustomError(kIssueChannelErrorCode, aResult.ErrorText);
    IOHandler().WriteLog(tVR_MessageType::let_error, byUser ? "User" : "Read",
                         byUser ? "Operation aborted by User" : form.Error());
    return;
  }

  CopyIssuedForm(form, aResult);
  // The form exists at the service from here on: whatever fails below, the host gets its numbers
  // so that it can reprint or void it.
  try {
    // The fiscal lines of this sale only: a voucher never carries another sale's fiscal data.
    std::string fiscalReceipt;
    if (IsGreekReceipt(aReceipt)) {
      CompleteGreekReceipt(aResult, aReceipt);
      fiscalReceipt = HandOffToFiscalProcessor(aReceipt);
      aResult.ReceiptNumber = FiscalReceiptValue(fiscalReceipt, "Number");
      aResult.InvoiceNumber = FiscalReceiptValue(fiscalReceipt, "InvoiceNumber");
    }
    if (form.MimeType() == "text/plain") {
      const std::optional<std::string> voucher =
          ReadVoucherText(DecodeVoucherContent(form.Content()), form.Encoding());
      if (!voucher) throw VrError(UnreadableVoucherCharsetMessage(form.Encoding()));
      aResult.XmlVoucher = *voucher;
      if (std::string failure = PrintVoucher(aReceipt, *voucher, fiscalReceipt); !failure.empty())
        throw VrError(failure);
    } else {
      platform::OpenDocument(form.PdfFileName());
    }
  } catch (const std::exception& error) {
    aResult.Error = true;
    aResult.ErrorText = error.what();
    IOHandler().WriteLog(tVR_MessageType::let_error, "Print",
                         "Form " + aResult.VoucherNumber + " (transaction " + aResult.TransactionID +
                             ") was issued, but: " + error.what());
  }
}

}  // namespace vrtf
