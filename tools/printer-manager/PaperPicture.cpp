#include "PaperPicture.h"

#include <cairo.h>

#include <memory>

#include "base/VrError.h"

namespace vrtf::printer {
namespace {

// Blank paper above the first line and the feed to the cutter below the last.
constexpr int kTopMargin = 12;
constexpr int kCutFeed = 3 * kLinePitch;
// DejaVu Sans Mono advances 0.602 em a character.
constexpr double kMonoAdvance = 1233.0 / 2048.0;
constexpr const char* kFontFamily = "DejaVu Sans Mono";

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
  if (aRow.Inverted) {
    Ink(cr, true);
    cairo_rectangle(cr, x, aTop, width, aRow.Pitch());
    cairo_fill(cr);
  }
  if (aRow.Text.empty()) return;
  const int baseWidth = aRow.Condensed ? kFontBWidth : kFontAWidth;
  const int baseHeight = aRow.Condensed ? kFontBHeight : kFontAHeight;
  cairo_save(cr);
  // The cell's text sits at the bottom of the row, as the printer feeds the line spacing first.
  const double cellTop = aTop + aRow.Pitch() - aRow.CellHeight();
  cairo_translate(cr, x, cellTop);
  cairo_scale(cr, aRow.WidthScale, aRow.HeightScale);
  cairo_select_font_face(cr, kFontFamily, aRow.Italic ? CAIRO_FONT_SLANT_OBLIQUE : CAIRO_FONT_SLANT_NORMAL,
                         aRow.Bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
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
  const int x0 = AlignedX(aBarcode.Align, static_cast<int>(aBarcode.Width + 0.5f));
  Ink(cr, true);
  for (const BarcodeBar& bar : aBarcode.Bars) cairo_rectangle(cr, x0 + bar.X, aTop + bar.Y, bar.Width, bar.Height);
  cairo_fill(cr);
  cairo_select_font_face(cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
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
  const int x0 = AlignedX(aSymbol.Align, aSymbol.Side());
  Ink(cr, true);
  for (int y = 0; y < aSymbol.Modules; ++y)
    for (int x = 0; x < aSymbol.Modules; ++x)
      if (aSymbol.At(x, y))
        cairo_rectangle(cr, x0 + x * aSymbol.ModuleSize, aTop + y * aSymbol.ModuleSize, aSymbol.ModuleSize,
                        aSymbol.ModuleSize);
  cairo_fill(cr);
}

cairo_status_t AppendPng(void* aClosure, const unsigned char* aData, unsigned int aLength) {
  static_cast<std::string*>(aClosure)->append(reinterpret_cast<const char*>(aData), aLength);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string DrawPaperPng(const PaperDocument& aPaper) {
  int height = kTopMargin + kCutFeed;
  for (const PaperItem& item : aPaper.Items) height += ItemHeight(item);
  // cairo's image surfaces stop at 32767 dots; a longer document is refused, not cut short.
  if (height > 32767) throw VrError("The document is " + std::to_string(height) + " dots long; a picture takes at most 32767");

  std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPaperWidth, height));
  std::unique_ptr<cairo_t, ContextDestroy> context(cairo_create(surface.get()));
  cairo_t* cr = context.get();
  Ink(cr, false);
  cairo_paint(cr);
  // Thermal dots are either black or white.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);

  int top = kTopMargin;
  for (const PaperItem& item : aPaper.Items) {
    if (auto* row = std::get_if<TextRow>(&item)) DrawText(cr, *row, top);
    else if (auto* image = std::get_if<RasterImage>(&item)) DrawRaster(cr, *image, top);
    else if (auto* barcode = std::get_if<LinearBarcode>(&item)) DrawBarcode(cr, *barcode, top);
    else if (auto* qr = std::get_if<QrSymbol>(&item)) DrawQr(cr, *qr, top);
    top += ItemHeight(item);
  }
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
    throw VrError(std::string("The picture cannot be drawn: ") + cairo_status_to_string(cairo_status(cr)));

  std::string png;
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface.get(), AppendPng, &png);
  if (status != CAIRO_STATUS_SUCCESS)
    throw VrError(std::string("The picture cannot be encoded: ") + cairo_status_to_string(status));
  return png;
}

}  // namespace vrtf::printer
