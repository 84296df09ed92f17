// The page-content actions of the apply-edges run.
#include "edges/page_content_actions.h"

#include "core/utilities.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>

namespace fieldscout {

// Runs actions on the content objects a page walk hands over and gathers image resolutions on the
// way. A group sends an object to its same-kind children: Visit does so as a coroutine that can
// wait, RunOnValue as a plain loop under the document's lock. They share the group's
// currentWalker: the image action reads matrix and nesting from it and takes objects out of the
// walk through it. Initialize supplies the context and flags this work depends on. After the walk,
// PageResolution turns the sums into one dpi.
void PageContentAction::SetName(int64_t value, std::u16string name) {
  value_ = value;
  name_ = std::move(name);
}

void PageContentAction::Initialize(IUnknown* sink, PageAnalysisContext* context, int32_t flags) {
  sink_ = vl::ComPtr<IUnknown>(sink);
  context_ = vl::ComPtr<PageAnalysisContext>(context);
  flags_ = flags;
}

PageTask PageContentAction::Visit(ObjectKindProbe*) { return PageTask(E_NOTIMPL); }
int PageContentAction::Accepts(int64_t) { return 1; }
bool PageContentAction::IsReadOnly() { return false; }
int PageContentAction::GetTargetKind() { return 0; }
HRESULT PageContentAction::RunOnValue(int64_t) { return 1; }
HRESULT PageContentAction::Complete() { return 1; }

vl::ComPtr<IPdfDocument> PageContentAction::GetDocument() const {
  return context_ ? context_->document : vl::ComPtr<IPdfDocument>();
}

HRESULT PageContentAction::RunToEnd(PageTask task) {
  // Every task here finishes before it returns; one that waits runs on from the thread's queue.
  if (!task.done()) return static_cast<HRESULT>(0x8000000A);  // E_PENDING
  return task.result();
}

namespace {

bool Poll(PageAnalysisContext* context, HRESULT* hr) { return context && PollCancel(context, hr); }

}  // namespace

void PageContentActionGroupBase::Initialize(IUnknown* sink, PageAnalysisContext* context, int32_t flags) {
  PageContentAction::Initialize(sink, context, flags);
  for (const auto& child : nested_) child->Initialize(sink, context, flags);
}

// Composites must be filled from the outside in. A kind 3 group added to a kind 0 composite is
// nested; a kind 3 action added next goes down into that group's same-kind list, and its parent_
// is the group, not the outer composite.
void PageContentActionGroupBase::AddChild(PageContentAction* child) {
  if (!child) return;
  if (child->GetTargetKind() == GetTargetKind()) {
    child->parent_ = this;
    sameKind_.emplace_back(child);
    return;
  }
  for (const auto& entry : nested_) {
    if (auto* group = dynamic_cast<PageContentActionGroupBase*>(entry.get())) {
      group->AddChild(child);
      return;
    }
  }
  if (dynamic_cast<PageContentActionGroupBase*>(child)) {
    child->parent_ = this;
    nested_.emplace_back(child);
  }
}

bool PageContentActionGroupBase::IsReadOnly() {
  if (!nested_.empty()) return false;
  for (const auto& child : sameKind_)
    if (!child->IsReadOnly()) return false;
  return true;
}

// Each child gets its own lock, which is released before its result is looked at and before the
// next poll for a cancel. The first failure ends the loop, and a cancel returns its reason even
// when earlier children returned S_OK.
HRESULT PageContentActionGroupBase::ChildLoop(const std::function<HRESULT(PageContentAction*)>& call) {
  HRESULT result = 1;
  vl::ComPtr<IPdfDocument> document = GetDocument();
  for (const auto& child : sameKind_) {
    HRESULT reason = S_FALSE;
    if (Poll(context(), &reason)) return reason;
    HRESULT r;
    {
      DocumentLockGuard lock = DocumentLockGuard::Acquire(document.get(), !child->IsReadOnly());
      r = call(child.get());
    }
    if (FAILED(r)) return r;
    if (r == S_OK) result = S_OK;
  }
  return result;
}

HRESULT PageContentActionGroupBase::Run(ObjectKindProbe* probe) {
  return ChildLoop([&](PageContentAction* child) { return child->Run(probe); });
}

HRESULT PageContentActionGroupBase::Complete() {
  HRESULT result = 1;
  for (const auto* list : {&sameKind_, &nested_}) {
    for (const auto& child : *list) {
      const HRESULT r = child->Complete();
      if (FAILED(r)) return r;
      if (r == S_OK) result = S_OK;
      HRESULT reason = S_FALSE;
      // A cancel here ends the round with the result so far, not with the cancel's reason as in
      // ChildLoop.
      if (Poll(context(), &reason)) return result;
    }
  }
  return result;
}

namespace {

// The probe comes in by value, so the coroutine's frame holds a reference while a child waits. The
// group is a bare pointer, which the caller must keep alive until the task is done.
PageTask GroupTask(PageContentActionGroup* group, vl::ComPtr<ObjectKindProbe> probe) {
  vl::ComPtr<IPageContentObject> object;
  if (HRESULT hr = probe->GetContentObject(object); FAILED(hr)) co_return hr;
  HRESULT result = S_FALSE;
  PageAnalysisContext* context = group->context();
  // The children see what the object holds while they are at it, and nothing after.
  vl::ComPtr<IUnknown> children;
  if (object->GetChildren(children.put()) != S_OK) children = nullptr;
  // A destructor clears the pointer, so it is also gone after a break or an exception from a
  // child.
  struct CurrentChildren {
    PageAnalysisContext* context;
    ~CurrentChildren() {
      if (context) context->currentChildren = nullptr;
    }
  } current{context};
  for (const auto& child : group->children()) {
    // Read again for each child, because the walker may change while one waits. With a walker the
    // loop goes on only while it reports the object as taken; without one the remaining children
    // still run.
    PageObjectWalker* walker = group->currentWalker;
    if (walker && !walker->objectTaken()) break;
    // Set again for each child: another object's task may have run while the last one waited.
    if (context) context->currentChildren = children;
    HRESULT r = co_await child->Visit(probe.get());
    if (r == S_OK) result = S_OK;
    if (Poll(context, &r)) {
      result = r;
      break;
    }
  }
  co_return result;
}

}  // namespace

PageTask PageContentActionGroup::Visit(ObjectKindProbe* probe) {
  return GroupTask(this, vl::ComPtr<ObjectKindProbe>(probe));
}

HRESULT PageContentActionGroup::Run(ObjectKindProbe* probe) { return RunToEnd(Visit(probe)); }

HRESULT PageContentActionGroup::RunOnValue(int64_t value) {
  return ChildLoop([&](PageContentAction* child) { return child->RunOnValue(value); });
}

ImageResolutionAction::ImageResolutionAction() { SetName(0, u"act_applyedges"); }

HRESULT ImageResolutionAction::BeginObject(ObjectKindProbe*) { return S_OK; }

PageTask ImageResolutionAction::VisitObjectAsync(ObjectKindProbe* probe) { return PageTask(VisitObject(probe)); }

namespace {

PageTask ResolutionTask(ImageResolutionAction* action, vl::ComPtr<ObjectKindProbe> probe) {
  if (probe->kind() == -1) co_return E_FAIL;
  if (probe->kind() != action->GetTargetKind()) co_return S_FALSE;
  const HRESULT begun = action->BeginObject(probe.get());
  // Bit 8 is the one IsReadOnly tests. Without it the object is left alone and the result is still
  // S_OK, so the sums stay at zero and PageResolution gives 72.
  if (begun == S_OK && (action->flags() & 8)) co_return co_await action->VisitObjectAsync(probe.get());
  co_return begun;
}

}  // namespace

PageTask ImageResolutionAction::Visit(ObjectKindProbe* probe) {
  return ResolutionTask(this, vl::ComPtr<ObjectKindProbe>(probe));
}

HRESULT ImageResolutionAction::Run(ObjectKindProbe* probe) { return RunToEnd(Visit(probe)); }

void ImageResolutionAction::RemoveFromWalk() {
  if (parent_ && parent_->currentWalker) PageJob::CompletePendingStep(parent_->currentWalker);
}

bool ImageResolutionAction::InGlyphProcedure() const {
  for (PageObjectWalker* w = parent_ ? parent_->currentWalker : nullptr; w; w = w->parent())
    if (w->rootKind() == kSourceGlyphs) return true;
  return false;
}

HRESULT ImageResolutionAction::VisitObject(ObjectKindProbe* probe) {
  vl::ComPtr<IPageContentObject> object;
  if (HRESULT hr = probe->GetContentObject(object); FAILED(hr)) return hr;
  // A Type3 glyph is part of its text, which stays on the page above the picture and is not in
  // it: its shapes stay, and its images are no scan to measure. Untouched, it is not written back.
  if (InGlyphProcedure()) return S_FALSE;
  LONG kind = -1;
  Check<IPageContentObject>(object->GetKind(&kind));
  if (kind == kContentPath || kind == kContentShading) {
    RemoveFromWalk();
  } else if (kind == kContentImage || kind == kContentImageMask) {
    LONG width = 0, height = 0, index = 0;
    object->GetResourceIndex(&index);
    // An image with resource index 0 is not measured, nor one whose index cannot be read; a mask
    // needs no index. Unmeasured images are still taken out of the walk below.
    const bool known = kind == kContentImageMask || index != 0;
    if (known && object->GetImageSize(&width, &height) == S_OK) {
      AffineMatrix m{1, 0, 0, 1, 0, 0};
      if (parent_ && parent_->currentWalker) m = parent_->currentWalker->matrix();
      vl::ComPtr<IObjectMatrix> own;
      if (SUCCEEDED(object->GetSubObject(own.put())) && own) {
        double v[6];
        if (SUCCEEDED(own->GetMatrix(v))) {
          AffineMatrix local{v[0], v[1], v[2], v[3], v[4], v[5]};
          MultiplyMatrix(&m, &local);
        }
      }
      MatrixParts parts;
      DecomposeMatrix(m, &parts);
      // 1000 pixels across 240 units give 1000 / 240 * 72 = 300 dpi. A singular matrix leaves both
      // scales at 1, but its area below is 0, so it carries no weight in the weighted mean.
      const double dpiX = parts.sx != 0 ? width / parts.sx * 72.0 : 0.0;
      const double dpiY = parts.sy != 0 ? height / parts.sy * 72.0 : 0.0;
      // Bounded before it is summed: an image drawn a hair wide must not overflow the sum.
      const double dpi = std::min((dpiX + dpiY) * 0.5 + 0.5, 1.0e6);
      resolutionSum = static_cast<int32_t>(
          std::min<int64_t>(INT32_MAX, static_cast<int64_t>(resolutionSum) + static_cast<int64_t>(dpi)));
      imageCount += 1;
      // The image's unit square covers |det M| page units.
      const double area = std::fabs(m.a * m.d - m.b * m.c);
      if (std::isfinite(area)) {
        weightedResolution += std::floor(dpi) * area;
        coveredArea += area;
      }
    }
    RemoveFromWalk();
  }
  return S_OK;
}

// The copy starts with zero sums and without flags, context or parent, so it needs its own
// Initialize and AddChild before it can measure and strip.
vl::ComPtr<ImageResolutionAction> ImageResolutionAction::Clone() const { return vl::MakeCom<ImageResolutionAction>(); }

bool DecomposeMatrix(const AffineMatrix& m, MatrixParts* parts) {
  *parts = MatrixParts();
  parts->tx = m.e;
  parts->ty = m.f;
  if (m.a * m.d == m.b * m.c) return false;
  // p and q are the squared lengths of the two axes. Below, p * q - d is the square of their dot
  // product, so it is 0 for perpendicular axes; the threshold then avoids dividing by zero and
  // leaves k, the squared skew, at 0. With m.a = 200, m.d = 100 and no b or c, sx is 200 and sy is
  // 100.
  const double p = m.a * m.a + m.b * m.b, q = m.c * m.c + m.d * m.d;
  const double det = m.a * m.d - m.b * m.c;
  const double d = det * det;
  double k = 0;
  if (std::fabs(p * q - d) >= 1e-10) k = ((d + p * q) - std::sqrt(4 * p * q * d)) / (p * q - d);
  k = std::max(k, 0.0);
  parts->skew = std::sqrt(k);
  parts->sx = std::sqrt(p / (k + 1));
  parts->sy = std::sqrt(q / (k + 1));
  parts->rotation = std::atan2(m.b, m.a);
  return true;
}

int32_t PageResolution(const ImageResolutionAction& action) {
  int32_t dpi = action.imageCount > 0 ? action.resolutionSum / action.imageCount : 72;
  // Each image weighs as much as the page area it covers: the scan decides, not a dot drawn from
  // a large image.
  if (action.coveredArea > 0) {
    // A 300 dpi scan over 480000 units and a 1200 dpi dot over 1 unit give about 300.002, so 300;
    // the plain mean would be 750 and be cut to 600.
    const double weighted = action.weightedResolution / action.coveredArea;
    dpi = static_cast<int32_t>(std::min(weighted, static_cast<double>(INT32_MAX)));
  }
  return std::clamp(dpi, 40, kMaxApplyDpi);
}

}  // namespace fieldscout
