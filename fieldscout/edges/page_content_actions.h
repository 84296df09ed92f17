// Page-content actions: small objects that the page-object walk hands every object of a content
// to. A composite forwards each object to its children of the same target kind; the
// image-resolution action measures the resolution of every image and strips images, paths and
// shadings from the walked content.
#pragma once

#include "core/page_analysis_context.h"
#include "core/page_jobs.h"

#include "com/comptr.h"
#include "com/object.h"

#include <functional>
#include <string>
#include <vector>

namespace fieldscout {

// Target kinds are ObjectKindProbe kinds: 0 document, 1 page, 3 content object.
class PageContentAction : public vl::ComObject<IUnknown> {
 public:
  virtual void SetName(int64_t value, std::u16string name);
  virtual void Initialize(IUnknown* sink, PageAnalysisContext* context, int32_t flags);
  virtual PageTask Visit(ObjectKindProbe* probe);
  virtual int Accepts(int64_t value);
  virtual HRESULT Run(ObjectKindProbe* probe) = 0;
  virtual bool IsReadOnly();
  virtual int GetTargetKind();
  virtual HRESULT RunOnValue(int64_t value);
  vl::ComPtr<IPdfDocument> GetDocument() const;
  virtual HRESULT Complete();

  int32_t flags() const { return flags_; }
  const std::u16string& name() const { return name_; }
  PageAnalysisContext* context() const { return context_.get(); }
  class PageContentActionGroupBase* parent() const { return parent_; }

 protected:
  ~PageContentAction() override = default;
  // Runs a task to its end: its HRESULT, its exception raised again.
  static HRESULT RunToEnd(PageTask task);

  int32_t flags_ = 0;
  std::u16string name_;
  vl::ComPtr<PageAnalysisContext> context_;
  int64_t value_ = 0;
  class PageContentActionGroupBase* parent_ = nullptr;
  vl::ComPtr<IUnknown> sink_;

  friend class PageContentActionGroupBase;
};

// The child handling of composites.
class PageContentActionGroupBase : public PageContentAction {
 public:
  void Initialize(IUnknown* sink, PageAnalysisContext* context, int32_t flags) override;
  HRESULT Run(ObjectKindProbe* probe) override;
  bool IsReadOnly() override;
  int GetTargetKind() override { return 0; }
  HRESULT RunOnValue(int64_t) override { return 1; }
  HRESULT Complete() override;
  void AddChild(PageContentAction* child);

  const std::vector<vl::ComPtr<PageContentAction>>& children() const { return sameKind_; }
  const std::vector<vl::ComPtr<PageContentAction>>& nested() const { return nested_; }
  // The innermost walker that runs with this composite as its processor (set by the walker).
  PageObjectWalker* currentWalker = nullptr;

 protected:
  // The child loop shared by Run and RunOnValue, each child under the document's lock.
  HRESULT ChildLoop(const std::function<HRESULT(PageContentAction*)>& call);

  std::vector<vl::ComPtr<PageContentAction>> nested_;
  std::vector<vl::ComPtr<PageContentAction>> sameKind_;
};

class PageContentActionGroup : public PageContentActionGroupBase {
 public:
  PageTask Visit(ObjectKindProbe* probe) override;
  HRESULT Run(ObjectKindProbe* probe) override;
  int GetTargetKind() override { return 3; }
  HRESULT RunOnValue(int64_t value) override;
};

// "act_applyedges": measures image resolutions and strips images (kinds 2, 3), paths (0) and
// shadings (5) from the walked content; the glyph procedures of Type3 fonts stay as they are.
class ImageResolutionAction : public PageContentAction {
 public:
  ImageResolutionAction();
  PageTask Visit(ObjectKindProbe* probe) override;
  HRESULT Run(ObjectKindProbe* probe) override;
  bool IsReadOnly() override { return (flags_ & 8) == 0; }
  int GetTargetKind() override { return 3; }
  HRESULT BeginObject(ObjectKindProbe* probe);
  PageTask VisitObjectAsync(ObjectKindProbe* probe);
  HRESULT VisitObject(ObjectKindProbe* probe);
  vl::ComPtr<ImageResolutionAction> Clone() const;

  int32_t resolutionSum = 0;
  int32_t imageCount = 0;
  // The images' resolutions weighted by the page area each covers, and that area.
  double weightedResolution = 0;
  double coveredArea = 0;

 private:
  void RemoveFromWalk();
  // The walk is inside the glyph procedure of a Type3 font.
  bool InGlyphProcedure() const;
};

// The scales (and skew) of a matrix; false, with scales 1, for a singular matrix.
struct MatrixParts {
  double tx = 0, ty = 0, rotation = 0, sx = 1, sy = 1, skew = 0;
};
bool DecomposeMatrix(const AffineMatrix& m, MatrixParts* parts);

// The page resolution of a finished walk: the images' mean weighted by the area each covers (the
// plain mean when none covers any), 72 without images, at least 40, and at most kMaxApplyDpi.
constexpr int32_t kMaxApplyDpi = 600;
int32_t PageResolution(const ImageResolutionAction& action);

}  // namespace fieldscout
