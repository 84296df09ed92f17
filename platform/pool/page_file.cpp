// The page file module: decodes a page image file into the pool's own pixels.
#include "pool/page_file.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

namespace vl::pool {
namespace {

// The resolution a PNG, JPEG or TIFF file states; 0 when it states none.
LONG FileResolution(const std::string& path) {
  l_int32 format = IFF_UNKNOWN;
  if (findFileFormat(path.c_str(), &format)) return 0;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return 0;
  l_int32 x = 0, y = 0;
  if (format == IFF_PNG) {
    fgetPngResolution(file, &x, &y);
  } else if (format == IFF_JFIF_JPEG) {
    fgetJpegResolution(file, &x, &y);
  } else if (L_FORMAT_IS_TIFF(format)) {
    getTiffResolution(file, &x, &y);
  }
  std::fclose(file);
  return y > 0 ? LONG(y) : 0;
}

// Grey pages stay grey (bilevel and palette ones of grey become 8-bit grey); anything with colour
// becomes 24-bit B, G, R. Alpha is dropped.
bool ReadPageImage(const std::string& path, PageImage* out) {
  std::unique_ptr<Pix, void (*)(Pix*)> pix(pixRead(path.c_str()), [](Pix* p) { pixDestroy(&p); });
  if (!pix) return false;
  if (pixGetColormap(pix.get())) pix.reset(pixRemoveColormap(pix.get(), REMOVE_CMAP_BASED_ON_SRC));
  if (!pix) return false;
  const l_int32 depth = pixGetDepth(pix.get());
  // A bilevel page becomes grey bytes as it is copied out, without an 8-bit page between.
  const bool bilevel = depth == 1;
  if (depth == 2 || depth == 4) {
    pix.reset(pixConvertTo8(pix.get(), 0));
  } else if (depth == 16) {
    pix.reset(pixConvert16To8(pix.get(), L_MS_BYTE));
  } else if (depth != 1 && depth != 8 && depth != 32) {
    return false;
  }
  if (!pix) return false;
  const l_int32 width = pixGetWidth(pix.get()), height = pixGetHeight(pix.get());
  if (width <= 0 || height <= 0 || int64_t(width) * height > (int64_t(1) << 31)) return false;
  const bool colour = pixGetDepth(pix.get()) == 32;
  const size_t stride = (size_t(width) * (colour ? 3 : 1) + 3) & ~size_t(3);
  out->pixels.assign(stride * size_t(height), 0);
  const l_uint32* data = pixGetData(pix.get());
  const l_int32 wpl = pixGetWpl(pix.get());
  for (l_int32 y = 0; y < height; ++y) {
    const l_uint32* line = data + size_t(y) * size_t(wpl);
    BYTE* row = out->pixels.data() + size_t(y) * stride;
    if (colour) {
      for (l_int32 x = 0; x < width; ++x) {
        const l_uint32 word = line[x];
        row[3 * x] = BYTE(word >> L_BLUE_SHIFT);
        row[3 * x + 1] = BYTE(word >> L_GREEN_SHIFT);
        row[3 * x + 2] = BYTE(word >> L_RED_SHIFT);
      }
    } else if (bilevel) {
      for (l_int32 x = 0; x < width; x += 8) {
        const unsigned eight = GET_DATA_BYTE(line, x / 8);  // the first pixel highest, ink set
        for (l_int32 i = 0; i < std::min(8, width - x); ++i) row[x + i] = (eight >> (7 - i)) & 1 ? 0 : 255;
      }
    } else {
      for (l_int32 x = 0; x < width; ++x) row[x] = BYTE(GET_DATA_BYTE(line, x));
    }
  }
  out->view.pixels = out->pixels.data();
  out->view.width = width;
  out->view.height = height;
  out->view.bytesPerRow = LONG(stride);
  out->view.format = colour ? PagePixelFormat::Bgr24 : PagePixelFormat::Grey8;
  return true;
}

}  // namespace
}  // namespace vl::pool

extern "C" __attribute__((visibility("default"))) int VlReadPageFile(const char* path, vl::pool::PageImage* out) {
  setMsgSeverity(L_SEVERITY_NONE);
  try {
    if (!vl::pool::ReadPageImage(path, out)) return 0;
    out->view.xDpi = out->view.yDpi = vl::pool::FileResolution(path);
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}
