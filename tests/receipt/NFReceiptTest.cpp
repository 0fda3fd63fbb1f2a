/*
 * Checks the NFReceipt print document in both directions: Serialize writes every header element
 * and each line class with its children, and Deserialize, reached through the Read helper,
 * rebuilds the header fields and the three line lists from a parsed pugixml document. The tests
 * pin the reader's rules: NFReceipt has to sit under an outer element, absent children take
 * defaults, element names compare with case, and each invalid value surfaces as a VrError whose
 * exact message is checked. The last test shows that a text line's shown value follows the
 * document's special character setting at the time of the call.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/DateTime.h"
#include "base/VrError.h"
#include "base/XmlUtils.h"
#include "receipt/NFReceipt.h"

namespace vrtf {
namespace {

// Reads a print document from XML text into a new document.
std::unique_ptr<kNFReceipt> Read(const std::string& xml) {
  pugi::xml_document document;
  ParseXmlDocument(xml, document);
  auto receipt = std::make_unique<kNFReceipt>();
  // A VrError thrown by Deserialize passes straight out of Read; ErrorOf relies on that to catch
  // it.
  receipt->Deserialize(document);
  return receipt;
}

// Wraps lines in the body Lines list under the outer Doc element the reader needs, so a case only
// spells out its lines.
std::string InBody(const std::string& lines) { return "<Doc><NFReceipt><Lines>" + lines + "</Lines></NFReceipt></Doc>"; }

// Returns the VrError message, or the marker "(no error)" when reading succeeds, so a case that
// expects an error fails with a readable value; other exception types are not caught and fail the
// test outright.
std::string ErrorOf(const std::string& xml) {
  try {
    Read(xml);
  } catch (const VrError& error) {
    return error.what();
  }
  return "(no error)";
}

// A line of another class throws std::logic_error, failing the test with a message instead of
// dereferencing null.
template <typename Line>
const Line& As(const std::unique_ptr<kReceiptMessageLine>& line) {
  auto* typed = dynamic_cast<const Line*>(line.get());
  if (!typed) throw std::logic_error("line of another class");
  return *typed;
}

TEST(NFReceiptTest, EmptyDocumentWritesEveryElement) {
  kNFReceipt receipt;
  // A fresh document still writes every element, empty ones self-closing, and its unset date-time
  // as 1899-12-30T00:00:00.
  EXPECT_EQ(receipt.Serialize(),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><NFReceipt><Layout/><StoreCode/><TillCode/><Number/>"
            "<DateTime>1899-12-30T00:00:00</DateTime><CountryCode/><CompanyCode/><CompanyTaxCode/>"
            "<OperatorCode/><Header><Lines/></Header><Lines/><Footer><Lines/></Footer></NFReceipt>");
}

TEST(NFReceiptTest, WritesEachLineClassWithItsChildren) {
  kNFReceipt receipt;
  receipt.Layout = "Voucher";
  auto text = kReceiptMessageTextLine::CreateNF(&receipt);
  text->SetValue("TOTALE \xE2\x82\xAC");  // the stored text, not the normalised one
  text->Size = 2;
  text->Alignment = la_center;
  text->Effects = {le_bold, le_invertcolors};
  receipt.HeaderLines.push_back(std::move(text));
  auto barcode = kReceiptMessageBarcodeLine::CreateNF(&receipt);
  barcode->SetValue("123");
  barcode->HRI = true;
  barcode->QRCodeMinVersion = 4;
  barcode->BarcodeType = bt_QRCODE;
  barcode->Alignment = la_left;  // a barcode carries no alignment in this form
  receipt.Lines.push_back(std::move(barcode));
  auto image = kReceiptMessageImageLine::CreateNF(&receipt);
  image->SetValue("/tmp/logo.png");
  image->Alignment = la_right;
  image->Source = is_FileSystem;
  receipt.FooterLines.push_back(std::move(image));

  // The fragments show which fields each class writes: the barcode's Alignment, set above, is
  // absent, and each line lands under Header/Lines, Lines or Footer/Lines by the list it was
  // pushed into.
  std::string xml = receipt.Serialize();
  EXPECT_NE(xml.find("<Layout>Voucher</Layout>"), std::string::npos);
  EXPECT_NE(xml.find("<Header><Lines><Text><Value>TOTALE \xE2\x82\xAC</Value><Size>2</Size><Alignment>center</Alignment>"
                     "<Effects>bold,invertcolors</Effects></Text></Lines></Header>"),
            std::string::npos);
  EXPECT_NE(xml.find("<Lines><Barcode><Value>123</Value><HRI>True</HRI><QRCodeMinVersion>4</QRCodeMinVersion>"
                     "<Type>qrcode</Type></Barcode></Lines>"),
            std::string::npos);
  EXPECT_NE(xml.find("<Footer><Lines><Image><Value>/tmp/logo.png</Value><Alignment>right</Alignment>"
                     "<Source>filesystem</Source></Image></Lines></Footer>"),
            std::string::npos);
}

TEST(NFReceiptTest, WrittenDocumentReadsBackOnlyInsideAnOuterElement) {
  kNFReceipt written;
  written.Layout = "Voucher";
  auto barcode = kReceiptMessageBarcodeLine::CreateNF(&written);
  barcode->SetValue("ABC");
  barcode->BarcodeType = bt_CODE128;
  barcode->QRCodeMinVersion = 2;
  written.Lines.push_back(std::move(barcode));
  auto image = kReceiptMessageImageLine::CreateNF(&written);
  image->SetValue("logo");
  image->Alignment = la_center;
  image->Source = is_Resource;
  written.FooterLines.push_back(std::move(image));
  std::string xml = written.Serialize();

  // The reader looks for NFReceipt below the document element, so the written text, whose root is
  // NFReceipt itself, is rejected until it is wrapped.
  EXPECT_EQ(ErrorOf(xml), "NFReceipt node not found");

  // Cutting from "<NFReceipt>" drops the XML declaration, which cannot stand inside Outer.
  std::string wrapped = "<Outer>" + xml.substr(xml.find("<NFReceipt>")) + "</Outer>";
  auto read = Read(wrapped);
  EXPECT_EQ(read->Layout, "Voucher");
  EXPECT_FALSE(read->DefaultLayout());
  // The 1899-12-30T00:00:00 written for an unset date reads back as 0.
  EXPECT_EQ(read->ReceiptDateTime(), 0);
  ASSERT_EQ(read->Lines.size(), 1u);
  const auto& readBarcode = As<kReceiptMessageBarcodeLine>(read->Lines[0]);
  EXPECT_EQ(readBarcode.Value(), "ABC");
  EXPECT_EQ(readBarcode.BarcodeType, bt_CODE128);
  EXPECT_EQ(readBarcode.QRCodeMinVersion, 2);
  // HRI reads back false although an absent HRI defaults to true, so the written text carries it;
  // Alignment was not written and reads as la_none.
  EXPECT_FALSE(readBarcode.HRI);
  EXPECT_EQ(readBarcode.Alignment, la_none);
  // Section comes from the list a line was read into: body for Lines, trail for Footer, lead for
  // Header.
  EXPECT_EQ(readBarcode.Section, rs_body);
  ASSERT_EQ(read->FooterLines.size(), 1u);
  const auto& readImage = As<kReceiptMessageImageLine>(read->FooterLines[0]);
  EXPECT_EQ(readImage.Value(), "logo");
  EXPECT_EQ(readImage.Source, is_Resource);
  EXPECT_EQ(readImage.Alignment, la_center);
  EXPECT_EQ(readImage.Section, rs_trail);
  EXPECT_TRUE(read->HeaderLines.empty());
}

TEST(NFReceiptTest, ReadsHeaderFieldsAndSections) {
  auto read = Read(
      "<Doc><NFReceipt><Layout>L1</Layout><StoreCode>S</StoreCode><TillCode>T</TillCode><Number>N7</Number>"
      "<DateTime>2024-03-05T14:07:09</DateTime><CountryCode>GR</CountryCode><CompanyCode>C</CompanyCode>"
      "<CompanyTaxCode>CT</CompanyTaxCode><OperatorCode>O</OperatorCode>"
      "<Header><Lines><Text><Value>head</Value><Alignment>left</Alignment></Text></Lines></Header>"
      "<Lines><Text><Value>body</Value><Alignment>right</Alignment></Text><!-- note --><Unknown/>"
      "<text><Alignment>left</Alignment></text></Lines>"
      "<Footer><Lines><Text><Value>foot</Value><Alignment>center</Alignment></Text></Lines></Footer>"
      "</NFReceipt></Doc>");
  EXPECT_EQ(read->Layout, "L1");
  EXPECT_EQ(read->StoreCode(), "S");
  EXPECT_EQ(read->TillCode(), "T");
  EXPECT_EQ(read->ReceiptNumber(), "N7");
  EXPECT_EQ(FormatXmlDateTime(read->ReceiptDateTime()), "2024-03-05T14:07:09");
  EXPECT_EQ(read->CountryCode(), "GR");
  EXPECT_EQ(read->CompanyCode(), "C");
  EXPECT_EQ(read->CompanyTaxCode(), "CT");
  EXPECT_EQ(read->OperatorCode(), "O");

  struct Expected {
    const kReceiptMessageLines* list;
    const char* value;
    vrReceiptSection section;
  };
  // Unknown names (and element names in another case) are skipped.
  for (const Expected& e : {Expected{&read->HeaderLines, "head", rs_lead}, Expected{&read->Lines, "body", rs_body},
                            Expected{&read->FooterLines, "foot", rs_trail}}) {
    ASSERT_EQ(e.list->size(), 1u) << e.value;
    const auto& line = As<kReceiptMessageTextLine>(e.list->front());
    // The comment node, Unknown and the lowercase text element produce no line, so each list holds
    // just the one text line.
    EXPECT_EQ(line.StoredValue(), e.value);
    EXPECT_EQ(line.Section, e.section);
    // Every read line points back to the document through NFOwner, while Owner stays null.
    EXPECT_EQ(line.NFOwner(), read.get());
    EXPECT_EQ(line.Owner(), nullptr);
  }
}

TEST(NFReceiptTest, AppliesDefaultsOfAbsentElements) {
  auto read = Read(InBody(
      "<Barcode><Type>ean13</Type></Barcode>"
      "<Barcode><Type>ean8</Type><QRCodeMinVersion>-3</QRCodeMinVersion><HRI>false</HRI></Barcode>"
      "<Text><Alignment>left</Alignment></Text>"
      "<Text><Alignment>left</Alignment><Effects>bold,underline</Effects><Size>3</Size></Text>"
      "<Image><Alignment>left</Alignment><Source></Source></Image>"));
  // With no Layout element, Layout becomes "DocumentLayout" and DefaultLayout reports true.
  EXPECT_TRUE(read->DefaultLayout());
  EXPECT_EQ(read->Layout, "DocumentLayout");
  ASSERT_EQ(read->Lines.size(), 5u);
  const auto& plainBarcode = As<kReceiptMessageBarcodeLine>(read->Lines[0]);
  EXPECT_TRUE(plainBarcode.HRI);
  // An absent QRCodeMinVersion gives 1, and -3 is raised to 1 as well; an absent HRI gives true.
  EXPECT_EQ(plainBarcode.QRCodeMinVersion, 1);
  const auto& negativeVersion = As<kReceiptMessageBarcodeLine>(read->Lines[1]);
  EXPECT_FALSE(negativeVersion.HRI);
  EXPECT_EQ(negativeVersion.QRCodeMinVersion, 1);
  const auto& plainText = As<kReceiptMessageTextLine>(read->Lines[2]);
  EXPECT_EQ(plainText.Size, 0);
  EXPECT_TRUE(plainText.Effects.Empty());
  const auto& effectText = As<kReceiptMessageTextLine>(read->Lines[3]);
  EXPECT_EQ(effectText.Effects, (vrReceiptMessageLineEffectSet{le_bold, le_underline}));
  EXPECT_EQ(effectText.Size, 3);
  // An empty Source element reads as the file system source, not as an error.
  EXPECT_EQ(As<kReceiptMessageImageLine>(read->Lines[4]).Source, is_FileSystem);
}

TEST(NFReceiptTest, ReportsTheReaderAndDecoderMessages) {
  struct Case {
    std::string xml;
    std::string message;
  };
  // An empty value leaves a double space, as in "Alignment  is invalid"; Effect and Source values
  // are reported lowercased, so "Blink" reports "blink"; conversion errors join two messages with
  // CR LF.
  const Case cases[] = {
      {"<NFReceipt><Lines/></NFReceipt>", "NFReceipt node not found"},
      {"<Doc><nfreceipt/></Doc>", "NFReceipt node not found"},
      {InBody("<Text><Value>x</Value></Text>"), "Alignment  is invalid"},
      {InBody("<Image><Alignment></Alignment></Image>"), "Alignment  is invalid"},
      {InBody("<Barcode><Value>1</Value></Barcode>"), "BarcodeType  is invalid"},
      {InBody("<Text><Alignment>left</Alignment><Effects>bold,Blink</Effects></Text>"), "Effect blink is invalid"},
      {InBody("<Image><Alignment>left</Alignment><Source>URL</Source></Image>"), "Image Source url is invalid"},
      {InBody("<Barcode><HRI>maybe</HRI><Type>ean8</Type></Barcode>"),
       "Error in processing node HRI as boolean.\r\n'maybe' is not a valid boolean value"},
      {"<Doc><NFReceipt><DateTime>2024-03-05</DateTime></NFReceipt></Doc>",
       "Error in processing node DateTime as datetime.\r\nDateTime Format invalid: [2024-03-05]"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.xml), c.message) << c.xml;
}

TEST(NFReceiptTest, KeepsLinesReadBeforeAnError) {
  pugi::xml_document document;
  ParseXmlDocument("<Doc><NFReceipt><Header><Lines><Text><Alignment>left</Alignment></Text></Lines></Header>"
                   "<Lines><Text><Alignment>left</Alignment></Text><Text/></Lines></NFReceipt></Doc>",
                   document);
  kNFReceipt receipt;
  // No rollback: the header line and the first body line stay after the second body Text, lacking
  // an Alignment, throws.
  EXPECT_THROW(receipt.Deserialize(document), VrError);
  EXPECT_EQ(receipt.HeaderLines.size(), 1u);
  EXPECT_EQ(receipt.Lines.size(), 1u);
}

TEST(NFReceiptTest, TextLinesFollowTheDocumentsSpecialCharacterSupport) {
  auto read = Read(InBody("<Text><Value>TOTALE \xC3\x80</Value><Alignment>left</Alignment></Text>"));
  const auto& line = As<kReceiptMessageTextLine>(read->Lines[0]);
  // Value is worked out at each call from the owner's setting: the same line returns the
  // normalised text, then the stored text once support is enabled.
  EXPECT_EQ(line.Value(), "TOT. A");
  read->SetSupportSpecialChars(true);
  EXPECT_EQ(line.Value(), "TOTALE \xC3\x80");
}

}  // namespace
}  // namespace vrtf
