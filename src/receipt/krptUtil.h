#pragma once
// The receipt model's XML utilities: the shared XML value readers plus the text codes of the
// receipt enumerations. Decoders lower-case their argument (Unicode rules) and compare it with the
// codes exactly; leading and trailing blanks are kept, so " cash" does not decode. A text that does
// not decode raises a VrError whose message names the lower-cased text, except for the decoders
// documented as mapping every unknown text to a fixed member.
#include <string>
#include <string_view>

#include "base/XmlUtils.h"
#include "receipt/ReceiptEnums.h"

namespace vrtf::krptUtil {

using namespace tVR_XMLUtils;

// Starts a written document: the declaration (version "1.0", encoding "utf-8") and the document
// element of that name, which it returns.
pugi::xml_node AddDocumentElement(pugi::xml_document& aDocument, const char* aName);

std::string EncodeReceiptType(vrReceiptType aValue);
vrReceiptType DecodeReceiptType(std::string_view aText);

std::string EncodeLineType(vrReceiptLineType aValue);
vrReceiptLineType DecodeLineType(std::string_view aText);

// Never fails: "product" gives rla_Product, every other text (the empty one too) rla_Service.
vrReceiptLineAttribute DecodeLineAttribute(std::string_view aText);

// Never fails: every unknown text (the empty one too) gives rrt_OriginalReceipt.
std::string EncodeReferenceType(vrReceiptReferenceType aValue);
vrReceiptReferenceType DecodeReferenceType(std::string_view aText);

std::string EncodePaymentType(vrReceiptPaymentType aValue);
vrReceiptPaymentType DecodePaymentType(std::string_view aText);

std::string EncodeTaxType(vrReceiptTaxType aValue);
vrReceiptTaxType DecodeTaxType(std::string_view aText);

// cid_NA encodes as the empty text; "na" and the empty text decode to it.
std::string EncodeCustomerIdType(vrReceiptCustomerIdType aValue);
vrReceiptCustomerIdType DecodeCustomerIdType(std::string_view aText);

// la_none encodes as the empty text, which does not decode.
std::string EncodeAlignment(vrReceiptMessageLineAlignment aValue);
vrReceiptMessageLineAlignment DecodeAlignment(std::string_view aText);

std::string EncodeBarcodeType(vrReceiptMessageBarcodeType aValue);
vrReceiptMessageBarcodeType DecodeBarcodeType(std::string_view aText);

std::string EncodeEffect(vrReceiptMessageLineEffect aValue);
vrReceiptMessageLineEffect DecodeEffect(std::string_view aText);

// The codes of the effects in the set, in ordinal order, joined with "," (no blanks).
std::string EncodeEffects(vrReceiptMessageLineEffectSet aValue);
// Decodes the comma-separated fields one by one and stops at the first empty field, so the empty
// text gives the empty set and "bold,,italic" gives {le_bold}.
vrReceiptMessageLineEffectSet DecodeEffects(std::string_view aText);

// The empty text decodes to is_FileSystem.
std::string EncodeImageSource(vrReceiptMessageImageSource aValue);
vrReceiptMessageImageSource DecodeImageSource(std::string_view aText);

vrEJReportType DecodeEJReportType(std::string_view aText);
vrEJReportDestination DecodeEJReportDestination(std::string_view aText);
vrEJFilesRequestType DecodeEJRequestType(std::string_view aText);

}  // namespace vrtf::krptUtil
