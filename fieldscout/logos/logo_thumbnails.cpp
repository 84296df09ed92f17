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
  LONG width = 0, height = 0;
  // In place: every holder of the picture sees it in the display's layout from here on.
  if (FAILED(picture->GetSize(&width, &height)) || width <= 0 || height <= 0 ||
      FAILED(picture->ConvertFormat(kBitmapBgra32)))
    return nullptr;
  vl::ComPtr<IUnknown> image;
  if (FAILED(interaction->CreateDisplayImage(width, height, image.put())) || !image) return nullptr;
  auto buffer = image.query<IPixelBuffer>();
  BYTE* target = nullptr;
  LONG targetStride = 0;
  if (!buffer || FAILED(buffer->GetPixels(&target, &targetStride)) || !target || targetStride < width * 4)
    return nullptr;
  const LONG whole[4] = {0, 0, width, height};
  HostBitmapLock lock{};
  if (picture->LockBits(whole, 0, &lock) != S_OK) return nullptr;
  const bool fits = lock.pixels && lock.stride >= width * 4;
  // The picture and the display image need not pad their rows alike: each row is copied by itself.
  for (LONG y = 0; fits && y < height; ++y)
    std::memcpy(target + size_t(y) * size_t(targetStride), lock.pixels + size_t(y) * size_t(lock.stride),
                size_t(width) * 4);
  picture->UnlockBits(&lock);
  return fits ? image : nullptr;
}

}  // namespace fieldscout
