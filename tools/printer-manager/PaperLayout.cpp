/*
 * Turns a non-fiscal receipt's header, body and footer lines into a PaperDocument of text rows,
 * raster images, linear barcodes and QR symbols measured in printer dots. Text is split into
 * printable characters and wrapped by character at the paper's column count. Images come from
 * gdk-pixbuf, fitted to the paper width and thresholded to ink; QR codes come from libqrencode and
 * barcodes from libzint as vector bars and labels. An image, barcode or QR line that raises prints
 * as marked text with a warning. ItemHeight, ItemWidth, SymbolX and AlignedX give each item's size
 * and left offset.
 */
#include "PaperLayout.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <qrencode.h>
#include <zint.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/Text.h"
#include "base/VrError.h"
#include "receipt/krptUtil.h"

namespace vrtf::printer {
namespace {

// A QR code is drawn about 30 mm a side, with modules of 2 to 8 dots.
constexpr int kQrTargetSide = 240;
// Tallest image in dots after fitting to the paper width; a taller one raises in AddImage and so
// prints as text.
constexpr int kMaxImageHeight = 10000;

// Centre and right map through; every other alignment value is left.
PaperAlign AlignOf(vrReceiptMessageLineAlignment aAlignment) {
  switch (aAlignment) {
    case la_center: return PaperAlign::Center;
    case la_right: return PaperAlign::Right;
    default: return PaperAlign::Left;
  }
}

// Byte count of a UTF-8 sequence from its lead byte: 110xxxxx gives 2, 1110xxxx 3, 11110xxx 4;
// ASCII and any other byte, such as a stray continuation byte, count as 1.
size_t CodePointLength(unsigned char aLead) {
  return aLead < 0x80 ? 1 : (aLead >> 5) == 6 ? 2 : (aLead >> 4) == 14 ? 3 : (aLead >> 3) == 30 ? 4 : 1;
}

// Control characters never reach the printer as such: in a text they would be printer commands.
std::vector<std::string> PrintableCharacters(const std::string& aText) {
  std::vector<std::string> characters;
  for (size_t i = 0; i < aText.size();) {
    const auto lead = static_cast<unsigned char>(aText[i]);
    // Clamped so a sequence cut short at the end of the text is taken as far as it goes and never
    // read past.
    const size_t length = std::min(CodePointLength(lead), aText.size() - i);
    // C0 controls, tab and line feed included, and DEL become a blank; the next branch does the
    // same for the C1 controls U+0080 to U+009F, encoded C2 80 to C2 9F. Each entry is one whole
    // character, so wrapping counts characters, not bytes.
    if (length == 1 && (lead < 0x20 || lead == 0x7F)) characters.emplace_back(" ");
    else if (length == 2 && lead == 0xC2 && static_cast<unsigned char>(aText[i + 1]) < 0xA0) characters.emplace_back(" ");
    else characters.push_back(aText.substr(i, length));
    i += length;
  }
  return characters;
}

// The printer wraps a long line by characters; so does the picture.
void AddTextRows(const std::string& aText, const TextRow& aRow, PaperDocument& aPaper) {
  // Characters that fit across the paper at this row's cell width, fewer for wider scaling. If
  // columns were 48, a text of 100 characters would give rows of 48, 48 and 4.
  const int columns = kPaperWidth / aRow.CellWidth();
  const std::vector<std::string> characters = PrintableCharacters(aText);
  size_t start = 0;
  // A do-while, so an empty text still yields one empty row and a blank line prints.
  do {
    TextRow piece = aRow;
    const size_t end = std::min(characters.size(), start + static_cast<size_t>(columns));
    for (size_t i = start; i < end; ++i) piece.Text += characters[i];
    // The character count, not the byte count, is what ItemWidth multiplies by the cell width.
    piece.Characters = static_cast<int>(end - start);
    aPaper.Items.push_back(std::move(piece));
    start = end;
  } while (start < characters.size());
}

void AddText(const kReceiptMessageTextLine& aLine, PaperDocument& aPaper) {
  // Size 0 means unset and prints at normal size; anything else outside the range raises.
  int size = aLine.Size == 0 ? 1 : aLine.Size;
  if (size < 1 || size > kMaxMagnification)
    throw VrError("Text size " + std::to_string(aLine.Size) + " is out of range (1 to 8)");
  TextRow row;
  row.Align = AlignOf(aLine.Alignment);
  const auto& effects = aLine.Effects;
  // Double size sets both double width and double height; each doubles the size and is capped at
  // kMaxMagnification, so size 2 with double height gives width scale 2 and height scale 4.
  const bool doubleWidth = effects.Contains(le_doublewidth) || effects.Contains(le_doublesize);
  const bool doubleHeight = effects.Contains(le_doubleheight) || effects.Contains(le_doublesize);
  row.WidthScale = std::min(size * (doubleWidth ? 2 : 1), kMaxMagnification);
  row.HeightScale = std::min(size * (doubleHeight ? 2 : 1), kMaxMagnification);
  row.Bold = effects.Contains(le_bold);
  row.Italic = effects.Contains(le_italic);
  row.Underline = effects.Contains(le_underline);
  row.Inverted = effects.Contains(le_invertcolors);
  row.Condensed = effects.Contains(le_condensed);
  AddTextRows(aLine.Value(), row, aPaper);
}

// Releases the pixbuf's reference when the PixbufPtr goes, on every path out of AddImage including
// the throws.
struct PixbufUnref {
  void operator()(GdkPixbuf* aPixbuf) const { g_object_unref(aPixbuf); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufUnref>;

void AddImage(const kReceiptMessageImageLine& aLine, PaperDocument& aPaper) {
  const std::string path = aLine.Value();
  // Resource images raise here, which AddLines turns into a text line.
  if (aLine.Source != is_FileSystem)
    throw VrError("Image " + path + ": only file system images can be printed, not resources");
  if (path.empty()) throw VrError("Image line without a file name");
  GError* error = nullptr;
  PixbufPtr pixbuf(gdk_pixbuf_new_from_file(path.c_str(), &error));
  if (!pixbuf) {
    // The message is copied out before the GError is freed and the error raised.
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    throw VrError("Image " + path + " cannot be read: " + message);
  }
  int width = gdk_pixbuf_get_width(pixbuf.get()), height = gdk_pixbuf_get_height(pixbuf.get());
  if (width > kPaperWidth) {
    // Keeps the aspect ratio with at least one row: were the paper 576 dots, a 1152 x 300 image
    // would become 576 x 150.
    height = std::max(1, static_cast<int>(std::lround(static_cast<double>(height) * kPaperWidth / width)));
    width = kPaperWidth;
    // Scaling is skipped when the fitted image would be too tall anyway, since the height check
    // below then raises.
    if (height <= kMaxImageHeight)
      pixbuf.reset(gdk_pixbuf_scale_simple(pixbuf.get(), width, height, GDK_INTERP_BILINEAR));
    if (!pixbuf) throw VrError("Image " + path + " cannot be scaled to the paper width");
  }
  if (height > kMaxImageHeight)
    throw VrError("Image " + path + " is " + std::to_string(height) + " dots tall; at most " +
                  std::to_string(kMaxImageHeight) + " are printed");

  RasterImage image;
  image.Width = width;
  image.Height = height;
  image.Align = AlignOf(aLine.Alignment);
  // One ink value per dot, row after row, width dots to a row.
  image.Ink.resize(static_cast<size_t>(width) * height);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf.get());
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf.get());
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows are rowstride bytes apart, which can be more than width times channels.
      const guchar* p = pixels + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * channels;
      // Weighted luma of red, green and blue with the BT.601 weights, in 0 to 255.
      const int luminance = (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000;
      // A dot takes ink when darker than mid grey and, in an image with alpha, at least half
      // opaque; transparent dots stay blank.
      image.Ink[static_cast<size_t>(y) * width + x] = (luminance < 128 && (!alpha || p[3] >= 128)) ? 1 : 0;
    }
  }
  aPaper.Items.push_back(std::move(image));
}

// Frees libqrencode's result on every path out of AddQrCode.
struct QrUnref {
  void operator()(QRcode* aCode) const { QRcode_free(aCode); }
};

// A barcode's or QR code's value and alignment as the voucher meant them: the voucher's markers
// for text reach the value when they surround a code ("<CENTER><BC>...</BC></CENTER>").
struct SymbolValue {
  std::string Data;
  PaperAlign Align = PaperAlign::Left;
};

SymbolValue SymbolValueOf(const kReceiptMessageBarcodeLine& aLine) {
  static constexpr std::string_view kVoucherMarkers[] = {"<CENTER>", "</CENTER>", "<INVERSE>",
                                                         "</INVERSE>", "<BOLD>",  "</BOLD>"};
  SymbolValue value{aLine.Value(), AlignOf(aLine.Alignment)};
  // A <CENTER> anywhere in the value centres the symbol whatever the line's own alignment; then
  // all six markers are removed, so <CENTER>12345</CENTER> becomes 12345, centred.
  if (value.Data.find("<CENTER>") != std::string::npos) value.Align = PaperAlign::Center;
  for (std::string_view marker : kVoucherMarkers) value.Data = ReplaceAll(std::move(value.Data), marker, "");
  return value;
}

void AddQrCode(const kReceiptMessageBarcodeLine& aLine, const SymbolValue& aValue, PaperDocument& aPaper) {
  QrSymbol symbol;
  symbol.Data = aValue.Data;
  symbol.Align = aValue.Align;
  if (symbol.Data.empty()) throw VrError("QR code without a value");
  // A negative minimum version becomes 0, which lets libqrencode pick the smallest version that
  // holds the data; above 40 raises.
  const int version = std::max(aLine.QRCodeMinVersion, 0);
  if (version > 40) throw VrError("QR code version " + std::to_string(version) + " is out of range (1 to 40)");
  std::unique_ptr<QRcode, QrUnref> code(
      QRcode_encodeData(static_cast<int>(symbol.Data.size()), reinterpret_cast<const unsigned char*>(symbol.Data.data()),
                        version, QR_ECLEVEL_M));
  // libqrencode returns null when it cannot encode; the message reports that as data too long.
  if (!code)
    throw VrError("QR code of " + std::to_string(symbol.Data.size()) + " bytes cannot be encoded: too long");
  symbol.Modules = code->width;
  // Aims at a 240-dot side: 25 modules give 240 / 25 = 9, clamped to 8 for 200 dots; 57 modules
  // give 4 for 228 dots.
  symbol.ModuleSize = std::clamp(kQrTargetSide / code->width, 2, 8);
  symbol.Dark.resize(static_cast<size_t>(code->width) * code->width);
  // Bit 0 of each libqrencode byte marks a dark module; its other bits are dropped.
  for (size_t i = 0; i < symbol.Dark.size(); ++i) symbol.Dark[i] = code->data[i] & 1;
  aPaper.Items.push_back(std::move(symbol));
}

struct ZintDelete {
  void operator()(zint_symbol* aSymbol) const { ZBarcode_Delete(aSymbol); }
};

// False for empty text.
bool AllDigits(const std::string& aText) {
  return !aText.empty() && std::all_of(aText.begin(), aText.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The symbology and the data the printer gets; the lengths are those both the printer and
// libzint take.
int Symbology(vrReceiptMessageBarcodeType aType, std::string& aData) {
  // The barcode type's name, used only in the error message.
  const std::string name = krptUtil::EncodeBarcodeType(aType);
  auto digits = [&](size_t aMin, size_t aMax) {
    if (!AllDigits(aData) || aData.size() < aMin || aData.size() > aMax)
      throw VrError("Barcode " + aData + " cannot be printed as " + name + ": it takes " + std::to_string(aMin) +
                    (aMin == aMax ? "" : " to " + std::to_string(aMax)) + " digits");
  };
  switch (aType) {
    // A 13th digit is taken as a check digit for libzint to verify; with 12 it adds its own. EAN-8
    // works the same way with 7 or 8 digits.
    case bt_EAN13: digits(12, 13); return aData.size() == 13 ? BARCODE_EANX_CHK : BARCODE_EANX;
    case bt_EAN8: digits(7, 8); return aData.size() == 8 ? BARCODE_EANX_CHK : BARCODE_EANX;
    case bt_UPCA: digits(11, 12); return BARCODE_UPCA;
    case bt_UPCE: digits(6, 8); return BARCODE_UPCE;
    case bt_Interleaved2Of5:
      digits(1, 254);
      // An odd count gets a leading zero in aData itself, so the printer and libzint both get the
      // padded value: 123 becomes 0123.
      if (aData.size() % 2) aData.insert(aData.begin(), '0');  // the symbology encodes digit pairs
      return BARCODE_C25INTER;
    // Code 39 and the Code 128 default take any value that passed the printable-ASCII check;
    // libzint raises on what its symbology rejects.
    case bt_CODE39: return BARCODE_CODE39;
    default: return BARCODE_CODE128;
  }
}

void AddLinearBarcode(const kReceiptMessageBarcodeLine& aLine, const SymbolValue& aValue, PaperDocument& aPaper) {
  LinearBarcode barcode;
  barcode.Type = aLine.BarcodeType;
  barcode.Data = aValue.Data;
  barcode.HRI = aLine.HRI;
  barcode.Align = aValue.Align;
  if (barcode.Data.empty()) throw VrError("Barcode without a value");
  // 255 bounds the one-byte data length the ESC/POS encoder sends; only bytes 0x20 to 0x7E pass.
  if (barcode.Data.size() > 255 ||
      !std::all_of(barcode.Data.begin(), barcode.Data.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
    throw VrError("Barcode " + barcode.Data + " cannot be printed: printable ASCII only, at most 255 characters");
  // Symbology may pad the data, so it runs before the data goes to libzint.
  const int symbology = Symbology(barcode.Type, barcode.Data);

  std::unique_ptr<zint_symbol, ZintDelete> symbol(ZBarcode_Create());
  if (!symbol) throw VrError("Out of memory for a barcode");
  symbol->symbology = symbology;
  symbol->show_hrt = barcode.HRI ? 1 : 0;
  // Quiet zones are left out of the drawing; Quiet() supplies them as margins when the item is
  // placed and printed.
  symbol->output_options = BARCODE_NO_QUIET_ZONES;
  if (ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(barcode.Data.data()),
                      static_cast<int>(barcode.Data.size())) >= ZINT_ERROR)
    throw VrError("Barcode " + barcode.Data + " cannot be printed as " + krptUtil::EncodeBarcodeType(barcode.Type) +
                  ": " + symbol->errtxt);
  // Narrow bars of 3 dots where they fit with their quiet zones, down to 1.
  const int quietModules = 2 * kBarcodeQuietModules;
  // Narrow-bar width in dots: the paper divided by the symbol's modules plus both quiet zones,
  // capped at 3. Were the paper 576 dots and the quiet zones 20 modules in all, a 95-module EAN-13
  // would get 576 / 115 = 5, capped to 3.
  barcode.Module = std::min(3, kPaperWidth / (std::max(symbol->width, 1) + quietModules));
  if (barcode.Module < 1)
    throw VrError("Barcode " + barcode.Data + " is " + std::to_string(symbol->width) + " modules wide; at most " +
                  std::to_string(kPaperWidth - quietModules) + " fit on the paper with its quiet zones");
  // Vector units are half a module at scale 1.
  symbol->scale = static_cast<float>(barcode.Module) / 2.0f;
  symbol->height = static_cast<float>(kBarHeight) / static_cast<float>(barcode.Module);
  if (ZBarcode_Buffer_Vector(symbol.get(), 0) >= ZINT_ERROR || !symbol->vector)
    throw VrError("Barcode " + barcode.Data + " cannot be drawn: " + symbol->errtxt);
  barcode.Width = symbol->vector->width;
  barcode.Height = symbol->vector->height;
  // Checked again on the drawn width, which is the size placed on the paper.
  if (barcode.Width + 2 * barcode.Quiet() > kPaperWidth)
    throw VrError("Barcode " + barcode.Data + " is too wide for the paper");
  // Bars and labels are copied out of libzint's lists, which are released with the symbol when it
  // is deleted.
  for (auto* rect = symbol->vector->rectangles; rect; rect = rect->next)
    barcode.Bars.push_back({rect->x, rect->y, rect->width, rect->height});
  for (auto* label = symbol->vector->strings; label; label = label->next)
    barcode.Labels.push_back({label->x, label->y, label->fsize, label->halign,
                              std::string(reinterpret_cast<const char*>(label->text))});
  aPaper.Items.push_back(std::move(barcode));
}

// A line that cannot be drawn as what it asks for prints as its value in text, marked, so that
// the rest of the document still prints and nothing of it goes missing.
void AddAsText(const std::string& aKind, const std::string& aValue, PaperAlign aAlign, int aLineNumber,
               const std::string& aReason, PaperDocument& aPaper) {
  TextRow row;
  row.Align = aAlign;
  // The value keeps the row's default text settings and only the line's alignment; the bracketed
  // prefix names the kind.
  AddTextRows("[" + aKind + " as text] " + aValue, row, aPaper);
  // The warning counts lines across header, body and footer together, from 1.
  aPaper.Warnings.push_back("Line " + std::to_string(aLineNumber) + ": " + aReason + "; printed as text");
}

void AddLines(const kReceiptMessageLines& aLines, int& aLineNumber, PaperDocument& aPaper) {
  for (const auto& line : aLines) {
    // Counted before the type tests, so a line of any other type still advances the number, though
    // it adds nothing.
    ++aLineNumber;
    if (auto* text = dynamic_cast<const kReceiptMessageTextLine*>(line.get())) {
      // A text line that raises, such as one with an out-of-range size, is not caught and ends the
      // layout.
      AddText(*text, aPaper);
    } else if (auto* image = dynamic_cast<const kReceiptMessageImageLine*>(line.get())) {
      try {
        AddImage(*image, aPaper);
      } catch (const VrError& e) {
        AddAsText("Image", image->Value(), AlignOf(image->Alignment), aLineNumber, e.what(), aPaper);
      }
    } else if (auto* barcode = dynamic_cast<const kReceiptMessageBarcodeLine*>(line.get())) {
      // Markers are stripped before the try, so a fallback prints the cleaned value with its
      // resolved alignment.
      const SymbolValue value = SymbolValueOf(*barcode);
      const bool qrCode = barcode->BarcodeType == bt_QRCODE;
      try {
        if (qrCode) AddQrCode(*barcode, value, aPaper);
        else AddLinearBarcode(*barcode, value, aPaper);
      } catch (const VrError& e) {
        AddAsText(qrCode ? "QR code" : "Barcode", value.Data, value.Align, aLineNumber, e.what(), aPaper);
      }
    }
  }
}

}  // namespace

// Header, body and footer in that order, with one line count running through all three.
PaperDocument LayOutDocument(const kNFReceipt& aDocument) {
  PaperDocument paper;
  int lineNumber = 0;
  AddLines(aDocument.HeaderLines, lineNumber, paper);
  AddLines(aDocument.Lines, lineNumber, paper);
  AddLines(aDocument.FooterLines, lineNumber, paper);
  return paper;
}

// Vertical dots an item takes: text rows take their pitch, and barcodes and QR codes add
// kSymbolGap below.
int ItemHeight(const PaperItem& aItem) {
  struct {
    int operator()(const TextRow& r) const { return r.Pitch(); }
    int operator()(const RasterImage& i) const { return i.Height; }
    int operator()(const LinearBarcode& b) const { return static_cast<int>(std::ceil(b.Height)) + kSymbolGap; }
    int operator()(const QrSymbol& q) const { return q.Side() + kSymbolGap; }
  } height;
  return std::visit(height, aItem);
}

int ItemWidth(const PaperItem& aItem) {
  struct {
    // A text row is as wide as its characters, not the paper.
    int operator()(const TextRow& r) const { return r.Characters * r.CellWidth(); }
    int operator()(const RasterImage& i) const { return i.Width; }
    int operator()(const LinearBarcode& b) const { return static_cast<int>(std::ceil(b.Width)); }
    int operator()(const QrSymbol& q) const { return q.Side(); }
  } width;
  return std::visit(width, aItem);
}

// Left offset of a symbol that keeps its quiet zone and never starts left of it: were the paper
// 576 dots, a 200-dot symbol with 16 quiet dots would start at 188 centred and at 360
// right-aligned.
int SymbolX(PaperAlign aAlign, int aWidth, int aQuiet) {
  switch (aAlign) {
    case PaperAlign::Center: return std::max(aQuiet, (kPaperWidth - aWidth) / 2);
    case PaperAlign::Right: return std::max(aQuiet, kPaperWidth - aQuiet - aWidth);
    default: return aQuiet;
  }
}

// Like SymbolX without a quiet zone; an item wider than the paper starts at 0.
int AlignedX(PaperAlign aAlign, int aWidth) {
  switch (aAlign) {
    case PaperAlign::Center: return std::max(0, (kPaperWidth - aWidth) / 2);
    case PaperAlign::Right: return std::max(0, kPaperWidth - aWidth);
    default: return 0;
  }
}

}  // namespace vrtf::printer
