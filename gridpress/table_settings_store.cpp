// TableSettings: construction with the editor's objects, and Load/Save on a settings node.
#include "gridpress/table_settings.h"

#include "com/bstr.h"
#include "com/variant.h"
#include "editor/sdk/application.h"
#include "editor/sdk/color.h"
#include "editor/sdk/content.h"
#include "editor/sdk/extensions.h"
#include "editor/sdk/values.h"
#include "gridpress/operation_options.h"
#include "gridpress/settings_keys.h"

namespace gridpress {
namespace {

// Moves a table's text style, page format, margins, separators, colours and column widths between
// the fields of TableSettings and a settings node. Load reads through small helpers that put a
// fallback in place of a failed read, then range-checks values and stops at the first bad one;
// Save writes the fields back under the same keys. Colours travel as text through a colour object
// made by the utilities, so Load leaves them alone when there are no utilities. The render mode is
// not stored: Load derives it from which text colours are present and Save reverses that.
vl::ComPtr<IValueNode> ChildForWrite(IValueNode* node, LPCWSTR key) {
  vl::ComPtr<IValueNode> child = ChildByKey(node, key);
  if (!child) node->GetOrAddChild(key, child.put());
  return child;
}

std::u16string ReadText(IValueNode* node, LPCWSTR key, LPCWSTR fallback) {
  vl::Bstr text;
  if (FAILED(node->ReadString(key, fallback, text.put())) || !text) return fallback;
  return std::u16string(text.view());
}
double ReadNumber(IValueNode* node, LPCWSTR key, double fallback) {
  double v = fallback;
  // The fallback is set again because a failed call may already have written to v.
  if (FAILED(node->ReadDouble(key, fallback, &v))) v = fallback;
  return v;
}
LONG ReadInteger(IValueNode* node, LPCWSTR key, LONG fallback) {
  LONG v = fallback;
  if (FAILED(node->ReadInt(key, fallback, &v))) v = fallback;
  return v;
}

// A colour object read from the node's text; null when none can be made.
vl::ComPtr<IColorValue> ReadColor(IUtilityServices* utilities, IValueNode* node, LPCWSTR key) {
  vl::ComPtr<IColorValue> color;
  if (FAILED(utilities->NewColor(color.put())) || !color) return nullptr;
  color->FromString(ReadText(node, key, kColorDefaultText).c_str());
  return color;
}
// Callers pass the colour they hold now as the fallback, so a failed read keeps it.
ULONG ArgbOf(IColorValue* color, ULONG fallback) {
  ULONG argb = fallback;
  return SUCCEEDED(color->GetArgb(&argb)) ? argb : fallback;
}

std::u16string ColorText(IUtilityServices* utilities, ULONG argb) {
  vl::ComPtr<IColorValue> color;
  if (FAILED(utilities->NewColor(color.put())) || !color) return kNoColorText;
  color->SetArgb(argb);
  vl::Bstr text;
  if (FAILED(color->ToString(text.put())) || !text) return kNoColorText;
  return std::u16string(text.view());
}

// A 0 becomes an empty text, which Load turns back into 0.
std::u16string OneCharacter(WCHAR c) { return c ? std::u16string(1, c) : std::u16string(); }
// ReadField ends a row at these two characters, so neither can serve as delimiter or quote.
bool IsLineBreak(WCHAR c) { return c == kCR || c == kLF; }

}  // namespace

// The text options source is optional: it stays null without an application, when the extension is
// not found, or when it lacks the interface.
TableSettings::TableSettings(IHostApplication* app, IUtilityServices* utils)
    : application(app), utilities(utils), renderProgress(vl::MakeCom<RenderProgress>()) {
  if (application) {
    vl::Bstr name(kTextOptionsExtension);
    vl::ComPtr<IUnknown> source;
    if (name && SUCCEEDED(application->GetExtension(name.get(), source.put())) && source)
      textOptionsSource = source.query<ITextOptionsSource>();
  }
}

// Releases in an explicit order that does not depend on how the members are declared; the source
// obtained from the application goes before the application itself.
TableSettings::~TableSettings() {
  renderProgress = nullptr;
  textOptionsSource = nullptr;
  utilities = nullptr;
  application = nullptr;
}

// Fields are assigned as they are read, so after a false return the groups before the bad value
// already hold the new settings.
bool TableSettings::Load(IValueNode* node, bool withWidths) {
  if (!node) return false;

  vl::ComPtr<IValueNode> style = ChildByKey(node, kKeyTextStyle);
  if (!style) return false;
  TableTextStyle& ts = textStyle;
  ts.fontName = ReadText(style.get(), kKeyFontName, kDefaultFontName);
  if (ts.fontName.empty()) return false;
  ts.fontSize = ReadNumber(style.get(), kKeyFontSize, kDefaultFontSize);
  // Written as a negated comparison so that NaN is rejected along with zero and negative sizes.
  if (!(ts.fontSize > 0)) return false;
  ts.switchA = ReadInteger(style.get(), kKeyStyleA, 0);
  if (ts.switchA != 0 && ts.switchA != 1) return false;
  ts.switchB = ReadInteger(style.get(), kKeyStyleB, 0);
  if (ts.switchB != 0 && ts.switchB != 1) return false;
  ts.outlineWidth = ReadNumber(style.get(), kKeyOutlineWidth, 0);
  if (ts.outlineWidth < 0) return false;
  // Modes: 0 is fill only, 1 stroke only, 2 both, 3 neither. The 2 set here stands when no colour
  // object can be made.
  ts.renderMode = 2;
  if (utilities) {
    if (auto fill = ReadColor(utilities.get(), style.get(), kKeyFillColor)) {
      if (fill->IsNone() == S_OK) {
        ts.renderMode = 3;
      } else {
        ts.fillColor = ArgbOf(fill.get(), ts.fillColor);
        ts.renderMode = 0;
      }
    }
    if (auto stroke = ReadColor(utilities.get(), style.get(), kKeyStrokeColor)) {
      if (stroke->IsNone() != S_OK) {
        ts.strokeColor = ArgbOf(stroke.get(), ts.strokeColor);
        // With no fill the mode is 3 here, and a stroke makes it 1; with a fill it is 0, and a
        // stroke makes it 2. Without a stroke, 0 or 3 stays.
        ts.renderMode = ts.renderMode == 3 ? 1 : 2;
      }
    }
  }
  ts.extraMeasure = ReadNumber(style.get(), kKeyExtraMeasure, 0);
  if (ts.extraMeasure < 0) return false;

  vl::ComPtr<IValueNode> page = ChildByKey(node, kKeyPage);
  if (!page) return false;
  TablePageFormat& pf = pageFormat;
  pf.sizeMode = ReadInteger(page.get(), kKeySizeMode, 1);
  if (pf.sizeMode != 1 && pf.sizeMode != 2) return false;
  VARIANT_BOOL landscape = VARIANT_FALSE;
  if (FAILED(page->ReadBool(kKeyLandscape, VARIANT_FALSE, &landscape))) landscape = VARIANT_FALSE;
  pf.landscape = landscape != 0;
  // The unsigned cast lets the single upper check below catch negatives too: -1 becomes 4294967295
  // and fails.
  pf.paperIndex = static_cast<uint32_t>(ReadInteger(page.get(), kKeyPaperIndex, kDefaultPaperIndex));
  if (pf.paperIndex > 51) return false;
  pf.width = ReadNumber(page.get(), kKeyWidth, kA4Width);
  if (!(pf.width >= kMinColumnWidth && pf.width <= kMaxPageDimension)) return false;
  pf.height = ReadNumber(page.get(), kKeyHeight, kA4Width);
  if (!(pf.height >= kMinColumnWidth && pf.height <= kMaxPageDimension)) return false;

  vl::ComPtr<IValueNode> margins = ChildByKey(node, kKeyMargins);
  if (!margins) return false;
  const double top = ReadNumber(margins.get(), kKeyTop, kVerticalMargin);
  const double bottom = ReadNumber(margins.get(), kKeyBottom, kVerticalMargin);
  const double left = ReadNumber(margins.get(), kKeyLeft, kHorizontalMargin);
  const double right = ReadNumber(margins.get(), kKeyRight, kHorizontalMargin);
  if (top < 0 || bottom < 0 || left < 0 || right < 0) return false;
  // Strict comparisons leave some room for content: on a width of 100, margins of 50 and 50 are
  // refused. The page size must therefore be read first.
  if (!(left + right < pf.width) || !(bottom + top < pf.height)) return false;
  // The margins are stored only once all four have passed, so a rejected set never mixes with the
  // old one.
  topMargin = top;
  bottomMargin = bottom;
  leftMargin = left;
  rightMargin = right;

  // The delimiter is checked against the quote that comes with it (below), not against the quote
  // held before: swapping the two characters is a valid setting.
  const std::u16string delimiterText = ReadText(node, kKeyDelimiter, u"");
  // Only the first character counts. An empty text gives 0, which is accepted as a delimiter but
  // refused as a quote.
  const WCHAR newDelimiter = delimiterText.empty() ? 0 : delimiterText[0];
  if (IsLineBreak(newDelimiter)) return false;
  delimiter = newDelimiter;
  const std::u16string quoteText = ReadText(node, kKeyQuote, kQuoteDefaultText);
  const WCHAR newQuote = quoteText.empty() ? 0 : quoteText[0];
  if (IsLineBreak(newQuote) || newQuote == delimiter || newQuote == 0) return false;
  quote = newQuote;

  cellPadding = ReadNumber(node, kKeyCellPadding, 0);
  if (cellPadding < 0) return false;
  flags = static_cast<uint32_t>(ReadInteger(node, kKeyFlags, 0));

  if (utilities) {
    // "none" is what a table without grid stores; the colour to use when the grid returns stays.
    if (auto grid = ReadColor(utilities.get(), node, kKeyGridColor); grid && grid->IsNone() != S_OK)
      gridColor = ArgbOf(grid.get(), gridColor);
  }

  // Without widths requested, the held column widths and availableWidth stay untouched.
  if (!withWidths) return true;
  ClearColumnWidths();
  availableWidth = 0;
  vl::ComPtr<IValueNode> widths = ChildByKey(node, kKeyWidths);
  if (!widths) return true;
  const LONG count = widths->GetCount();
  // The sign is tested before the cast, since a negative count would become a huge size_t.
  if (count < 0 || FAILED(ResizeColumnWidths(static_cast<size_t>(count)))) return false;
  for (LONG i = 0; i < count; ++i) {
    vl::ComPtr<IValueNode> item;
    VARIANT v;
    VariantInit(&v);
    // The index is passed as a VT_I4 variant, which owns no memory and needs no clearing.
    v.vt = VT_I4;
    v.lVal = i;
    widths->GetByPath(v, item.put());
    double w = 0;
    // A missing or unreadable item counts as width 0, and SetColumnWidth then decides whether the
    // load goes on.
    if (item && FAILED(item->GetDouble(&w))) w = 0;
    if (FAILED(SetColumnWidth(static_cast<size_t>(i), w))) return false;
  }
  return true;
}

// A group whose child node cannot be obtained is skipped, and the remaining settings are still
// written.
void TableSettings::Save(IValueNode* node) {
  if (!node) return;
  if (vl::ComPtr<IValueNode> style = ChildForWrite(node, kKeyTextStyle)) {
    const TableTextStyle& ts = textStyle;
    style->WriteString(kKeyFontName, ts.fontName.c_str());
    style->WriteDouble(kKeyFontSize, ts.fontSize);
    style->WriteInt(kKeyStyleA, ts.switchA);
    style->WriteInt(kKeyStyleB, ts.switchB);
    style->WriteDouble(kKeyOutlineWidth, ts.outlineWidth);
    if (utilities) {
      // The reverse of the mapping in Load: mode 2 writes both colours, mode 3 writes neither.
      const bool stroke = ts.renderMode == 1 || ts.renderMode == 2;
      const bool fill = ts.renderMode == 0 || ts.renderMode == 2;
      // The temporary string from ColorText lives until the end of this statement, so its c_str()
      // must be used here and not kept in a variable.
      style->WriteString(kKeyStrokeColor,
                         stroke ? ColorText(utilities.get(), ts.strokeColor).c_str() : kNoColorText);
      style->WriteString(kKeyFillColor, fill ? ColorText(utilities.get(), ts.fillColor).c_str() : kNoColorText);
    }
    style->WriteDouble(kKeyExtraMeasure, ts.extraMeasure);
  }
  if (vl::ComPtr<IValueNode> page = ChildForWrite(node, kKeyPage)) {
    page->WriteInt(kKeySizeMode, pageFormat.sizeMode);
    page->WriteBool(kKeyLandscape, pageFormat.landscape ? VARIANT_TRUE : VARIANT_FALSE);
    page->WriteInt(kKeyPaperIndex, static_cast<LONG>(pageFormat.paperIndex));
    page->WriteDouble(kKeyWidth, pageFormat.width);
    page->WriteDouble(kKeyHeight, pageFormat.height);
  }
  if (vl::ComPtr<IValueNode> margins = ChildForWrite(node, kKeyMargins)) {
    margins->WriteDouble(kKeyTop, topMargin);
    margins->WriteDouble(kKeyBottom, bottomMargin);
    margins->WriteDouble(kKeyLeft, leftMargin);
    margins->WriteDouble(kKeyRight, rightMargin);
  }
  node->WriteString(kKeyDelimiter, OneCharacter(delimiter).c_str());
  node->WriteString(kKeyQuote, OneCharacter(quote).c_str());
  // The cast keeps the bit pattern, so a set top bit is stored as a negative number and Load's
  // cast restores it.
  node->WriteInt(kKeyFlags, static_cast<LONG>(flags));
  const bool gridOff = (flags & kFlagNoGrid) != 0 || !utilities;
  node->WriteString(kKeyGridColor, gridOff ? kNoColorText : ColorText(utilities.get(), gridColor).c_str());
  node->WriteDouble(kKeyCellPadding, cellPadding);
  if (flags & kFlagFixedWidths) {
    if (vl::ComPtr<IValueNode> widths = ChildForWrite(node, kKeyWidths)) {
      // AppendItem adds to what is there; without clearing, saving three widths twice would leave
      // six.
      widths->Clear();
      const size_t n = ColumnWidthCount();
      for (size_t i = 0; i < n; ++i) {
        vl::ComPtr<IValueNode> item;
        // Stops rather than skips, because Load matches widths to columns by position and a gap
        // would shift the later ones.
        if (FAILED(widths->AppendItem(kValueDouble, item.put())) || !item) break;
        item->SetDouble(GetColumnWidth(i));
      }
    }
  }
}

}  // namespace gridpress
