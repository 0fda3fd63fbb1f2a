/*
 * Builds the host's tagged output one element at a time, each call writing <name>value</name> with
 * CR LF before every element but the first, and supplies the XML escaping and currency text used
 * for element values.
 */
#include "interface/OutputText.h"

#include <algorithm>
#include <cstring>

namespace vrtf {

OutputText& OutputText::Add(std::string_view aName, std::string_view aValue) {
  // One growth and plain copies: an output has a dozen or more lines.
  const std::string_view separator = fText.empty() ? std::string_view() : std::string_view("\r\n");
  const size_t start = fText.size();
  // Exact byte count: the separator, the name twice and 5 markup bytes for "<", ">", "</" and ">".
  // Add("A", "xy") as the first element gives 0 + 2 + 2 + 5 = 9 bytes, "<A>xy</A>".
  const size_t size = separator.size() + 2 * aName.size() + aValue.size() + 5;
  // Reserved only on the first element; later growth is left to resize.
  if (fText.empty()) fText.reserve(std::max<size_t>(512, size));
  fText.resize(start + size);
  char* out = fText.data() + start;
  const auto put = [&out](std::string_view aPiece) {
    // Empty pieces skip memcpy, since an empty view such as the first element's separator may have
    // a null data pointer.
    if (!aPiece.empty()) std::memcpy(out, aPiece.data(), aPiece.size());
    out += aPiece.size();
  };
  put(separator);
  put("<");
  put(aName);
  put(">");
  put(aValue);
  put("</");
  put(aName);
  put(">");
  return *this;
}

OutputText& OutputText::Add(std::string_view aName, bool aValue) { return Add(aName, FormatXmlBoolean(aValue)); }

OutputText& OutputText::AddTail(const ResultTail& aTail) {
  return Add("Error", aTail.Error)
      .Add("ErrorText", EscapeXmlText(aTail.ErrorText))
      .Add("LogFileName", EscapeXmlText(aTail.LogFileName));
}

std::string EscapeXmlText(std::string_view aText) {
  // Most texts (messages, file paths) hold nothing to escape: one plain pass tells.
  const auto special = [](char c) { return c == '&' || c == '<' || c == '>' || c == '"' || c == '\''; };
  if (std::none_of(aText.begin(), aText.end(), special)) return std::string(aText);
  std::string out;
  out.reserve(aText.size());
  for (char c : aText) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string FormatCurr(Currency aValue) {
  std::string text = aValue.ToString();
  // Example: "1,234.5" becomes "1234.5".
  std::erase(text, ',');
  return text;
}

}  // namespace vrtf
