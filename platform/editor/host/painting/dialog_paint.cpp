// A dialog painted as it stands, for a person's look: every control of the layout in a plain,
// fixed style, the plug-ins' own controls and overlays through their paint handlers.
#include "editor/host/painting/dialog_paint.h"

#include "editor/host/documents/documents.h"
#include "editor/host/painting/text_seam.h"
#include "editor/host/ui/ui_internal.h"

#include <algorithm>
#include <cmath>

namespace vl::editor::ui {
namespace {

// Colours are 0xAARRGGBB; FillPixels puts the bytes in the order the surface wants.
constexpr uint32_t kFace = 0xFFF0F0F0, kBorder = 0xFF8A8F96, kInk = 0xFF1E1E1E, kGreyInk = 0xFF9A9A9A;
constexpr uint32_t kWhite = 0xFFFFFFFF, kButton = 0xFFE3E5E8, kSelected = 0xFFCCE4FF, kTitle = 0xFF2B3A4A;
constexpr float kTextSize = 12;
constexpr int kTitleHeight = 26;

// A border one pixel thick, drawn inside the rectangle: r and b are exclusive, so the last column
// is r - 1 and the last row b - 1.
void Frame(const PixelSurface& s, int l, int t, int r, int b, uint32_t argb) {
  FillPixels(s, l, t, r, t + 1, argb);
  FillPixels(s, l, b - 1, r, b, argb);
  FillPixels(s, l, t, l + 1, b, argb);
  FillPixels(s, r - 1, t, r, b, argb);
}

// A small downward triangle: the sign of a drop-down.
void DropSign(const PixelSurface& s, int cx, int cy, uint32_t argb) {
  // Four rows, each two pixels narrower than the one above: 8, 6, 4 and 2 wide.
  for (int k = 0; k < 4; ++k) FillPixels(s, cx - 4 + k, cy + k, cx + 4 - k, cy + k + 1, argb);
}

// A view of part of the surface that shares its pixels and stride, so painting a child at (0, 0)
// lands at the child's place and is cut at the edges. A rectangle wholly to the right gives width
// 0 (left 120 on a surface 100 wide is clamped to 100), and PaintWindow skips such a surface.
PixelSurface Inside(const PixelSurface& s, const UiRect& r) {
  PixelSurface inner = s;
  const int left = std::clamp<int>(r.left, 0, s.width), top = std::clamp<int>(r.top, 0, s.height);
  inner.pixels = s.pixels + size_t(top) * size_t(s.stride) + size_t(left) * 4;
  inner.width = std::min<int>(r.right, s.width) - left;
  inner.height = std::min<int>(r.bottom, s.height) - top;
  return inner;
}

void PaintButtonFace(const PixelSurface& s, int l, int t, int r, int b, std::u16string_view text, bool enabled,
                     bool drop) {
  FillPixels(s, l, t, r, b, kButton);
  Frame(s, l, t, r, b, kBorder);
  float width = 0;
  vl_measure_text(kTextSize, ToUtf8(text).c_str(), &width);
  // Centres the text but keeps it at least 4 pixels from the left edge. The drop sign takes 12
  // pixels out of the room: in a button 80 wide, a text of 40 starts at 20 without the sign and at
  // 14 with it.
  const float x = l + std::max(4.0f, ((r - l) - width - (drop ? 12 : 0)) / 2);
  PaintText(s, x, t + (b - t) / 2 + 4, kTextSize, text, enabled ? kInk : kGreyInk);
  if (drop) DropSign(s, r - 9, t + (b - t) / 2 - 1, enabled ? kInk : kGreyInk);
}

// x is the running left edge, shared by reference, so the entries of a nested toolbar follow on in
// the same row and the outer bar goes on after them.
void PaintToolbar(HostState* state, Window& bar, const PixelSurface& s, int& x) {
  for (auto& e : bar.toolbarEntries) {
    if (e.kind == ToolbarEntry::kToolbar && e.toolbar) {
      PaintToolbar(state, *e.toolbar, s, x);
      continue;
    }
    if (e.kind == ToolbarEntry::kSeparator) {
      FillPixels(s, x + 3, 3, x + 4, s.height - 3, kBorder);
      x += 8;
      continue;
    }
    const std::u16string caption = state ? CommandCaption(*state, e.id) : AtomText(e.id);
    LONG value = 0;
    ComPtr<IUnknown> target = state ? DefaultTarget(*state) : nullptr;
    // A button is greyed only when the query returns S_OK with a nonzero value. Without a state,
    // or when the query gives another result, it is drawn enabled.
    const bool enabled = !state || QueryCommandState(*state, e.id, e.handler.get(), target.get(), &value) != S_OK ||
                         value == 0;
    float width = 0;
    vl_measure_text(kTextSize, ToUtf8(caption).c_str(), &width);
    // A caption 30 pixels wide with a menu gives a button of 30 + 14 + 12 = 56, and the next entry
    // starts 59 pixels further on.
    const int w = static_cast<int>(width) + 14 + (e.menu ? 12 : 0);
    PaintButtonFace(s, x, 2, x + w, s.height - 2, caption, enabled, e.menu != nullptr);
    x += w + 3;
  }
}

// Rows keep the height they were measured with until the list is refreshed.
LONG MeasuredRowHeight(Window& list) {
  // A height above 0 is the cached one. To have the rows measured again, rowHeight must be set
  // back to 0.
  if (list.rowHeight > 0) return list.rowHeight;
  ComPtr<IListItemImages> images = list.provider ? list.provider.query<IListItemImages>() : nullptr;
  LONG textWidth = 0, textHeight = 0, imageWidth = 0, imageHeight = 0;
  if (images) {
    images->GetTextSize(&textWidth, &textHeight);
    images->GetImageSize(&imageWidth, &imageHeight);
  }
  // At least 22 pixels, or the taller of picture and text plus 8. A picture 40 high gives rows of
  // 48, which leaves the 4 pixels above and below it that PaintList counts on.
  list.rowHeight = std::max<LONG>({22, imageHeight + 8, textHeight + 8});
  return list.rowHeight;
}

void PaintList(Window& list, const PixelSurface& s) {
  const int width = list.rect.right - list.rect.left, height = list.rect.bottom - list.rect.top;
  FillPixels(s, 0, 0, width, height, kWhite);
  Frame(s, 0, 0, width, height, kBorder);
  if (list.itemCount == 0) {
    PaintTextCentred(s, width, height, list.emptyText, kGreyInk);
    return;
  }
  ComPtr<IListItemImages> images = list.provider ? list.provider.query<IListItemImages>() : nullptr;
  ComPtr<IListControl> control;
  QueryControlOf(list, __uuidof(IListControl), control.put_void());
  LONG imageWidth = 0, imageHeight = 0;
  if (images) images->GetImageSize(&imageWidth, &imageHeight);
  const int rowHeight = MeasuredRowHeight(list);
  // Scrolled only as far as the last row needs: a row scrolled to stays in view, the list stays full.
  const LONG shown = std::max<LONG>(1, (height - 2) / rowHeight);
  // With 10 rows of which 4 fit, a scroll of 8 is cut to 6, so rows 6 to 9 fill the list. The
  // stored scroll is not changed.
  const LONG first = std::clamp<LONG>(list.view.scroll, 0, std::max<LONG>(0, list.itemCount - shown));
  int y = 1;
  // The last row drawn may stick out below the list; the surface cuts it off. rowSelected and
  // rowChecked are indexed without a check, so both must hold at least itemCount entries.
  for (LONG r = first; r < list.itemCount && y < height; ++r, y += rowHeight) {
    if (list.rowSelected[r]) FillPixels(s, 1, y, width - 1, y + rowHeight, kSelected);
    int x = 6;
    // The check box.
    const int top = y + rowHeight / 2 - 6;
    FillPixels(s, x, top, x + 12, top + 12, kWhite);
    Frame(s, x, top, x + 12, top + 12, kBorder);
    if (list.rowChecked[r]) FillPixels(s, x + 3, top + 3, x + 9, top + 9, kInk);
    x += 20;
    if (images) {
      ComPtr<IUnknown> image;
      images->GetItemImage(control.get(), r, image.put());
      auto buffer = image ? image.query<IPixelBuffer>() : nullptr;
      LONG iw = 0, ih = 0;
      if (buffer && SUCCEEDED(buffer->GetSize(&iw, &ih)) && iw > 0 && ih > 0) {
        // Fitted into the row's picture box, keeping its shape.
        const double scale = std::min(double(imageWidth) / iw, double(imageHeight) / ih);
        const float w = static_cast<float>(iw * scale), h = static_cast<float>(ih * scale);
        const float l = x + (imageWidth - w) / 2, t = y + 4 + (imageHeight - h) / 2;
        const float rect[4] = {l, t, l + w, t + h};
        ComPtr<IDrawContext> dc = NewPixelDrawContext(s);
        if (dc) dc->DrawPixelBuffer(buffer.get(), rect, 0, nullptr, 0, 0, 0, 0, 1.0);
      }
      // The box is framed and its width skipped even when the row has no picture, so the texts of
      // all rows line up.
      Frame(s, x, y + 4, x + imageWidth, y + 4 + imageHeight, 0xFFD0D3D8);
      x += imageWidth + 10;
    }
    // A row without cells gets an empty text; otherwise the first cell alone is shown.
    const std::u16string& text = r < static_cast<LONG>(list.cells.size()) && !list.cells[r].empty() ? list.cells[r][0]
                                                                                                     : std::u16string();
    PaintText(s, static_cast<float>(x), static_cast<float>(y + rowHeight / 2 + 4), kTextSize, text, kInk);
  }
}

void PaintNavigator(Window& nav, const PixelSurface& s) {
  const int width = nav.rect.right - nav.rect.left, height = nav.rect.bottom - nav.rect.top;
  FillPixels(s, 0, 0, width, height, kFace);
  const char16_t* signs[] = {u"|<", u"<"};
  int x = 2;
  for (const char16_t* sign : signs) {
    // nav.page counts from 0: the two buttons back are enabled from the second page on, the two
    // forward until the last page is reached.
    PaintButtonFace(s, x, 2, x + 28, height - 2, sign, nav.page > 0, false);
    x += 31;
  }
  const std::u16string page = ToUtf16("Page " + std::to_string(nav.page + 1) + " of " + std::to_string(nav.pageCount));
  const float end = PaintText(s, static_cast<float>(x + 6), static_cast<float>(height / 2 + 4), kTextSize, page, kInk);
  // PaintText returns the width of the text, not its right end, so the start x + 6 is added back,
  // with a gap of 8 before the next button.
  x = static_cast<int>(x + 6 + end + 8);
  for (const char16_t* sign : {u">", u">|"}) {
    PaintButtonFace(s, x, 2, x + 28, height - 2, sign, nav.page + 1 < nav.pageCount, false);
    x += 31;
  }
}

// Paints the window first and then its children over it, each on a surface cut to the child's
// rectangle. Hidden or dead windows are left out with everything below them.
void PaintWindow(HostState* state, Window& w, const PixelSurface& s) {
  if (!w.alive || !w.visible || s.width <= 0 || s.height <= 0) return;
  // The size comes from the window's rectangle and not from the surface, so a window that is
  // partly cut off keeps its layout and only loses what lies outside.
  const int width = w.rect.right - w.rect.left, height = w.rect.bottom - w.rect.top;
  const bool enabled = w.enabled;
  switch (w.kind) {
    case Kind::Group:
      // The frame starts 6 pixels down so the caption sits on its top line; the fill below clears
      // the line behind the text.
      Frame(s, 0, 6, width, height, kBorder);
      if (!w.text.empty()) {
        float reach = 0;
        vl_measure_text(kTextSize, ToUtf8(w.text).c_str(), &reach);
        FillPixels(s, 8, 0, 14 + static_cast<int>(reach), 14, kFace);
        PaintText(s, 11, 11, kTextSize, w.text, kInk);
      }
      break;
    case Kind::Label: {
      // Wrapped at word breaks, as the label measures itself.
      std::u16string line;
      float y = 13;
      size_t at = 0;
      const std::u16string& t = w.text;
      // The bound is <= so that the last word, which has no space after it, ends the loop: for
      // "one two", at goes 0, 4, 8. An empty label runs through once with an empty word.
      while (at <= t.size()) {
        size_t end = t.find(u' ', at);
        if (end == std::u16string::npos) end = t.size();
        const std::u16string word = t.substr(at, end - at);
        const std::u16string candidate = line.empty() ? word : line + u" " + word;
        float reach = 0;
        vl_measure_text(kTextSize, ToUtf8(candidate).c_str(), &reach);
        // A line is put out only when it already has a word, so a word wider than the label stays
        // whole on a line of its own and cannot stall the loop.
        if (!line.empty() && reach > width) {
          PaintText(s, 0, y, kTextSize, line, kInk);
          y += 16;
          line = word;
        } else {
          line = candidate;
        }
        at = end + 1;
      }
      // The loop paints a line only when the next word does not fit, so the last line is still
      // waiting here.
      PaintText(s, 0, y, kTextSize, line, kInk);
      break;
    }
    case Kind::Button:
      PaintButtonFace(s, 0, 0, width, height, w.text, enabled, false);
      if (w.isDefault) Frame(s, 1, 1, width - 1, height - 1, kTitle);
      break;
    case Kind::CheckBox:
      FillPixels(s, 0, height / 2 - 6, 12, height / 2 + 6, kWhite);
      Frame(s, 0, height / 2 - 6, 12, height / 2 + 6, kBorder);
      if (w.checked) FillPixels(s, 3, height / 2 - 3, 9, height / 2 + 3, kInk);
      PaintText(s, 18, static_cast<float>(height / 2 + 4), kTextSize, w.text, enabled ? kInk : kGreyInk);
      break;
    case Kind::Edit:
    case Kind::NumberField:
    case Kind::ComboBox:
    case Kind::Units: {
      FillPixels(s, 0, 0, width, height, enabled ? kWhite : kFace);
      Frame(s, 0, 0, width, height, kBorder);
      Bstr text;
      w.GetText(text.put());
      PaintText(s, 5, static_cast<float>(height / 2 + 4), kTextSize, text ? text.view() : std::u16string_view(),
                enabled ? kInk : kGreyInk);
      if (w.kind == Kind::ComboBox || w.kind == Kind::Units) DropSign(s, width - 10, height / 2 - 1, kInk);
      break;
    }
    case Kind::List:
      PaintList(w, s);
      break;
    case Kind::Navigator:
      PaintNavigator(w, s);
      break;
    case Kind::Toolbar: {
      FillPixels(s, 0, 0, width, height, 0xFFE9ECF0);
      int x = 2;
      PaintToolbar(state, w, s, x);
      break;
    }
    case Kind::Preview: {
      ComPtr<IDrawContext> dc = NewPixelDrawContext(s);
      if (dc) PaintPreview(w, dc.get(), s);
      // Framed after the preview is painted, so the page cannot cover the border.
      Frame(s, 0, 0, width, height, kBorder);
      break;
    }
    case Kind::Custom:
      UiPaintWindow(&w, s);
      return;  // it paints its children itself
    default:
      break;
  }
  // A copy, since painting a child can run a plug-in's handler that changes the list of children.
  // A child that died or was hidden meanwhile is caught by the test in the loop.
  auto children = w.children;
  for (auto& c : children) {
    if (!c->alive || !c->visible) continue;
    PaintWindow(state, *c, Inside(s, c->rect));
  }
}

}  // namespace

void FillPixels(const PixelSurface& s, int left, int top, int right, int bottom, uint32_t argb) {
  // Clipping comes first, so callers may pass rectangles that reach past the surface. An empty or
  // reversed rectangle paints nothing.
  left = std::max(left, 0), top = std::max(top, 0);
  right = std::min(right, s.width), bottom = std::min(bottom, s.height);
  // Bytes go down as blue, green, red, alpha: 0xFF2B3A4A is written as 4A 3A 2B FF. They replace
  // what is there, without blending, even when alpha is below FF.
  const uint8_t px[4] = {uint8_t(argb), uint8_t(argb >> 8), uint8_t(argb >> 16), uint8_t(argb >> 24)};
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) std::copy(px, px + 4, s.pixels + size_t(y) * s.stride + size_t(x) * 4);
}

float PaintText(const PixelSurface& s, float x, float baseline, float size, std::u16string_view text, uint32_t argb) {
  if (text.empty() || s.width <= 0 || s.height <= 0) return 0;
  float advance = 0;
  // The result is not checked: a text that cannot be painted is simply absent from the picture,
  // and painting goes on. The advance is not cut at the edge of the surface.
  vl_paint_text(s.pixels, s.width, s.height, s.stride, x, baseline, size, ToUtf8(text).c_str(), argb, &advance);
  return advance;
}

void PaintTextCentred(const PixelSurface& s, int width, int height, std::u16string_view text, uint32_t argb) {
  float reach = 0;
  vl_measure_text(kTextSize, ToUtf8(text).c_str(), &reach);
  // In a width of 200, a text of 80 starts at 60. A text too wide to be centred starts at 4 and
  // runs off to the right.
  PaintText(s, std::max(4.0f, (width - reach) / 2), static_cast<float>(height / 2 + 4), kTextSize, text, argb);
}

HRESULT SaveDialogPng(Window& dialog, const std::u16string& file) {
  const int width = dialog.rect.right - dialog.rect.left, height = dialog.rect.bottom - dialog.rect.top;
  // The limit applies to the dialog alone; the picture is kTitleHeight rows higher because of the
  // title bar.
  if (width <= 0 || height <= 0 || width > kMaxDisplaySide || height > kMaxDisplaySide) return E_INVALIDARG;
  ComPtr<IHostBitmap> bitmap;
  if (HRESULT hr = NewHostBitmap(width, height + kTitleHeight, kBitmapBgra32, kFace, bitmap.put()); FAILED(hr))
    return hr;
  BYTE* pixels = nullptr;
  LONG stride = 0;
  if (HRESULT hr = bitmap->GetPixels(&pixels, &stride); FAILED(hr)) return hr;
  // The pixels belong to bitmap, so whole and body can be used only while it lives.
  PixelSurface whole{pixels, width, height + kTitleHeight, stride, 96};
  FillPixels(whole, 0, 0, width, kTitleHeight, kTitle);
  PaintText(whole, 10, 18, 13, dialog.text, 0xFFFFFFFF);
  PixelSurface body = Inside(whole, {0, kTitleHeight, width, height + kTitleHeight});
  // Without a manager there is no state, and toolbars then show the atoms' own text with all
  // buttons enabled.
  PaintWindow(dialog.manager ? dialog.manager->state : nullptr, dialog, body);
  return bitmap->SavePng(file.c_str());
}

}  // namespace vl::editor::ui

namespace vl::editor {

LONG ListRowHeight(IWindow* list) {
  ui::Window* w = ui::AsWindow(list);
  // Measures the rows if that has not happened yet, and caches the height that painting then uses.
  // Anything but a list gives 0.
  return w && w->kind == ui::Kind::List ? ui::MeasuredRowHeight(*w) : 0;
}

ComPtr<IListItemProvider> ListItemProviderOf(IWindow* list) {
  ui::Window* w = ui::AsWindow(list);
  return w && w->kind == ui::Kind::List ? w->provider : nullptr;
}

}  // namespace vl::editor
