#pragma once
// Element names built from data (custom attribute names) are checked before they reach the XML
// library, which writes whatever name it is given and so could produce broken markup.
#include <string_view>

namespace vrtf {

// True when aName is well-formed UTF-8 and a namespace-free XML element name (an XML NCName:
// no colon, so readers that resolve namespace prefixes accept it too).
bool IsValidXmlName(std::string_view aName);

}  // namespace vrtf
