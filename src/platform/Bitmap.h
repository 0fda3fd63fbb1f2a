#pragma once
// A picture in memory, as the spooler channel prints it: rows top down, one 32-bit pixel each,
// 0xAARRGGBB with the colour premultiplied by alpha (opaque pictures simply use 0xFFRRGGBB).
#include <cstdint>
#include <vector>

namespace vrtf::platform {

struct Bitmap {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint32_t> Pixels;  // Width * Height entries

  Bitmap() = default;
  Bitmap(int32_t aWidth, int32_t aHeight, uint32_t aFill = 0xFFFFFFFFu)
      : Width(aWidth), Height(aHeight), Pixels(static_cast<size_t>(aWidth) * static_cast<size_t>(aHeight), aFill) {}
  bool Empty() const { return Width <= 0 || Height <= 0 || Pixels.size() != static_cast<size_t>(Width) * Height; }
  uint32_t& At(int32_t x, int32_t y) { return Pixels[static_cast<size_t>(y) * Width + x]; }
};

}  // namespace vrtf::platform
