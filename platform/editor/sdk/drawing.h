// Drawing pages into pixels: render targets, drawing options, the per-object filter, the
// editor's bitmaps, and the kinds of content objects a page is made of.
#pragma once

#include "editor/sdk/base.h"

// The kinds of content objects that a page is drawn from. An object filter's mask has bit k set
// for kind k; mask 2 leaves text out, mask 0x23 leaves out paths, text and shadings so that a
// scanned page shows only its images. The editor asks about the drawn kinds (path, text, image,
// image mask, shading); clips, groups, patterns and layers always apply, so that what is kept
// is drawn as the page has it.
enum PageContentKind : LONG {
  kContentPath = 0,        // a filled or stroked vector path
  kContentText = 1,        // glyphs, whatever their render mode
  kContentImage = 2,       // a colour or grey raster image
  kContentImageMask = 3,   // a one-bit stencil painted in the fill colour
  kContentForm = 4,        // a transparency group or form
  kContentShading = 5,     // a smooth shading (gradient)
  kContentClip = 6,        // a clipping path
  kContentPattern = 7,     // a tiling pattern cell
  kContentMarked = 8,      // a layer or marked-content span
  kContentAnnotation = 9,  // an annotation's appearance
  kContentOther = 10,
};
constexpr LONG kContentKindCount = 11;

struct IObjectMatrix;
struct ICoreDocument;
struct IPathProperties;

// One content object: as an object filter sees it (GetKind only; the rest E_NOTIMPL there) and as
// an object of a page's parsed content (IPdfPageContent::GetContentRoot) answers it.
struct IPageContentObject : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetKind(LONG* kind) = 0;
  // The object's matrix: its own space to the space of the content it is part of (for an image
  // the unit square; for text and forms the state's matrix where they start).
  virtual HRESULT STDMETHODCALLTYPE GetSubObject(IObjectMatrix** matrix) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSubObject(IObjectMatrix* matrix) = 0;
  // The object number of what the object draws: the image or form XObject, or for text the
  // first Type3 font it shows (ITextProperties); 0 for none.
  virtual HRESULT STDMETHODCALLTYPE GetResourceIndex(LONG* index) = 0;
  // Draws the object from another object of the same kind (a copy of its form or, for text, of
  // the Type3 font that ITextProperties names).
  virtual HRESULT STDMETHODCALLTYPE SetResourceIndex(LONG index) = 0;
  // Non-zero when the object can be re-pointed with SetResourceIndex.
  virtual HRESULT STDMETHODCALLTYPE GetFlags(LONG* flags) = 0;
  // The image an inserted image object draws: IImageObject::GetHandle.
  virtual HRESULT STDMETHODCALLTYPE SetImage(LONG handle) = 0;
  // Pixel size of an image object (kinds 2 and 3); S_FALSE and 0 for others.
  virtual HRESULT STDMETHODCALLTYPE GetImageSize(LONG* width, LONG* height) = 0;
  // Carries a text object through a projective map of its content's space (3x3, row-major,
  // points as row vectors (x, y, 1)): every positioned run of glyphs starts where the map takes
  // its origin, scaled and turned as the map is there.
  virtual HRESULT STDMETHODCALLTYPE MapText(const double* projective) = 0;
  // What a path or a text object paints with; S_FALSE and null for other objects.
  virtual HRESULT STDMETHODCALLTYPE GetPathProperties(IPathProperties** properties) = 0;
  // The objects this object holds, as an ICoreCollection: a form's are the objects of its content
  // (parsed afresh, for reading; IContentGroup writes a form). S_FALSE and null for an object that
  // holds none.
  virtual HRESULT STDMETHODCALLTYPE GetChildren(IUnknown** children) = 0;
};
VL_DECLARE_IID(IPageContentObject, "4F0E6C52-2B7A-4E39-9A41-6C0D2E8B7F13");

// Asked once per drawn content object. `answer` comes in as VARIANT_TRUE; a filter that sets it
// to VARIANT_FALSE leaves the object out. path/length: the object's position in the page's
// object tree (a list of child indexes).
struct IObjectFilter : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Match(const LONG* path, LONG length, IPageContentObject* object,
                                          VARIANT_BOOL* answer) = 0;
};
VL_DECLARE_IID(IObjectFilter, "B9D001F0-1382-401A-A042-F34B01A2F1DF");

// An integer that the drawing code asks for (the anti-aliasing level: 0 none ... 8 full).
struct IIntegerOption : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetValue(LONG reserved1, LONG reserved2, LONG* value) = 0;
};
VL_DECLARE_IID(IIntegerOption, "0C8B2E71-5D4A-4F3B-8E6C-1A9D7B3F2E58");

struct IRenderTarget : public IUnknown {
  // Flag 1: draw for display (the only flag the stand-in knows; it changes nothing).
  virtual HRESULT STDMETHODCALLTYPE SetFlag(LONG flag) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFlag(LONG* flag) = 0;
};
VL_DECLARE_IID(IRenderTarget, "7A1C3D5E-9B2F-4E61-8C07-D4E5F6A7B8C9");

struct IDrawOptions : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetObjectFilter(IObjectFilter* filter) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetObjectFilter(IObjectFilter** filter) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetIntegerOption(IIntegerOption* option) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIntegerOption(IIntegerOption** option) = 0;
};
VL_DECLARE_IID(IDrawOptions, "2E9F4B61-0C3D-4A7E-B518-6F2A9C0D1E47");

// Editor bitmap pixel formats.
enum HostBitmapFormat : LONG {
  kBitmapGrey8 = 3,   // one byte per pixel
  kBitmapBgrx32 = 4,  // blue, green, red, unused
  kBitmapBgr24 = 5,   // blue, green, red
  kBitmapBgra32 = 6,  // blue, green, red, alpha
};

// A locked rectangle of a bitmap: its size, the bitmap's row stride and its first pixel.
struct HostBitmapLock {
  LONG width;
  LONG height;
  LONG stride;
  BYTE* pixels;
};

// Rows are top-down; a row holds width * bytes-per-pixel bytes and the stride may be larger.
struct IHostBitmap : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetSize(LONG* width, LONG* height) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFormat(LONG* format) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPixels(BYTE** pixels, LONG* stride) = 0;
  virtual HRESULT STDMETHODCALLTYPE SavePng(LPCWSTR path) = 0;
  // Converts the pixels in place to another of the formats above: grey to colour repeats the grey,
  // colour to grey weighs red, green and blue, and the unused byte of kBitmapBgrx32 reads as opaque.
  // E_INVALIDARG for an unknown format; E_ACCESSDENIED while a lock is held.
  virtual HRESULT STDMETHODCALLTYPE ConvertFormat(LONG format) = 0;
  // rect: left, top, right, bottom inside the bitmap; mode 0 read and write, 1 read, 3 write.
  // Every S_OK is matched by one UnlockBits with the same lock.
  virtual HRESULT STDMETHODCALLTYPE LockBits(const LONG* rect, LONG mode, HostBitmapLock* lock) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockBits(HostBitmapLock* lock) = 0;
};
VL_DECLARE_IID(IHostBitmap, "5B7D9E1F-3A2C-4B6E-8D0F-1C3E5A7B9D2F");

// The largest bitmap or drawing the editor makes: 2^31 - 1 bytes of pixels, and no side longer
// than 1,000,000 pixels. Larger requests fail with E_INVALIDARG (E_OUTOFMEMORY when the memory
// itself is missing); nothing is ever drawn into a buffer smaller than the request.
constexpr unsigned long long kMaxPixelBytes = 0x7FFFFFFFull;
constexpr LONG kMaxPixelSide = 1000000;
