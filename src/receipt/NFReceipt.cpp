/*
 * Writes a kNFReceipt to XML under an NFReceipt element and reads it back: the scalar fields as
 * child nodes, then header, body and footer line lists, with the header and footer lists nested
 * under their own Header and Footer nodes. Each message line is written as a Barcode, Text or
 * Image element by its runtime type, and reading builds the matching line object and tags it with
 * its section. A receipt read with an empty layout gets the default layout name.
 */
#include "receipt/NFReceipt.h"

#include <algorithm>

#include "base/VrError.h"
#include "base/XmlValueFormat.h"
#include "receipt/krptUtil.h"

namespace vrtf {
namespace {

using pugi::xml_node;
using namespace krptUtil;

constexpr const char* kDefaultLayoutName = "DocumentLayout";

void WriteLines(xml_node aLinesNode, const kReceiptMessageLines& aLines) {
  for (const auto& line : aLines) {
    // A line of any other type writes nothing.
    if (auto* barcode = dynamic_cast<const kReceiptMessageBarcodeLine*>(line.get())) {
      xml_node node = AddNode(aLinesNode, "Barcode", "");
      AddNode(node, "Value", barcode->StoredValue());
      AddNode(node, "HRI", FormatXmlBoolean(barcode->HRI));
      AddNode(node, "QRCodeMinVersion", std::to_string(barcode->QRCodeMinVersion));
      AddNode(node, "Type", EncodeBarcodeType(barcode->BarcodeType));
    } else if (auto* text = dynamic_cast<const kReceiptMessageTextLine*>(line.get())) {
      xml_node node = AddNode(aLinesNode, "Text", "");
      AddNode(node, "Value", text->StoredValue());
      AddNode(node, "Size", std::to_string(text->Size));
      AddNode(node, "Alignment", EncodeAlignment(text->Alignment));
      AddNode(node, "Effects", EncodeEffects(text->Effects));
    } else if (auto* image = dynamic_cast<const kReceiptMessageImageLine*>(line.get())) {
      xml_node node = AddNode(aLinesNode, "Image", "");
      AddNode(node, "Value", image->StoredValue());
      AddNode(node, "Alignment", EncodeAlignment(image->Alignment));
      AddNode(node, "Source", EncodeImageSource(image->Source));
    }
  }
}

// Each line is appended once it is read in full, so an error leaves the earlier lines in place.
void ReadLines(const xml_node& aLinesNode, kNFReceipt& aDocument, vrReceiptSection aSection,
               kReceiptMessageLines& aList) {
  for (xml_node node = aLinesNode.first_child(); node; node = node.next_sibling()) {
    // Comments, text and other non-element nodes between the lines are skipped, and so are
    // elements of unknown names.
    if (node.type() != pugi::node_element) continue;
    std::string_view name = node.name();
    if (name == "Barcode") {
      // The line is created for this document before it goes into the list.
      auto line = kReceiptMessageBarcodeLine::CreateNF(&aDocument);
      line->Section = aSection;
      line->SetValue(GetNodeValueAsString(node, "Value"));
      line->HRI = GetNodeValueAsBoolean(node, "HRI", true);
      // A value below 1, such as 0 or -2, becomes 1.
      line->QRCodeMinVersion = std::max(GetNodeValueAsInteger(node, "QRCodeMinVersion"), 1);
      line->BarcodeType = DecodeBarcodeType(GetNodeValueAsString(node, "Type"));
      aList.push_back(std::move(line));
    } else if (name == "Text") {
      auto line = kReceiptMessageTextLine::CreateNF(&aDocument);
      line->Section = aSection;
      line->SetValue(GetNodeValueAsString(node, "Value"));
      line->Size = GetNodeValueAsInteger(node, "Size");
      line->Alignment = DecodeAlignment(GetNodeValueAsString(node, "Alignment"));
      line->Effects = DecodeEffects(GetNodeValueAsString(node, "Effects"));
      aList.push_back(std::move(line));
    } else if (name == "Image") {
      auto line = kReceiptMessageImageLine::CreateNF(&aDocument);
      line->Section = aSection;
      line->Alignment = DecodeAlignment(GetNodeValueAsString(node, "Alignment"));
      line->SetValue(GetNodeValueAsString(node, "Value"));
      line->Source = DecodeImageSource(GetNodeValueAsString(node, "Source"));
      aList.push_back(std::move(line));
    }
  }
}

}  // namespace

std::string kNFReceipt::Serialize() const {
  pugi::xml_document document;
  xml_node node = AddDocumentElement(document, "NFReceipt");

  // Layout is written as it stands, so a receipt read with an empty layout is written back with
  // kDefaultLayoutName.
  AddNode(node, "Layout", Layout);
  AddNode(node, "StoreCode", fStoreCode);
  AddNode(node, "TillCode", fTillCode);
  AddNode(node, "Number", fReceiptNumber);
  AddNode(node, "DateTime", FormatXmlDateTime(fReceiptDateTime, false));
  AddNode(node, "CountryCode", fCountryCode);
  AddNode(node, "CompanyCode", fCompanyCode);
  AddNode(node, "CompanyTaxCode", fCompanyTaxCode);
  AddNode(node, "OperatorCode", fOperatorCode);
  WriteLines(AddNode(AddNode(node, "Header", ""), "Lines", ""), HeaderLines);
  WriteLines(AddNode(node, "Lines", ""), Lines);
  WriteLines(AddNode(AddNode(node, "Footer", ""), "Lines", ""), FooterLines);
  return XmlToString(document);
}

void kNFReceipt::Deserialize(const pugi::xml_node& aDocument) {
  xml_node root = aDocument;
  // A whole document is narrowed to its first element, passing over any declaration or comment
  // before it.
  if (aDocument.type() == pugi::node_document)
    root = aDocument.find_child([](const xml_node& child) { return child.type() == pugi::node_element; });
  xml_node node = FindChild(root, "NFReceipt");
  // Thrown before any field is assigned, so a failed read leaves the receipt unchanged.
  if (!node) throw VrError("NFReceipt node not found");

  Layout = GetNodeValueAsString(node, "Layout");
  // fDefaultLayout remembers that the layout came in empty, which the stored name no longer shows.
  fDefaultLayout = Layout.empty();
  if (fDefaultLayout) Layout = kDefaultLayoutName;
  fStoreCode = GetNodeValueAsString(node, "StoreCode");
  fTillCode = GetNodeValueAsString(node, "TillCode");
  fReceiptNumber = GetNodeValueAsString(node, "Number");
  fReceiptDateTime = GetNodeValueAsDateTime(node, "DateTime");
  fCountryCode = GetNodeValueAsString(node, "CountryCode");
  fCompanyCode = GetNodeValueAsString(node, "CompanyCode");
  fCompanyTaxCode = GetNodeValueAsString(node, "CompanyTaxCode");
  fOperatorCode = GetNodeValueAsString(node, "OperatorCode");

  // The lists are appended to, not cleared, and each gets the section of where its lines appear:
  // rs_lead for the header, rs_body for the body, rs_trail for the footer.
  ReadLines(FindChild(FindChild(node, "Header"), "Lines"), *this, rs_lead, HeaderLines);
  ReadLines(FindChild(node, "Lines"), *this, rs_body, Lines);
  ReadLines(FindChild(FindChild(node, "Footer"), "Lines"), *this, rs_trail, FooterLines);
}

}  // namespace vrtf
