#pragma once
// The fixed value forms the library writes into XML and output texts, independent of any locale.
#include <string>

#include "base/Currency.h"
#include "base/DateTime.h"

namespace vrtf {

// FormatXmlDate and FormatXmlDateTime live in base/DateTime.h.

// Plain decimal, "." separator, no thousands separator, no trailing zeros: 12.5, 0, -3.1234, 1234.
inline std::string FormatXmlCurrency(Currency aValue) { return aValue.ToString(); }
inline std::string FormatXmlBoolean(bool aValue) { return aValue ? "True" : "False"; }

}  // namespace vrtf
