#pragma once
// Typed readers of XML element values, with one rule set for missing and empty elements,
// defaults, number and date forms and error messages. `tVR_XMLUtils` and `krptUtil` (the receipt
// model's name for the same family) share this one implementation.
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "base/Currency.h"
#include "base/DateTime.h"

namespace vrtf {

// Parses a whole document; raises the parser's message (with the offset) when the text is not
// well-formed XML, has no root element or has a document type declaration.
void ParseXmlDocument(std::string_view text, pugi::xml_document& document,
                      unsigned int options = pugi::parse_default);
// Serialises a document or a node as UTF-8 text without indentation.
std::string XmlToString(const pugi::xml_node& node);

// "yyyy-mm-dd"; raises "Date Format invalid: [text]".
TDateTime DecodeDateText(std::string_view text);
// "yyyy-mm-ddThh:nn:ss[.zzz]"; raises "DateTime Format invalid: [text]".
TDateTime DecodeDateTimeText(std::string_view text);

namespace tVR_XMLUtils {

std::string GetNodeValueAsString(const pugi::xml_node& aParentNode, std::string_view aNodeName);
// The string reader applied to the element itself (same messages).
std::string GetElementValueAsString(const pugi::xml_node& aNode);
int32_t GetElementValueAsInteger(const pugi::xml_node& aNode);
int32_t GetNodeValueAsInteger(const pugi::xml_node& aParentNode, std::string_view aNodeName);
Currency GetNodeValueAsCurrency(const pugi::xml_node& aParentNode, std::string_view aNodeName);
bool GetNodeValueAsBoolean(const pugi::xml_node& aParentNode, std::string_view aNodeName, bool aDefaultValue);
TDateTime GetNodeValueAsDate(const pugi::xml_node& aParentNode, std::string_view aNodeName);
TDateTime GetNodeValueAsDateTime(const pugi::xml_node& aParentNode, std::string_view aNodeName);
TDateTime TryGetNodeValueAsDateTime(const pugi::xml_node& aParentNode, std::string_view aNodeName);
bool HasNode(const pugi::xml_node& aParentNode, std::string_view aNodeName);
std::string GetAttributeValueAsString(const pugi::xml_node& aNode, std::string_view aAttrName);
pugi::xml_node AddNode(pugi::xml_node aParentNode, std::string_view aNodeName, std::string_view aNodeValue);

// The first child element of that exact name, or an empty node.
pugi::xml_node FindChild(const pugi::xml_node& aParentNode, std::string_view aNodeName);
// The element's text: its single text child, or empty without children. Raises
// "Element "name" does not contain a single text node" otherwise.
std::string ElementText(const pugi::xml_node& aNode);

// Re-decodes every text value below aNode from the ANSI code page as the character set that
// aCharset names ("gr": Windows code page 1253). Attributes, names and text holding a character the
// ANSI code page lacks (genuine Unicode already) are left alone.
void ChangeXMLEncoding(pugi::xml_node aNode, std::string_view aCharset);
// Text for printers without accented characters: a few letters mapped to plain ones, "TOTALE"
// shortened, every other character outside printable ASCII blanked (the length in UTF-16 code
// units stays the same).
std::string NormalizeText(std::string_view aText);

}  // namespace tVR_XMLUtils
}  // namespace vrtf
