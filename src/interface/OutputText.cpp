#include "interface/OutputText.h"

#include <algorithm>

namespace vrtf {

OutputText& OutputText::Add(std::string_view aName, std::string_view aValue) {
  if (fText.empty()) fText.reserve(512);
  else fText += "\r\n";
  fText.append("<").append(aName).append(">").append(aValue).append("</").append(aName).append(">");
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
  std::erase(text, ',');
  return text;
}

}  // namespace vrtf
