#pragma once
// The paper of an 80 mm receipt printer at 203 dpi (576 dots a line) and how the lines of a print
// document land on it. The picture and the ESC/POS encoder both work from this one layout, so
// what the picture shows is what the printer is told to print.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "receipt/NFReceipt.h"

namespace vrtf::printer {

inline constexpr int kPaperWidth = 576;
// Font A is 12 x 24 dots (48 columns), font B ("condensed") 9 x 17 dots (64 columns).
inline constexpr int kFontAWidth = 12, kFontAHeight = 24;
inline constexpr int kFontBWidth = 9, kFontBHeight = 17;
// The printer's default line feed: 1/6 inch.
inline constexpr int kLinePitch = 30;
inline constexpr int kBarHeight = 80;  // 10 mm of bars
inline constexpr int kMaxMagnification = 8;
// Blank paper after a barcode or QR code, so that a scanner sees where it ends.
inline constexpr int kSymbolGap = kLinePitch;
// Blank paper a scanner needs on either side of a symbol, in modules.
inline constexpr int kBarcodeQuietModules = 10;
inline constexpr int kQrQuietModules = 4;

enum class PaperAlign { Left, Center, Right };

// One printed row of text: a text line longer than the row is wrapped onto further rows.
struct TextRow {
  std::string Text;  // UTF-8
  int Characters = 0;
  PaperAlign Align = PaperAlign::Left;
  int WidthScale = 1, HeightScale = 1;
  bool Bold = false, Italic = false, Underline = false, Inverted = false, Condensed = false;

  int CellWidth() const { return (Condensed ? kFontBWidth : kFontAWidth) * WidthScale; }
  int CellHeight() const { return (Condensed ? kFontBHeight : kFontAHeight) * HeightScale; }
  int Pitch() const { return CellHeight() > kLinePitch ? CellHeight() : kLinePitch; }
};

// A monochrome picture, one byte per dot (1 = ink), at most kPaperWidth wide.
struct RasterImage {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Ink;
  PaperAlign Align = PaperAlign::Center;
  bool At(int x, int y) const { return Ink[static_cast<size_t>(y) * Width + x] != 0; }
};

struct BarcodeBar {
  float X, Y, Width, Height;
};
struct BarcodeLabel {
  float X, Baseline, FontSize;
  int HAlign;  // 0 centre, 1 left, 2 right of X
  std::string Text;
};

// A linear barcode drawn by libzint, in dots; the printer draws its own from Data.
struct LinearBarcode {
  vrReceiptMessageBarcodeType Type = bt_CODE128;
  std::string Data;  // what the printer encodes (Interleaved 2 of 5 padded to an even length)
  int Module = 2;    // narrow bar width in dots
  bool HRI = true;
  PaperAlign Align = PaperAlign::Left;
  float Width = 0, Height = 0;
  int Quiet() const { return kBarcodeQuietModules * Module; }  // dots of blank paper each side
  std::vector<BarcodeBar> Bars;
  std::vector<BarcodeLabel> Labels;
};

struct QrSymbol {
  std::string Data;
  int Modules = 0;     // modules a side
  int ModuleSize = 4;  // dots a module
  std::vector<uint8_t> Dark;
  PaperAlign Align = PaperAlign::Left;
  int Side() const { return Modules * ModuleSize; }
  int Quiet() const { return kQrQuietModules * ModuleSize; }
  bool At(int x, int y) const { return Dark[static_cast<size_t>(y) * Modules + x] != 0; }
};

using PaperItem = std::variant<TextRow, RasterImage, LinearBarcode, QrSymbol>;

struct PaperDocument {
  std::vector<PaperItem> Items;
  // One for each line printed as text instead of what it asked for.
  std::vector<std::string> Warnings;
};

// Lays out header, body and footer lines in that order. A barcode, QR code or image that cannot
// be drawn (an image that cannot be read, data the symbology rejects, a QR code too large) is
// printed as its value in plain text, marked "[Barcode as text]", "[QR code as text]" or
// "[Image as text]", with a warning "Line N: <reason>; printed as text". The voucher markers
// that a barcode's or QR code's value may carry are left out of it, and "<CENTER>" centres it.
// Raises VrError only for a text size outside 1 to 8.
PaperDocument LayOutDocument(const kNFReceipt& aDocument);

// Height of the item on paper, in dots, including the gap the printer leaves after it.
int ItemHeight(const PaperItem& aItem);
int ItemWidth(const PaperItem& aItem);
// Left edge of an item of that width for the alignment.
int AlignedX(PaperAlign aAlign, int aWidth);
// Left edge of a barcode or QR code of that width, aligned within the paper less its quiet zone
// of aQuiet dots on either side.
int SymbolX(PaperAlign aAlign, int aWidth, int aQuiet);

}  // namespace vrtf::printer
