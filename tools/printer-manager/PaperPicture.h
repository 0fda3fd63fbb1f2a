#pragma once
// A PNG picture of the printed paper: black ink on white, kPaperWidth dots wide.
#include <string>

#include "PaperLayout.h"

namespace vrtf::printer {

// The PNG file's bytes. Raises VrError when cairo cannot draw or encode it.
std::string DrawPaperPng(const PaperDocument& aPaper);

}  // namespace vrtf::printer
