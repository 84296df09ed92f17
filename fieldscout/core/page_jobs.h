// Page jobs and the page-object walk: resumable jobs (C++ coroutines) that walk a parsed content
// object by object, hand each object to a processor that may change or remove it, and walk the
// contents the page reaches through its forms, the tiling patterns it paints with and the glyph
// procedures of its Type3 fonts, writing changed nested contents back as copies so that other
// users keep theirs.
#pragma once

#include "core/page_analysis_context.h"
#include "core/page_render.h"

#include "com/comptr.h"
#include "com/object.h"
#include "editor/sdk/sdk.h"

#include <coroutine>
#include <cstdint>
#include <exception>
#include <map>
#include <vector>

namespace fieldscout {

class PageContentAction;
class PageObjectWalker;

// A job's handle: a running or finished frame (kind 1), or an immediate HRESULT (kind 0).
class PageTask {
 public:
  struct promise_type {
    HRESULT result = S_OK;
    std::coroutine_handle<> continuation;
    std::exception_ptr error;
    bool detached = false;
    bool done = false;

    PageTask get_return_object() { return PageTask(std::coroutine_handle<promise_type>::from_promise(*this)); }
    // Starting a job runs it until it first suspends.
    std::suspend_never initial_suspend() noexcept { return {}; }
    struct Final {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
        promise_type& p = h.promise();
        p.done = true;
        if (p.continuation) return p.continuation;
        if (p.detached) h.destroy();  // nobody holds or awaits it: it frees itself
        return std::noop_coroutine();
      }
      void await_resume() noexcept {}
    };
    Final final_suspend() noexcept { return {}; }
    void return_value(HRESULT hr) { result = hr; }
    void unhandled_exception() { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  PageTask() = default;
  explicit PageTask(HRESULT immediate) : immediate_(immediate) {}
  explicit PageTask(Handle frame) : frame_(frame) {}
  PageTask(PageTask&& o) noexcept : frame_(o.frame_), immediate_(o.immediate_) { o.frame_ = {}; }
  PageTask& operator=(PageTask&& o) noexcept {
    if (this != &o) {
      Reset();
      frame_ = o.frame_;
      immediate_ = o.immediate_;
      o.frame_ = {};
    }
    return *this;
  }
  PageTask(const PageTask&) = delete;
  PageTask& operator=(const PageTask&) = delete;
  ~PageTask() { Reset(); }

  int kind() const { return frame_ ? 1 : 0; }
  bool done() const { return !frame_ || frame_.promise().done; }
  // The finished frame's result (its exception raised again) or the immediate value.
  HRESULT result() const;
  // Lets a running frame finish on its own; it frees itself then.
  void Detach();

  bool await_ready() const noexcept { return done(); }
  void await_suspend(std::coroutine_handle<> awaiting) noexcept { frame_.promise().continuation = awaiting; }
  HRESULT await_resume() const { return result(); }

 private:
  void Reset();
  Handle frame_;
  HRESULT immediate_ = S_OK;
};

// The probe a processor sees: one editor object and its kind (0 document, 1 page, 3 content
// object, -1 anything else).
class ObjectKindProbe : public vl::ComObject<IUnknown> {
 public:
  explicit ObjectKindProbe(IUnknown* object);
  int32_t kind() const { return kind_; }
  IUnknown* object() const { return object_; }
  // E_INVALIDARG unless the kind is 3.
  HRESULT GetContentObject(vl::ComPtr<IPageContentObject>& out) const;

 private:
  IUnknown* object_;  // not owned: the walk holds it
  int32_t kind_;
};

// Where the walked content comes from.
enum PageSourceKind : int32_t {
  kSourcePage = 0,
  kSourceForm = 1,
  kSourcePattern = 2,
  kSourceGlyphs = 3,
  kSourceNone = 5,
};

}  // namespace fieldscout

// What a walker offers the processors of its walk: their children's answer, and nested walks of
// contents the processor reaches itself.
struct IPageJobCallback : IUnknown {
  // 1 when every child processor of the walker's processor accepts the value.
  virtual int STDMETHODCALLTYPE QueryProcessors(int64_t value) = 0;
  // The content job of `content` walked by this walker (with a sub-progress of its parent's).
  virtual fieldscout::PageTask STDMETHODCALLTYPE RunContent(ICoreDocument* content) = 0;
};
VL_DECLARE_IID(IPageJobCallback, "1059DE9C-CE09-47AC-B6A6-6DF6EB605C69");

namespace fieldscout {

using ::IPageJobCallback;

// One object a walker handed out, as its object job knows it. The object jobs of a content run
// interleaved (a processor may wait); each keeps its object's place in the collection (moved up
// as objects before it are removed) and makes it the walker's current object again whenever it
// runs, so that a job resumed later removes its own object and no other.
struct PageItem {
  PageObjectWalker* walker = nullptr;
  vl::ComPtr<IPageContentObject> object;
  int32_t position = -1;
  bool taken = true;
  bool last = false;
};

class PageObjectWalker : public vl::ComObject<IPageJobCallback> {
 public:
  // The processor is not owned; its current walker is this walker while it lives.
  PageObjectWalker(PageContentAction* processor, IPdfDocument* document, PageAnalysisContext* context,
                   PageObjectWalker* parent);
  ~PageObjectWalker() override;

  void Reset(int32_t rootIndex, int32_t rootKind);
  void SetSource(IUnknown* source, int32_t sourceKind);
  // The next object of the collection, or null at the end.
  vl::ComPtr<IPageContentObject> NextItem();
  // Makes the item its walker's current object (and that walker its processor's current walker)
  // and the thread's current item; null only clears the latter.
  static void Activate(PageItem* item);
  // The thread's current item: the object whose job runs.
  static PageItem* ActiveItem();
  // The object NextItem handed out last becomes `item`, the current one; Drop forgets it when its
  // job ends.
  void Adopt(PageItem& item);
  void Drop(PageItem& item);
  int STDMETHODCALLTYPE QueryProcessors(int64_t value) override;
  PageTask STDMETHODCALLTYPE RunContent(ICoreDocument* content) override;

  bool writeMode() const { return writeMode_ == 2; }
  bool objectTaken() const { return taken_; }
  const AffineMatrix& matrix() const { return matrix_; }
  void SetMatrix(const AffineMatrix& m) { matrix_ = m; }
  PageObjectWalker* parent() const { return parent_.get(); }
  PageAnalysisContext* context() const { return context_.get(); }
  IPdfDocument* document() const { return document_.get(); }
  PageContentAction* processor() const { return processor_; }
  IProgress* progress() const { return progress_.get(); }
  void SetProgress(vl::ComPtr<IProgress> progress) { progress_ = std::move(progress); }
  int32_t rootKind() const { return pathA_.rootKind; }
  // Position of the current object in each nesting level, the root first.
  const std::vector<int32_t>& path() const { return pathA_.indexes; }
  uint32_t count() const { return count_; }
  IUnknown* source() const { return source_; }
  int32_t sourceKind() const { return sourceKind_; }

  // Done memo: a form's or Type3 font's object number to {replacement, result}.
  struct Done {
    int32_t replacement = 0;
    HRESULT result = S_FALSE;
  };
  std::map<int32_t, Done> doneMemo;
  // Pattern memo: a pattern's object number to {replacement, result}.
  std::map<int32_t, Done> patternMemo;
  bool memoOff = false;

 private:
  friend PageTask ContentJob(PageObjectWalker* walker, vl::ComPtr<ICoreDocument> content);
  friend class PageJob;

  struct Cursor {
    std::vector<int32_t> indexes;
    int32_t rootKind = kSourceNone;
  };

  int32_t writeMode_ = 2;
  Cursor pathA_, pathB_;
  int32_t index_ = 0;
  uint32_t count_ = 0, countCopy_ = 0;
  vl::ComPtr<PageObjectWalker> parent_;
  vl::ComPtr<ICoreDocument> content_;
  vl::ComPtr<IPageContentObject> current_;
  vl::ComPtr<ICoreCollection> collection_;
  PageContentAction* processor_;
  PageObjectWalker* previousWalker_ = nullptr;
  vl::ComPtr<IPdfDocument> document_;
  bool taken_ = true;
  vl::ComPtr<PageAnalysisContext> context_;
  AffineMatrix matrix_{1, 0, 0, 1, 0, 0};
  bool last_ = false;
  vl::ComPtr<IProgress> progress_;
  int32_t sourceKind_ = kSourceNone;
  IUnknown* source_ = nullptr;
  // The items whose object jobs have not finished, and the one that is current.
  std::vector<PageItem*> live_;
  PageItem* active_ = nullptr;
};

class PageJob {
 public:
  // Removes the object the walker handed out last; false when none is taken or the removal fails.
  static bool CompletePendingStep(PageObjectWalker* walker);
};

// Runs the content job of `content` with the walker until it first suspends.
PageTask StartPageJob(PageObjectWalker* walker, ICoreDocument* content);

// Resumptions that jobs of this thread leave for the outermost job to run (a job that yields).
struct PageJobYield {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const;
  void await_resume() const noexcept {}
};

}  // namespace fieldscout
