/*
 * Reads a whole tax-free request. The base class parses the XML and fills the device part. This
 * reader then copies the FP parameters into their texts and, by the requested document types,
 * reads the receipt or the eligibility query from the same document. The receipt is made on first
 * use and learns whether the request has been read, which switches its special-character support.
 */
#include "framework/TaxFreeHandler.h"

#include <cstring>

#include "base/XmlUtils.h"
#include "receipt/Receipt.h"

namespace vrtf {

kTaxFreeHandler::kTaxFreeHandler() = default;

kTaxFreeHandler::~kTaxFreeHandler() = default;

kReceipt& kTaxFreeHandler::Receipt() {
  if (!fReceipt) {
    fReceipt = std::make_unique<kReceipt>();
    // A receipt made before Deserialize finishes starts with special characters off; Deserialize
    // turns them on at its end.
    fReceipt->SetSupportSpecialChars(fDeserialized);
  }
  return *fReceipt;
}

void kTaxFreeHandler::Deserialize(std::string_view aXml, const vrTaxFreeHandlerDocumentTypes& aDocumentTypes) {
  using enum vrTaxFreeHandlerDocumentType;
  pugi::xml_document document;
  kDeviceHandler::Deserialize(aXml, document);

  pugi::xml_node parameters = tVR_XMLUtils::FindChild(document.document_element(), "Parameters");
  std::string* const fpTexts[] = {&fFPType,     &fConnectTimeout, &fReadTimeout, &fAddress,     &fPort,   &fURL,
                                  &fAuthType,   &fUser,           &fPassword,    &fSerialPort,  &fSpeed,  &fDataBits,
                                  &fParity,     &fStopBits,       &fLibraryName, &fPrinterName, &fProtocol};
  static constexpr const char* kFPNames[] = {"FPType",  "FPConnectTimeout", "FPReadTimeout", "FPAddress",  "FPPort",
                                             "FPURL",   "FPAuthType",       "FPUser",        "FPPassword", "FPSerialPort",
                                             "FPSpeed", "FPDataBits",       "FPParity",      "FPStopBits", "FPLibraryName",
                                             "FPPrinterName", "FPProtocol"};
  constexpr size_t kFPCount = std::size(kFPNames);
  // One pass finds the first element of each name; the texts are then read in the fixed order.
  pugi::xml_node fpNodes[kFPCount];
  for (pugi::xml_node child = parameters.first_child(); child; child = child.next_sibling()) {
    const char* name = child.name();
    // The "FP" prefix check skips most parameters before any name comparison. A repeated FP
    // element keeps the first one's text, and a missing one leaves its field as it was.
    if (child.type() != pugi::node_element || name[0] != 'F' || name[1] != 'P') continue;
    for (size_t i = 0; i < kFPCount; ++i)
      if (!fpNodes[i] && std::strcmp(name, kFPNames[i]) == 0) fpNodes[i] = child;
  }
  for (size_t i = 0; i < kFPCount; ++i)
    if (fpNodes[i]) *fpTexts[i] = tVR_XMLUtils::GetElementValueAsString(fpNodes[i]);

  auto holds = [&](vrTaxFreeHandlerDocumentType type) { return aDocumentTypes.count(type) != 0; };
  // Receipt documents win over eligibility: a set holding both dt_Print and dt_Eligibility reads
  // only the receipt, and dt_Open or dt_GetSupport alone reads neither.
  if (holds(dt_Print) || holds(dt_Reprint) || holds(dt_Void) || holds(dt_CheckStatus))
    Receipt().Deserialize(document);
  else if (holds(dt_Eligibility))
    fEligibility.Deserialize(document);
  fDeserialized = true;
  if (fReceipt) fReceipt->SetSupportSpecialChars(true);
}

}  // namespace vrtf
