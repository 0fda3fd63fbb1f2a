#pragma once
// The XML-tagged output text: elements separated by CR LF, none after the last, no declaration
// and no enclosing root.
#include <string>
#include <string_view>

#include "base/Currency.h"
#include "base/XmlValueFormat.h"
#include "framework/TaxFreeResults.h"

namespace vrtf {

class OutputText {
 public:
  // The value is written as it is.
  OutputText& Add(std::string_view aName, std::string_view aValue);
  OutputText& Add(std::string_view aName, bool aValue);
  // Error, ErrorText and LogFileName; the two texts pass through EscapeXmlText.
  OutputText& AddTail(const ResultTail& aTail);
  const std::string& Text() const { return fText; }

 private:
  std::string fText;
};

// "&", "<", ">", '"' and "'" replaced by their entities, "&" first.
std::string EscapeXmlText(std::string_view aText);
// Shortest plain decimal form with "." and no thousands separator; every "," removed.
std::string FormatCurr(Currency aValue);

}  // namespace vrtf
