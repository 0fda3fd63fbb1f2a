#include "base/XmlUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <unordered_set>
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

bool IsXmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The checks pugixml leaves out, run on its tree: pugixml reads a bare '&', an undefined entity,
// '<' in an attribute value, a repeated attribute, a second root element, text outside the root
// and control characters as if they were well-formed. The document is parsed without entity
// decoding, so every value is seen as written; the references are checked and decoded here. A
// document type declaration is refused outright: no request needs one, and its entities could
// expand without bound. (A strict second parser would cost ten pugixml parses of a request.)
class WellFormedCheck : public pugi::xml_tree_walker {
 public:
  explicit WellFormedCheck(pugi::xml_document& aDocument) : fDocument(aDocument) {}

  void Run() {
    int elements = 0;
    for (pugi::xml_node node = fDocument.first_child(); node; node = node.next_sibling()) {
      switch (node.type()) {
        case pugi::node_element:
          if (++elements > 1) Fail("junk after document element", node);
          break;
        case pugi::node_doctype:
          Fail("a document type declaration (DOCTYPE) is not accepted", node);
        case pugi::node_pcdata:
        case pugi::node_cdata:
          Fail(elements ? "junk after document element" : "text before the document element", node);
        default:
          break;
      }
    }
    // pugixml's own walk runs without recursion (a deeply nested request cannot exhaust the stack)
    // and inside the library: one call per node instead of several.
    fDocument.traverse(*this);
  }

  bool for_each(pugi::xml_node& aNode) override {
    CheckNode(aNode);
    return true;
  }

 private:
  [[noreturn]] void Fail(const std::string& aWhat, const pugi::xml_node& aNode) const {
    RaiseParseError(aWhat, std::max<long long>(aNode.offset_debug(), 0));
  }

  void CheckNode(pugi::xml_node aNode) const {
    switch (aNode.type()) {
      case pugi::node_element:
        if (HasDuplicateAttribute(aNode)) Fail("duplicate attribute", aNode);
        for (pugi::xml_attribute a = aNode.first_attribute(); a; a = a.next_attribute()) {
          std::string decoded;
          if (Decode(a.value(), true, decoded, aNode)) a.set_value(decoded.c_str());
        }
        break;
      case pugi::node_pcdata: {
        std::string decoded;
        if (Decode(aNode.value(), false, decoded, aNode)) aNode.set_value(decoded.c_str());
        break;
      }
      case pugi::node_comment:
        if (std::strstr(aNode.value(), "--") || EndsWithDash(aNode.value())) Fail("'--' in a comment", aNode);
        [[fallthrough]];
      case pugi::node_cdata:
      case pugi::node_pi:
        CheckCharacters(aNode.value(), aNode);
        break;
      default:
        break;
    }
  }

  // Pairwise for the few attributes requests have; a set where a hostile one has thousands.
  static bool HasDuplicateAttribute(const pugi::xml_node& aNode) {
    size_t count = 0;
    for (pugi::xml_attribute a = aNode.first_attribute(); a; a = a.next_attribute()) {
      if (++count > 16) break;
      for (pugi::xml_attribute b = aNode.first_attribute(); b != a; b = b.next_attribute())
        if (std::strcmp(a.name(), b.name()) == 0) return true;
    }
    if (count <= 16) return false;
    std::unordered_set<std::string_view> names;
    for (pugi::xml_attribute a = aNode.first_attribute(); a; a = a.next_attribute())
      if (!names.insert(a.name()).second) return true;
    return false;
  }

  static bool EndsWithDash(const char* aText) {
    const size_t length = std::strlen(aText);
    return length > 0 && aText[length - 1] == '-';
  }

  void CheckCharacters(const char* aText, const pugi::xml_node& aNode) const {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(aText); *p; ++p)
      if (!IsXmlCharByte(p)) Fail(InvalidCharacter(*p), aNode);
  }

  // Control characters, and U+FFFE and U+FFFF, are no XML characters.
  static bool IsXmlCharByte(const unsigned char* p) {
    if (*p < 0x20) return *p == 0x9 || *p == 0xA || *p == 0xD;
    return !(p[0] == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF));
  }

  static std::string InvalidCharacter(unsigned char aByte) {
    char text[64];
    std::snprintf(text, sizeof text, "not well-formed (invalid token): character U+%04X", aByte < 0x20 ? aByte : 0xFFFF);
    return text;
  }

  // Checks a value as written and decodes its references into aOut; false when it holds none.
  bool Decode(const char* aText, bool aAttribute, std::string& aOut, const pugi::xml_node& aNode) const {
    const char* p = aText;
    bool any = false;
    for (; *p; ++p) {
      const unsigned char c = static_cast<unsigned char>(*p);
      if (!IsXmlCharByte(reinterpret_cast<const unsigned char*>(p))) Fail(InvalidCharacter(c), aNode);
      if (c == '<' && aAttribute) Fail("not well-formed (invalid token): '<' in an attribute value", aNode);
      if (c == ']' && !aAttribute && p[1] == ']' && p[2] == '>') Fail("']]>' in text", aNode);
      if (c != '&') {
        if (any) aOut += static_cast<char>(c);
        continue;
      }
      if (!any) aOut.assign(aText, p);
      any = true;
      const char* semicolon = std::strchr(p, ';');
      const std::string_view name(p + 1, semicolon ? static_cast<size_t>(semicolon - p - 1) : 0);
      if (!semicolon || name.empty() || name.find_first_of(" \t\r\n&<") != std::string_view::npos)
        Fail("not well-formed (invalid token): '&' that starts no reference (write &amp;)", aNode);
      if (name == "amp") aOut += '&';
      else if (name == "lt") aOut += '<';
      else if (name == "gt") aOut += '>';
      else if (name == "quot") aOut += '"';
      else if (name == "apos") aOut += '\'';
      else if (name[0] == '#') AppendUtf8(aOut, CharacterReference(name, aNode));
      else Fail("undefined entity &" + std::string(name) + ";", aNode);
      p = semicolon;
    }
    return any;
  }

  uint32_t CharacterReference(std::string_view aName, const pugi::xml_node& aNode) const {
    const bool hex = aName.size() > 1 && aName[1] == 'x';
    const std::string_view digits = aName.substr(hex ? 2 : 1);
    uint32_t value = 0;
    bool ok = !digits.empty() && digits.size() <= 8;
    for (char d : digits) {
      const int digit = d >= '0' && d <= '9' ? d - '0' : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                        : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
      if (digit < 0) ok = false;
      else value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
    }
    if (!ok || !IsXmlChar(value)) Fail("reference to invalid character number &" + std::string(aName) + ";", aNode);
    return value;
  }

  pugi::xml_document& fDocument;
};

}  // namespace

void ParseXmlDocument(std::string_view text, pugi::xml_document& document, unsigned int options) {
  // References are left as written for the check, which decodes them; text outside the root
  // element is kept so that the check sees it.
  options = (options & ~pugi::parse_escapes) | pugi::parse_doctype | pugi::parse_fragment;
  pugi::xml_parse_result result = document.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
  if (!result) RaiseParseError(result.description(), result.offset);
  // The fragment mode lets a text without any element through; report it where pugixml's
  // document mode does, at the end of the text.
  if (!document.document_element()) RaiseParseError("No document element found", static_cast<int64_t>(text.size()));
  WellFormedCheck(document).Run();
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
