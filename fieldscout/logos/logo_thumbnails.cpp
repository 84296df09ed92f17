// The logo list's thumbnails.
#include "logos/logo_thumbnails.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fieldscout {

LogoThumbnailSize LogoThumbnailSizeAt(LONG dpi) {
  const double d = std::max<LONG>(dpi & 0xFFFF, 96);
  return {static_cast<LONG>(std::lround(150 * d / 96)), static_cast<LONG>(std::lround(100 * d / 96))};
}

vl::ComPtr<IUnknown> MakeLogoThumbnail(IInteractionServices* interaction, IHostBitmap* picture) {
  if (!interaction || !picture) return nullptr;
  LONG width = 0, height = 0, format = 0, stride = 0;
  BYTE* pixels = nullptr;
  if (FAILED(picture->GetSize(&width, &height)) || FAILED(picture->GetFormat(&format)) ||
      FAILED(picture->GetPixels(&pixels, &stride)) || !pixels || width <= 0 || height <= 0)
    return nullptr;
  const int n = format == kBitmapGrey8 ? 1 : format == kBitmapBgr24 ? 3 : format == kBitmapBgra32 ? 4 : 0;
  if (!n || stride < width * n) return nullptr;
  vl::ComPtr<IUnknown> image;
  if (FAILED(interaction->CreateDisplayImage(width, height, image.put())) || !image) return nullptr;
  auto buffer = image.query<IPixelBuffer>();
  BYTE* target = nullptr;
  LONG targetStride = 0;
  if (!buffer || FAILED(buffer->GetPixels(&target, &targetStride)) || !target || targetStride < width * 4)
    return nullptr;
  // The picture and the display image need not pad their rows alike: each row is copied by itself.
  for (LONG y = 0; y < height; ++y) {
    const BYTE* s = pixels + size_t(y) * size_t(stride);
    BYTE* d = target + size_t(y) * size_t(targetStride);
    if (n == 4) {
      std::memcpy(d, s, size_t(width) * 4);
      continue;
    }
    for (LONG x = 0; x < width; ++x, s += n, d += 4) {
      d[0] = s[0];
      d[1] = n == 1 ? s[0] : s[1];
      d[2] = n == 1 ? s[0] : s[2];
      d[3] = 0xFF;
    }
  }
  return image;
}

}  // namespace fieldscout
