#pragma once
// The logo printed for a voucher's "<IMG>" line: a 196 x 196, 1-bit Windows BMP drawn by
// tools/logo/draw_logo.py.
#include <cstddef>

namespace vrtf {

inline constexpr size_t kVoucherLogoBmpSize = 5550;
extern const unsigned char kVoucherLogoBmp[kVoucherLogoBmpSize];

}  // namespace vrtf
