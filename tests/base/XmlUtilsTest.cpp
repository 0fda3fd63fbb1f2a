/*
 * Tests the tVR_XMLUtils readers and writers on documents parsed into the fixture's document_. It
 * covers typed reads of child elements with their defaults, the messages failed conversions carry,
 * date texts read by position, parser errors with offsets, reference decoding, the Greek text
 * repair, text normalization and node appending. MessageOf runs a read and returns the VrError
 * text, or "(no error)" when nothing throws, so each case compares whole messages.
 */
#include <gtest/gtest.h>

#include "base/VrError.h"
#include "base/XmlUtils.h"

namespace vrtf {
namespace {

using namespace tVR_XMLUtils;

class XmlUtilsTest : public ::testing::Test {
 protected:
  pugi::xml_node Parse(const char* xml) {
    ParseXmlDocument(xml, document_);
    return document_.document_element();
  }
  template <typename Read>
  std::string MessageOf(Read read) {
    try {
      read();
    } catch (const VrError& e) {
      return e.what();
    }
    return "(no error)";
  }
  pugi::xml_document document_;
};

TEST_F(XmlUtilsTest, MissingAndEmptyElementsGiveTheirDefaults) {
  // Missing and empty elements give 0, empty text or the caller's default. A number other than 0,
  // such as 2, reads as true.
  pugi::xml_node root = Parse("<R><Empty/><N>12</N><C>1234.5</C><B>FALSE</B><Two>2</Two></R>");
  EXPECT_EQ(GetNodeValueAsInteger(root, "Missing"), 0);
  EXPECT_EQ(GetNodeValueAsInteger(root, "Empty"), 0);
  EXPECT_EQ(GetNodeValueAsInteger(root, "N"), 12);
  EXPECT_EQ(GetNodeValueAsString(root, "Empty"), "");
  EXPECT_EQ(GetNodeValueAsCurrency(root, "C").ToString(), "1234.5");
  EXPECT_EQ(GetNodeValueAsCurrency(root, "Empty").Raw(), 0);
  EXPECT_TRUE(GetNodeValueAsBoolean(root, "Missing", true));
  EXPECT_FALSE(GetNodeValueAsBoolean(root, "B", true));
  EXPECT_TRUE(GetNodeValueAsBoolean(root, "Two", false));
  EXPECT_EQ(GetNodeValueAsDate(root, "Missing"), 0);
  // The Try form gives 0 for text that is no date-time instead of throwing.
  EXPECT_EQ(TryGetNodeValueAsDateTime(root, "N"), 0);
  EXPECT_TRUE(HasNode(root, "Empty"));
  EXPECT_FALSE(HasNode(root, "empty"));  // names match exactly
}

TEST_F(XmlUtilsTest, ConversionFailuresCarryTheReaderMessage) {
  pugi::xml_node root = Parse(
      "<R><Handle>abc</Handle><Amount>12,5</Amount><Empty/><D>2025-13-01</D><Nest><X/></Nest>"
      "<T>2025-11-24X10:05:00</T></R>");
  // Each failed read throws a message naming the node and the target type, then CRLF, then the
  // converter's own message.
  struct Case { std::string message; std::function<void()> read; };
  const Case cases[] = {
      {"Error in processing node Handle as integer.\r\n'abc' is not a valid integer value",
       [&] { GetNodeValueAsInteger(root, "Handle"); }},
      {"Error in processing node Amount as currency.\r\n'12,5' is not a valid floating point value",
       [&] { GetNodeValueAsCurrency(root, "Amount"); }},
      {"Error in processing node Empty as boolean.\r\n'' is not a valid boolean value",
       [&] { GetNodeValueAsBoolean(root, "Empty", true); }},
      {"Error in processing node D as date.\r\nDate Format invalid: [2025-13-01]", [&] { GetNodeValueAsDate(root, "D"); }},
      {"Error in processing node Empty as datetime.\r\nDateTime Format invalid: []",
       [&] { GetNodeValueAsDateTime(root, "Empty"); }},
      {"Error in processing node Nest as string.\r\nElement \"Nest\" does not contain a single text node",
       [&] { GetNodeValueAsString(root, "Nest"); }},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageOf(c.read), c.message);
  // Separators are not examined.
  EXPECT_EQ(FormatXmlDateTime(GetNodeValueAsDateTime(root, "T")), "2025-11-24T10:05:00");
}

TEST_F(XmlUtilsTest, DateTextsDecodeByPosition) {
  // Milliseconds are kept when given and print as .000 when absent.
  EXPECT_EQ(FormatXmlDateTime(DecodeDateTimeText("2025-11-24T10:05:00.250"), true), "2025-11-24T10:05:00.250");
  EXPECT_EQ(FormatXmlDateTime(DecodeDateTimeText("2025-11-24T10:05:00"), true), "2025-11-24T10:05:00.000");
  EXPECT_EQ(FormatXmlDate(DecodeDateText("2024/02/29")), "2024-02-29");
  // 2025 is no leap year, so its 29th of February is refused; a date alone is too short for a
  // date-time.
  EXPECT_EQ(MessageOf([] { DecodeDateText("2025-02-29"); }), "Date Format invalid: [2025-02-29]");
  EXPECT_EQ(MessageOf([] { DecodeDateTimeText("2025-11-24"); }), "DateTime Format invalid: [2025-11-24]");
}

TEST_F(XmlUtilsTest, ParserErrorsAndMissingRoot) {
  EXPECT_NE(MessageOf([&] { Parse("<R><A></R>"); }).find("XML parse error"), std::string::npos);
  // Empty input fails at offset 0 with no root element.
  EXPECT_EQ(MessageOf([&] { Parse(""); }), "XML parse error: No document element found at offset 0");
}

TEST_F(XmlUtilsTest, ReferencesAreDecodedInTextsAndAttributes) {
  // Character and entity references decode in both attributes and text. CDATA content stays
  // literal, so &x; needs no definition there.
  pugi::xml_node root = Parse("\xEF\xBB\xBF<R a=\"&lt;&#x41;&quot;\" b='&apos;'>&amp;&#66;&gt;<C><![CDATA[&x;]]></C></R>");
  EXPECT_EQ(GetAttributeValueAsString(root, "a"), "<A\"");
  EXPECT_EQ(GetAttributeValueAsString(root, "b"), "'");
  // The root's first child is the decoded text node before C.
  EXPECT_STREQ(root.first_child().value(), "&B>");
  EXPECT_EQ(GetNodeValueAsString(root, "C"), "&x;");
}

TEST_F(XmlUtilsTest, FaultsOutsideTheRootComeFirstAndZeroBytesAreRefused) {
  struct Case { std::string xml; const char* error; };
  // Offsets count bytes from the start of the input. Faults outside the root, or in an element's
  // own structure, are reported before faults inside it.
  const Case cases[] = {
      // Text after the root is reported before the bad reference inside it.
      {"<R><A>&foo;</A></R>x", "XML parse error: junk after document element at offset 19"},
      {"<R><A>&foo;</A></R><R/>", "XML parse error: junk after document element at offset 20"},
      {"<R><A>&foo;</A></R>", "XML parse error: undefined entity &foo; at offset 6"},
      // A repeated attribute is the element's own fault, reported before a faulty value.
      {"<R a=\"&x\" a=\"1\"/>", "XML parse error: duplicate attribute at offset 1"},
      {std::string("<R/>\0<R/>", 8), "XML parse error: junk after document element at offset 4"},
      {"<R>\xEF\xBF\xBE</R>", "XML parse error: not well-formed (invalid token): character U+FFFF at offset 3"},
      {"<R a='\xEF\xBF\xBF'/>", "XML parse error: not well-formed (invalid token): character U+FFFF at offset 1"},
      {"<R>&#x110000;</R>", "XML parse error: reference to invalid character number &#x110000; at offset 3"},
      {"<R>&#X41;</R>", "XML parse error: reference to invalid character number &#X41; at offset 3"},
      {"<R a='&lt'/>", "XML parse error: not well-formed (invalid token): '&' that starts no reference (write &amp;) at offset 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    // ParseXmlDocument gets the whole std::string, so the embedded NUL in one case is kept rather
    // than ending the text.
    EXPECT_EQ(MessageOf([&] { ParseXmlDocument(c.xml, document_); }), c.error);
  }
  // Keeping declarations, pugixml takes markup inside one as part of it.
  EXPECT_EQ(MessageOf([&] {
              ParseXmlDocument("<?xml version='1.0' /><!DOCTYPE R>?><R/>", document_,
                               pugi::parse_default | pugi::parse_declaration);
            }),
            "XML parse error: XML declaration not well-formed at offset 2");
}

TEST_F(XmlUtilsTest, ChangeXmlEncodingRepairsGreekTextsOnly) {
  // "Αθήνα" sent as code page 1253 bytes but read as 1252 characters.
  pugi::xml_node root = Parse("<R a=\"\xC3\x81\"><City>\xC3\x81\xC3\xA8\xC3\x9E\xC3\xAD\xC3\xA1</City></R>");
  std::string before = GetNodeValueAsString(root, "City");
  // Codes other than GR leave the text untouched.
  ChangeXMLEncoding(root, "xx");
  EXPECT_EQ(GetNodeValueAsString(root, "City"), before);
  ChangeXMLEncoding(root, "GR");
  EXPECT_EQ(GetNodeValueAsString(root, "City"), "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1");
  EXPECT_EQ(GetAttributeValueAsString(root, "a"), "\xC3\x81");  // attributes stay
}

TEST_F(XmlUtilsTest, NormalizeTextKeepsTheLength) {
  EXPECT_EQ(NormalizeText("TOTALE \xE2\x82\xAC"), "TOT. E");
  EXPECT_EQ(NormalizeText("\xC3\x80\xC3\x99\xC3\x88\xC3\x89\xC3\x92\xC3\x96\xC3\x87\xC3\x8F\xC3\x8C"), "AUEEOOCII");
  // Characters with no mapping become one space each, counted per character and not per byte: five
  // spaces here from ten bytes.
  EXPECT_EQ(NormalizeText("\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1"), "     ");
  // A tab becomes a space too.
  EXPECT_EQ(NormalizeText("a\tb"), "a b");
}

TEST_F(XmlUtilsTest, AddNodeAppendsATextElement) {
  pugi::xml_node root = Parse("<R/>");
  AddNode(root, "A", "x&y");
  // XmlToString writes no declaration or indentation and escapes & in text.
  EXPECT_EQ(XmlToString(root), "<R><A>x&amp;y</A></R>");
}

}  // namespace
}  // namespace vrtf
