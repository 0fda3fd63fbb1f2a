/*
 * Loads a PNG into a cairo image surface that the Picture owns and frees, and measures its ink
 * from one per-pixel test of brightness: counts along a row, runs of equal colour, and bands of
 * inked rows with their bounding box. A failed load leaves a surface in an error state, which Ok
 * reports, so callers check it before reading pixels.
 */
#pragma once
// A picture the reference printer manager wrote, read back with cairo: its ink, dot by dot.
#ifdef VRTF_PRINTER_MANAGER_PATH
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vrtf::test {

// The picture of one printed document.
class Picture {
 public:
  explicit Picture(const std::string& aPath) : surface_(cairo_image_surface_create_from_png(aPath.c_str())) {}
  ~Picture() { cairo_surface_destroy(surface_); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  bool Ok() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }
  int Width() const { return cairo_image_surface_get_width(surface_); }
  int Height() const { return cairo_image_surface_get_height(surface_); }
  bool Dark(int x, int y) const {
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    // Rows are stride bytes apart, which can exceed four times the width; the pixel is read as one
    // 32-bit word with red in bits 16 to 23.
    const auto* pixel = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * cairo_image_surface_get_stride(surface_)) + x;
    const int r = (*pixel >> 16) & 0xFF, g = (*pixel >> 8) & 0xFF, b = *pixel & 0xFF;
    // Weighted brightness in thousandths: pure red gives 255*299/1000 = 76 and counts as dark,
    // while mid grey 128 gives exactly 128 and does not.
    return (r * 299 + g * 587 + b * 114) / 1000 < 128;
  }
  // Counts from x0 up to but not including x1; a negative x1 means the right edge.
  int Ink(int y, int x0 = 0, int x1 = -1) const {
    if (x1 < 0) x1 = Width();
    int count = 0;
    for (int x = x0; x < x1; ++x) count += Dark(x, y);
    return count;
  }
  // Runs of equal colour along a row: {dark?, length}.
  std::vector<std::pair<bool, int>> Runs(int y, int x0, int x1) const {
    std::vector<std::pair<bool, int>> runs;
    for (int x = x0; x < x1; ++x) {
      if (runs.empty() || runs.back().first != Dark(x, y)) runs.push_back({Dark(x, y), 0});
      ++runs.back().second;
    }
    return runs;
  }
  struct Band {
    int Top, Bottom, Left, Right;  // inclusive
    int Height() const { return Bottom - Top + 1; }
    int Width() const { return Right - Left + 1; }
  };
  // Runs of rows with ink, separated by blank rows.
  std::vector<Band> Bands() const {
    std::vector<Band> bands;
    bool inBand = false;
    for (int y = 0; y < Height(); ++y) {
      const bool ink = Ink(y) > 0;
      // Left starts at Width() and Right at -1 so the first dark pixel sets both.
      if (ink && !inBand) bands.push_back({y, y, Width(), -1});
      if (ink) {
        Band& band = bands.back();
        band.Bottom = y;
        for (int x = 0; x < Width(); ++x)
          if (Dark(x, y)) band.Left = std::min(band.Left, x), band.Right = std::max(band.Right, x);
      }
      // A single blank row ends a band.
      inBand = ink;
    }
    return bands;
  }

 private:
  cairo_surface_t* surface_;
};

}  // namespace vrtf::test
#endif
