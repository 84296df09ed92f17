// ApplyEdgesOperation: turns the marked quads of a document's page quad store into upright pages
// cropped to the sheet: each marked page's images, paths and shadings are stripped from its
// content, the page is rendered and rectified, and the rectified picture goes underneath the
// page's remaining content (its text carried through the same mapping).
#pragma once

#include "core/operation_factory.h"
#include "editor/sdk/sdk.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fieldscout {

class FieldScoutPlugin;

// What the run did with one marked page.
struct AppliedPage {
  LONG index = -1;
  HRESULT result = S_FALSE;  // S_OK: replaced and cropped; S_FALSE: left as it was (its quad is its box)
  std::string step;          // the step that failed
  bool replaced = false;     // the page has its new content (even when its crop then failed)
  LONG dpi = 0;
  LONG width = 0, height = 0;  // the rectified picture's pixels
  int64_t renderWidth = 0, renderHeight = 0;  // a page too large to draw: the pixels it would take
  double cropBox[4] = {0, 0, 0, 0};
  LONG textObjects = 0;  // text objects carried onto the new page
};

class ApplyEdgesOperation : public PluginOperation {
 public:
  ApplyEdgesOperation(FieldScoutPlugin* plugin, IHostApplication* application, EditorAtom id = 0);

  HRESULT STDMETHODCALLTYPE GetId(EditorAtom* id) override;
  HRESULT STDMETHODCALLTYPE ShowSettings(IWindow* parent, LONG reserved) override;
  // flags 0x4: no undo group and no page-list events; 0x2: no progress.
  HRESULT STDMETHODCALLTYPE Do(LONG flags) override;

  // The pages of the last run, in page order.
  const std::vector<AppliedPage>& pages() const { return pages_; }

 protected:
  ~ApplyEdgesOperation() override = default;
  LPCWSTR ParamsRoot() const override { return u"DetectEdgesOpParamsRoot"; }

 private:
  HRESULT Run(LONG flags);

  vl::ComPtr<IHostApplication> application_;
  vl::ComPtr<IPdfDocument> input_;  // during Do only
  EditorAtom id_;
  std::vector<AppliedPage> pages_;
};

// The projective map (3x3, row-major, points as row vectors) that takes the four `from` points
// to the four `to` points; false when three of them are in line.
bool PerspectiveMap(const double from[8], const double to[8], double map[9]);

}  // namespace fieldscout
