#pragma once
// The issue model: the JSON document that tells the issuing web application the traveller, shop,
// purchase lines, VAT totals and payment kinds of one sale, and the form data that carries it.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Currency.h"
#include "globalblue/Countries.h"
#include "receipt/Receipt.h"

namespace vrtf {

// What the model takes from the driver's process-wide state.
struct IssueModelContext {
  const kTaxFree_GLOBALBLUE_CountryList& Countries;
  std::string DeskID;
  std::string ShopID;
  std::string CustomsClassification;
  std::string SenderId;
};

// The amounts of one sale line as the service wants them.
struct IssueLineAmounts {
  Currency VatRate;  // percent, from the tax code (2400 -> 24); 0 when the code is no integer
  Currency Net;      // of the line amount, rounded to cents
  Currency Vat;      // line amount - Net
  Currency UnitGross;
  Currency UnitNet;
  Currency UnitVat;
};

// Net, VAT and unit amounts of a line with amount aAmount, quantity aQuantity and tax code
// aTaxCode. A quantity of 0 gives zero unit amounts.
IssueLineAmounts ComputeLineAmounts(Currency aAmount, Currency aQuantity, std::string_view aTaxCode);

// "Cash", "Credit" and "Other" for the receipt's payment lines, each once, in order of first use.
std::vector<std::string> PaymentKinds(const kReceipt& aReceipt);

// Replaces by a blank every character that is no letter (or combining mark), ASCII digit, white space, punctuation,
// mathematical or currency symbol, nor one of ² ° ^ ` ´ ½ ¾ ® § ¨. Ill-formed UTF-8 bytes become
// blanks too.
std::string CleanGoodDescription(std::string_view aText);

// The issue model as compact JSON text. An empty CustomerIdCountry of the receipt takes the value
// of CustomerCountry (the receipt is changed). Raises when the receipt has no product sale line.
std::string BuildIssueModel(kReceipt& aReceipt, const IssueModelContext& aContext);

// UTF-8 bytes percent-encoded: letters, digits and ! $ ' ( ) * - . @ _ stay, the blank becomes
// "+", every other byte %XX (upper-case hex).
std::string UrlEncodeFormValue(std::string_view aText);

// The reverse: "+" becomes a blank, "%" and two hexadecimal digits that byte, "%%" a percent sign;
// anything else stays as it is.
std::string UrlDecodeFormValue(std::string_view aText);
// "name=value&..." split at every "&" into its fields, in order, values URL-decoded; a piece
// without "=" is a name with an empty value.
std::vector<std::pair<std::string, std::string>> DecodeFormFields(std::string_view aFormData);

// The form data posted to the issuing web application; token and language go in unencoded.
std::string BuildIssueFormData(const std::string& aSessionToken, const std::string& aLanguage,
                               const std::string& aIssueModel);

// The model's second number form, beside money (JsonMoneyText): the amount to at most 15
// significant digits, halves to even, ".0" added to whole numbers.
std::string JsonDecimal15Text(Currency aAmount);

inline constexpr const char* kNoSaleLinesMessage = "The receipt has no sale lines to issue a tax-free form for";

}  // namespace vrtf
