#include "base/XmlUtils.h"

#include <expat.h>

#include <climits>
#include <new>
#include <sstream>
#include <vector>

#include "base/Text.h"
#include "base/VrError.h"
#include "platform/CodePage.h"

namespace vrtf {
namespace {

std::string ProcessingError(std::string_view nodeName, const char* word, const std::string& cause) {
  return "Error in processing node " + std::string(nodeName) + " as " + word + ".\r\n" + cause;
}

// Runs a conversion of a present element, wrapping any failure in the reader's message. The
// element's name is looked at only on failure.
template <typename Convert>
auto ReadPresent(const pugi::xml_node& node, const char* word, Convert convert) {
  try {
    return convert(tVR_XMLUtils::ElementText(node));
  } catch (const std::exception& e) {
    throw VrError(ProcessingError(node.name(), word, e.what()));
  }
}

int32_t DatePart(std::string_view text, size_t from, size_t count) {
  if (from >= text.size()) return StrToInt("");
  return StrToInt(text.substr(from, count));
}

[[noreturn]] void RaiseParseError(const std::string& aWhat, long long aOffset) {
  throw VrError("XML parse error: " + aWhat + " at offset " + std::to_string(aOffset));
}

// pugixml reads some documents that are not well-formed (a bare '&', an undefined entity, '<' in
// an attribute value, a repeated attribute, a second root, control characters) as if they were.
// Expat refuses all of them; with no handlers but one it costs about one more pugixml parse. A
// document type declaration is refused outright: no request needs one, and its entities could
// expand without bound.
void CheckWellFormed(std::string_view text) {
  struct Check {
    XML_Parser parser = XML_ParserCreate("UTF-8");  // the text is UTF-8 whatever it declares
    long long doctypeAt = -1;
    ~Check() {
      if (parser) XML_ParserFree(parser);
    }
  } check;
  if (!check.parser) throw std::bad_alloc();
  XML_SetUserData(check.parser, &check);
  XML_SetStartDoctypeDeclHandler(check.parser, [](void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    Check& c = *static_cast<Check*>(data);
    c.doctypeAt = XML_GetCurrentByteIndex(c.parser);
    XML_StopParser(c.parser, XML_FALSE);
  });
  do {
    const size_t chunk = std::min<size_t>(text.size(), INT_MAX / 2);
    const bool last = chunk == text.size();
    if (XML_Parse(check.parser, text.data(), static_cast<int>(chunk), last) != XML_STATUS_OK) {
      if (check.doctypeAt >= 0) RaiseParseError("a document type declaration (DOCTYPE) is not accepted", check.doctypeAt);
      RaiseParseError(XML_ErrorString(XML_GetErrorCode(check.parser)), XML_GetCurrentByteIndex(check.parser));
    }
    text.remove_prefix(chunk);
  } while (!text.empty());
}

}  // namespace

void ParseXmlDocument(std::string_view text, pugi::xml_document& document, unsigned int options) {
  pugi::xml_parse_result result = document.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
  if (!result) RaiseParseError(result.description(), result.offset);
  if (!document.document_element()) throw VrError("XML parse error: No document element found");
  CheckWellFormed(text);
}

std::string XmlToString(const pugi::xml_node& node) {
  std::ostringstream out;
  node.print(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

TDateTime DecodeDateText(std::string_view text) {
  try {
    return EncodeDate(DatePart(text, 0, 4), DatePart(text, 5, 2), DatePart(text, 8, 2));
  } catch (const std::exception&) {
    throw VrError("Date Format invalid: [" + std::string(text) + "]");
  }
}

TDateTime DecodeDateTimeText(std::string_view text) {
  try {
    DateTimeParts p;
    p.year = DatePart(text, 0, 4);
    p.month = DatePart(text, 5, 2);
    p.day = DatePart(text, 8, 2);
    p.hour = DatePart(text, 11, 2);
    p.minute = DatePart(text, 14, 2);
    p.second = DatePart(text, 17, 2);
    p.millisecond = text.size() > 20 ? StrToIntDef(text.substr(20, 3), 0) : 0;
    return EncodeDateTime(p);
  } catch (const std::exception&) {
    throw VrError("DateTime Format invalid: [" + std::string(text) + "]");
  }
}

namespace tVR_XMLUtils {

pugi::xml_node FindChild(const pugi::xml_node& aParentNode, std::string_view aNodeName) {
  // pugixml's own lookup is the fast path; it also matches named nodes that are no elements (only
  // processing instructions, under parse flags that keep them), which the loop below skips.
  char name[64];
  if (aNodeName.size() < sizeof name && aNodeName.find('\0') == std::string_view::npos) {
    aNodeName.copy(name, aNodeName.size());
    name[aNodeName.size()] = '\0';
    pugi::xml_node found = aParentNode.child(name);
    if (!found || found.type() == pugi::node_element) return found;
  }
  for (pugi::xml_node child = aParentNode.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && aNodeName == child.name()) return child;
  return {};
}

std::string ElementText(const pugi::xml_node& aNode) {
  pugi::xml_node first = aNode.first_child();
  if (!first) return "";
  if (!first.next_sibling() && (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata))
    return first.value();
  throw VrError(std::string("Element \"") + aNode.name() + "\" does not contain a single text node");
}

std::string GetNodeValueAsString(const pugi::xml_node& aParentNode, std::string_view aNodeName) {
  pugi::xml_node node = FindChild(aParentNode, aNodeName);
  if (!node) return "";
  return GetElementValueAsString(node);
}

std::string GetElementValueAsString(const pugi::xml_node& aNode) {
  return ReadPresent(aNode, "string", [](std::string text) { return text; });
}

int32_t GetNodeValueAsInteger(const pugi::xml_node& aParentNode, std::string_view aNodeName) {
  pugi::xml_node node = FindChild(aParentNode, aNodeName);
  if (!node) return 0;
  return GetElementValueAsInteger(node);
}

int32_t GetElementValueAsInteger(const pugi::xml_node& aNode) {
  return ReadPresent(aNode, "integer", [](const std::string& text) { return text.empty() ? 0 : StrToInt(text); });
}

Currency GetNodeValueAsCurrency(const pugi::xml_node& aParentNode, std::string_view aNodeName) {
  pugi::xml_node node = FindChild(aParentNode, aNodeName);
  if (!node) return Currency();
  return ReadPresent(node, "currency",
                     [](const std::string& text) { return text.empty() ? Currency() : Currency::Parse(text); });
}

bool GetNodeValueAsBoolean(const pugi::xml_node& aParentNode, std::string_view aNodeName, bool aDefaultValue) {
  pugi::xml_node node = FindChild(aParentNode, aNodeName);
  if (!node) return aDefaultValue;
  return ReadPresent(node, "boolean", [](const std::string& text) { return StrToBool(text); });
}

TDateTime GetNodeValueAsDate(const pugi::xml_node& aParentNode, std::string_view aNodeName) {
  pugi::xml_node node = FindChild(aParentNode, aNodeName);
  if (!node) return 0;
  return ReadPresent(node, "date", [](const std::string& text) { return DecodeDateText(text); });
}

TDateTime GetNodeValueAsDateTime(const pugi::xml_node& aParentNode, std::string_view aNodeName) {
  pugi::xml_node node = FindChild(aParentNode, aNodeName);
  if (!node) return 0;
  return ReadPresent(node, "datetime", [](const std::string& text) { return DecodeDateTimeText(text); });
}

TDateTime TryGetNodeValueAsDateTime(const pugi::xml_node& aParentNode, std::string_view aNodeName) {
  try {
    pugi::xml_node node = FindChild(aParentNode, aNodeName);
    if (!node) return 0;
    std::string text = ElementText(node);
    return text.empty() ? 0 : DecodeDateTimeText(text);
  } catch (const std::exception&) {
    return 0;
  }
}

bool HasNode(const pugi::xml_node& aParentNode, std::string_view aNodeName) {
  return static_cast<bool>(FindChild(aParentNode, aNodeName));
}

std::string GetAttributeValueAsString(const pugi::xml_node& aNode, std::string_view aAttrName) {
  for (pugi::xml_attribute a = aNode.first_attribute(); a; a = a.next_attribute())
    if (aAttrName == a.name()) return a.value();
  return "";
}

pugi::xml_node AddNode(pugi::xml_node aParentNode, std::string_view aNodeName, std::string_view aNodeValue) {
  pugi::xml_node node = aParentNode.append_child(std::string(aNodeName).c_str());
  if (!aNodeValue.empty()) node.text().set(std::string(aNodeValue).c_str());
  return node;
}

void ChangeXMLEncoding(pugi::xml_node aNode, std::string_view aCharset) {
  // Only "gr" names an encoding; for any other code the values stay as they are.
  if (LowerCase(aCharset) != "gr") return;
  // Walks the tree without recursion, so a deeply nested request cannot exhaust the stack.
  const int ansiCodePage = platform::AnsiCodePage();
  std::string bytes;
  std::vector<pugi::xml_node> pending{aNode};
  while (!pending.empty()) {
    pugi::xml_node node = pending.back();
    pending.pop_back();
    if (node.first_child()) {
      for (pugi::xml_node child = node.last_child(); child; child = child.previous_sibling()) pending.push_back(child);
      continue;
    }
    if (node.type() != pugi::node_pcdata && node.type() != pugi::node_cdata) continue;
    const char* value = node.value();
    if (*value == '\0') continue;
    // Text with a character the ANSI code page lacks was never decoded through it: it is genuine
    // Unicode already and stays as it is.
    if (!platform::ToCodePageWhole(value, ansiCodePage, bytes)) continue;
    node.set_value(platform::FromCodePage(bytes, 1253).c_str());
  }
}

std::string NormalizeText(std::string_view aText) {
  std::u16string text = Utf8ToUtf16(aText);
  for (char16_t& c : text) {
    switch (c) {
      case u'À': c = u'A'; break;
      case u'Ù': c = u'U'; break;
      case u'È': case u'É': c = u'E'; break;
      case u'Ò': case u'Ö': c = u'O'; break;
      case u'Ç': c = u'C'; break;
      case u'Ï': case u'Ì': c = u'I'; break;
      case u'€': c = u'E'; break;
      default: break;
    }
  }
  std::string result = ReplaceAll(Utf16ToUtf8(text), "TOTALE", "TOT.");
  std::u16string units = Utf8ToUtf16(result);
  for (char16_t& c : units)
    if (c < 32 || c >= 128) c = u' ';
  return Utf16ToUtf8(units);
}

}  // namespace tVR_XMLUtils
}  // namespace vrtf
