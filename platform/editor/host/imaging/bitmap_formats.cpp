// Conversion between the editor's bitmap formats.
#include "editor/host/imaging/bitmap_formats.h"

#include <cstring>

namespace vl::editor {

// Rewrites pixels from one of four layouts into another, row by row, by way of a blue, green and
// red value for each pixel. The byte count looked up here gives the step through source and
// target, and its 0 for an unknown format doubles as the conversion's format check.
LONG BitmapBytesPerPixel(LONG format) {
  switch (format) {
    case kBitmapGrey8: return 1;
    case kBitmapBgr24: return 3;
    case kBitmapBgrx32:
    case kBitmapBgra32: return 4;
    default: return 0;
  }
}

bool ConvertBitmapPixels(const BYTE* pixels, LONG width, LONG height, LONG stride, LONG from, LONG to,
                         std::vector<BYTE>& out) {
  const LONG n = BitmapBytesPerPixel(from), m = BitmapBytesPerPixel(to);
  if (!n || !m || width < 0 || height < 0 || stride < width * n) return false;
  out.assign(static_cast<size_t>(width) * static_cast<size_t>(m) * static_cast<size_t>(height), 0);
  for (LONG y = 0; y < height; ++y) {
    const BYTE* s = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
    BYTE* d = out.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * static_cast<size_t>(m);
    for (LONG x = 0; x < width; ++x, s += n, d += m) {
      const BYTE b = s[0], g = n == 1 ? s[0] : s[1], r = n == 1 ? s[0] : s[2];
      if (m == 1) {
        // The weights add up to 256, which the shift divides out: white gives 255 * 256 >> 8 =
        // 255, and grey input keeps its value.
        d[0] = static_cast<BYTE>((r * 77 + g * 151 + b * 28) >> 8);
        continue;
      }
      d[0] = b;
      d[1] = g;
      d[2] = r;
      // The unused byte of the 32-bit layout without alpha is no transparency: it reads as opaque.
      if (m == 4) d[3] = from == kBitmapBgra32 ? s[3] : 0xFF;
    }
  }
  return true;
}

}  // namespace vl::editor
