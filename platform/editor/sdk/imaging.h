// The image codecs of the "NOB" extension: an image container that decodes an image stream into
// frames and writes bitmaps into an output stream, and the encoder that picks the written format.
#pragma once

#include "editor/sdk/base.h"

// Four-character codes of IImageEncoder::SetOption, as the characters read left to right.
constexpr LONG kImageOptionFormat = 0x464D5420;  // 'FMT '
constexpr LONG kImageFormatPng = 0x504E4720;     // 'PNG '

struct IImageWriter : public IUnknown {
  // Decodes the stream's image (read from the stream's current position to its end) into frames.
  virtual HRESULT STDMETHODCALLTYPE Load(IStream* stream, LONG flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFrameCount(LONG* count) = 0;
  // A new bitmap of the frame, 32-bit blue, green, red, alpha.
  virtual HRESULT STDMETHODCALLTYPE GetFrame(LONG index, LONG flags, IHostBitmap** bitmap) = 0;
  // The caller is done with a frame it took; the container lets go of the decoded frame.
  virtual HRESULT STDMETHODCALLTYPE FinishFrame(IHostBitmap* bitmap) = 0;
  // Appends the bitmap to the output stream in the format an encoder chose for it (PNG without
  // one); frame -1: the next frame.
  virtual HRESULT STDMETHODCALLTYPE Write(IHostBitmap* bitmap, LONG frame) = 0;
  // The output stream, at its current position.
  virtual HRESULT STDMETHODCALLTYPE GetStream(IStream** stream) = 0;
};
VL_DECLARE_IID(IImageWriter, "92C56697-D55C-4C79-BDFE-BFF19EA936A6");

struct IImageEncoder : public IUnknown {
  // kImageOptionFormat with kImageFormatPng; E_INVALIDARG for what the editor does not know.
  virtual HRESULT STDMETHODCALLTYPE SetOption(LONG option, LONG value) = 0;
  // Encodes the bitmap in the chosen format; the writer's next Write of this bitmap writes it.
  virtual HRESULT STDMETHODCALLTYPE Encode(IHostBitmap* bitmap, IImageWriter* writer) = 0;
};
VL_DECLARE_IID(IImageEncoder, "7937EEB3-B8FF-4381-8AAE-3D674CD3C7D7");
