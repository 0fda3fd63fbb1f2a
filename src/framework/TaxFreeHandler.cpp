#include "framework/TaxFreeHandler.h"

#include "base/XmlUtils.h"
#include "receipt/Receipt.h"

namespace vrtf {

kTaxFreeHandler::kTaxFreeHandler() : fReceipt(std::make_unique<kReceipt>()) {}

kTaxFreeHandler::~kTaxFreeHandler() = default;

void kTaxFreeHandler::Deserialize(std::string_view aXml, const vrTaxFreeHandlerDocumentTypes& aDocumentTypes) {
  using enum vrTaxFreeHandlerDocumentType;
  pugi::xml_document document;
  kDeviceHandler::Deserialize(aXml, document);

  pugi::xml_node parameters = tVR_XMLUtils::FindChild(document.document_element(), "Parameters");
  std::string* const fpTexts[] = {&fFPType,     &fConnectTimeout, &fReadTimeout, &fAddress,     &fPort,   &fURL,
                                  &fAuthType,   &fUser,           &fPassword,    &fSerialPort,  &fSpeed,  &fDataBits,
                                  &fParity,     &fStopBits,       &fLibraryName, &fPrinterName, &fProtocol};
  const char* const fpNames[] = {"FPType",   "FPConnectTimeout", "FPReadTimeout", "FPAddress",     "FPPort",
                                 "FPURL",    "FPAuthType",       "FPUser",        "FPPassword",    "FPSerialPort",
                                 "FPSpeed",  "FPDataBits",       "FPParity",      "FPStopBits",    "FPLibraryName",
                                 "FPPrinterName", "FPProtocol"};
  for (size_t i = 0; i < std::size(fpNames); ++i) *fpTexts[i] = tVR_XMLUtils::GetNodeValueAsString(parameters, fpNames[i]);

  auto holds = [&](vrTaxFreeHandlerDocumentType type) { return aDocumentTypes.count(type) != 0; };
  if (holds(dt_Print) || holds(dt_Reprint) || holds(dt_Void) || holds(dt_CheckStatus))
    fReceipt->Deserialize(document);
  else if (holds(dt_Eligibility))
    fEligibility.Deserialize(document);
  fReceipt->SetSupportSpecialChars(true);
}

}  // namespace vrtf
