/*
 * Builds the service's JSON issue model from a receipt and packs it into form data, along with the
 * amount arithmetic it needs. BuildIssueModel collects the product sale lines, resolves traveller
 * countries, writes traveller and shop, then runs each line through ComputeLineAmounts into a
 * separate items buffer while summing totals overall and per tax code, so the totals can be
 * written before the items. Net amounts are computed in floating point on raw Currency values and
 * rounded to cents; unit prices use exact wide division. UrlEncodeFormValue and BuildIssueFormData
 * wrap the model for posting; UrlDecodeFormValue and DecodeFormFields read form text back.
 */
#include "globalblue/IssueModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "base/DateTime.h"
#include "base/RegexPattern.h"
#include "base/Text.h"
#include "base/VrError.h"
#include "base/WideInteger.h"
#include "globalblue/JsonText.h"
#include "platform/Utf8.h"

namespace vrtf {
namespace {

constexpr int64_t kRawPercentBase = 100 * Currency::kScale;  // 100 % as a raw amount

// The raw amount nearest to aValue (halves to even, the default rounding mode).
Currency RawToCurrency(double aValue) {
  // The bound is 2^63: a rounded value at or beyond it, or a NaN or infinity, cannot be cast to
  // int64_t and throws instead.
  const double raw = std::nearbyint(aValue);
  if (!std::isfinite(raw) || raw >= 9.2233720368547758e18 || raw < -9.2233720368547758e18)
    throw VrError("Arithmetic overflow");
  return Currency::FromRaw(static_cast<int64_t>(raw));
}

// The net amount in a gross amount at aRate percent, computed in floating point on the raw values
// as the service computes it, so that both sides agree on every cent.
Currency NetOfGross(Currency aGross, Currency aRate) {
  // Example: gross 124.00 at rate 24.00 gives 124 / (24 + 100) * 100 = 100.00 net, the raw scale
  // cancelling out.
  const double net = static_cast<double>(aGross.Raw()) / static_cast<double>(aRate.Raw() + kRawPercentBase) *
                     static_cast<double>(kRawPercentBase);
  return RoundToCents(RawToCurrency(net));
}

bool TaxCodeAsInteger(std::string_view aTaxCode, int32_t& aValue) { return TryStrToInt(aTaxCode, aValue); }

// The rate a tax code carries in hundredths of a percent (2400 -> 24 %); 0 for a non-number.
Currency RateOfTaxCode(std::string_view aTaxCode) {
  int32_t code = 0;
  if (!TaxCodeAsInteger(aTaxCode, code)) return Currency();
  // A rate of 0 makes NetOfGross return the gross unchanged, so a non-numeric code carries no VAT.
  return Currency::FromRaw(static_cast<int64_t>(code) * Currency::kScale / 100);
}

struct VatTotals {
  Currency Net;
  Currency Vat;
};

// Totals per tax code in order of first appearance.
class TotalsPerCode {
 public:
  // Linear search keeps the first-appearance order that totalsPerVat is written in; the number of
  // distinct codes is expected to be small.
  VatTotals& For(const std::string& aCode) {
    for (auto& [code, totals] : fTotals) {
      if (code == aCode) return totals;
    }
    return fTotals.emplace_back(aCode, VatTotals{}).second;
  }
  const std::vector<std::pair<std::string, VatTotals>>& All() const { return fTotals; }

 private:
  std::vector<std::pair<std::string, VatTotals>> fTotals;
};

// Only netAmount goes through JsonDecimal15Text; gross and VAT are written through Money.
void WriteAmount(JsonTextWriter& aOut, const char* aName, Currency aGross, Currency aVat, Currency aNet) {
  aOut.Key(aName);
  aOut.BeginObject();
  aOut.Key("grossAmount").Money(aGross);
  aOut.Key("netAmount").Json(JsonDecimal15Text(aNet));
  aOut.Key("vatAmount").Money(aVat);
  aOut.EndObject();
}

void WriteTotal(JsonTextWriter& aOut, const VatTotals& aTotals) {
  aOut.Key("totalAmount");
  aOut.BeginObject();
  // Gross is rebuilt as Net + Vat; since each line's net is Amount minus its VAT, this equals the
  // sum of the line amounts.
  aOut.Key("grossAmount").Json(JsonDecimal15Text(aTotals.Net + aTotals.Vat));
  aOut.Key("netAmount").Money(aTotals.Net);
  aOut.Key("vatAmount").Money(aTotals.Vat);
  aOut.EndObject();
}

void WriteCountry(JsonTextWriter& aOut, const char* aName, const kTaxFree_GLOBALBLUE_Country* aCountry,
                  bool aIcao) {
  aOut.Key(aName);
  if (!aCountry) {
    aOut.BeginObject().EndObject();
    return;
  }
  aOut.BeginObject();
  if (aIcao) {
    aOut.Key("icaoCode").String(aCountry->ICAOCode);
  } else {
    aOut.Key("numericCode");
    aOut.Integer(aCountry->CountryCode);
  }
  aOut.EndObject();
}

void WriteItem(JsonTextWriter& aOut, const kReceipt& aReceipt, const kReceiptLineProductSale& aLine,
               const IssueLineAmounts& aAmounts, const std::string& aCustomsClassification) {
  aOut.BeginObject();
  // vatRate is left out when the receipt has no tax line for the code, while RateOfTaxCode still
  // derives VAT from the code itself.
  if (const kReceiptTaxLine* tax = aReceipt.Taxes.GetByTaxCode(aLine.TaxCode)) {
    aOut.Key("vatRate").Money(tax->TaxRate);
  }
  aOut.Key("quantity").Money(aLine.Quantity);
  aOut.Key("goodDescription").String(CleanGoodDescription(aLine.Description.Get()));
  int32_t code = 0;
  // goodCategory is empty for a numeric tax code and carries the code text otherwise.
  aOut.Key("goodCategory").String(TaxCodeAsInteger(aLine.TaxCode, code) ? std::string_view() : std::string_view(aLine.TaxCode));
  if (!aCustomsClassification.empty()) {
    aOut.Key("goodCustomsClassification").String(aCustomsClassification);
  }
  aOut.Key("measurementUnit").String(aLine.UOM);
  aOut.Key("productCode").String(aLine.Code);
  // The line net is Amount minus VAT, the same figure summed into the totals, so items and totals
  // agree.
  WriteAmount(aOut, "amount", aLine.Amount, aAmounts.Vat, aLine.Amount - aAmounts.Vat);
  WriteAmount(aOut, "unitAmount", aAmounts.UnitGross, aAmounts.UnitVat, aAmounts.UnitGross - aAmounts.UnitVat);
  aOut.EndObject();
}

// Everything the description keeps, negated: Unicode letters with their combining marks (without
// them Indic, Thai and decomposed Latin text would lose vowels and accents), ASCII digits, white
// space, punctuation, mathematical and currency symbols, and a few signs shop systems use in names.
constexpr const char* kNotDescriptionCharacter = "[^\\p{L}\\p{M}0-9\\s\\p{P}\\p{Sm}\\p{Sc}²°^`´½¾®§¨]";


}  // namespace

std::string JsonDecimal15Text(Currency aAmount) {
  constexpr int kSignificantDigits = 15;
  // Counts the decimal digits of the raw amount without its sign.
  uint64_t raw = Magnitude(aAmount.Raw());
  const int digits = static_cast<int>(std::to_string(raw).size());
  if (digits > kSignificantDigits) {
    // Amounts from 10^11 on carry more digits than the form keeps: round to 15, halves to even.
    int64_t unit = 1;
    // Example: a 17-digit raw 12345678901234567 gives unit 100, units 123456789012346 and raw
    // 12345678901234600.
    for (int i = kSignificantDigits; i < digits; ++i) unit *= 10;
    int64_t units = 0;
    DivideHalfEven(Widen(aAmount.Raw()), unit, units);  // unit >= 10: the quotient always fits
    raw = Magnitude(units) * static_cast<uint64_t>(unit);  // may pass INT64_MAX, never 2^64
  }
  // The sign goes separately, so a rounded magnitude above INT64_MAX is still written.
  return JsonMoneyText(aAmount.Raw() < 0, raw);
}

IssueLineAmounts ComputeLineAmounts(Currency aAmount, Currency aQuantity, std::string_view aTaxCode) {
  IssueLineAmounts amounts;
  amounts.VatRate = RateOfTaxCode(aTaxCode);
  amounts.Net = NetOfGross(aAmount, amounts.VatRate);
  // VAT is the remainder, so Net + Vat equals the amount exactly whatever rounding the net took.
  amounts.Vat = aAmount - amounts.Net;
  // A zero quantity leaves the unit fields as IssueLineAmounts initialises them.
  if (aQuantity.Raw() != 0) {
    // A / Q to cents on the exact quotient, halves to even: a unit price exactly between two
    // cents must not depend on how a binary fraction happens to fall.
    int64_t cents = 0, raw = 0;
    // Example: amount 10.00, quantity 3 gives 1000 / 3 = 333.33 cents, so 333 and a unit price of
    // 3.33; 0.05 over 2 gives 2.5 cents, which rounds to the even 2.
    if (!DivideHalfEven(MultiplyWide(aAmount.Raw(), 100), aQuantity.Raw(), cents) ||
        !NarrowToInt64(MultiplyWide(cents, Currency::kScale / 100), raw))
      throw VrError("Arithmetic overflow");
    amounts.UnitGross = Currency::FromRaw(raw);
    amounts.UnitNet = NetOfGross(amounts.UnitGross, amounts.VatRate);
    amounts.UnitVat = amounts.UnitGross - amounts.UnitNet;
  }
  return amounts;
}

std::vector<std::string> PaymentKinds(const kReceipt& aReceipt) {
  std::vector<std::string> kinds;
  for (const auto& payment : aReceipt.PaymentLines) {
    // Cash and credit card are named; every other payment type is Other, and each kind appears
    // once, in order of first appearance.
    const char* kind = payment->PaymentType == rpt_Cash         ? "Cash"
                       : payment->PaymentType == rpt_CreditCard ? "Credit"
                                                                 : "Other";
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.emplace_back(kind);
  }
  return kinds;
}

std::string CleanGoodDescription(std::string_view aText) {
  std::string cleaned;
  cleaned.reserve(aText.size());
  // Ill-formed bytes become blanks first, so the pattern sees only characters.
  for (size_t i = 0; i < aText.size();) {
    // A length of 0 marks an ill-formed sequence at i, and each such byte becomes one blank.
    const size_t length = platform::Utf8SequenceLength(aText, i);
    if (length == 0) {
      cleaned += ' ';
      ++i;
    } else {
      cleaned.append(aText, i, length);
      i += length;
    }
  }
  // Compiled once, on the first call; when compiling fails, every call throws.
  static const RegexPattern pattern(kNotDescriptionCharacter, RegexPattern::kUtf | RegexPattern::kUnicodeClasses |
                                                                   RegexPattern::kSkipInvalidUtf | RegexPattern::kJit);
  if (!pattern.Compiled()) throw VrError("The description pattern cannot be compiled");
  std::string output;
  if (pattern.ReplaceAll(cleaned, " ", output)) return output;
  throw VrError("The description '" + cleaned + "' cannot be cleaned");
}

std::string BuildIssueModel(kReceipt& aReceipt, const IssueModelContext& aContext) {
  std::vector<const kReceiptLineProductSale*> sales;
  for (const auto& line : aReceipt.Lines) {
    if (const auto* sale = dynamic_cast<const kReceiptLineProductSale*>(line.get())) sales.push_back(sale);
  }
  // A receipt with no product sale lines is refused before anything is written.
  if (sales.empty()) throw VrError(kNoSaleLinesMessage);

  // Traveller countries; the document country defaults to the residence country.
  const kTaxFree_GLOBALBLUE_Country* residence =
      aReceipt.CustomerCountry.empty() ? nullptr : FindCountryByAlphaCode(aContext.Countries, aReceipt.CustomerCountry);
  // This writes to the caller's receipt: a blank document country stays filled in after the call.
  if (aReceipt.CustomerIdCountry.empty()) aReceipt.CustomerIdCountry = aReceipt.CustomerCountry;
  const kTaxFree_GLOBALBLUE_Country* document =
      aReceipt.CustomerIdCountry.empty() ? nullptr
                                         : FindCountryByAlphaCode(aContext.Countries, aReceipt.CustomerIdCountry);

  // Written straight from the receipt, without a JSON document in between: a thousand-line
  // receipt costs about what serialising a prepared document would.
  std::string model;
  // Only a capacity guess; the text grows past it as needed.
  model.reserve(600 + sales.size() * 420);
  JsonTextWriter out(model);
  out.BeginObject();

  out.Key("traveller");
  out.BeginObject();
  out.Key("address");
  out.BeginObject();
  out.Key("street").String(aReceipt.CustomerAddress);
  out.Key("state").String(aReceipt.CustomerProvince);
  out.Key("city").String(aReceipt.CustomerCity);
  out.Key("zip").String(aReceipt.CustomerZipCode);
  out.EndObject();
  out.Key("travelDocument");
  out.BeginObject();
  // Any identity type other than a national ID is sent as a passport.
  out.Key("documentType").String(aReceipt.CustomerIdType == cid_NationalId ? "IdentityCard" : "Passport");
  out.Key("documentNumber").String(aReceipt.CustomerIdNumber);
  WriteCountry(out, "documentCountry", document, false);
  out.EndObject();
  out.Key("firstName").String(aReceipt.CustomerName);
  out.Key("lastName").String(aReceipt.CustomerSurname);
  WriteCountry(out, "countryOfResidence", residence, false);
  // A zero date of birth counts as unknown and leaves the field out.
  if (aReceipt.CustomerDateOfBirth != 0) {
    out.Key("dateOfBirth").String(FormatXmlDate(aReceipt.CustomerDateOfBirth));
  }
  // Nationality is taken from the residence country, written by its ICAO code.
  WriteCountry(out, "nationality", residence, true);
  out.EndObject();

  out.Key("shop");
  out.BeginObject();
  out.Key("deskID").String(aContext.DeskID);
  out.Key("shopID").String(aContext.ShopID);
  out.Key("shopAssistant").String(aReceipt.OperatorCode);
  out.EndObject();

  // The items come before the totals in the text but the totals are made from them, so the
  // items are written to their own buffer first.
  std::string itemsText;
  itemsText.reserve(sales.size() * 400);
  JsonTextWriter items(itemsText);
  VatTotals total;
  TotalsPerCode perCode;
  items.BeginArray();
  for (const kReceiptLineProductSale* sale : sales) {
    const IssueLineAmounts amounts = ComputeLineAmounts(sale->Amount, sale->Quantity, sale->TaxCode);
    const Currency net = sale->Amount - amounts.Vat;
    total.Vat += amounts.Vat;
    total.Net += net;
    VatTotals& code = perCode.For(sale->TaxCode);
    code.Vat += amounts.Vat;
    code.Net += net;
    WriteItem(items, aReceipt, *sale, amounts, aContext.CustomsClassification);
  }
  items.EndArray();

  out.Key("purchase");
  out.BeginObject();
  out.Key("receipts");
  out.BeginArray();
  out.BeginObject();
  out.Key("receiptNumber").String(aReceipt.ReceiptNumber);
  out.Key("receiptDate").String(FormatXmlDate(aReceipt.ReceiptDateTime));
  WriteTotal(out, total);
  out.Key("totalsPerVat");
  out.BeginArray();
  for (const auto& [code, totals] : perCode.All()) {
    out.BeginObject();
    out.Key("vatRate").Money(RateOfTaxCode(code));
    WriteTotal(out, totals);
    out.EndObject();
  }
  out.EndArray();
  out.Key("purchaseItems");
  // The finished items array is inserted as raw JSON text.
  out.Json(itemsText);
  out.Key("till").String(aReceipt.TillCode);
  out.Key("storeCode").String(aReceipt.StoreCode);
  out.EndObject();
  out.EndArray();
  out.Key("purchasePaymentMethod");
  out.BeginArray();
  for (const std::string& kind : PaymentKinds(aReceipt)) out.String(kind);
  out.EndArray();
  out.EndObject();

  out.Key("shopInvoiceNumber").String(aReceipt.ExternalReference);
  // The receipt number goes out twice: in the receipt entry and as the external document
  // reference.
  out.Key("externalDocumentReference").String(aReceipt.ReceiptNumber);
  out.Key("senderId").String(aContext.SenderId);
  out.Key("issuingWorkflow").String("issue");
  out.EndObject();
  return model;
}

std::string UrlEncodeFormValue(std::string_view aText) {
  // Letters, digits and the listed marks are kept, a space becomes '+', and every other byte,
  // including each byte of a multibyte UTF-8 character, becomes %XX in upper case; "a b&c" gives
  // "a+b%26c".
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(aText.size() * 2);
  for (const char c : aText) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
        std::string_view("!$'()*-.@_").find(c) != std::string_view::npos) {
      encoded += c;
    } else if (c == ' ') {
      encoded += '+';
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

std::string UrlDecodeFormValue(std::string_view aText) {
  const auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  std::string decoded;
  decoded.reserve(aText.size());
  for (size_t i = 0; i < aText.size(); ++i) {
    const char c = aText[i];
    if (c == '+') {
      decoded += ' ';
    } else if (c == '%' && i + 1 < aText.size() && aText[i + 1] == '%') {
      decoded += '%';
      ++i;
    } else if (c == '%' && i + 2 < aText.size() && hex(aText[i + 1]) >= 0 && hex(aText[i + 2]) >= 0) {
      decoded += static_cast<char>(hex(aText[i + 1]) * 16 + hex(aText[i + 2]));
      i += 2;
    } else {
      decoded += c;
    }
  }
  return decoded;
}

std::vector<std::pair<std::string, std::string>> DecodeFormFields(std::string_view aFormData) {
  std::vector<std::pair<std::string, std::string>> fields;
  size_t start = 0;
  while (true) {
    // With no further '&', find gives npos and min clamps it to the end. Empty input yields one
    // field with an empty name and value; "a=1&b" gives (a, 1) and (b, "").
    const size_t end = std::min(aFormData.find('&', start), aFormData.size());
    const std::string_view piece = aFormData.substr(start, end - start);
    const size_t equals = piece.find('=');
    if (equals == std::string_view::npos) {
      fields.emplace_back(UrlDecodeFormValue(piece), "");
    } else {
      fields.emplace_back(UrlDecodeFormValue(piece.substr(0, equals)), UrlDecodeFormValue(piece.substr(equals + 1)));
    }
    if (end == aFormData.size()) break;
    start = end + 1;
  }
  return fields;
}

std::string BuildIssueFormData(const std::string& aSessionToken, const std::string& aLanguage,
                               const std::string& aIssueModel) {
  // Only the issue model is URL-encoded; the session token and language go into the text as they
  // are.
  return "sessiontoken=" + aSessionToken + "&action=issue&application=integra&language=" + aLanguage +
         "&shellmode=true&issuemodel=" + UrlEncodeFormValue(aIssueModel) + "&refreshshopdetails=true&version=1.0";
}

}  // namespace vrtf
