// The editor's progress objects (a run's progress and the weighted sub-progresses of its steps) and
// index sets.
#include "editor/host/host_internal.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace vl::editor {
namespace {

// Carries progress from the steps of a run up to the run itself, and cancellation from the run
// down to its steps. A sub-progress turns its position into a share of its weight and sets its
// parent's position, which repeats this up to the root; the root alone records texts and titles in
// the host state and draws the terminal bar. Cancellation is not pushed: each object asks its
// parent when it is queried. A sub-progress must be created when its step begins, because it takes
// the parent's position at that moment as its base.
class Progress : public ComObject<IProgress, ICancelSource> {
 public:
  // parent null: a run's progress, recorded in the host's state.
  Progress(HostState& state, ComPtr<Progress> parent, double weight)
      : state_(state), parent_(std::move(parent)), weight_(weight) {
    if (parent_) parent_->GetPosition(&base_);
  }

  HRESULT STDMETHODCALLTYPE GetTotal(double* total) override {
    if (!total) return E_POINTER;
    *total = total_;
    return S_OK;
  }
  // A new total changes the share done even when the position stays, so the bar and the parent are
  // updated here too.
  HRESULT STDMETHODCALLTYPE SetTotal(double total) override {
    total_ = total;
    Draw();
    return Forward();
  }
  HRESULT STDMETHODCALLTYPE GetPosition(double* position) override {
    if (!position) return E_POINTER;
    *position = position_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPosition(double position) override {
    position_ = position;
    Draw();
    return Forward();
  }
  HRESULT STDMETHODCALLTYPE SetText(LPCWSTR text) override {
    std::u16string value = text ? text : u"";
    // Texts of a sub-progress are accepted and dropped; only the run's own texts are recorded and
    // can trigger the cancellation below.
    if (!parent_) {
      text_ = value;
      state_.progressTexts.push_back(value);
      // Needs an exact match with a non-empty text. Nothing resets cancelled_, so the run stays
      // cancelled.
      if (!state_.cancelAtText.empty() && value == state_.cancelAtText) cancelled_ = true;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetTitle(LPCWSTR text) override {
    if (!parent_) state_.progressTitles.push_back(text ? text : u"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved9() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved10() override { return E_NOTIMPL; }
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
    // Only bits in mask change: flags 5 with value 2 and mask 3 become 4 | 2 = 6.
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
    // Begin and End nest, and only the outermost End closes the bar's line. Setting drawn_ to -1
    // makes the next Draw print again, even at the same percentage.
    if (depth_ == 0 && drawn_ >= 0) {
      std::fputc('\n', stderr);  // the bar's line stays as the run left it
      drawn_ = -1;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsCancelled(VARIANT_BOOL* cancelled) override {
    if (!cancelled) return E_POINTER;
    *cancelled = Cancelled() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // The source is this same object under another interface, so the added reference keeps the whole
  // progress alive.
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
  // The run's bar on the terminal, redrawn when its whole percentage changes.
  void Draw() {
    // A sub-progress draws nothing itself, since its Forward reaches the root's Draw. The test on
    // total_ also keeps the division below from a zero divisor.
    if (parent_ || !state_.config.progressOnTerminal || total_ <= 0) return;
    const int percent = static_cast<int>(std::clamp(position_ / total_, 0.0, 1.0) * 100.0);
    if (percent == drawn_) return;
    drawn_ = percent;
    char bar[41];
    // Both steps round down: position 2 of 3 is 66 percent, which fills 66 * 40 / 100 = 26 of the
    // 40 cells.
    const int filled = percent * 40 / 100;
    for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
    bar[40] = 0;
    std::fprintf(stderr, "\r[%s] %3d%% %s", bar, percent, ToUtf8(text_).c_str());
    std::fflush(stderr);
  }
  bool Cancelled() const { return cancelled_ || (parent_ && parent_->Cancelled()); }
  // A sub-progress moves its parent by its weight times the share of its own total it has done.
  HRESULT Forward() {
    if (!parent_) return S_OK;
    // Without a total the share is 0, and the clamp keeps a step from moving its parent beyond its
    // weight. With base 30, weight 20 and half the total done, the parent goes to 40.
    double share = total_ > 0 ? std::clamp(position_ / total_, 0.0, 1.0) : 0.0;
    return parent_->SetPosition(base_ + weight_ * share);
  }

  HostState& state_;
  // The child holds the parent and the parent knows no children, so there is no reference cycle.
  ComPtr<Progress> parent_;
  double weight_ = 1.0;
  double base_ = 0;
  double total_ = 0;
  double position_ = 0;
  LONG flags_ = 0;
  int depth_ = 0;
  bool cancelled_ = false;
  // The percentage last printed, or -1 when no bar line is open.
  int drawn_ = -1;
  std::u16string text_;
};

class IndexSet : public ComObject<IIndexSet> {
 public:
  // last below first: first alone.
  HRESULT STDMETHODCALLTYPE Include(LONG first, LONG last) override {
    if (first < 0) return E_INVALIDARG;
    if (last < first) last = first;
    // Each index is stored singly, so time and memory grow with the length of the range; repeated
    // or overlapping ranges add nothing.
    for (LONG i = first; i <= last; ++i) indexes_.insert(i);
    return S_OK;
  }
  // S_FALSE is a success code, so callers must compare with S_OK; SUCCEEDED would be true for both
  // answers.
  HRESULT STDMETHODCALLTYPE Contains(LONG index) override { return indexes_.count(index) ? S_OK : S_FALSE; }

 private:
  std::set<LONG> indexes_;
};

}  // namespace

// A null parent makes a run's progress, and weight then has no effect, because Forward stops at an
// object without a parent.
HRESULT NewProgress(HostState& state, IProgress* parent, double weight, IProgress** progress) {
  if (!progress) return E_POINTER;
  *progress = nullptr;
  ComPtr<Progress> owner;
  if (parent) {
    // Only the editor's own progress objects can carry a sub-progress.
    auto* own = dynamic_cast<Progress*>(parent);
    if (!own) return E_INVALIDARG;
    owner = ComPtr<Progress>(own);
  }
  auto made = MakeCom<Progress>(state, owner, weight);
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
