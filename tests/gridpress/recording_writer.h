// A content writer with fixed metrics that records what is drawn: every code unit advances half
// the font size, a line is one font size high, text wraps at spaces (a longer word between
// characters) and at line breaks.
#pragma once

#include "com/object.h"
#include "editor/sdk/content.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace gridpress::test {

struct Line {
  double x0, y0, x1, y1;
  bool operator==(const Line&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Line& l) {
  return os << "(" << l.x0 << "," << l.y0 << ")-(" << l.x1 << "," << l.y1 << ")";
}

struct DrawnText {
  std::u16string text;
  ContentBox box;
  std::string font;
  ContentBox bounds;  // of the laid-out text
};

class FakeFont final : public vl::ComObject<IPdfFont> {
 public:
  explicit FakeFont(std::string name) : name(std::move(name)) {}
  std::string name;
};

// One page's finished content.
class RecordedContent final : public vl::ComObject<IPageContent> {
 public:
  std::vector<DrawnText> texts;
  std::vector<Line> lines;
};

class RecordingWriter final : public vl::ComObject<IContentWriter> {
 public:
  HRESULT STDMETHODCALLTYPE SetFillColor(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetStrokeColor(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetLineWidth(double) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetFontSize(double size) override {
    fontSize = size;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetTextRenderMode(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetFont(IPdfFont* font) override {
    // The host takes only its own fonts.
    if (!font) return E_INVALIDARG;
    currentFont = static_cast<FakeFont*>(font)->name;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ShowText(LPCWSTR text, const ContentBox* box, const ContentBox*, BOOL measureOnly,
                                     LONG length, ITextOptions*, LONG, LONG, ContentBox* bounds) override {
    // As the host's writer: no text, not even measured, before a font is set; a length below 0
    // reads up to the NUL.
    if (currentFont.empty()) return E_UNEXPECTED;
    if (!measureOnly && ++draws == failDrawAt) return E_FAIL;
    const std::u16string t = length < 0 ? std::u16string(text) : std::u16string(text, static_cast<size_t>(length));
    const double width = Layout(t, box->right - box->left);
    *bounds = ContentBox{box->left, box->top - lines_ * fontSize, box->left + width, box->top};
    if (!measureOnly) page_->texts.push_back(DrawnText{t, *box, currentFont, *bounds});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveTo(double x, double y) override {
    at_ = {x, y};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE LineTo(double x, double y) override {
    page_->lines.push_back(Line{at_.first, at_.second, x, y});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FinishPath(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Stroke() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SaveState() override {
    ++depth;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RestoreState() override {
    --depth;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Finish(IPageContent** content) override {
    *content = page_.detach();
    page_ = vl::MakeCom<RecordedContent>();
    return S_OK;
  }

  const RecordedContent& Current() const { return *page_; }

  double fontSize = 12;
  std::string currentFont;
  int depth = 0;
  int draws = 0;
  int failDrawAt = -1;  // the n-th drawing ShowText fails

 private:
  // Greedy wrapping; returns the widest line and leaves the line count in lines_.
  double Layout(const std::u16string& t, double boxWidth) {
    const double adv = fontSize / 2;
    lines_ = 0;
    double widest = 0;
    double lineWidth = 0;
    bool open = false;
    auto endLine = [&] {
      widest = std::max(widest, lineWidth);
      ++lines_;
      lineWidth = 0;
      open = false;
    };
    size_t i = 0;
    while (i < t.size()) {
      if (t[i] == u'\r' || t[i] == u'\n') {
        if (!open) ++lines_; else endLine();
        if (t[i] == u'\r' && i + 1 < t.size() && t[i + 1] == u'\n') ++i;
        ++i;
        continue;
      }
      size_t j = i;
      while (j < t.size() && t[j] != u' ' && t[j] != u'\r' && t[j] != u'\n') ++j;
      const double word = static_cast<double>(j - i) * adv;
      const double space = open ? adv : 0;
      if (open && lineWidth + space + word > boxWidth) endLine();
      if (!open && word > boxWidth) {
        for (size_t k = i; k < j; ++k) {
          if (open && lineWidth + adv > boxWidth) endLine();
          lineWidth += adv;
          open = true;
        }
      } else {
        lineWidth += (open ? adv : 0) + word;
        open = true;
      }
      i = j;
      while (i < t.size() && t[i] == u' ') ++i;
    }
    if (open) endLine();
    return widest;
  }

  int lines_ = 0;
  std::pair<double, double> at_{0, 0};
  vl::ComPtr<RecordedContent> page_ = vl::MakeCom<RecordedContent>();
};

}  // namespace gridpress::test
