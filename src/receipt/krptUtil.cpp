/*
 * Converts the receipt enumerations to and from their written codes, and starts XML documents for
 * the receipt model. Each enumeration has a table of codes indexed by ordinal. Encoders index that
 * table after a range check; decoders lower-case the text once and search the table from the
 * start, and both raise a VrError through FailDecode when they fail. Some decoders catch the empty
 * text or a fixed word before the search, or replace the failure with a default member, because
 * the search skips empty codes. The position of each code must stay equal to its member's ordinal,
 * since the index is the value.
 */
#include "receipt/krptUtil.h"

#include <array>
#include <optional>

#include "base/Text.h"
#include "base/VrError.h"

namespace vrtf::krptUtil {
namespace {

// Each table lists the written code of every member by ordinal. An empty code is never matched:
// the decoders that accept the empty text say so themselves.
constexpr std::array<std::string_view, 5> kReceiptTypeCodes = {
    "Sale", "Refund", "Void", "InvoiceSale", "InvoiceSaleFromReceipt"};
// Every line type code is already lower case, and "collectamount" sits at ordinal 17, so a new
// enumeration member needs its code at the same position here.
constexpr std::array<std::string_view, 18> kLineTypeCodes = {
    "productsale",          "productreturn",
    "weightedproductsale",  "vouchersale",
    "voucherredeem",        "giftcardsale",
    "giftcardredeem",       "subtotal",
    "text",                 "discountamount",
    "discountpercentage",   "discountamountonsubtotal",
    "discountpercentageonsubtotal", "markupamount",
    "markuppercentage",     "markupamountonsubtotal",
    "markuppercentageonsubtotal",   "collectamount"};
constexpr std::array<std::string_view, 4> kReferenceTypeCodes = {
    "OriginalReceipt", "EFTReceipt", "NotAvailable", "Empties"};
constexpr std::array<std::string_view, 12> kPaymentTypeCodes = {
    "cash",     "cheque",  "creditcard",  "debitcard", "credit", "creditonproducts",
    "creditonservices", "giftcard", "voucher", "mealvoucher", "nhscard", "change"};
constexpr std::array<std::string_view, 2> kTaxTypeCodes = {"VAT", "SalesTax"};
constexpr std::array<std::string_view, 3> kCustomerIdTypeCodes = {"", "passport", "nationalid"};
constexpr std::array<std::string_view, 4> kAlignmentCodes = {"", "right", "center", "left"};
constexpr std::array<std::string_view, 8> kBarcodeTypeCodes = {
    "ean13", "ean8", "code39", "code128", "qrcode", "upca", "upce", "interleaved2of5"};
constexpr std::array<std::string_view, 8> kEffectCodes = {
    "bold", "italic", "underline", "doubleheight", "doublewidth", "doublesize", "invertcolors", "condensed"};
constexpr std::array<std::string_view, 2> kImageSourceCodes = {"resource", "filesystem"};
constexpr std::array<std::string_view, 5> kEJReportTypeCodes = {
    "zreport", "fiscalreceipt", "nonfiscalreceipt", "creditnote", "invoice"};
constexpr std::array<std::string_view, 2> kEJReportDestinationCodes = {"printer", "memory"};
// With a single code, every text except "xml" in any case fails to decode.
constexpr std::array<std::string_view, 1> kEJRequestTypeCodes = {"xml"};

// Only A to Z are folded, so any non-ASCII character in a code would have to be written lower case
// to match.
bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }

// `lowered` is already lower-cased; the codes are ASCII, some written with capitals.
bool MatchesCode(std::string_view lowered, std::string_view code) {
  // The length check comes first so the loop can index lowered at each of the code's positions;
  // "sale" and "Sale" both have 4 characters and match once 'S' folds to 's'.
  if (lowered.size() != code.size()) return false;
  for (size_t i = 0; i < code.size(); ++i) {
    char c = IsAsciiUpper(code[i]) ? static_cast<char>(code[i] - 'A' + 'a') : code[i];
    if (c != lowered[i]) return false;
  }
  return true;
}

// Returns the member whose ordinal is that of the first non-empty matching code; if two codes
// differed only in case, the later one could never be found.
template <typename Enum, size_t N>
std::optional<Enum> FindCode(std::string_view lowered, const std::array<std::string_view, N>& codes) {
  for (size_t i = 0; i < N; ++i)
    if (!codes[i].empty() && MatchesCode(lowered, codes[i])) return static_cast<Enum>(i);
  return std::nullopt;
}

// The [[noreturn]] marker lets DecodeOrFail end after this call without a return; "%s" in the
// message gives way to the text, so "TaxType %s is invalid" with "gst" reads "TaxType gst is
// invalid".
[[noreturn]] void FailDecode(std::string_view failureText, std::string_view lowered) {
  throw VrError(ReplaceAll(std::string(failureText), "%s", lowered));
}

template <typename Enum, size_t N>
Enum DecodeOrFail(std::string_view text, const std::array<std::string_view, N>& codes, std::string_view failureText) {
  // Lowering once here lets every code be compared with the same text, and the error shows that
  // lowered form rather than the caller's spelling.
  std::string lowered = LowerCase(text);
  if (std::optional<Enum> found = FindCode<Enum>(lowered, codes)) return *found;
  FailDecode(failureText, lowered);
}

// Guards against values cast from out-of-range integers.
template <typename Enum, size_t N>
std::string EncodeOrFail(Enum value, const std::array<std::string_view, N>& codes, std::string_view failureText) {
  // A value cast from 5 against the five receipt type codes fails as "ReceiptType 5 is invalid"; a
  // negative underlying value converts to a very large size_t and fails the same way.
  size_t ordinal = static_cast<size_t>(value);
  if (ordinal >= N) FailDecode(failureText, std::to_string(ordinal));
  return std::string(codes[ordinal]);
}

}  // namespace

pugi::xml_node AddDocumentElement(pugi::xml_document& aDocument, const char* aName) {
  // The declaration is appended before the element so that it comes first in the written document.
  pugi::xml_node declaration = aDocument.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "utf-8";
  return aDocument.append_child(aName);
}

std::string EncodeReceiptType(vrReceiptType aValue) {
  return EncodeOrFail(aValue, kReceiptTypeCodes, "ReceiptType %s is invalid");
}
vrReceiptType DecodeReceiptType(std::string_view aText) {
  return DecodeOrFail<vrReceiptType>(aText, kReceiptTypeCodes, "ReceiptType %s is invalid");
}

std::string EncodeLineType(vrReceiptLineType aValue) {
  return EncodeOrFail(aValue, kLineTypeCodes, "LineType %s is invalid");
}
vrReceiptLineType DecodeLineType(std::string_view aText) {
  return DecodeOrFail<vrReceiptLineType>(aText, kLineTypeCodes, "LineType %s is invalid");
}

vrReceiptLineAttribute DecodeLineAttribute(std::string_view aText) {
  // Misspellings and padded texts such as " product" fall to rla_Service without an error.
  return LowerCase(aText) == "product" ? rla_Product : rla_Service;
}

std::string EncodeReferenceType(vrReceiptReferenceType aValue) {
  return EncodeOrFail(aValue, kReferenceTypeCodes, "ReferenceType %s is invalid");
}
vrReceiptReferenceType DecodeReferenceType(std::string_view aText) {
  // Searching directly instead of through DecodeOrFail means no VrError can be raised;
  // "EFTreceipt" still finds ordinal 1.
  return FindCode<vrReceiptReferenceType>(LowerCase(aText), kReferenceTypeCodes).value_or(rrt_OriginalReceipt);
}

std::string EncodePaymentType(vrReceiptPaymentType aValue) {
  return EncodeOrFail(aValue, kPaymentTypeCodes, "PaymentType %s is invalid");
}
vrReceiptPaymentType DecodePaymentType(std::string_view aText) {
  return DecodeOrFail<vrReceiptPaymentType>(aText, kPaymentTypeCodes, "PaymentType %s is invalid");
}

std::string EncodeTaxType(vrReceiptTaxType aValue) {
  return EncodeOrFail(aValue, kTaxTypeCodes, "TaxType %s is invalid");
}
vrReceiptTaxType DecodeTaxType(std::string_view aText) {
  return DecodeOrFail<vrReceiptTaxType>(aText, kTaxTypeCodes, "TaxType %s is invalid");
}

std::string EncodeCustomerIdType(vrReceiptCustomerIdType aValue) {
  return EncodeOrFail(aValue, kCustomerIdTypeCodes, "CustomerIdType %s is invalid");
}
vrReceiptCustomerIdType DecodeCustomerIdType(std::string_view aText) {
  // This test has to come before the search: the table's empty code at ordinal 0 is skipped and
  // "na" is not a code, so both texts would otherwise throw.
  if (aText.empty() || LowerCase(aText) == "na") return cid_NA;
  return DecodeOrFail<vrReceiptCustomerIdType>(aText, kCustomerIdTypeCodes, "CustomerIdType %s is invalid");
}

std::string EncodeAlignment(vrReceiptMessageLineAlignment aValue) {
  return EncodeOrFail(aValue, kAlignmentCodes, "Alignment %s is invalid");
}
vrReceiptMessageLineAlignment DecodeAlignment(std::string_view aText) {
  return DecodeOrFail<vrReceiptMessageLineAlignment>(aText, kAlignmentCodes, "Alignment %s is invalid");
}

std::string EncodeBarcodeType(vrReceiptMessageBarcodeType aValue) {
  return EncodeOrFail(aValue, kBarcodeTypeCodes, "BarcodeType %s is invalid");
}
vrReceiptMessageBarcodeType DecodeBarcodeType(std::string_view aText) {
  return DecodeOrFail<vrReceiptMessageBarcodeType>(aText, kBarcodeTypeCodes, "BarcodeType %s is invalid");
}

std::string EncodeEffect(vrReceiptMessageLineEffect aValue) {
  return EncodeOrFail(aValue, kEffectCodes, "Effect %s is invalid");
}
vrReceiptMessageLineEffect DecodeEffect(std::string_view aText) {
  return DecodeOrFail<vrReceiptMessageLineEffect>(aText, kEffectCodes, "Effect %s is invalid");
}

std::string EncodeEffects(vrReceiptMessageLineEffectSet aValue) {
  std::string text;
  // Walking the ordinals fixes the output order, so a set holding underline and bold encodes as
  // "bold,underline".
  for (size_t i = 0; i < kEffectCodes.size(); ++i) {
    if (!aValue.Contains(static_cast<vrReceiptMessageLineEffect>(i))) continue;
    if (!text.empty()) text += ',';
    text += kEffectCodes[i];
  }
  return text;
}

vrReceiptMessageLineEffectSet DecodeEffects(std::string_view aText) {
  vrReceiptMessageLineEffectSet effects;
  while (!aText.empty()) {
    // With npos, substr takes the rest, so the last field needs no trailing comma: "bold,italic"
    // decodes "bold", drops 5 characters, then decodes "italic" and stops.
    size_t comma = aText.find(',');
    std::string_view field = aText.substr(0, comma);
    if (field.empty()) break;
    // An unknown or padded field such as " italic" throws from DecodeEffect, and the effects
    // gathered so far are lost with it.
    effects.Include(DecodeEffect(field));
    if (comma == std::string_view::npos) break;
    // A trailing comma leaves aText empty, which ends the loop, so "bold," decodes like "bold".
    aText.remove_prefix(comma + 1);
  }
  return effects;
}

std::string EncodeImageSource(vrReceiptMessageImageSource aValue) {
  return EncodeOrFail(aValue, kImageSourceCodes, "Image Source %s is invalid");
}
vrReceiptMessageImageSource DecodeImageSource(std::string_view aText) {
  // Without this check the empty text would reach the search, which never matches it, and raise a
  // VrError.
  if (aText.empty()) return is_FileSystem;
  return DecodeOrFail<vrReceiptMessageImageSource>(aText, kImageSourceCodes, "Image Source %s is invalid");
}

vrEJReportType DecodeEJReportType(std::string_view aText) {
  return DecodeOrFail<vrEJReportType>(aText, kEJReportTypeCodes, "ReportType %s is invalid");
}
vrEJReportDestination DecodeEJReportDestination(std::string_view aText) {
  return DecodeOrFail<vrEJReportDestination>(aText, kEJReportDestinationCodes, "ReportDestination %s is invalid");
}
vrEJFilesRequestType DecodeEJRequestType(std::string_view aText) {
  return DecodeOrFail<vrEJFilesRequestType>(aText, kEJRequestTypeCodes, "RequestType %s is invalid");
}

}  // namespace vrtf::krptUtil
