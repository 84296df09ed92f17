// The clipboard image slot: copies in and copies out, so that no holder sees another's changes.
#include "editor/host/clipboard/clipboard.h"

#include "editor/host/documents/documents.h"

#include <cstring>
#include <mutex>

namespace vl::editor {
namespace {

// Keeps one image for the whole process behind a mutex and copies it on the way in and on the way
// out. Setting copies the caller's bitmap first and then swaps it into the slot; getting copies
// the slot's bitmap while the lock is held. A caller can therefore change its own bitmap without
// touching the stored one.
std::mutex g_lock;
ComPtr<IHostBitmap> g_image;

HRESULT CopyBitmap(IHostBitmap* source, ComPtr<IHostBitmap>& out) {
  LONG width = 0, height = 0, format = 0, stride = 0, targetStride = 0;
  BYTE* pixels = nullptr;
  BYTE* target = nullptr;
  if (HRESULT hr = source->GetSize(&width, &height); FAILED(hr)) return hr;
  if (HRESULT hr = source->GetFormat(&format); FAILED(hr)) return hr;
  if (HRESULT hr = source->GetPixels(&pixels, &stride); FAILED(hr)) return hr;
  ComPtr<IHostBitmap> copy;
  if (HRESULT hr = NewHostBitmap(width, height, format, 0, copy.put()); FAILED(hr)) return hr;
  if (HRESULT hr = copy->GetPixels(&target, &targetStride); FAILED(hr)) return hr;
  // Rows are copied at the target's stride, so the source rows must be at least that long. With
  // strides 16 and 12, 12 bytes of a row are copied and 4 skipped.
  if (!pixels || !target || targetStride > stride) return E_UNEXPECTED;
  for (LONG y = 0; y < height; ++y)
    std::memcpy(target + static_cast<size_t>(y) * static_cast<size_t>(targetStride),
                pixels + static_cast<size_t>(y) * static_cast<size_t>(stride), static_cast<size_t>(targetStride));
  out = std::move(copy);
  return S_OK;
}

}  // namespace

HRESULT SetClipboardImage(IHostBitmap* bitmap) {
  ComPtr<IHostBitmap> copy;
  // The copy is made before the lock is taken, and a failure returns here with the previous image
  // still in the slot.
  if (bitmap)
    if (HRESULT hr = CopyBitmap(bitmap, copy); FAILED(hr)) return hr;
  std::lock_guard guard(g_lock);
  g_image = std::move(copy);
  return S_OK;
}

HRESULT GetClipboardImage(IHostBitmap** bitmap) {
  if (!bitmap) return E_POINTER;
  *bitmap = nullptr;
  std::lock_guard guard(g_lock);
  if (!g_image) return S_FALSE;
  ComPtr<IHostBitmap> copy;
  if (HRESULT hr = CopyBitmap(g_image.get(), copy); FAILED(hr)) return hr;
  *bitmap = copy.detach();
  return S_OK;
}

}  // namespace vl::editor
