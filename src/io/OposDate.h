#pragma once
// The fiscal printer's date text: ddmmyyyyhhnn (day, month, four-digit year, 24-hour hour, minutes).
#include <string>
#include <string_view>

#include "base/DateTime.h"

namespace vrtf {

std::string FormatOposDate(TDateTime aValue);
// False unless the text is twelve digits that make a calendar date and a time of day.
bool TryParseOposDate(std::string_view aText, TDateTime& aValue);

}  // namespace vrtf
