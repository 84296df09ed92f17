// The image container and encoder of the "NOB" extension: decoding image streams into bitmaps,
// and PNG out of bitmaps.
#include "editor/host/files/storage.h"

#include "editor/host/documents/documents.h"
#include "editor/host/host_internal.h"
#include "editor/host/imaging/bitmap_formats.h"
#include "editor/host/imaging/imaging_seam.h"

#include <cstdlib>
#include <cstring>

namespace vl::editor {
namespace {

// Decodes an image stream into a single BGRA frame, and turns bitmaps into PNG bytes in a memory
// stream. The writer object holds both the frame and the output stream. The encoder object writes
// nothing itself: it leaves its PNG with the writer, tied to the bitmap, and the next Write of
// that bitmap puts those bytes out. A Write without such a PNG encodes the bitmap on the spot. The
// encoder needs its format option set before Encode.
constexpr HRESULT kInvalidData = HRESULT_FROM_WIN32(13);  // ERROR_INVALID_DATA
constexpr unsigned long long kMaxStreamBytes = 0x7FFFFFFFull;

// Owns a buffer the image functions hand out through &bytes, so that each early return frees it
// too; null, when nothing was handed out, is fine for free.
struct Malloced {
  unsigned char* bytes = nullptr;
  ~Malloced() { std::free(bytes); }
};

// PNG bytes of a bitmap of the editor's formats.
HRESULT EncodePng(IHostBitmap* bitmap, std::string& png) {
  if (!bitmap) return E_INVALIDARG;
  LONG width = 0, height = 0, format = 0, stride = 0;
  BYTE* pixels = nullptr;
  if (HRESULT hr = bitmap->GetSize(&width, &height); FAILED(hr)) return hr;
  if (HRESULT hr = bitmap->GetFormat(&format); FAILED(hr)) return hr;
  if (HRESULT hr = bitmap->GetPixels(&pixels, &stride); FAILED(hr)) return hr;
  const int n = BitmapBytesPerPixel(format);
  // A row must hold all its pixels, and may be longer: 10 pixels of 3 bytes need 30, so a stride
  // of 32 passes and its 2 padding bytes are left out of samples. A negative stride fails here as
  // well.
  if (!n || !pixels || width <= 0 || height <= 0 || stride < width * n) return E_INVALIDARG;
  std::vector<unsigned char> samples(static_cast<size_t>(width) * n * static_cast<size_t>(height));
  for (LONG y = 0; y < height; ++y) {
    const BYTE* s = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
    unsigned char* d = samples.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * n;
    std::memcpy(d, s, static_cast<size_t>(width) * n);
    // The swap works on the copy, so the caller's bitmap keeps its byte order; grey has one byte
    // and nothing to swap.
    if (n > 1)
      for (LONG x = 0; x < width; ++x) std::swap(d[x * n], d[x * n + 2]);  // blue first → red first
    if (format == kBitmapBgrx32)
      for (LONG x = 0; x < width; ++x) d[x * n + 3] = 0xFF;  // the unused byte is no transparency
  }
  Malloced out;
  size_t size = 0;
  if (HRESULT hr = vl_img_encode_png(samples.data(), width, height, n, static_cast<ptrdiff_t>(width) * n, &out.bytes,
                                     &size);
      FAILED(hr))
    return hr;
  png.assign(reinterpret_cast<const char*>(out.bytes), size);
  return S_OK;
}

class ImageWriter : public ComObject<IImageWriter> {
 public:
  ImageWriter() : output_(com::CreateMemoryStream()) {}
  bool ready() const { return output_ != nullptr; }

  HRESULT STDMETHODCALLTYPE Load(IStream* stream, LONG) override {
    if (!stream) return E_INVALIDARG;
    // Dropped before anything is read, so after a failed Load the frame count is 0 and no earlier
    // image shows through.
    frame_ = nullptr;
    std::string bytes;
    char chunk[65536];
    for (;;) {
      ULONG got = 0;
      if (HRESULT hr = stream->Read(chunk, sizeof chunk, &got); FAILED(hr)) return hr;
      // The end of the stream is told by zero bytes read, not by the result code; a short read
      // just goes round again.
      if (got == 0) break;
      if (bytes.size() + got > kMaxStreamBytes) return E_INVALIDARG;
      bytes.append(chunk, got);
    }
    if (bytes.empty()) return kInvalidData;
    Malloced pixels;
    int width = 0, height = 0;
    HRESULT hr = vl_img_decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), kMaxPixelSide,
                               kMaxPixelBytes, &width, &height, &pixels.bytes);
    // Only the decoder's general failure is reported as bad data; its other failures reach the
    // caller unchanged.
    if (hr == E_FAIL) return kInvalidData;  // not an image the editor reads
    if (FAILED(hr)) return hr;
    ComPtr<IHostBitmap> bitmap;
    if (HRESULT made = NewHostBitmap(width, height, kBitmapBgra32, 0, bitmap.put()); FAILED(made)) return made;
    BYTE* target = nullptr;
    LONG stride = 0;
    if (HRESULT got = bitmap->GetPixels(&target, &stride); FAILED(got)) return got;
    // Copied row by row because the bitmap chooses its own stride, while the decoded rows lie
    // width * 4 bytes apart.
    for (int y = 0; y < height; ++y)
      std::memcpy(target + static_cast<size_t>(y) * static_cast<size_t>(stride),
                  pixels.bytes + static_cast<size_t>(y) * static_cast<size_t>(width) * 4, static_cast<size_t>(width) * 4);
    frame_ = std::move(bitmap);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFrameCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = frame_ ? 1 : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFrame(LONG index, LONG, IHostBitmap** bitmap) override {
    if (!bitmap) return E_POINTER;
    *bitmap = nullptr;
    if (index != 0 || !frame_) return E_INVALIDARG;
    return frame_.copy_to(bitmap);
  }
  HRESULT STDMETHODCALLTYPE FinishFrame(IHostBitmap* bitmap) override {
    if (!bitmap) return E_INVALIDARG;
    // Matched by pointer. Another bitmap is accepted too and leaves the frame in place.
    if (bitmap == frame_.get()) frame_ = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(IHostBitmap* bitmap, LONG) override {
    if (!bitmap) return E_INVALIDARG;
    std::string png;
    // A PNG left by the encoder serves one Write only: it is moved out here, and a Write of a
    // different bitmap discards it unused.
    if (encodedFor_ && encodedFor_.get() == bitmap) {
      png = std::move(encoded_);
    } else if (HRESULT hr = EncodePng(bitmap, png); FAILED(hr)) {
      return hr;
    }
    encodedFor_ = nullptr;
    encoded_.clear();
    ULONG written = 0;
    if (HRESULT hr = output_->Write(png.data(), static_cast<ULONG>(png.size()), &written); FAILED(hr)) return hr;
    // A stream may take fewer bytes and still succeed, which would leave a truncated PNG, so that
    // counts as a failure.
    return written == png.size() ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE GetStream(IStream** stream) override { return output_.copy_to(stream); }

  // What an encoder made for the bitmap; the next Write of that bitmap writes it.
  void SetEncoded(IHostBitmap* bitmap, std::string bytes) {
    // The reference keeps the bitmap alive, so its address can't pass to a new bitmap and match
    // wrongly in Write.
    encodedFor_ = ComPtr<IHostBitmap>(bitmap);
    encoded_ = std::move(bytes);
  }

 private:
  ComPtr<IStream> output_;
  ComPtr<IHostBitmap> frame_;  // the decoded frame until FinishFrame
  ComPtr<IHostBitmap> encodedFor_;
  std::string encoded_;
};

class ImageEncoder : public ComObject<IImageEncoder> {
 public:
  HRESULT STDMETHODCALLTYPE SetOption(LONG option, LONG value) override {
    if (option != kImageOptionFormat || value != kImageFormatPng) return E_INVALIDARG;
    format_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Encode(IHostBitmap* bitmap, IImageWriter* writer) override {
    if (!bitmap || !writer) return E_INVALIDARG;
    // SetEncoded is no part of IImageWriter, so the encoder must reach the class itself and
    // refuses other implementations.
    auto* own = dynamic_cast<ImageWriter*>(writer);
    if (!own) return E_INVALIDARG;
    if (format_ != kImageFormatPng) return E_UNEXPECTED;  // no format chosen
    std::string png;
    if (HRESULT hr = EncodePng(bitmap, png); FAILED(hr)) return hr;
    own->SetEncoded(bitmap, std::move(png));
    return S_OK;
  }

 private:
  LONG format_ = 0;
};

}  // namespace

HRESULT NewImageWriterObject(IUnknown** writer) {
  if (!writer) return E_POINTER;
  *writer = nullptr;
  auto made = MakeCom<ImageWriter>();
  // The constructor can't return an error, so a missing output stream is noticed here, before a
  // caller can reach Write.
  if (!made || !made->ready()) return E_OUTOFMEMORY;
  *writer = static_cast<IImageWriter*>(made.detach());
  return S_OK;
}

// On success the caller owns the one reference that detach gives up; on failure the result stays
// null.
HRESULT NewImageEncoderObject(IUnknown** encoder) {
  if (!encoder) return E_POINTER;
  *encoder = nullptr;
  auto made = MakeCom<ImageEncoder>();
  if (!made) return E_OUTOFMEMORY;
  *encoder = static_cast<IImageEncoder*>(made.detach());
  return S_OK;
}

}  // namespace vl::editor
