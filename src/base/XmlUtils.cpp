#include "base/XmlUtils.h"

#include <algorithm>
#include <array>
#include <exception>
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

// Byte classes for the well-formedness scan.
enum : unsigned char { kPlain = 0, kStop = 1, kNameEnd = 2 };

constexpr bool IsControlByte(unsigned char c) { return c < 0x20 && c != 0x9 && c != 0xA && c != 0xD; }

// Bytes a value scan stops at: markup, references, quotes, control characters and the lead byte of
// U+FFFE and U+FFFF.
constexpr auto kValueStops = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c)
    if (IsControlByte(static_cast<unsigned char>(c)) || c == '&' || c == '<' || c == ']' || c == '"' ||
        c == '\'' || c == 0xEF)
      table[c] = kStop;
  return table;
}();

// Bytes that end an element or attribute name (and so refuse one that holds them where a name
// must go on): white space, markup and control characters.
constexpr auto kNameEnds = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = kNameEnd;
  for (unsigned char c : {' ', '/', '>', '=', '<'}) table[c] = kNameEnd;
  return table;
}();

constexpr bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The checks pugixml leaves out, made in one pass over the text pugixml has just accepted: pugixml
// reads a bare '&', an undefined entity, '<' in an attribute value, a repeated attribute, '--' in a
// comment, a second root element, text outside the root and control characters as if they were
// well-formed. A document type declaration is refused outright: no request needs one, and its
// entities could expand without bound. Faults are reported at the offset pugixml gives the node
// that holds them (an element's name, the start of a text). The scan relies on pugixml for the
// structure (matching tags, quoted values) but never reads past the text, whatever it holds.
class WellFormedScan {
 public:
  explicit WellFormedScan(std::string_view aText) : fBegin(aText.data()), fEnd(aText.data() + aText.size()) {}

  void Run() {
    std::exception_ptr inside;
    try {
      Scan<true>();
      return;
    } catch (const VrError&) {
      if (fTopLevelFault) throw;
      inside = std::current_exception();
    }
    // A fault outside the root element is reported before one inside it, wherever they are.
    try {
      Scan<false>();
    } catch (const VrError&) {
      if (fTopLevelFault) throw;
    }
    std::rethrow_exception(inside);
  }

 private:
  // kInside: check what lies inside the markup too, not only the document's top level.
  template <bool kInside>
  void Scan() {
    const char* p = fBegin;
    if (fEnd - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    size_t depth = 0;
    bool rootSeen = false;
    while (p < fEnd) {
      if (*p != '<') {
        const char* start = p;
        if (depth == 0) {
          p = Find(p, '<');
          for (const char* q = start; q < p; ++q)
            if (!IsXmlSpace(*q)) TopLevelFault(start, rootSeen);
        } else if constexpr (kInside) {
          p = CheckValue(p, '<', false, start);
        } else {
          p = Find(p, '<');
        }
        continue;
      }
      const char* next = p + 1;
      const std::string_view rest(next, static_cast<size_t>(fEnd - next));
      if (rest.starts_with('/')) {
        p = After(Find(next, '>'), 1, next);
        if (depth > 0) --depth;
      } else if (rest.starts_with('?')) {
        const char* end = Search(next + 1, "?>", next);
        // An XML declaration holds no markup; pugixml, keeping declarations, would take markup
        // inside one as part of it.
        if (IsXmlDeclaration(next + 1, end) && std::string_view(next + 1, static_cast<size_t>(end - next - 1))
                                                       .find_first_of("<>") != std::string_view::npos)
          Fail("XML declaration not well-formed", next + 1);
        if constexpr (kInside) CheckCharacters(next + 1, end, next + 1);
        p = end + 2;
      } else if (rest.starts_with("!--")) {
        const char* content = next + 3;
        const char* end = Search(content, "-->", content);
        if constexpr (kInside) CheckComment(content, end);
        p = end + 3;
      } else if (rest.starts_with("![CDATA[")) {
        const char* content = next + 8;
        const char* end = Search(content, "]]>", content);
        if (depth == 0) TopLevelFault(content, rootSeen);
        if constexpr (kInside) CheckCharacters(content, end, content);
        p = end + 3;
      } else if (rest.starts_with("!DOCTYPE")) {
        const char* value = next + 8;
        while (value < fEnd && IsXmlSpace(*value)) ++value;
        fTopLevelFault = true;
        Fail("a document type declaration (DOCTYPE) is not accepted", value);
      } else if (rest.starts_with('!')) {
        Fail("not well-formed (invalid token)", next);
      } else {
        if (depth == 0 && rootSeen) {
          fTopLevelFault = true;
          Fail("junk after document element", next);
        }
        rootSeen = true;
        p = StartTag<kInside>(next, depth);
      }
    }
    if (depth > 0) Fail("unclosed token", fEnd);
  }

  // A processing instruction whose target is "xml" in any letter case.
  static bool IsXmlDeclaration(const char* aTarget, const char* aEnd) {
    if (aEnd - aTarget < 3 || (aTarget[0] | 0x20) != 'x' || (aTarget[1] | 0x20) != 'm' || (aTarget[2] | 0x20) != 'l')
      return false;
    return aEnd - aTarget == 3 || IsXmlSpace(aTarget[3]);
  }

  [[noreturn]] void Fail(const std::string& aWhat, const char* aAt) const { RaiseParseError(aWhat, aAt - fBegin); }

  [[noreturn]] void TopLevelFault(const char* aAt, bool aRootSeen) {
    fTopLevelFault = true;
    Fail(aRootSeen ? "junk after document element" : "text before the document element", aAt);
  }

  // The first aChar at or after aFrom, or the end of the text.
  const char* Find(const char* aFrom, char aChar) const {
    const void* found = std::memchr(aFrom, aChar, static_cast<size_t>(fEnd - aFrom));
    return found ? static_cast<const char*>(found) : fEnd;
  }

  // The start of aWhat at or after aFrom; a markup that never closes is refused.
  const char* Search(const char* aFrom, std::string_view aWhat, const char* aNode) const {
    const std::string_view rest(aFrom, static_cast<size_t>(fEnd - aFrom));
    const size_t at = rest.find(aWhat);
    if (at == std::string_view::npos) Fail("unclosed token", aNode);
    return aFrom + at;
  }

  // aAt + aLength when aAt is inside the text.
  const char* After(const char* aAt, size_t aLength, const char* aNode) const {
    if (aAt >= fEnd) Fail("unclosed token", aNode);
    return aAt + aLength;
  }

  // Reads a start tag from its name on; counts it open unless it closes itself. A faulty attribute
  // value is reported after a repeated attribute, which is the element's own fault.
  template <bool kInside>
  const char* StartTag(const char* aName, size_t& aDepth) {
    const char* p = aName;
    while (p < fEnd && kNameEnds[static_cast<unsigned char>(*p)] != kNameEnd) ++p;
    fAttributes.clear();
    std::exception_ptr valueFault;
    for (;;) {
      while (p < fEnd && IsXmlSpace(*p)) ++p;
      if (p >= fEnd) Fail("unclosed token", aName);
      if (*p == '>') {
        ++aDepth;
        ++p;
        break;
      }
      if (*p == '/') {
        p = After(p + 1 < fEnd && p[1] == '>' ? p + 1 : fEnd, 1, aName);
        break;
      }
      const char* attribute = p;
      while (p < fEnd && kNameEnds[static_cast<unsigned char>(*p)] != kNameEnd) ++p;
      if (p == attribute) Fail("not well-formed (invalid token)", aName);
      if constexpr (kInside) fAttributes.emplace_back(attribute, static_cast<size_t>(p - attribute));
      while (p < fEnd && IsXmlSpace(*p)) ++p;
      if (p >= fEnd || *p != '=') Fail("not well-formed (invalid token)", aName);
      ++p;
      while (p < fEnd && IsXmlSpace(*p)) ++p;
      if (p >= fEnd || (*p != '"' && *p != '\'')) Fail("not well-formed (invalid token)", aName);
      const char quote = *p++;
      const char* end = nullptr;
      if constexpr (kInside) {
        if (!valueFault) {
          try {
            end = CheckValue(p, quote, true, aName);
          } catch (const VrError&) {
            valueFault = std::current_exception();
          }
        }
      }
      if (!end) end = Find(p, quote);
      p = After(end, 1, aName);
    }
    if constexpr (kInside) {
      if (HasDuplicateAttribute()) Fail("duplicate attribute", aName);
      if (valueFault) std::rethrow_exception(valueFault);
    }
    return p;
  }

  // Pairwise for the few attributes requests have; a set where a hostile one has thousands.
  bool HasDuplicateAttribute() const {
    const size_t count = fAttributes.size();
    if (count <= 16) {
      for (size_t i = 1; i < count; ++i)
        for (size_t j = 0; j < i; ++j)
          if (fAttributes[i] == fAttributes[j]) return true;
      return false;
    }
    std::unordered_set<std::string_view> names;
    for (std::string_view name : fAttributes)
      if (!names.insert(name).second) return true;
    return false;
  }

  void CheckComment(const char* aContent, const char* aEnd) const {
    const std::string_view content(aContent, static_cast<size_t>(aEnd - aContent));
    if (content.find("--") != std::string_view::npos || content.ends_with('-')) Fail("'--' in a comment", aContent);
    CheckCharacters(aContent, aEnd, aContent);
  }

  // Control characters, and U+FFFE and U+FFFF, are no XML characters.
  bool IsNoCharacterAt(const char* p) const {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c != 0xEF) return IsControlByte(c);
    return fEnd - p >= 3 && static_cast<unsigned char>(p[1]) == 0xBF &&
           (static_cast<unsigned char>(p[2]) == 0xBE || static_cast<unsigned char>(p[2]) == 0xBF);
  }

  void CheckCharacters(const char* aFrom, const char* aTo, const char* aNode) const {
    for (const char* p = aFrom; p < aTo; ++p)
      if (IsNoCharacterAt(p)) Fail(InvalidCharacter(static_cast<unsigned char>(*p)), aNode);
  }

  static std::string InvalidCharacter(unsigned char aByte) {
    char text[64];
    std::snprintf(text, sizeof text, "not well-formed (invalid token): character U+%04X", aByte < 0x20 ? aByte : 0xFFFF);
    return text;
  }

  // Checks a text (up to '<') or an attribute value (up to its quote) as written and returns where it
  // ends. aNode is the offset faults are reported at.
  const char* CheckValue(const char* p, char aStop, bool aAttribute, const char* aNode) const {
    for (;;) {
      while (p < fEnd && kValueStops[static_cast<unsigned char>(*p)] == kPlain) ++p;
      if (p >= fEnd || *p == aStop) return p;
      switch (*p) {
        case '&':
          p = CheckReference(p, aStop, aNode);
          break;
        case '<':
          Fail("not well-formed (invalid token): '<' in an attribute value", aNode);
        case ']':
          if (!aAttribute && fEnd - p >= 3 && p[1] == ']' && p[2] == '>') Fail("']]>' in text", aNode);
          break;
        case '"':
        case '\'':
          break;
        default:
          if (IsNoCharacterAt(p)) Fail(InvalidCharacter(static_cast<unsigned char>(*p)), aNode);
          break;
      }
      ++p;
    }
  }

  // Checks the reference at aAmpersand and returns its ';'.
  const char* CheckReference(const char* aAmpersand, char aStop, const char* aNode) const {
    const char* semicolon = aAmpersand + 1;
    while (semicolon < fEnd && *semicolon != ';' && *semicolon != aStop && !IsXmlSpace(*semicolon) &&
           *semicolon != '&' && *semicolon != '<')
      ++semicolon;
    const std::string_view name(aAmpersand + 1, static_cast<size_t>(semicolon - aAmpersand - 1));
    if (semicolon >= fEnd || *semicolon != ';' || name.empty())
      Fail("not well-formed (invalid token): '&' that starts no reference (write &amp;)", aNode);
    if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos") return semicolon;
    if (name[0] != '#') Fail("undefined entity &" + std::string(name) + ";", aNode);
    CheckCharacterReference(name, aNode);
    return semicolon;
  }

  void CheckCharacterReference(std::string_view aName, const char* aNode) const {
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
  }

  const char* fBegin;
  const char* fEnd;
  bool fTopLevelFault = false;
  std::vector<std::string_view> fAttributes;
};

}  // namespace

void ParseXmlDocument(std::string_view text, pugi::xml_document& document, unsigned int options) {
  // pugixml decodes the references; the scan has made sure that each is one it decodes.
  pugi::xml_parse_result result =
      document.load_buffer(text.data(), text.size(), options | pugi::parse_escapes, pugi::encoding_utf8);
  if (result.status == pugi::status_no_document_element)
    RaiseParseError(result.description(), static_cast<long long>(text.size()));
  if (!result) RaiseParseError(result.description(), result.offset);
  WellFormedScan(text).Run();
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
