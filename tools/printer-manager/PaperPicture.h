#pragma once
// A PNG picture of the printed paper: black ink on white, kPaperWidth dots wide.
#include <string>
#include <vector>

#include "PaperLayout.h"

namespace vrtf::printer {

// The tallest picture: cairo's image surfaces stop at 32767 dots (about 4 m of paper).
inline constexpr int kMaxPictureHeight = 32767;

// The PNG file's bytes. Raises VrError for a document taller than one picture, or when cairo
// cannot draw or encode it.
std::string DrawPaperPng(const PaperDocument& aPaper);
// The document as one PNG picture, or as several when it is taller than one, cut between items
// in their order. Raises VrError when cairo cannot draw or encode them.
std::vector<std::string> DrawPaperPictures(const PaperDocument& aPaper);

}  // namespace vrtf::printer
