// Colour values and the standard paper list of the stand-in editor.
#include "editor/host/values/color_and_paper.h"

#include "com/bstr.h"
#include "com/object.h"

#include <cstdio>
#include <string>

namespace vl::editor {
namespace {

// Holds a colour that callers set from text or as an ARGB number and read back in either form, and
// converts a numbered paper size to points. Text goes through FromString into one 32-bit value and
// a separate flag for "no colour", and ToString turns that pair back into text that FromString
// accepts. The paper function shares no state with the colours and only looks up a fixed table.
class ColorValue final : public ComObject<IColorValue> {
 public:
  HRESULT STDMETHODCALLTYPE FromString(LPCWSTR text) override {
    if (!text) return E_INVALIDARG;
    std::u16string t(text);
    std::string lower;
    for (char16_t c : t) {
      // Refusing non-ASCII here makes the cast to char below lossless.
      if (c > 0x7F) return E_INVALIDARG;
      lower.push_back(static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c));
    }
    if (lower == "none") {
      // argb_ keeps its earlier value, so GetArgb still returns the last colour while IsNone
      // answers S_OK.
      none_ = true;
      return S_OK;
    }
    if (lower.size() != 7 && lower.size() != 9) return E_INVALIDARG;
    if (lower[0] != '#') return E_INVALIDARG;
    ULONG v = 0;
    // Starts after the '#'. At most eight digits of four bits each follow, which just fill 32
    // bits. The fields change only after the last digit, so refused text leaves the colour as it
    // was.
    for (size_t i = 1; i < lower.size(); ++i) {
      const char c = lower[i];
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) return E_INVALIDARG;
      v = (v << 4) | static_cast<ULONG>(d);
    }
    // Six digits carry no alpha and become opaque: "#3366CC" gives 0xFF3366CC. Eight digits are
    // taken as they stand, alpha first.
    argb_ = lower.size() == 7 ? (0xFF000000u | v) : v;
    none_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsNone() override { return none_ ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE GetArgb(ULONG* argb) override {
    if (!argb) return E_POINTER;
    *argb = argb_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetArgb(ULONG argb) override {
    argb_ = argb;
    none_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ToString(BSTR* text) override {
    if (!text) return E_POINTER;
    char buf[16];
    if (none_)
      std::snprintf(buf, sizeof buf, "none");
    else
      std::snprintf(buf, sizeof buf, "#%08X", static_cast<unsigned>(argb_));
    // The text is pure ASCII, so widening it char by char gives valid UTF-16.
    std::u16string wide(buf, buf + std::char_traits<char>::length(buf));
    *text = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    return *text ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ULONG argb_ = 0xFF000000u;
  bool none_ = false;
};

constexpr double kPointsPerMm = 72.0 / 25.4;

// Rows are found by position, so moving one changes what a stored index means.
struct Paper {
  double width, height;  // millimetres, or inches when inch is set
  bool inch;
};

// ISO A, B and C series, then the North American and Japanese sizes and envelopes.
constexpr Paper kPapers[kPaperSizeCount] = {
    {8.5, 11, true},    {8.5, 14, true},    {11, 17, true},     {297, 420, false},  {210, 297, false},
    {148, 210, false},  {841, 1189, false}, {594, 841, false},  {420, 594, false},  {105, 148, false},
    {74, 105, false},   {52, 74, false},    {37, 52, false},    {26, 37, false},    {1000, 1414, false},
    {707, 1000, false}, {500, 707, false},  {353, 500, false},  {250, 353, false},  {176, 250, false},
    {125, 176, false},  {88, 125, false},   {62, 88, false},    {44, 62, false},    {31, 44, false},
    {917, 1297, false}, {648, 917, false},  {458, 648, false},  {324, 458, false},  {229, 324, false},
    {162, 229, false},  {114, 162, false},  {81, 114, false},   {57, 81, false},    {40, 57, false},
    {28, 40, false},    {7.25, 10.5, true}, {5.5, 8.5, true},   {8.5, 13, true},    {215, 275, false},
    {10, 14, true},     {4.125, 9.5, true}, {110, 220, false},  {3.875, 7.5, true}, {257, 364, false},
    {182, 257, false},  {100, 148, false},  {148, 200, false},  {3.875, 8.875, true}, {176, 250, false},
    {110, 230, false},  {9, 12, true},
};

}  // namespace

HRESULT NewColorValue(IColorValue** color) {
  if (!color) return E_POINTER;
  *color = nullptr;
  // A new colour is opaque black, not "none".
  auto c = MakeCom<ColorValue>();
  if (!c) return E_OUTOFMEMORY;
  *color = c.detach();
  return S_OK;
}

HRESULT PaperSize(LONG index, double* width, double* height) {
  if (!width || !height) return E_POINTER;
  if (index < 0 || index >= kPaperSizeCount) return E_INVALIDARG;
  const Paper& p = kPapers[index];
  // Both units end in points: 8.5 by 11 inches gives 612 by 792, and 210 by 297 mm gives about
  // 595.3 by 841.9.
  const double scale = p.inch ? 72.0 : kPointsPerMm;
  *width = p.width * scale;
  *height = p.height * scale;
  return S_OK;
}

}  // namespace vl::editor
