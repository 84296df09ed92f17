// The find-logos run: a logo set built from the checked entries, the page bitmap wrapped for
// PixelSift, the search, and the outputs.
#include "logos/find_logos_operation.h"

#include "core/pixelsift_binding.h"
#include "core/plugin.h"
#include "core/utilities.h"
#include "core/values.h"
#include "logos/logo_database.h"
#include "logos/logo_manager.h"

#include <cstring>

namespace fieldscout {

INT PixelSiftFormatOf(LONG editorFormat) {
  INT format = 0;
  return SUCCEEDED(MapBitmapFormat(editorFormat, &format)) ? format : 0;
}

HRESULT FindLogosOperation::GetId(EditorAtom* id) {
  if (!id) return E_POINTER;
  *id = id_;
  return S_OK;
}

HRESULT FindLogosOperation::GetParams(IValueTree** params) {
  return vl::ComBoundary([&] {
    HRESULT hr = LoadOperationParams(plugin_, ParamsRoot(), params_, params);
    if (FAILED(hr) || !plugin_) return hr;
    vl::ComPtr<IValueNode> root;
    Check<IValueTree>(params_->GetRoot(root.put()));
    SetValueBool(GetChildByPath(root.get(), u"Options.HasSelectedItems").get(), HasCheckedLogos(*plugin_));
    return hr;
  });
}

HRESULT FindLogosOperation::ShowSettings(IWindow* parent, LONG) {
  FieldScoutPlugin* plugin = plugin_;
  if (!plugin) return E_POINTER;
  return vl::ComBoundary([&] {
    auto dialog = vl::MakeCom<FindLogosDialog>(*plugin, nullptr);
    if (!dialog) return E_OUTOFMEMORY;
    dialog->RunFindLogosDialog(parent);
    return S_OK;
  });
}

HRESULT FindLogosOperation::Do(LONG) {
  return vl::ComBoundary([&] { return Run(); });
}

HRESULT FindLogosOperation::Run() {
  if (!plugin_) return E_FAIL;
  if (!params_) return E_POINTER;  // Do before any GetParams
  vl::ComPtr<IPixelSiftInstance> pixelSift;
  const HRESULT loaded = GetPixelSiftInstance(*plugin_, pixelSift.put());
  if (!pixelSift) {
    // Told to the user as every PixelSift need tells it, before any look at the database.
    ReportPixelSiftLoadError(*plugin_, loaded);
    return FAILED(loaded) ? loaded : E_FAIL;
  }

  vl::ComPtr<LogoDatabase> database = GetLogoDatabase(*plugin_);
  bool anyChecked = false;
  for (const LogoEntry& entry : database->entries) anyChecked = anyChecked || entry.checked;
  if (!anyChecked) return S_FALSE;

  vl::ComPtr<ILogoMatcher> matcher;
  if (HRESULT hr = pixelSift->GetLogoMatcher(matcher.put()); !matcher) return FAILED(hr) ? hr : E_FAIL;
  vl::ComPtr<ILogoSet> set;
  if (HRESULT hr = matcher->CreateLogoSet(set.put()); !set) return FAILED(hr) ? hr : E_POINTER;

  for (const LogoEntry& entry : database->entries) {
    if (!entry.checked || !entry.picture) continue;
    LONG width = 0, height = 0, format = 0, stride = 0;
    BYTE* pixels = nullptr;
    // A picture that gives no pixels is left out; the others are still searched.
    if (entry.picture->GetSize(&width, &height) != S_OK || entry.picture->GetFormat(&format) != S_OK ||
        entry.picture->GetPixels(&pixels, &stride) != S_OK || !pixels)
      continue;
    const INT mapped = PixelSiftFormatOf(format);
    // One picture in a format PixelSift cannot read does not spoil the search for the others.
    if (!mapped) continue;
    vl::ComPtr<IPixelSiftImage> image;
    if (FAILED(pixelSift->CreateImage(width, height, stride, mapped, image.put())) || !image) continue;
    BYTE* target = nullptr;
    if (FAILED(image->GetBuffer(&target)) || !target) continue;
    std::memcpy(target, pixels, static_cast<size_t>(stride) * static_cast<size_t>(height));
    set->AddLogo(image.get(), entry.keyPoints.data(), static_cast<UINT>(entry.keyPoints.size()));
  }

  vl::ComPtr<IValueNode> root;
  Check<IValueTree>(params_->GetRoot(root.put()));
  vl::ComPtr<IValueNode> inputNode = GetChildByPath(root.get(), u"Input");
  if (GetValueKind(inputNode.get()) != kValueObject) return E_INVALIDARG;
  vl::ComPtr<IUnknown> input = GetValueObject(inputNode.get());
  vl::ComPtr<IHostBitmap> bitmap = input ? input.query<IHostBitmap>() : nullptr;
  // An input that is not a bitmap is the caller's error, not a search that found nothing.
  if (!bitmap) return E_INVALIDARG;
  LONG width = 0, height = 0, format = 0, stride = 0;
  BYTE* pixels = nullptr;
  Check<IHostBitmap>(bitmap->GetSize(&width, &height));
  Check<IHostBitmap>(bitmap->GetFormat(&format));
  const INT mapped = PixelSiftFormatOf(format);
  if (!mapped) return E_INVALIDARG;
  Check<IHostBitmap>(bitmap->GetPixels(&pixels, &stride));
  if (!pixels) return E_POINTER;
  vl::ComPtr<IPixelSiftImage> page;
  if (HRESULT hr = pixelSift->WrapImageBuffer(pixels, width, height, stride, mapped, page.put()); !page)
    return FAILED(hr) ? hr : E_FAIL;

  vl::ComPtr<IUnknown> regions;
  const HRESULT searched = matcher->Search(page.get(), 1, set.get(), 0, regions.put());
  // A failed search is reported as such and leaves the last run's outputs alone.
  if (FAILED(searched)) return searched;
  SetValueObject(GetChildByPath(root.get(), u"Output").get(), bitmap.get());
  vl::ComPtr<IValueNode> options, regionsNode;
  Check<IValueNode>(root->GetOrAddChild(u"Options", options.put()));
  Check<IValueNode>(options->GetOrAddChild(u"ResRegions", regionsNode.put()));
  SetValueObject(regionsNode.get(), regions.get());
  return S_OK;
}

}  // namespace fieldscout
