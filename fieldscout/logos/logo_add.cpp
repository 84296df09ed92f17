// The add sources and the add itself.
#include "logos/logo_add.h"

#include "core/atoms.h"
#include "core/logo_storage.h"
#include "core/page_render.h"
#include "core/pixelsift_binding.h"
#include "core/plugin.h"
#include "core/utilities.h"
#include "core/values.h"
#include "logos/logo_database.h"
#include "logos/logo_list.h"

#include <algorithm>
#include <cstring>

namespace fieldscout {
namespace {

// Grey pictures are kept in the 32-bit layout without alpha, every other one with alpha.
LONG NormalLogoFormat(LONG format) {
  // Both results take 4 bytes a pixel, which the stride checks, row copies and averaging below
  // rely on.
  return format == kBitmapGrey8 || format == kBitmapBgrx32 ? kBitmapBgrx32 : kBitmapBgra32;
}

// A held lock of a whole bitmap, released on every way out.
class WholeLock {
 public:
  // Taking the lock can fail without an exception, so callers test held() before they use bits().
  // The bitmap is not counted here and has to outlive the lock.
  WholeLock(IHostBitmap* bitmap, LONG width, LONG height) : bitmap_(bitmap) {
    const LONG whole[4] = {0, 0, width, height};
    result_ = bitmap->LockBits(whole, 0, &lock_);
  }
  ~WholeLock() {
    if (held()) bitmap_->UnlockBits(&lock_);
  }
  WholeLock(const WholeLock&) = delete;
  WholeLock& operator=(const WholeLock&) = delete;
  bool held() const { return result_ == S_OK && lock_.pixels; }
  HRESULT result() const { return result_; }
  const HostBitmapLock& bits() const { return lock_; }

 private:
  IHostBitmap* bitmap_;
  HostBitmapLock lock_{};
  HRESULT result_ = E_FAIL;
};

// A new editor bitmap of a 4-byte format whose pixels `fill` writes under a whole lock.
template <typename Fill>
HRESULT NewBitmap(IImagingServices* imaging, LONG width, LONG height, LONG format, Fill fill,
                  vl::ComPtr<IHostBitmap>& out) {
  // `out` is assigned only after the fill has succeeded, so a failure leaves the caller's pointer
  // as it was. The inner scope ends the lock first, and the bitmap is handed on unlocked.
  vl::ComPtr<IHostBitmap> bitmap;
  if (HRESULT hr = imaging->CreateBitmap(width, height, format, 0, bitmap.put()); FAILED(hr) || !bitmap)
    return FAILED(hr) ? hr : E_FAIL;
  {
    WholeLock lock(bitmap.get(), width, height);
    if (!lock.held()) return FAILED(lock.result()) ? lock.result() : E_FAIL;
    // Refuses rows too short for the pixels, and negative strides as well, before `fill` turns the
    // stride into an unsigned offset.
    if (lock.bits().stride < width * 4) return E_UNEXPECTED;
    fill(lock.bits());
  }
  out = std::move(bitmap);
  return S_OK;
}

// The prepared image as a new editor bitmap of the picture's format. Row by row: the image's
// stride and the bitmap's need not be the same.
HRESULT BitmapOfImage(IImagingServices* imaging, IPixelSiftImage* image, LONG format, vl::ComPtr<IHostBitmap>& out) {
  // The getters' results are not looked at: a value left unwritten stays zero or null and is
  // refused by the test below.
  INT width = 0, height = 0, stride = 0;
  BYTE* pixels = nullptr;
  image->GetWidth(&width);
  image->GetHeight(&height);
  image->GetStride(&stride);
  image->GetBuffer(&pixels);
  if (!pixels || width <= 0 || height <= 0 || stride < width * 4) return E_UNEXPECTED;
  return NewBitmap(
      imaging, width, height, format,
      [&](const HostBitmapLock& target) {
        for (INT y = 0; y < height; ++y)
          std::memcpy(target.pixels + static_cast<size_t>(y) * static_cast<size_t>(target.stride),
                      pixels + static_cast<size_t>(y) * static_cast<size_t>(stride), static_cast<size_t>(width) * 4);
      },
      out);
}

// The longest side a logo's picture keeps, as PixelSift prepares its pictures: the finder needs no
// more, and every search of the database pays for a larger one.
constexpr LONG kMaxLogoSide = 512;

// Each 4-byte pixel of `to` the mean of the area of `from` it covers.
void MeanOfAreas(const HostBitmapLock& from, const HostBitmapLock& to) {
  for (LONG y = 0; y < to.height; ++y) {
    // Source rows from `top` up to but not including `bottom`. Shrinking 1000 rows to 512, row 0
    // takes source row 0 and row 1 takes rows 1 and 2. Each area starts where the last one ended,
    // so no source row is skipped or counted twice. The product is formed in 64 bits so that large
    // sides do not overflow.
    const LONG top = static_cast<LONG>(static_cast<long long>(y) * from.height / to.height);
    // At least one row is taken even where the division gives the same start and end, so the area
    // divided by below is never zero.
    const LONG bottom = std::max(top + 1, static_cast<LONG>(static_cast<long long>(y + 1) * from.height / to.height));
    BYTE* row = to.pixels + static_cast<size_t>(y) * static_cast<size_t>(to.stride);
    for (LONG x = 0; x < to.width; ++x) {
      const LONG left = static_cast<LONG>(static_cast<long long>(x) * from.width / to.width);
      const LONG right = std::max(left + 1, static_cast<LONG>(static_cast<long long>(x + 1) * from.width / to.width));
      unsigned long long sum[4] = {0, 0, 0, 0};
      for (LONG sy = top; sy < bottom; ++sy) {
        const BYTE* at =
            from.pixels + static_cast<size_t>(sy) * static_cast<size_t>(from.stride) + static_cast<size_t>(left) * 4;
        for (LONG sx = left; sx < right; ++sx, at += 4)
          for (int c = 0; c < 4; ++c) sum[c] += at[c];
      }
      const unsigned long long area =
          static_cast<unsigned long long>(right - left) * static_cast<unsigned long long>(bottom - top);
      // Half the area is added to round to the nearest value: a sum of 7 over 4 pixels gives 2,
      // where plain division would give 1. The fourth byte is averaged like the other three,
      // without weighting the colours by it.
      for (int c = 0; c < 4; ++c)
        row[static_cast<size_t>(x) * 4 + static_cast<size_t>(c)] = static_cast<BYTE>((sum[c] + area / 2) / area);
    }
  }
}

// The locked 4-byte pixels at most kMaxLogoSide a side as a new bitmap of the format, each pixel the
// mean of the area it covers; S_FALSE when they are no larger, and the picture stays as it is.
HRESULT BoundedCopy(IImagingServices* imaging, const HostBitmapLock& bits, LONG format, vl::ComPtr<IHostBitmap>& out) {
  // The longer side becomes 512 and the other keeps the proportion: 1024 x 300 gives 512 x 150. A
  // very thin picture would round to nothing, as 2000 x 3 does in height, so each side is held at
  // 1 or more.
  const LONG side = std::max(bits.width, bits.height);
  if (side <= kMaxLogoSide) return S_FALSE;
  const LONG width = std::max<LONG>(1, static_cast<LONG>(static_cast<long long>(bits.width) * kMaxLogoSide / side));
  const LONG height = std::max<LONG>(1, static_cast<LONG>(static_cast<long long>(bits.height) * kMaxLogoSide / side));
  return NewBitmap(
      imaging, width, height, format, [&](const HostBitmapLock& target) { MeanOfAreas(bits, target); }, out);
}

// The snapshot's drawing settings as the caller found them, put back when the drawing is done.
class SnapshotSettings {
 public:
  // All four settings are read before the caller changes one. If an exception leaves this
  // constructor, the destructor does not run, and at that point there is nothing to put back.
  explicit SnapshotSettings(ISnapshotSelection* snapshot) : snapshot_(snapshot) {
    Check<ISnapshotSelection>(snapshot->GetResolution(&dpi_));
    Check<ISnapshotSelection>(snapshot->GetOption(&option_));
    Check<ISnapshotSelection>(snapshot->GetScale(&scale_));
    Check<ISnapshotSelection>(snapshot->GetPage(&page_));
  }
  // Runs on failed drawings too. A negative page is put back as negative, so the next drawing
  // falls back to the view's current page again.
  ~SnapshotSettings() {
    snapshot_->SetResolution(dpi_);
    snapshot_->SetScale(scale_);
    snapshot_->SetOption(option_);
    snapshot_->SetPage(page_);
  }
  SnapshotSettings(const SnapshotSettings&) = delete;
  SnapshotSettings& operator=(const SnapshotSettings&) = delete;
  LONG page() const { return page_; }

 private:
  ISnapshotSelection* snapshot_;
  LONG dpi_ = 0;
  SHORT option_ = 0;
  double scale_ = 0;
  LONG page_ = -1;
};

// No view, no selection and an empty selection all come back as null, so callers have one case to
// test. HasItems is compared with S_OK because S_FALSE also counts as a success.
vl::ComPtr<ISelection> SelectionOf(IDocumentView* view) {
  vl::ComPtr<ISelection> selection;
  if (!view) return selection;
  Check<IDocumentView>(view->GetSelection(selection.put()));
  if (selection && selection->HasItems() != S_OK) selection = nullptr;
  return selection;
}

// Shared by ExtractSelectedImage and SelectionHoldsImage, so that both accept the same kinds.
bool IsImageKind(LONG kind) { return kind == 2 || kind == 3; }

// The image object's pixels as the page shows them, through the editor's extraction.
HRESULT ExtractSelectedImage(FieldScoutPlugin& plugin, IDocumentView* view, IContentSelection* content,
                             vl::ComPtr<IHostBitmap>& bitmap) {
  // Starts at a value IsImageKind refuses. S_FALSE from here on means there was nothing to
  // extract, as opposed to a failure.
  LONG kind = -1;
  Check<IContentSelection>(content->GetKind(&kind));
  if (!IsImageKind(kind)) return S_FALSE;
  vl::ComPtr<IUnknown> item;
  // Only the first selected item is taken.
  Check<IContentSelection>(content->GetItem(0, item.put()));
  IHostApplication* app = plugin.application();
  if (!item || !app) return S_FALSE;
  EditorAtom id = 0;
  Check<IHostApplication>(app->RegisterAtom(u"op.document.extractImage", -1, &id));
  vl::ComPtr<IOperation> extract;
  if (FAILED(app->CreateOperation(id, extract.put())) || !extract) return S_FALSE;
  vl::ComPtr<IValueTree> params;
  vl::ComPtr<IValueNode> root;
  Check<IOperation>(extract->GetParams(params.put()));
  if (!params) return S_FALSE;
  Check<IValueTree>(params->GetRoot(root.put()));
  vl::ComPtr<IValueNode> input = GetChildByPath(root.get(), u"Input");
  // Input can be an array or a single node; with an array the view goes into an item of it, not
  // over the array itself.
  if (GetValueKind(input.get()) == kValueArray) input = GetArrayItem(input.get(), -1);
  SetValueObject(input.get(), view);
  SetValueBool(GetChildByPath(root.get(), u"Options.ExtractVisually").get(), true);
  // The picture is read from Output below, so no file is wanted.
  SetValueBool(GetChildByPath(root.get(), u"Options.SaveIntoFile").get(), false);
  SetValueObject(GetChildByPath(root.get(), u"Options.Entry").get(), item.get());
  if (HRESULT hr = extract->Do(2); FAILED(hr)) return hr;
  vl::ComPtr<IValueNode> output = GetChildByPath(root.get(), u"Output");
  // The first item of an array is taken. An empty array stays selected here, is not an object by
  // kind, and so ends in S_FALSE.
  if (GetValueKind(output.get()) == kValueArray && output->GetCount() > 0) output = GetArrayItem(output.get(), 0);
  vl::ComPtr<IUnknown> object = GetValueKind(output.get()) == kValueObject ? GetValueObject(output.get()) : nullptr;
  if (object) bitmap = object.query<IHostBitmap>();
  return bitmap ? S_OK : S_FALSE;
}

// Without an application or the message text nothing is shown; the caller still returns its error.
void ShowCannotAdd(FieldScoutPlugin& plugin) {
  IHostApplication* app = plugin.application();
  if (!app) return;
  vl::Bstr text;
  if (FAILED(app->GetText(PluginAtom(u"vevu.cannotAddLogo.msg"), text.put())) || !text) return;
  app->MessageBox(text.get(), nullptr, 0, 0, 0x401, nullptr);
}

// The name is asked for before the bitmap is touched, so cancelling leaves the bitmap unconverted
// and the list unchanged. After that the picture is converted, prepared and given its key points,
// and the entry joins the list only when everything has worked.
HRESULT AddPicture(FieldScoutPlugin& plugin, LogoList& list, IHostBitmap* bitmap, const LogoNamePrompt& prompt) {
  if (!bitmap) return E_INVALIDARG;
  std::u16string name = list.MakeUniqueLogoName(u"");
  if (prompt) {
    // Any answer but S_OK counts as a cancel, a failure of the prompt included, and
    // AddLogoFromBitmap shows no message for it.
    if (HRESULT asked = prompt(name); asked != S_OK) return kLogoAddCancelled;
  }
  // The prompt may have changed the name to one already in the list, so it is made unique a second
  // time.
  name = list.MakeUniqueLogoName(name);

  IImagingServices* imaging = plugin.imaging();
  if (!imaging) return E_POINTER;
  LONG width = 0, height = 0, format = 0;
  Check<IHostBitmap>(bitmap->GetSize(&width, &height));
  Check<IHostBitmap>(bitmap->GetFormat(&format));
  const LONG normal = NormalLogoFormat(format);
  // This converts the caller's own bitmap, not a copy. It comes before the lock because the pixels
  // are then read in the 4-byte layout.
  Check<IHostBitmap>(bitmap->ConvertFormat(normal));
  // The converted bitmap is what gets stored unless a prepared or smaller picture replaces it
  // below.
  vl::ComPtr<IHostBitmap> picture(bitmap);

  vl::ComPtr<IStream> keyPoints;
  HRESULT hr = S_OK;
  {
    // Declared first in this scope, so it is released last: the image laid over these pixels, and
    // what was made from it, go before the lock does.
    WholeLock lock(bitmap, width, height);
    if (FAILED(lock.result())) return lock.result();
    if (!lock.held()) return E_FAIL;
    vl::ComPtr<IPixelSiftInstance> pixelSift;
    hr = GetPixelSiftInstance(plugin, pixelSift.put());
    if (!pixelSift) return hr;
    const HostBitmapLock& bits = lock.bits();
    vl::ComPtr<IPixelSiftImage> image;
    pixelSift->WrapImageBuffer(bits.pixels, width, height, bits.stride,
                               normal == kBitmapBgrx32 ? PSF_FORMAT_BGRX32 : PSF_FORMAT_BGRA32, image.put());
    // Pixels PixelSift cannot take still make a logo: one without key points.
    if (image) {
      vl::ComPtr<ILogoMatcher> matcher;
      if (HRESULT got = pixelSift->GetLogoMatcher(matcher.put()); !matcher) return FAILED(got) ? got : E_POINTER;
      vl::ComPtr<IPixelSiftImage> prepared;
      // When PreparePicture gives nothing, the key points come from the whole image and the
      // converted bitmap stays the logo's picture.
      IPixelSiftImage* source = image.get();
      if (matcher->PreparePicture(image.get(), prepared.put()) == S_OK && prepared) {
        INT w = 0, h = 0;
        prepared->GetWidth(&w);
        prepared->GetHeight(&h);
        // A prepared image under 3 pixels on either side, such as 2 x 40, does not replace the
        // stored picture, though the key points are still computed from it.
        if (w >= 3 && h >= 3) {
          vl::ComPtr<IHostBitmap> trimmed;
          if (HRESULT made = BitmapOfImage(imaging, prepared.get(), normal, trimmed); FAILED(made)) return made;
          picture = std::move(trimmed);
        }
        source = prepared.get();
      }
      hr = matcher->ComputeKeyPoints(source, keyPoints.put());
    } else {
      // Kept without key points, but no larger than the pictures PixelSift prepares.
      vl::ComPtr<IHostBitmap> smaller;
      // Reads the locked pixels, so it has to stay inside the lock's scope. `smaller` stays empty
      // when neither side is over the limit.
      if (HRESULT made = BoundedCopy(imaging, bits, normal, smaller); FAILED(made)) return made;
      if (smaller) picture = std::move(smaller);
    }
  }
  // S_FALSE stops the add as well: only S_OK lets the entry be made.
  if (hr != S_OK) return hr;

  LogoEntry entry;
  // The name is copied by its length, and a null result here means the allocation failed.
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

// One message at most is shown. ReportPixelSiftLoadError gets the error first, and the general
// message follows only if it did not take the error as its own. The result goes back to the caller
// either way.
HRESULT AddLogoFromBitmap(FieldScoutPlugin& plugin, LogoList& list, IHostBitmap* bitmap, const LogoNamePrompt& prompt) {
  const HRESULT hr = vl::ComBoundary([&] { return AddPicture(plugin, list, bitmap, prompt); });
  // Without PixelSift no logo can be added: the user is told what is missing, as every command
  // that needs it says.
  if (FAILED(hr) && hr != kLogoAddCancelled && !ReportPixelSiftLoadError(plugin, hr)) ShowCannotAdd(plugin);
  return hr;
}

// A clipboard without a picture returns E_INVALIDARG before AddLogoFromBitmap is reached, so no
// message is shown from here.
HRESULT AddLogoFromClipboard(FieldScoutPlugin& plugin, LogoList& list, const LogoNamePrompt& prompt) {
  IImagingServices* imaging = plugin.imaging();
  if (!imaging) return E_INVALIDARG;
  vl::ComPtr<IUnknown> reserved;
  vl::ComPtr<IHostBitmap> bitmap;
  if (FAILED(imaging->GetClipboardImage(0, 0, reserved.put(), bitmap.put())) || !bitmap) return E_INVALIDARG;
  return AddLogoFromBitmap(plugin, list, bitmap.get(), prompt);
}

// S_FALSE means no picture could be made of the area. S_OK means one was made and handed to
// AddLogoFromBitmap, whatever came of it: a cancelled or failed add also ends in S_OK, so it does
// not prove that the list grew.
HRESULT AddLogoFromPageArea(FieldScoutPlugin& plugin, LogoList& list, IPdfPage* page, const double* rect,
                            const LogoNamePrompt& prompt) {
  if (!page) return S_FALSE;
  vl::ComPtr<IHostBitmap> bitmap;
  const HRESULT rendered = vl::ComBoundary([&] {
    PageRenderContext context;
    Check<IUnknown>(CopyHostInterfaces(&context, &plugin));
    // The request is given only a plain pointer to this object, so the local reference keeps it
    // alive until the rendering returns.
    auto option = vl::MakeCom<IntegerOption>(0);
    if (!option) return E_OUTOFMEMORY;
    PageRenderRequest request;
    request.target = 1;
    request.page = page;
    request.rect = rect;
    request.resolution = kLogoRenderDpi;
    request.colourMode = 5;
    // Stays 0 if the page gives no rotation.
    LONG rotation = 0;
    page->GetRotation(&rotation);
    request.rotation = rotation;
    request.integerOption = option.get();
    HRESULT hr = RenderPageToBitmap(&context, &request);
    // Taken whatever the result was; the test after the lambda wants both S_OK and a bitmap.
    bitmap = request.bitmap;
    return hr;
  });
  if (rendered != S_OK || !bitmap) return S_FALSE;
  AddLogoFromBitmap(plugin, list, bitmap.get(), prompt);
  return S_OK;
}

HRESULT RenderLogoSnapshot(IDocumentView* view, ISnapshotSelection* snapshot, vl::ComPtr<IHostBitmap>& bitmap) {
  // Cleared first because AddLogoFromSelection judges the outcome by this pointer, and an old
  // picture must not pass for a new one.
  bitmap = nullptr;
  if (!view || !snapshot) return E_INVALIDARG;
  // Has to come before the first Set call below, or the changed values would be saved as the
  // caller's.
  SnapshotSettings saved(snapshot);
  // The area is drawn where it was selected: the view's current page is only a fallback, because
  // the user may have scrolled on since selecting.
  if (saved.page() < 0) {
    LONG current = 0;
    Check<IDocumentView>(view->GetCurrentPage(&current));
    Check<ISnapshotSelection>(snapshot->SetPage(current));
  }
  // Resolution, scale and option are set before Prepare and Render, so both work with the logo's
  // settings and not the user's.
  Check<ISnapshotSelection>(snapshot->SetResolution(kLogoRenderDpi));
  Check<ISnapshotSelection>(snapshot->SetScale(100.0));
  Check<ISnapshotSelection>(snapshot->SetOption(0));
  LONGLONG pixels = 0;
  snapshot->Prepare(&pixels);  // its answer is the drawing's to give
  return snapshot->Render(bitmap.put());
}

// Looks without extracting or drawing anything, and every failure on the way simply answers false.
// A snapshot counts as an image whatever lies under it; other content has to be of an image kind.
bool SelectionHoldsImage(IDocumentView* view) {
  vl::ComPtr<ISelection> selection;
  if (!view || view->GetSelection(selection.put()) != S_OK || !selection || selection->HasItems() != S_OK) return false;
  if (selection.query<ISnapshotSelection>()) return true;
  auto content = selection.query<IContentSelection>();
  LONG kind = -1;
  return content && SUCCEEDED(content->GetKind(&kind)) && IsImageKind(kind);
}

HRESULT AddLogoFromSelection(FieldScoutPlugin& plugin, LogoList& list, IDocumentView* view, const LogoNamePrompt& prompt) {
  vl::ComPtr<IHostBitmap> bitmap;
  const HRESULT found = vl::ComBoundary([&] {
    vl::ComPtr<ISelection> selection = SelectionOf(view);
    if (!selection) return S_FALSE;
    // Tried first, so a selection that offers both interfaces is drawn as an area and not
    // extracted as an object.
    if (auto snapshot = selection.query<ISnapshotSelection>()) return RenderLogoSnapshot(view, snapshot.get(), bitmap);
    auto content = selection.query<IContentSelection>();
    return content ? ExtractSelectedImage(plugin, view, content.get(), bitmap) : S_FALSE;
  });
  // Without a picture the search's own result is returned and no message is shown: S_FALSE when
  // nothing suitable was selected, otherwise the failure.
  if (!bitmap) return found;
  return AddLogoFromBitmap(plugin, list, bitmap.get(), prompt);
}

}  // namespace fieldscout
