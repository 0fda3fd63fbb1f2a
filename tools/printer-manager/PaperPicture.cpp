#include "PaperPicture.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include <png.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <memory>
#include <vector>

#include "base/VrError.h"

namespace vrtf::printer {
namespace {

// Blank paper above the first line and the feed to the cutter below the last.
constexpr int kTopMargin = 12;
constexpr int kCutFeed = 3 * kLinePitch;
// DejaVu Sans Mono advances 0.602 em a character.
constexpr double kMonoAdvance = 1233.0 / 2048.0;
constexpr const char* kFontFamily = "DejaVu Sans Mono";
constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu";

// The four faces of the paper's font, loaded once from fonts-dejavu-core's files through FreeType.
// Drawing then never goes through fontconfig, which would load its configuration into caches that
// are never freed. Without the files, cairo's own font selection stands in.
class PaperFonts {
 public:
  static const PaperFonts& Get() {
    static const PaperFonts fonts;
    return fonts;
  }
  cairo_font_face_t* Face(bool aBold, bool aItalic) const { return faces_[(aBold ? 1 : 0) + (aItalic ? 2 : 0)]; }

 private:
  PaperFonts() {
    static const char* const kFiles[4] = {"DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSansMono-Oblique.ttf",
                                          "DejaVuSansMono-BoldOblique.ttf"};
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    for (int i = 0; i < 4; ++i) {
      const std::string path = std::string(kFontFolder) + "/" + kFiles[i];
      FT_Face face = nullptr;
      if (library_ && FT_New_Face(library_, path.c_str(), 0, &face) == 0) {
        faces_[i] = cairo_ft_font_face_create_for_ft_face(face, 0);
      } else {
        faces_[i] = cairo_toy_font_face_create(kFontFamily, (i & 2) ? CAIRO_FONT_SLANT_OBLIQUE : CAIRO_FONT_SLANT_NORMAL,
                                               (i & 1) ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
      }
    }
  }
  // The faces and FreeType stay for the life of the process, as cairo keeps using them.
  FT_Library library_ = nullptr;
  cairo_font_face_t* faces_[4] = {};
};

struct SurfaceDestroy {
  void operator()(cairo_surface_t* aSurface) const { cairo_surface_destroy(aSurface); }
};
struct ContextDestroy {
  void operator()(cairo_t* aContext) const { cairo_destroy(aContext); }
};

void Ink(cairo_t* cr, bool aInk) {
  if (aInk) cairo_set_source_rgb(cr, 0, 0, 0);
  else cairo_set_source_rgb(cr, 1, 1, 1);
}

void DrawText(cairo_t* cr, const TextRow& aRow, int aTop) {
  const int width = aRow.Characters * aRow.CellWidth();
  const int x = AlignedX(aRow.Align, width);
  // As on the printer: the character cells first, then the rest of the line spacing as paper.
  if (aRow.Inverted) {
    Ink(cr, true);
    cairo_rectangle(cr, x, aTop, width, aRow.CellHeight());
    cairo_fill(cr);
  }
  if (aRow.Text.empty()) return;
  const int baseWidth = aRow.Condensed ? kFontBWidth : kFontAWidth;
  const int baseHeight = aRow.Condensed ? kFontBHeight : kFontAHeight;
  cairo_save(cr);
  cairo_translate(cr, x, aTop);
  cairo_scale(cr, aRow.WidthScale, aRow.HeightScale);
  cairo_set_font_face(cr, PaperFonts::Get().Face(aRow.Bold, aRow.Italic));
  cairo_set_font_size(cr, baseWidth / kMonoAdvance);
  cairo_font_extents_t font;
  cairo_font_extents(cr, &font);
  // Centre the font's ascent and descent in the cell.
  const double baseline = (baseHeight - (font.ascent + font.descent)) / 2 + font.ascent;
  Ink(cr, !aRow.Inverted);
  cairo_move_to(cr, 0, baseline);
  cairo_show_text(cr, aRow.Text.c_str());
  if (aRow.Underline) {
    cairo_rectangle(cr, 0, baseline + 2, aRow.Characters * baseWidth, 1.5);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

void DrawRaster(cairo_t* cr, const RasterImage& aImage, int aTop) {
  const int x0 = AlignedX(aImage.Align, aImage.Width);
  Ink(cr, true);
  for (int y = 0; y < aImage.Height; ++y) {
    // One rectangle for each run of ink along the row.
    for (int x = 0; x < aImage.Width;) {
      if (!aImage.At(x, y)) {
        ++x;
        continue;
      }
      int end = x;
      while (end < aImage.Width && aImage.At(end, y)) ++end;
      cairo_rectangle(cr, x0 + x, aTop + y, end - x, 1);
      x = end;
    }
  }
  cairo_fill(cr);
}

void DrawBarcode(cairo_t* cr, const LinearBarcode& aBarcode, int aTop) {
  const int x0 = SymbolX(aBarcode.Align, static_cast<int>(aBarcode.Width + 0.5f), aBarcode.Quiet());
  Ink(cr, true);
  for (const BarcodeBar& bar : aBarcode.Bars) cairo_rectangle(cr, x0 + bar.X, aTop + bar.Y, bar.Width, bar.Height);
  cairo_fill(cr);
  cairo_set_font_face(cr, PaperFonts::Get().Face(false, false));
  for (const BarcodeLabel& label : aBarcode.Labels) {
    cairo_set_font_size(cr, label.FontSize);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, label.Text.c_str(), &extents);
    double x = x0 + label.X;
    if (label.HAlign == 0) x -= extents.x_advance / 2;
    else if (label.HAlign == 2) x -= extents.x_advance;
    cairo_move_to(cr, x, aTop + label.Baseline);
    cairo_show_text(cr, label.Text.c_str());
  }
}

void DrawQr(cairo_t* cr, const QrSymbol& aSymbol, int aTop) {
  const int x0 = SymbolX(aSymbol.Align, aSymbol.Side(), aSymbol.Quiet());
  Ink(cr, true);
  for (int y = 0; y < aSymbol.Modules; ++y)
    for (int x = 0; x < aSymbol.Modules; ++x)
      if (aSymbol.At(x, y))
        cairo_rectangle(cr, x0 + x * aSymbol.ModuleSize, aTop + y * aSymbol.ModuleSize, aSymbol.ModuleSize,
                        aSymbol.ModuleSize);
  cairo_fill(cr);
}

// Thermal paper knows no colour: the picture is saved as 8-bit grey, a quarter of the data that
// zlib would otherwise compress, with libpng's fast setting.
std::string EncodeGreyPng(cairo_surface_t* aSurface) {
  cairo_surface_flush(aSurface);
  const int width = cairo_image_surface_get_width(aSurface), height = cairo_image_surface_get_height(aSurface);
  const int stride = cairo_image_surface_get_stride(aSurface);
  const unsigned char* data = cairo_image_surface_get_data(aSurface);
  std::vector<png_byte> grey(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const uint32_t pixel = row[x];
      grey[static_cast<size_t>(y) * width + x] =
          static_cast<png_byte>((((pixel >> 16) & 0xFF) * 299 + ((pixel >> 8) & 0xFF) * 587 + (pixel & 0xFF) * 114) / 1000);
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_GRAY;
  image.flags = PNG_IMAGE_FLAG_FAST;
  std::string png(PNG_IMAGE_PNG_SIZE_MAX(image), '\0');
  png_alloc_size_t size = png.size();
  const int ok = png_image_write_to_memory(&image, png.data(), &size, 0, grey.data(), width, nullptr);
  if (!ok) {
    const std::string message = image.message;
    png_image_free(&image);
    throw VrError("The picture cannot be encoded: " + message);
  }
  png.resize(size);
  return png;
}

// The picture of the items [aBegin, aEnd): the first of the document gets the paper above it,
// the last the feed to the cutter.
std::string DrawPiece(const PaperDocument& aPaper, size_t aBegin, size_t aEnd) {
  const bool first = aBegin == 0, last = aEnd == aPaper.Items.size();
  int height = (first ? kTopMargin : 0) + (last ? kCutFeed : 0);
  for (size_t i = aBegin; i < aEnd; ++i) height += ItemHeight(aPaper.Items[i]);
  // cairo's image surfaces stop at 32767 dots.
  if (height > kMaxPictureHeight)
    throw VrError("The document is " + std::to_string(height) + " dots long; a picture takes at most 32767");

  std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPaperWidth, std::max(height, 1)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    throw VrError(std::string("The picture cannot be made: ") + cairo_status_to_string(cairo_surface_status(surface.get())));
  std::unique_ptr<cairo_t, ContextDestroy> context(cairo_create(surface.get()));
  cairo_t* cr = context.get();
  Ink(cr, false);
  cairo_paint(cr);
  // Thermal dots are either black or white.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);

  int top = first ? kTopMargin : 0;
  for (size_t i = aBegin; i < aEnd; ++i) {
    const PaperItem& item = aPaper.Items[i];
    if (auto* row = std::get_if<TextRow>(&item)) DrawText(cr, *row, top);
    else if (auto* image = std::get_if<RasterImage>(&item)) DrawRaster(cr, *image, top);
    else if (auto* barcode = std::get_if<LinearBarcode>(&item)) DrawBarcode(cr, *barcode, top);
    else if (auto* qr = std::get_if<QrSymbol>(&item)) DrawQr(cr, *qr, top);
    top += ItemHeight(item);
  }
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
    throw VrError(std::string("The picture cannot be drawn: ") + cairo_status_to_string(cairo_status(cr)));

  return EncodeGreyPng(surface.get());
}

}  // namespace

std::string DrawPaperPng(const PaperDocument& aPaper) { return DrawPiece(aPaper, 0, aPaper.Items.size()); }

std::vector<std::string> DrawPaperPictures(const PaperDocument& aPaper) {
  std::vector<std::string> pictures;
  size_t begin = 0;
  int height = kTopMargin;
  for (size_t i = 0; i < aPaper.Items.size(); ++i) {
    const int item = ItemHeight(aPaper.Items[i]);
    // Every piece keeps room for the feed, which only the last one gets; no item is taller than
    // an empty piece.
    if (i > begin && height + item + kCutFeed > kMaxPictureHeight) {
      pictures.push_back(DrawPiece(aPaper, begin, i));
      begin = i;
      height = 0;
    }
    height += item;
  }
  pictures.push_back(DrawPiece(aPaper, begin, aPaper.Items.size()));
  return pictures;
}

}  // namespace vrtf::printer
