#pragma once
// A non-fiscal print document: free-form header, body and footer lines for the receipt printer,
// with its standalone NFReceipt XML form.
#include <pugixml.hpp>
#include <string>

#include "base/DateTime.h"
#include "receipt/ReceiptMessageLines.h"

namespace vrtf {

class kNFReceipt : public kMessageLineOwner {
 public:
  kNFReceipt() = default;
  // Lines created for the document point back at it, so a document stays where it was made.
  kNFReceipt(const kNFReceipt&) = delete;
  kNFReceipt& operator=(const kNFReceipt&) = delete;

  // When true, text lines owned by the document return their text unchanged; else normalised.
  bool SupportSpecialChars() const override { return fSupportSpecialChars; }
  void SetSupportSpecialChars(bool aValue) { fSupportSpecialChars = aValue; }
  kNFReceipt* AsNFReceipt() override { return this; }

  // The document as NFReceipt XML (declaration version 1.0, encoding utf-8), NFReceipt being the
  // document element.
  std::string Serialize() const;
  // Fills the document from the first NFReceipt child of the document element (the document
  // element itself is not considered). aDocument may be the document or its element. Lines read
  // before an error stay in the document.
  void Deserialize(const pugi::xml_node& aDocument);

  std::string Layout;
  // Filled only by Deserialize.
  bool DefaultLayout() const { return fDefaultLayout; }
  const std::string& ReceiptNumber() const { return fReceiptNumber; }
  TDateTime ReceiptDateTime() const { return fReceiptDateTime; }
  const std::string& CountryCode() const { return fCountryCode; }
  const std::string& CompanyCode() const { return fCompanyCode; }
  const std::string& CompanyTaxCode() const { return fCompanyTaxCode; }
  const std::string& StoreCode() const { return fStoreCode; }
  const std::string& TillCode() const { return fTillCode; }
  const std::string& OperatorCode() const { return fOperatorCode; }

  // The document owns every line in these lists, whichever factory created it.
  kReceiptMessageLines HeaderLines;
  kReceiptMessageLines Lines;
  kReceiptMessageLines FooterLines;

 private:
  bool fSupportSpecialChars = false;
  bool fDefaultLayout = false;
  std::string fReceiptNumber;
  TDateTime fReceiptDateTime = 0;
  std::string fCountryCode;
  std::string fCompanyCode;
  std::string fCompanyTaxCode;
  std::string fStoreCode;
  std::string fTillCode;
  std::string fOperatorCode;
};

}  // namespace vrtf
