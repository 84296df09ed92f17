// Builds a dialog's windows from a plug-in's dialog layout (the format: editor/sdk/ui_layout.md).
#include "editor/host/ui/ui_internal.h"

#include <pugixml.hpp>

#include <cstring>

namespace vl::editor::ui {
namespace {

// Pairs an XML element name with the kind of window it makes. Dialog, Custom, Cell and Toolbar
// have no entry in kKinds, so a layout that nests one of them is refused.
struct KindName {
  const char* element;
  Kind kind;
};
constexpr KindName kKinds[] = {
    {"Group", Kind::Group},         {"Tabs", Kind::Tabs},
    {"Tab", Kind::Tab},             {"Label", Kind::Label},
    {"Button", Kind::Button},       {"CheckBox", Kind::CheckBox},
    {"ComboBox", Kind::ComboBox},   {"Edit", Kind::Edit},
    {"NumberField", Kind::NumberField}, {"Units", Kind::Units},
    {"PageSize", Kind::PageSize},   {"PageRange", Kind::PageRange},
    {"ColorPicker", Kind::ColorPicker}, {"List", Kind::List},
    {"Preview", Kind::Preview},     {"Placeholder", Kind::Placeholder},
    {"Navigator", Kind::Navigator},
};

// Controls without a size are laid out top to bottom in their parent.
constexpr LONG kMargin = 8, kRowHeight = 24, kGroupTop = 20;

// The page-range group always holds the editor's page-range controls.
constexpr const char16_t* kPageRangeChildren[][2] = {
    {u"PageRangeCtl.Pages", u"Label"},   {u"PageRangeCtl.RangeType", u"ComboBox"},
    {u"PageRangeCtl.Custom", u"Edit"},   {u"PageRangeCtl.CustomTip", u"Label"},
    {u"PageRangeCtl.Filter", u"Label"},  {u"PageRangeCtl.FilterType", u"ComboBox"},
};

// Falls back to the layout's own text when EnglishText has no entry for it.
std::u16string Caption(const char* text) {
  std::u16string t = ToUtf16(text);
  if (const char16_t* english = EnglishText(t)) return english;
  return t;
}

// The match is exact, case included. On false, kind is left untouched, so a caller must not read
// it.
bool KindOf(const char* element, Kind& kind) {
  for (const auto& k : kKinds)
    if (std::strcmp(k.element, element) == 0) {
      kind = k.kind;
      return true;
    }
  return false;
}

LONG Height(Window& w, LONG width);

// Places the children of w inside its client area, from y; returns the bottom.
LONG LayOut(Window& w, LONG y) {
  // w.rect must already be final here, because the children's default width comes from it.
  LONG width = w.rect.right - w.rect.left;
  for (auto& c : w.children) {
    // Until this pass a child's rect holds the layout's attributes: x, y, width and height in
    // left, top, right and bottom. The pass turns them into edges relative to the parent, so a
    // second run would misread the edges as sizes.
    LONG h = c->rect.bottom > 0 ? c->rect.bottom : Height(*c, width - 2 * kMargin);
    LONG cw = c->rect.right > 0 ? c->rect.right : width - 2 * kMargin;
    if (c->rect.top > 0) {  // placed by the layout (x, y): out of the flow
      c->rect = {c->rect.left, c->rect.top, c->rect.left + cw, c->rect.top + h};
      if (!c->children.empty()) LayOut(*c, c->kind == Kind::Tab ? 0 : kGroupTop);
      continue;
    }
    // In a dialog 400 wide, a first label without a size gets {8, 8, 392, 32} and the next control
    // starts at y = 40. An x without a positive y is ignored.
    c->rect = {kMargin, y, kMargin + cw, y + h};
    if (!c->children.empty()) LayOut(*c, c->kind == Kind::Tab ? 0 : kGroupTop);
    if (w.kind == Kind::Tabs) continue;  // tab pages lie on top of each other
    y += h + kMargin;
  }
  return y;
}

// Needs the rects as Build left them, with bottom still a height, so LayOut calls it before it
// converts a child.
LONG Height(Window& w, LONG width) {
  if (w.children.empty()) {
    switch (w.kind) {
      case Kind::List:
      case Kind::Preview:
      case Kind::Placeholder:
        return 6 * kRowHeight;
      case Kind::Navigator:
        return kRowHeight + 4;
      default:
        return kRowHeight;
    }
  }
  // A group of two plain labels needs 20 + 2 × (24 + 8) = 84.
  LONG inner = kGroupTop;
  LONG tallest = 0;
  for (auto& c : w.children) {
    LONG h = c->rect.bottom > 0 ? c->rect.bottom : Height(*c, width - 2 * kMargin);
    tallest = std::max(tallest, h);
    inner += h + kMargin;
  }
  // Tab pages share one place, so only the tallest counts: pages of 84 and 52 give 20 + 84 + 8 =
  // 112.
  return w.kind == Kind::Tabs ? kGroupTop + tallest + kMargin : inner;
}

// Adds a window to parent for each child element, depth first. The first error stops the whole
// build.
HRESULT Build(const std::shared_ptr<Manager>& manager, const pugi::xml_node& node, Window& parent) {
  for (pugi::xml_node e : node.children()) {
    if (e.type() != pugi::node_element) continue;
    if (std::strcmp(e.name(), "Item") == 0) {
      if (parent.kind != Kind::ComboBox) return E_INVALIDARG;
      parent.items.push_back({ToUtf16(e.attribute("text").as_string()), ToUtf16(e.attribute("data").as_string())});
      continue;
    }
    Kind kind;
    if (!KindOf(e.name(), kind)) return E_INVALIDARG;
    if (std::strcmp(e.name(), "Edit") == 0 && std::strcmp(e.attribute("kind").as_string(), "number") == 0)
      kind = Kind::NumberField;
    auto w = MakeCom<Window>(manager, kind, ToUtf16(e.attribute("id").as_string()));
    if (!w) return E_OUTOFMEMORY;
    w->parent = &parent;
    w->text = Caption(e.attribute("caption").as_string());
    w->rect.right = e.attribute("width").as_int(0);
    w->rect.bottom = e.attribute("height").as_int(0);
    w->rect.left = e.attribute("x").as_int(0);
    w->rect.top = e.attribute("y").as_int(0);
    w->visible = e.attribute("visible").as_bool(true);
    w->enabled = e.attribute("enabled").as_bool(true);
    w->checked = e.attribute("checked").as_bool(false);
    w->isDefault = e.attribute("default").as_bool(false);
    w->checkable = e.attribute("checkable").as_bool(false);
    w->maxLength = e.attribute("maxLength").as_int(0);
    // Takes "#" and eight hex digits, alpha first; a value of another length keeps the window's
    // default colour.
    if (kind == Kind::ColorPicker) {
      std::string c = e.attribute("color").as_string("#FF000000");
      if (c.size() == 9 && c[0] == '#') w->argb = static_cast<ULONG>(std::strtoul(c.c_str() + 1, nullptr, 16));
    }
    // The item's index equals its unit number, which is also stored as its data.
    if (kind == Kind::Units) {
      for (LONG u = 0; u <= kUnitPica; ++u) {
        double factor;
        std::u16string unitName;
        UnitInfo(u, factor, unitName);
        w->items.push_back({unitName, ToUtf16(std::to_string(u))});
      }
    }
    // The children must exist before the two steps below, which test or index them.
    if (HRESULT hr = Build(manager, e, *w); FAILED(hr)) return hr;
    if (kind == Kind::PageRange && w->children.empty()) {
      for (const auto& [id, element] : kPageRangeChildren) {
        Kind k;
        // The result goes unchecked, so every element in kPageRangeChildren must also be in
        // kKinds.
        KindOf(ToUtf8(element).c_str(), k);
        auto c = MakeCom<Window>(manager, k, id);
        if (!c) return E_OUTOFMEMORY;
        c->parent = w.get();
        w->children.push_back(c);
      }
    }
    // This overrides the pages' own visible attribute; an index outside the pages hides them all.
    if (kind == Kind::Tabs) {
      w->selected = e.attribute("selected").as_int(0);
      for (size_t i = 0; i < w->children.size(); ++i)
        w->children[i]->visible = static_cast<LONG>(i) == w->selected;
    }
    // Joins the parent only when complete, so a failed subtree never shows up among its children.
    parent.children.push_back(w);
  }
  return S_OK;
}

}  // namespace

// The first dialog with a matching id wins, and the output is set only on success.
HRESULT BuildDialog(const std::shared_ptr<Manager>& manager, std::string_view layout, std::u16string_view name,
                    ComPtr<Window>& dialog) {
  pugi::xml_document doc;
  if (!doc.load_buffer(layout.data(), layout.size())) return E_INVALIDARG;
  pugi::xml_node root = doc.child("Dialogs");
  if (!root) return E_INVALIDARG;
  std::string wanted = ToUtf8(name);
  for (pugi::xml_node d : root.children("Dialog")) {
    if (wanted != d.attribute("id").as_string()) continue;
    auto w = MakeCom<Window>(manager, Kind::Dialog, std::u16string(name));
    if (!w) return E_OUTOFMEMORY;
    w->text = Caption(d.attribute("caption").as_string());
    if (HRESULT hr = Build(manager, d, *w); FAILED(hr)) {
      w->DestroyTree();
      return hr;
    }
    LONG width = d.attribute("width").as_int(400);
    // LayOut reads the width from this rect; the height is known only afterwards.
    w->rect = {0, 0, width, 0};
    LONG bottom = LayOut(*w, kMargin);
    // Without a height attribute the dialog ends below its last flowed control; controls placed by
    // x and y do not count.
    w->rect.bottom = d.attribute("height").as_int(bottom);
    dialog = w;
    return S_OK;
  }
  return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
}

}  // namespace vl::editor::ui
