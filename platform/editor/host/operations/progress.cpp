// The editor's progress objects (a run's progress and the weighted sub-progresses of its steps) and
// index sets.
#include "editor/host/host_internal.h"

#include <algorithm>
#include <set>

namespace vl::editor {
namespace {

class Progress : public ComObject<IProgress, ICancelSource> {
 public:
  // parent null: a run's progress, recorded in the host's state. A parent that is not one of the
  // editor's own (own null) is driven through its interface alone.
  Progress(HostState& state, ComPtr<IProgress> parent, Progress* own, double weight)
      : state_(state), parent_(std::move(parent)), own_(own), weight_(weight) {
    if (parent_) parent_->GetPosition(&base_);
  }

  HRESULT STDMETHODCALLTYPE GetTotal(double* total) override {
    if (!total) return E_POINTER;
    *total = total_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetTotal(double total) override {
    total_ = total;
    return Forward();
  }
  HRESULT STDMETHODCALLTYPE GetPosition(double* position) override {
    if (!position) return E_POINTER;
    *position = position_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPosition(double position) override {
    position_ = position;
    if (!parent_) Notify();
    return Forward();
  }
  HRESULT STDMETHODCALLTYPE SetText(LPCWSTR text) override {
    // A caller's own progress shows what the steps under it say.
    if (IProgress* caller = CallerAbove()) return caller->SetText(text);
    std::u16string value = text ? text : u"";
    if (!parent_) {
      text_ = value;
      extra_.clear();
      Notify();
      state_.progressTexts.push_back(value);
      if (!state_.cancelAtText.empty() && value == state_.cancelAtText) cancelled_ = true;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetTitle(LPCWSTR text) override {
    if (IProgress* caller = CallerAbove()) return caller->SetTitle(text);
    if (!parent_) state_.progressTitles.push_back(text ? text : u"");
    return S_OK;
  }
  // A step's text beside the run's text (a sub-progress's shows as the run's).
  HRESULT STDMETHODCALLTYPE SetExtraText(LPCWSTR text) override {
    if (IProgress* caller = CallerAbove()) return caller->SetExtraText(text);
    state_.progressExtraTexts.push_back(text ? text : u"");
    Progress* root = this;
    while (root->own_) root = root->own_;
    root->extra_ = text ? text : u"";
    root->Notify();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetExtraText2(LPCWSTR text) override {
    IProgress* caller = CallerAbove();
    return caller ? caller->SetExtraText2(text) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFlags(LONG* flags) override {
    if (!flags) return E_POINTER;
    *flags = flags_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFlags(LONG flags) override {
    flags_ = flags;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ModifyFlags(LONG value, LONG mask) override {
    flags_ = (flags_ & ~mask) | (value & mask);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Begin() override {
    ++depth_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE End() override {
    if (depth_ == 0) return E_UNEXPECTED;
    --depth_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsCancelled(VARIANT_BOOL* cancelled) override {
    if (!cancelled) return E_POINTER;
    *cancelled = Cancelled() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCancelSource(ICancelSource** source) override {
    if (!source) return E_POINTER;
    *source = static_cast<ICancelSource*>(this);
    AddRef();
    return S_OK;
  }
  // ICancelSource
  HRESULT STDMETHODCALLTYPE IsCancelled(LONG* cancelled) override {
    if (!cancelled) return E_POINTER;
    *cancelled = Cancelled() ? 1 : 0;
    return S_OK;
  }

 private:
  // The caller's progress at the top of this chain of sub-progresses; null under the editor's own.
  IProgress* CallerAbove() const {
    const Progress* root = this;
    while (root->own_) root = root->own_;
    return root->parent_.get();
  }
  bool Cancelled() const {
    if (cancelled_) return true;
    if (own_) return own_->Cancelled();
    if (!parent_) return false;
    // A caller's progress may answer itself or through its cancel source.
    VARIANT_BOOL answer = VARIANT_FALSE;
    if (SUCCEEDED(parent_->IsCancelled(&answer)) && answer) return true;
    ComPtr<ICancelSource> source;
    LONG sourceAnswer = 0;
    return SUCCEEDED(parent_->GetCancelSource(source.put())) && source &&
           SUCCEEDED(source->IsCancelled(&sourceAnswer)) && sourceAnswer;
  }
  void Notify() {
    if (!state_.progressObserver) return;
    double fraction = total_ > 0 ? std::clamp(position_ / total_, 0.0, 1.0) : 0.0;
    state_.progressObserver(fraction, extra_.empty() ? text_ : text_ + u" " + extra_);
  }
  // A sub-progress moves its parent by its weight times the share of its own total it has done.
  HRESULT Forward() {
    if (!parent_) return S_OK;
    double share = total_ > 0 ? std::clamp(position_ / total_, 0.0, 1.0) : 0.0;
    return parent_->SetPosition(base_ + weight_ * share);
  }

  HostState& state_;
  ComPtr<IProgress> parent_;
  Progress* own_ = nullptr;  // parent_ when it is the editor's own
  double weight_ = 1.0;
  double base_ = 0;
  double total_ = 0;
  double position_ = 0;
  LONG flags_ = 0;
  int depth_ = 0;
  bool cancelled_ = false;
  std::u16string text_, extra_;  // a run's latest text and step text
};

class IndexSet : public ComObject<IIndexSet> {
 public:
  // last below first: first alone.
  HRESULT STDMETHODCALLTYPE Include(LONG first, LONG last) override {
    if (first < 0) return E_INVALIDARG;
    if (last < first) last = first;
    for (LONG i = first; i <= last; ++i) indexes_.insert(i);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Contains(LONG index) override { return indexes_.count(index) ? S_OK : S_FALSE; }

 private:
  std::set<LONG> indexes_;
};

}  // namespace

HRESULT NewProgress(HostState& state, IProgress* parent, double weight, IProgress** progress) {
  if (!progress) return E_POINTER;
  *progress = nullptr;
  auto made = MakeCom<Progress>(state, ComPtr<IProgress>(parent), dynamic_cast<Progress*>(parent), weight);
  if (!made) return E_OUTOFMEMORY;
  *progress = made.detach();
  return S_OK;
}

HRESULT NewIndexSetObject(IIndexSet** set) {
  if (!set) return E_POINTER;
  auto made = MakeCom<IndexSet>();
  if (!made) return E_OUTOFMEMORY;
  *set = made.detach();
  return S_OK;
}

}  // namespace vl::editor
