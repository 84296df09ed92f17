// The add sources and the add itself.
#include "logos/logo_add.h"

#include "core/atoms.h"
#include "core/page_render.h"
#include "core/pixelsift_binding.h"
#include "core/plugin.h"
#include "core/utilities.h"
#include "logos/logo_database.h"
#include "logos/logo_list.h"

#include <cstring>

namespace fieldscout {
namespace {

constexpr LONG kLogoFormat = 6;  // 32-bit blue, green, red, alpha: every stored picture has it

// A 32-bit copy of the bitmap (the editor offers no conversion in place): grey and 24-bit pixels
// become opaque 32-bit ones.
HRESULT NormalisedCopy(IImagingServices* imaging, IHostBitmap* bitmap, vl::ComPtr<IHostBitmap>& out) {
  LONG width = 0, height = 0, format = 0, stride = 0;
  BYTE* pixels = nullptr;
  if (HRESULT hr = bitmap->GetSize(&width, &height); FAILED(hr)) return hr;
  if (HRESULT hr = bitmap->GetFormat(&format); FAILED(hr)) return hr;
  if (HRESULT hr = bitmap->GetPixels(&pixels, &stride); FAILED(hr)) return hr;
  const int n = format == 3 ? 1 : format == 5 ? 3 : format == 6 ? 4 : 0;
  if (!n || !pixels || width <= 0 || height <= 0 || stride < width * n) return E_INVALIDARG;
  vl::ComPtr<IHostBitmap> copy;
  if (HRESULT hr = imaging->CreateBitmap(width, height, kLogoFormat, 0, copy.put()); FAILED(hr) || !copy)
    return FAILED(hr) ? hr : E_FAIL;
  BYTE* target = nullptr;
  LONG targetStride = 0;
  if (HRESULT hr = copy->GetPixels(&target, &targetStride); FAILED(hr) || !target) return FAILED(hr) ? hr : E_FAIL;
  for (LONG y = 0; y < height; ++y) {
    const BYTE* s = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
    BYTE* d = target + static_cast<size_t>(y) * static_cast<size_t>(targetStride);
    if (n == 4) {
      std::memcpy(d, s, static_cast<size_t>(width) * 4);
      continue;
    }
    for (LONG x = 0; x < width; ++x, s += n, d += 4) {
      d[0] = s[0];
      d[1] = n == 1 ? s[0] : s[1];
      d[2] = n == 1 ? s[0] : s[2];
      d[3] = 0xFF;
    }
  }
  out = std::move(copy);
  return S_OK;
}

// The prepared image as an editor bitmap, row by row with each side's own stride.
HRESULT BitmapOfImage(IImagingServices* imaging, IPixelSiftImage* image, vl::ComPtr<IHostBitmap>& out) {
  INT width = 0, height = 0, stride = 0;
  BYTE* pixels = nullptr;
  image->GetWidth(&width);
  image->GetHeight(&height);
  image->GetStride(&stride);
  image->GetBuffer(&pixels);
  if (!pixels || width <= 0 || height <= 0 || stride < width * 4) return E_UNEXPECTED;
  vl::ComPtr<IHostBitmap> bitmap;
  if (HRESULT hr = imaging->CreateBitmap(width, height, kLogoFormat, 0, bitmap.put()); FAILED(hr) || !bitmap)
    return FAILED(hr) ? hr : E_FAIL;
  BYTE* target = nullptr;
  LONG targetStride = 0;
  if (HRESULT hr = bitmap->GetPixels(&target, &targetStride); FAILED(hr) || !target) return FAILED(hr) ? hr : E_FAIL;
  for (INT y = 0; y < height; ++y)
    std::memcpy(target + static_cast<size_t>(y) * static_cast<size_t>(targetStride),
                pixels + static_cast<size_t>(y) * static_cast<size_t>(stride), static_cast<size_t>(width) * 4);
  out = std::move(bitmap);
  return S_OK;
}

void ShowCannotAdd(FieldScoutPlugin& plugin) {
  IHostApplication* app = plugin.application();
  if (!app) return;
  vl::Bstr text;
  if (FAILED(app->GetText(PluginAtom(u"vevu.cannotAddLogo.msg"), text.put())) || !text) return;
  app->MessageBox(text.get(), nullptr, 0, 0, 0x401, nullptr);
}

HRESULT AddPicture(FieldScoutPlugin& plugin, LogoList& list, IHostBitmap* bitmap, const LogoNamePrompt& prompt) {
  if (!bitmap) return E_INVALIDARG;
  std::u16string name = list.MakeUniqueLogoName(u"");
  if (prompt) {
    if (HRESULT asked = prompt(name); asked != S_OK) return kLogoAddCancelled;
  }
  name = list.MakeUniqueLogoName(name);

  IImagingServices* imaging = plugin.imaging();
  if (!imaging) return E_POINTER;
  vl::ComPtr<IHostBitmap> picture;
  if (HRESULT hr = NormalisedCopy(imaging, bitmap, picture); FAILED(hr)) return hr;

  vl::ComPtr<IPixelSiftInstance> pixelSift;
  HRESULT hr = GetPixelSiftInstance(plugin, pixelSift.put());
  if (!pixelSift) return FAILED(hr) ? hr : E_FAIL;  // no key points, no logo that a search can find
  LONG width = 0, height = 0, stride = 0;
  BYTE* pixels = nullptr;
  Check<IHostBitmap>(picture->GetSize(&width, &height));
  Check<IHostBitmap>(picture->GetPixels(&pixels, &stride));
  vl::ComPtr<IPixelSiftImage> image;
  if (hr = pixelSift->WrapImageBuffer(pixels, width, height, stride, PSF_FORMAT_BGRA32, image.put()); !image)
    return FAILED(hr) ? hr : E_FAIL;
  vl::ComPtr<ILogoMatcher> matcher;
  if (hr = pixelSift->GetLogoMatcher(matcher.put()); !matcher) return FAILED(hr) ? hr : E_POINTER;

  vl::ComPtr<IPixelSiftImage> prepared;
  IPixelSiftImage* source = image.get();
  if (matcher->PreparePicture(image.get(), prepared.put()) == S_OK && prepared) {
    INT w = 0, h = 0;
    prepared->GetWidth(&w);
    prepared->GetHeight(&h);
    if (w >= 3 && h >= 3) {
      vl::ComPtr<IHostBitmap> trimmed;
      if (HRESULT made = BitmapOfImage(imaging, prepared.get(), trimmed); FAILED(made)) return made;
      picture = std::move(trimmed);
    }
    source = prepared.get();
  }
  vl::ComPtr<IStream> keyPoints;
  if (hr = matcher->ComputeKeyPoints(source, keyPoints.put()); FAILED(hr)) return hr;

  LogoEntry entry;
  entry.name = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
  if (!entry.name) return E_OUTOFMEMORY;
  entry.id = std::make_shared<const std::u16string>(NewLogoId());
  entry.picture = picture;
  ReadStreamToBytes(keyPoints.get(), entry.keyPoints);
  entry.checked = 1;
  list.AddLogoEntry(std::move(entry));
  return S_OK;
}

}  // namespace

HRESULT AddLogoFromBitmap(FieldScoutPlugin& plugin, LogoList& list, IHostBitmap* bitmap, const LogoNamePrompt& prompt) {
  const HRESULT hr = vl::ComBoundary([&] { return AddPicture(plugin, list, bitmap, prompt); });
  if (FAILED(hr) && hr != kLogoAddCancelled) ShowCannotAdd(plugin);
  return hr;
}

HRESULT AddLogoFromClipboard(FieldScoutPlugin& plugin, LogoList& list, const LogoNamePrompt& prompt) {
  IImagingServices* imaging = plugin.imaging();
  if (!imaging) return E_INVALIDARG;
  vl::ComPtr<IUnknown> reserved;
  vl::ComPtr<IHostBitmap> bitmap;
  if (FAILED(imaging->GetClipboardImage(0, 0, reserved.put(), bitmap.put())) || !bitmap) return E_INVALIDARG;
  return AddLogoFromBitmap(plugin, list, bitmap.get(), prompt);
}

HRESULT AddLogoFromPageArea(FieldScoutPlugin& plugin, LogoList& list, IPdfPage* page, const double* rect,
                            const LogoNamePrompt& prompt) {
  if (!page) return S_FALSE;
  vl::ComPtr<IHostBitmap> bitmap;
  const HRESULT rendered = vl::ComBoundary([&] {
    PageRenderContext context;
    Check<IUnknown>(CopyHostInterfaces(&context, &plugin));
    auto option = vl::MakeCom<IntegerOption>(0);
    if (!option) return E_OUTOFMEMORY;
    PageRenderRequest request;
    request.target = 1;
    request.page = page;
    request.rect = rect;
    request.resolution = kLogoRenderDpi;
    request.colourMode = 5;
    LONG rotation = 0;
    page->GetRotation(&rotation);
    request.rotation = rotation;
    request.integerOption = option.get();
    HRESULT hr = RenderPageToBitmap(&context, &request);
    bitmap = request.bitmap;
    return hr;
  });
  if (rendered != S_OK || !bitmap) return S_FALSE;
  AddLogoFromBitmap(plugin, list, bitmap.get(), prompt);
  return S_OK;
}

}  // namespace fieldscout
