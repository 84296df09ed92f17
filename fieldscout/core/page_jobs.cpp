// The page-object walk as coroutines: a content job per content, an object job per object, a
// container job per nested form, a pattern walk per tiling pattern and a glyph walk per Type3 font.
// Everything runs on the thread that started the outermost job.
#include "core/page_jobs.h"

#include "core/critical_section.h"
#include "core/atoms.h"
#include "core/utilities.h"
#include "edges/page_content_actions.h"
#include "formfinder/editor_adapters.h"

#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace fieldscout {

HRESULT PageTask::result() const {
  if (!frame_) return immediate_;
  const promise_type& p = frame_.promise();
  if (p.error) std::rethrow_exception(p.error);
  return p.result;
}

void PageTask::Detach() {
  if (!frame_) return;
  if (frame_.promise().done)
    frame_.destroy();
  else
    frame_.promise().detached = true;
  frame_ = {};
}

void PageTask::Reset() {
  if (!frame_) return;
  // A frame still running belongs to whoever resumes it; it frees itself when done.
  if (frame_.promise().done)
    frame_.destroy();
  else
    frame_.promise().detached = true;
  frame_ = {};
}

namespace {

// A resumption left for the outermost job, with the item whose job it continues.
struct Resumption {
  std::coroutine_handle<> job;
  PageItem* item;
};

// One per thread while an outermost job runs: the resumptions jobs left for it.
struct RunState {
  CriticalSection mutex;
  std::deque<Resumption> queue;
  int count = 0;
};
thread_local std::unique_ptr<RunState> tRunState;
thread_local PageItem* tActiveItem = nullptr;

void DrainQueue(RunState& state) {
  for (;;) {
    Resumption next{};
    {
      std::lock_guard<CriticalSection> lock(state.mutex);
      if (state.queue.empty()) return;
      next = state.queue.front();
      state.queue.pop_front();
    }
    PageObjectWalker::Activate(next.item);
    next.job.resume();
  }
}

}  // namespace

void PageJobYield::await_suspend(std::coroutine_handle<> h) const {
  if (!tRunState) {
    h.resume();
    return;
  }
  std::lock_guard<CriticalSection> lock(tRunState->mutex);
  tRunState->queue.push_back({h, tActiveItem});
}

ObjectKindProbe::ObjectKindProbe(IUnknown* object) : object_(object), kind_(-1) {
  vl::ComPtr<IUnknown> base(object);
  if (!object) return;
  if (base.query<IPdfDocument>())
    kind_ = 0;
  else if (base.query<IPdfPage>())
    kind_ = 1;
  else if (base.query<IPageContentObject>())
    kind_ = 3;
}

HRESULT ObjectKindProbe::GetContentObject(vl::ComPtr<IPageContentObject>& out) const {
  out = nullptr;
  if (kind_ != 3) return E_INVALIDARG;
  return object_->QueryInterface(IID_PPV_ARGS(out.put()));
}

PageObjectWalker::PageObjectWalker(PageContentAction* processor, IPdfDocument* document, PageAnalysisContext* context,
                                   PageObjectWalker* parent)
    : parent_(parent), processor_(processor), document_(document), context_(context) {
  if (processor && processor->IsReadOnly()) writeMode_ = 0;
  pathA_.indexes = {-1};
  pathB_.indexes = {-1};
  if (auto* group = dynamic_cast<PageContentActionGroupBase*>(processor)) {
    previousWalker_ = group->currentWalker;
    group->currentWalker = this;
  }
}

PageObjectWalker::~PageObjectWalker() {
  if (auto* group = dynamic_cast<PageContentActionGroupBase*>(processor_))
    if (group->currentWalker == this) group->currentWalker = parent_ ? parent_.get() : previousWalker_;
}

void PageObjectWalker::Reset(int32_t rootIndex, int32_t rootKind) {
  memoOff = false;
  if (rootKind == kSourceNone) return;
  if (rootKind == kSourceForm && parent_) {
    // One more level below the parent's path; the root stays the parent's unless it had none.
    for (Cursor* c : {&pathA_, &pathB_}) {
      const Cursor& from = c == &pathA_ ? parent_->pathA_ : parent_->pathB_;
      c->indexes = from.indexes;
      c->indexes.push_back(-1);
      c->rootKind = from.rootKind;
      if (from.rootKind == kSourceNone) {
        c->rootKind = kSourceForm;
        if (!c->indexes.empty()) c->indexes.front() = rootIndex;
      }
    }
    return;
  }
  for (Cursor* c : {&pathA_, &pathB_}) {
    c->indexes = {rootIndex, -1};
    c->rootKind = rootKind;
  }
}

void PageObjectWalker::SetSource(IUnknown* source, int32_t sourceKind) {
  source_ = source;
  sourceKind_ = sourceKind;
}

vl::ComPtr<IPageContentObject> PageObjectWalker::NextItem() {
  if (!pathA_.indexes.empty()) pathA_.indexes.back() = index_;
  taken_ = true;
  if (index_ >= 0 && static_cast<uint32_t>(index_) < count_ && collection_) {
    vl::ComPtr<IPageContentObject> item;
    Check<ICoreCollection>(collection_->GetItem(index_, item.put()));
    current_ = item;
    last_ = static_cast<uint32_t>(index_) == count_ - 1;
    ++index_;
    if (!pathB_.indexes.empty()) ++pathB_.indexes.back();
    return item;
  }
  current_ = nullptr;
  return nullptr;
}

void PageObjectWalker::Activate(PageItem* item) {
  tActiveItem = item;
  if (!item) return;
  PageObjectWalker* w = item->walker;
  w->active_ = item;
  w->current_ = item->object;
  w->taken_ = item->taken;
  w->last_ = item->last;
  if (!w->pathA_.indexes.empty()) w->pathA_.indexes.back() = item->position;
  if (auto* group = dynamic_cast<PageContentActionGroupBase*>(w->processor_)) group->currentWalker = w;
}

PageItem* PageObjectWalker::ActiveItem() { return tActiveItem; }

void PageObjectWalker::Adopt(PageItem& item) {
  item.walker = this;
  item.object = current_;
  item.position = pathA_.indexes.empty() ? index_ - 1 : pathA_.indexes.back();
  item.taken = taken_;
  item.last = last_;
  live_.push_back(&item);
  Activate(&item);
}

void PageObjectWalker::Drop(PageItem& item) {
  std::erase(live_, &item);
  if (active_ == &item) active_ = nullptr;
  if (tActiveItem == &item) tActiveItem = nullptr;
}

int PageObjectWalker::QueryProcessors(int64_t value) {
  auto* group = dynamic_cast<PageContentActionGroupBase*>(processor_);
  if (!group) return 1;
  for (const auto& child : group->children())
    if (!child->Accepts(value)) return 0;
  return 1;
}

bool PageJob::CompletePendingStep(PageObjectWalker* walker) {
  if (!walker || !walker->taken_ || !walker->collection_) return false;
  const int32_t at = walker->pathA_.indexes.empty() ? walker->index_ - 1 : walker->pathA_.indexes.back();
  if (!walker->pathA_.indexes.empty()) --walker->pathA_.indexes.back();
  PageItem* own = walker->active_;
  if (own) own->position = at - 1;
  if (FAILED(walker->collection_->RemoveAt(at, 1))) return false;
  --walker->count_;
  --walker->index_;
  walker->taken_ = false;
  if (own) own->taken = false;
  // The objects still being worked on behind it moved up by one.
  for (PageItem* other : walker->live_)
    if (other != own && other->position > at) --other->position;
  return true;
}

namespace {

// A walk without a context is never cancelled.
bool Poll(PageAnalysisContext* context, HRESULT* hr) { return context && PollCancel(context, hr); }

struct JobContext {
  PageObjectWalker* walker;
  HRESULT* contentResult;
  double* step;
};

// A processor's or a nested walk's success counts only while the walk has not failed: the first
// failure (a nested walk's, a cancel) stays the walk's result.
void NoteSuccess(HRESULT* contentResult) {
  if (!FAILED(*contentResult)) *contentResult = S_OK;
}

void AdvanceProgress(PageObjectWalker* walker, double step) {
  if (IProgress* p = walker->progress()) {
    double position = 0;
    if (SUCCEEDED(p->GetPosition(&position))) p->SetPosition(position + step);
  }
}

// The first failure (a nested walk's, a cancel) stays the walk's result.
void NoteFailure(HRESULT* contentResult, HRESULT failure) {
  if (!FAILED(*contentResult)) *contentResult = failure;
}

// The memos live with the page-level walk: a form or pattern that the page reaches from several
// places is walked and copied once per page.
PageObjectWalker* RootOf(PageObjectWalker* walker) {
  while (walker->parent()) walker = walker->parent();
  return walker;
}

vl::ComPtr<IPdfDocumentContent> ObjectStore(PageObjectWalker* walker) {
  return vl::ComPtr<IPdfDocument>(walker->document()).query<IPdfDocumentContent>();
}

// The document's write lock for one change of its objects (the walk may already hold it: the lock
// counts per thread).
class WriteLock {
 public:
  explicit WriteLock(IPdfDocument* document) : lock_(vl::ComPtr<IPdfDocument>(document).query<IDocumentLock>()) {
    if (lock_) Check<IDocumentLock>(lock_->LockWrite(-1));
  }
  ~WriteLock() {
    if (lock_) lock_->UnlockWrite();
  }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

 private:
  vl::ComPtr<IDocumentLock> lock_;
};

vl::ComPtr<PageObjectWalker> ChildWalker(PageObjectWalker* walker) {
  auto child = vl::MakeCom<PageObjectWalker>(walker->processor(), walker->document(), walker->context(), walker);
  if (!child) throw vl::HResultError(E_OUTOFMEMORY);
  return child;
}

// Changed nested content is written back only in write mode and only when a processor reported
// working on it (result 0), and always into a copy: the original may be drawn by other pages.
PageTask ContainerJob(JobContext job, vl::ComPtr<IPageContentObject> object, int32_t id);
LONG CopyForm(PageObjectWalker* walker, IContentGroup* form, IPdfDocumentContent* store);
PageTask PatternWalk(JobContext job, vl::ComPtr<IContentOperand> operand);
PageTask GlyphWalk(JobContext job, vl::ComPtr<IFontObject> font, int32_t fontId, LONG* replacement);

// A Type3 font a text object shows, with its object number; null for any other text.
vl::ComPtr<IFontObject> Type3FontOf(IPageContentObject* object, LONG* fontId) {
  *fontId = 0;
  vl::ComPtr<ITextProperties> text = vl::ComPtr<IPageContentObject>(object).query<ITextProperties>();
  vl::ComPtr<IFontObject> font;
  if (!text || text->GetFont(font.put()) != S_OK || !font || FAILED(text->GetFontId(fontId)) || *fontId == 0)
    return nullptr;
  const EditorAtom type3 = PdfNameAtom(u"Type3");
  if (type3 == 0 || formfinder::GetEffectiveFontSubtype(font.get()) != type3) return nullptr;
  return font;
}

// Points a use at the copy of what it drew; a use that cannot be re-pointed keeps the original.
bool Repoint(IPageContentObject* object, LONG replacement) {
  LONG flags = 0;
  object->GetFlags(&flags);
  if (!flags) return false;
  Check<IPageContentObject>(object->SetResourceIndex(replacement));
  return true;
}

// Forgets the job's item on every way out of its job.
struct ItemScope {
  PageItem& item;
  ~ItemScope() {
    if (item.walker) item.walker->Drop(item);
  }
};

// Each resumption after an await brings the job's own item back: other objects' jobs, or the
// nested walk awaited, ran meanwhile.
PageTask ObjectJob(JobContext job, vl::ComPtr<IPageContentObject> object) {
  PageObjectWalker* walker = job.walker;
  PageItem item;
  walker->Adopt(item);
  ItemScope scope{item};
  LONG kind = -1;
  Check<IPageContentObject>(object->GetKind(&kind));
  auto probe = vl::MakeCom<ObjectKindProbe>(object.get());
  if (!probe) throw vl::HResultError(E_OUTOFMEMORY);
  HRESULT processed = S_FALSE;
  if (PageContentAction* processor = walker->processor()) processed = co_await processor->Visit(probe.get());
  PageObjectWalker::Activate(&item);
  if (processed == S_OK) NoteSuccess(job.contentResult);
  if (Poll(walker->context(), job.contentResult)) co_return S_OK;
  if (walker->objectTaken()) {
    LONG id = 0;
    object->GetResourceIndex(&id);
    if (kind == kContentForm) {
      const HRESULT nested = co_await ContainerJob(job, object, id);
      PageObjectWalker::Activate(&item);
      if (FAILED(nested)) {
        NoteFailure(job.contentResult, nested);
        co_return S_OK;
      }
      if (nested == S_OK) NoteSuccess(job.contentResult);
    } else if (kind == kContentText) {
      LONG fontId = 0;
      if (vl::ComPtr<IFontObject> font = Type3FontOf(object.get(), &fontId)) {
        auto& memo = RootOf(walker)->doneMemo;
        LONG replacement = 0;
        if (auto done = memo.find(fontId); done != memo.end()) {
          replacement = done->second.replacement;
        } else {
          // Marked before the walk: a glyph that shows its own font is not walked again.
          memo[fontId] = {0, S_FALSE};
          const HRESULT walked = co_await GlyphWalk(job, font, fontId, &replacement);
          PageObjectWalker::Activate(&item);
          memo[fontId] = {replacement, walked};
          if (FAILED(walked)) {
            NoteFailure(job.contentResult, walked);
            co_return S_OK;
          }
        }
        // The changed glyphs live in a copy of the font; this text shows the copy from now on,
        // which changes the content it is part of.
        if (replacement != 0 && Repoint(object.get(), replacement)) NoteSuccess(job.contentResult);
      }
    }
    HRESULT reason = S_FALSE;
    vl::ComPtr<IPathProperties> paint;
    if (object->GetPathProperties(paint.put()) == S_OK && paint) {
      LONG flags = 0;
      paint->GetPaintFlags(&flags);
      for (int k = 0; k < 2; ++k) {
        const LONG bit = k == 0 ? kPaintFill : kPaintStroke;
        if (!(flags & bit)) continue;
        vl::ComPtr<IContentOperand> operand;
        if (bit == kPaintFill)
          paint->GetFill(operand.put());
        else
          paint->GetStroke(operand.put());
        reason = co_await PatternWalk(job, operand);
        PageObjectWalker::Activate(&item);
        if (FAILED(reason)) {
          NoteFailure(job.contentResult, reason);
          co_return S_OK;
        }
        if (reason == S_OK) NoteSuccess(job.contentResult);
      }
    }
    if (Poll(walker->context(), &reason)) {
      *job.contentResult = reason;
      co_return S_OK;
    }
  }
  AdvanceProgress(walker, *job.step);
  co_return S_OK;
}

PageTask ContainerJob(JobContext job, vl::ComPtr<IPageContentObject> object, int32_t id) {
  PageObjectWalker* walker = job.walker;
  PageObjectWalker* root = RootOf(walker);
  vl::ComPtr<IPdfDocumentContent> store = ObjectStore(walker);
  if (!store) co_return S_FALSE;
  // Drawn before in this page walk and copied then: this use draws the copy too.
  if (auto memo = root->doneMemo.find(id); memo != root->doneMemo.end() && memo->second.replacement != 0) {
    vl::ComPtr<IUnknown> copy;
    if (store->GetObjectByIndex(memo->second.replacement, copy.put()) == S_OK) {
      LONG flags = 0;
      object->GetFlags(&flags);
      if (flags) Check<IPageContentObject>(object->SetResourceIndex(memo->second.replacement));
      co_return memo->second.result;
    }
  }
  vl::ComPtr<IUnknown> found;
  if (store->GetObjectByIndex(id, found.put()) != S_OK) co_return S_FALSE;
  vl::ComPtr<IContentGroup> form = found.query<IContentGroup>();
  if (!form) co_return S_FALSE;
  vl::ComPtr<ICoreDocument> content;
  const LONG mode = walker->writeMode() ? kContentWrite : kContentRead;
  if (FAILED(form->GetContent(mode, content.put())) || !content) co_return S_FALSE;
  auto child = ChildWalker(walker);
  // The form's space to the page: its /Matrix, the form object's, then this content's.
  AffineMatrix m = walker->matrix();
  vl::ComPtr<IObjectMatrix> own;
  double v[6];
  if (SUCCEEDED(object->GetSubObject(own.put())) && own && SUCCEEDED(own->GetMatrix(v))) {
    AffineMatrix objectMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
    MultiplyMatrix(&m, &objectMatrix);
  }
  if (SUCCEEDED(form->GetMatrix(v))) {
    AffineMatrix formMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
    MultiplyMatrix(&m, &formMatrix);
  }
  child->SetMatrix(m);
  child->Reset(id, kSourceForm);
  if (PageObjectWalker* parent = walker->parent(); parent && parent->progress() && parent->count() != 0) {
    vl::ComPtr<IProgress> sub;
    if (IUtilityServices* utilities = walker->context() ? walker->context()->utilities.get() : nullptr)
      utilities->CreateSubProgress(parent->progress(), 1.0 / parent->count(), sub.put());
    walker->SetProgress(sub);
  }
  child->SetSource(form.get(), kSourceForm);
  const HRESULT nested = co_await StartPageJob(child.get(), content.get());
  const HRESULT result = nested == S_OK ? S_OK : S_FALSE;
  LONG replacement = 0;
  if (nested == S_OK && walker->writeMode()) {
    WriteLock lock(walker->document());
    replacement = CopyForm(walker, form.get(), store.get());
    vl::ComPtr<IUnknown> made;
    Check<IPdfDocumentContent>(store->GetObjectByIndex(replacement, made.put()));
    vl::ComPtr<IContentGroup> copy = made.query<IContentGroup>();
    if (!copy) throw vl::HResultError(E_NOINTERFACE);
    Check<IContentGroup>(copy->SetContent(content.get(), kContentWrite));
    LONG flags = 0;
    object->GetFlags(&flags);
    if (flags) Check<IPageContentObject>(object->SetResourceIndex(replacement));
  }
  if (!child->memoOff) root->doneMemo[id] = {replacement, result};
  co_return FAILED(nested) ? nested : result;
}

PageTask PatternWalk(JobContext job, vl::ComPtr<IContentOperand> operand) {
  PageObjectWalker* walker = job.walker;
  LONG type = 0, index = 0;
  if (!operand || FAILED(operand->GetType(&type)) || type != kOperandPattern ||
      FAILED(operand->GetResourceIndex(&index)) || index == 0)
    co_return S_FALSE;
  PageObjectWalker* root = RootOf(walker);
  if (auto memo = root->patternMemo.find(index); memo != root->patternMemo.end()) {
    if (memo->second.replacement != 0) Check<IContentOperand>(operand->SetResourceIndex(memo->second.replacement));
    co_return memo->second.result;
  }
  vl::ComPtr<IPdfDocumentContent> store = ObjectStore(walker);
  vl::ComPtr<IContentItem> item;
  LONG kind = kItemOther;
  if (!store || store->GetResourceItem(index, item.put()) != S_OK || !item || FAILED(item->GetKind(&kind)) ||
      kind != kItemTilingPattern) {
    root->patternMemo[index] = {0, S_FALSE};
    co_return S_FALSE;
  }
  vl::ComPtr<ICoreDocument> content;
  if (FAILED(item->GetContent(walker->writeMode() ? kContentWrite : kContentRead, content.put())) || !content) {
    root->patternMemo[index] = {0, S_FALSE};
    co_return S_FALSE;
  }
  LONG id = index;
  item->GetId(&id);
  auto child = ChildWalker(walker);
  child->Reset(id, kSourcePattern);
  child->SetSource(item.get(), kSourcePattern);
  const HRESULT nested = co_await StartPageJob(child.get(), content.get());
  const HRESULT result = nested == S_OK ? S_OK : S_FALSE;
  LONG replacement = 0;
  if (nested == S_OK && walker->writeMode()) {
    WriteLock lock(walker->document());
    Check<IPdfDocumentContent>(store->AddObject(item.get(), &replacement));
    vl::ComPtr<IContentItem> copy;
    Check<IPdfDocumentContent>(store->GetResourceItem(replacement, copy.put()));
    if (!copy) throw vl::HResultError(E_NOINTERFACE);
    Check<IContentItem>(copy->SetContent(content.get(), kContentWrite));
    Check<IContentOperand>(operand->SetResourceIndex(replacement));
  }
  root->patternMemo[index] = {replacement, result};
  co_return FAILED(nested) ? nested : result;
}

// The categories of resources a glyph procedure may draw with from the content around its text.
constexpr const char16_t* kResourceCategories[] = {u"XObject", u"Pattern", u"Font", u"ExtGState",
                                                    u"Properties", u"Shading", u"ColorSpace"};

vl::ComPtr<ICoreObject> NewDictionary(IPdfNameServices* names) {
  vl::ComPtr<IUnknown> made;
  Check<IPdfNameServices>(names->NewDictionary(made.put()));
  vl::ComPtr<ICoreObject> dict = made.query<ICoreObject>();
  if (!dict) throw vl::HResultError(E_NOINTERFACE);
  return dict;
}

vl::ComPtr<ICoreObject> Entry(ICoreObject* dict, LPCWSTR key) {
  vl::ComPtr<ICoreObject> value;
  if (!dict || dict->GetValue(key, value.put()) != S_OK) return nullptr;
  return value;
}

bool IsDictionary(ICoreObject* object) {
  LONG type = -1;
  return object && SUCCEEDED(object->GetType(&type)) && type == kCoreDictionary;
}

// The resources of the content a walker walks: a page's (inherited through /Parent when the page
// has none) or a form's; none for patterns and glyph procedures.
vl::ComPtr<ICoreObject> SourceResources(PageObjectWalker* walker) {
  vl::ComPtr<ICoreObject> dict;
  vl::ComPtr<IUnknown> source(walker->source());
  if (walker->sourceKind() == kSourcePage) {
    if (auto page = source.query<IPdfPageContent>()) page->GetDictionary(dict.put());
  } else if (walker->sourceKind() == kSourceForm) {
    if (auto form = source.query<IContentGroup>()) form->GetDictionary(dict.put());
  }
  for (int depth = 0; dict && depth < 32; ++depth) {
    if (vl::ComPtr<ICoreObject> resources = Entry(dict.get(), u"Resources"); IsDictionary(resources.get()))
      return resources;
    if (walker->sourceKind() != kSourcePage) break;
    dict = Entry(dict.get(), u"Parent");
  }
  return nullptr;
}

// Adds to `target` each resource of the walked contents around the glyphs (the innermost first)
// that it lacks under that name.
void MergeInheritedResources(PageObjectWalker* walker, ICoreObject* target, IPdfNameServices* names) {
  for (PageObjectWalker* w = walker; w; w = w->parent()) {
    vl::ComPtr<ICoreObject> from = SourceResources(w);
    if (!from) continue;
    for (const char16_t* category : kResourceCategories) {
      vl::ComPtr<ICoreObject> source = Entry(from.get(), category);
      if (!IsDictionary(source.get())) continue;
      vl::ComPtr<ICoreObject> into = Entry(target, category);
      const bool made = !into;
      // A new category is filled before it goes into the target: only then is it the document's.
      if (made) into = NewDictionary(names);
      LONG count = 0;
      Check<ICoreObject>(source->GetCount(&count));
      for (LONG i = 0; i < count; ++i) {
        BSTR key = nullptr;
        if (FAILED(source->GetKeyAt(i, -1, &key)) || !key) continue;
        const std::u16string name(key, SysStringLen(key));
        SysFreeString(key);
        if (Entry(into.get(), name.c_str())) continue;
        vl::ComPtr<ICoreObject> value;
        if (source->GetItem(i, value.put()) == S_OK && value)
          Check<ICoreObject>(into->SetValue(name.c_str(), value.get(), -1));
      }
      if (made) Check<ICoreObject>(target->SetValue(category, into.get(), -1));
    }
  }
}

// The copy of a Type3 font that changed glyphs are written into, so that other pages keep the
// font's own: its own /CharProcs, and the resources its glyphs were parsed with when the font
// has none (the copy is drawn where the inherited ones may differ).
vl::ComPtr<ICoreObject> CopyFont(PageObjectWalker* walker, ICoreObject* font, ICoreObject* procs,
                                 ICoreObject* parsingResources, IPdfNameServices* names, LONG* index) {
  vl::ComPtr<ICoreObject> copy = NewDictionary(names);
  Check<ICoreObject>(copy->CopyFrom(font));
  vl::ComPtr<ICoreObject> ownProcs = NewDictionary(names);
  Check<ICoreObject>(ownProcs->CopyFrom(procs));
  Check<ICoreObject>(copy->SetValue(u"CharProcs", ownProcs.get(), -1));
  if (!IsDictionary(Entry(copy.get(), u"Resources").get())) {
    vl::ComPtr<ICoreObject> resources(parsingResources);
    if (!resources) resources = NewDictionary(names);
    Check<ICoreObject>(copy->SetValue(u"Resources", resources.get(), -1));
  }
  Check<IPdfDocumentContent>(ObjectStore(walker)->AddObject(copy.get(), index));
  return copy;
}

// A copy of a form as a new object of the document, made with the core-object writers: each entry
// of its dictionary and its stream's data as stored. Its /Group and /Resources are dictionaries of
// its own, so that writing the copy (the names its new content adds) leaves the original's alone;
// a form without /Subtype gets /Subtype /Form. The copy's object number.
LONG CopyForm(PageObjectWalker* walker, IContentGroup* form, IPdfDocumentContent* store) {
  PageAnalysisContext* context = walker->context();
  IPdfNameServices* names = context ? context->pdfNames.get() : nullptr;
  IUtilityServices* utilities = context ? context->utilities.get() : nullptr;
  if (!names || !utilities) throw vl::HResultError(E_UNEXPECTED);
  vl::ComPtr<ICoreObject> dict;
  Check<IContentGroup>(form->GetDictionary(dict.put()));
  if (!dict) throw vl::HResultError(E_UNEXPECTED);
  vl::ComPtr<IUnknown> core, made;
  Check<IPdfDocumentContent>(store->GetCoreDocument(core.put()));
  Check<IPdfNameServices>(names->NewStream(core.get(), made.put()));
  vl::ComPtr<ICoreObject> copy = made.query<ICoreObject>();
  if (!copy) throw vl::HResultError(E_NOINTERFACE);
  LONG count = 0;
  Check<ICoreObject>(dict->GetCount(&count));
  for (LONG i = 0; i < count; ++i) {
    BSTR key = nullptr;
    Check<ICoreObject>(dict->GetKeyAt(i, -1, &key));
    const std::u16string name(key, SysStringLen(key));
    SysFreeString(key);
    vl::ComPtr<ICoreObject> value;
    if (dict->GetItem(i, value.put()) != S_OK || !value) continue;
    if ((name == u"Group" || name == u"Resources") && IsDictionary(value.get())) {
      vl::ComPtr<ICoreObject> own = NewDictionary(names);
      Check<ICoreObject>(own->CopyFrom(value.get()));
      value = own;
    }
    Check<ICoreObject>(copy->SetValue(name.c_str(), value.get(), -1));
  }
  vl::ComPtr<IMemoryBuffer> bytes;
  Check<IUtilityServices>(utilities->NewBuffer(0, bytes.put()));
  Check<ICoreObject>(dict->GetStreamData(bytes.get(), -2, -1));
  Check<ICoreObject>(copy->SetStreamData(bytes.get(), 0, 0, 0));
  if (!Entry(copy.get(), u"Subtype")) Check<ICoreObject>(copy->SetName(u"Subtype", PdfNameAtom(u"Form")));
  LONG index = 0;
  Check<IPdfDocumentContent>(store->AddObject(copy.get(), &index));
  return index;
}

PageTask GlyphWalk(JobContext job, vl::ComPtr<IFontObject> font, int32_t fontId, LONG* replacement) {
  PageObjectWalker* walker = job.walker;
  *replacement = 0;
  PageAnalysisContext* context = walker->context();
  IPdfNameServices* names = context ? context->pdfNames.get() : nullptr;
  vl::ComPtr<IPdfDocumentContent> store = ObjectStore(walker);
  const bool write = walker->writeMode() && names;
  if (!store) co_return S_FALSE;
  vl::ComPtr<ICoreObject> dict, procs, resources;
  LONG count = 0;
  {
    DocumentLockGuard lock = DocumentLockGuard::Acquire(walker->document(), write);
    Check<IFontObject>(font->GetDictionary(dict.put()));
    procs = Entry(dict.get(), u"CharProcs");
    if (!IsDictionary(procs.get())) co_return S_FALSE;
    resources = Entry(dict.get(), u"Resources");
    if (write) {
      // Parsed with a copy: what the glyphs inherit is merged into it, the font keeps its own.
      vl::ComPtr<ICoreObject> own = NewDictionary(names);
      if (IsDictionary(resources.get())) Check<ICoreObject>(own->CopyFrom(resources.get()));
      MergeInheritedResources(walker, own.get(), names);
      resources = own;
    } else if (!IsDictionary(resources.get())) {
      resources = nullptr;
    }
    Check<ICoreObject>(procs->GetCount(&count));
  }
  vl::ComPtr<ICoreObject> copy, copyProcs;  // the font's copy, made at the first changed glyph
  for (LONG i = 0; i < count; ++i) {
    BSTR key = nullptr;
    vl::ComPtr<ICoreObject> glyph;
    vl::ComPtr<ICoreDocument> content;
    if (FAILED(procs->GetKeyAt(i, -1, &key)) || !key) continue;
    const std::u16string name(key, SysStringLen(key));
    SysFreeString(key);
    if (procs->GetItem(i, glyph.put()) != S_OK || !glyph ||
        FAILED(store->ParseContent(glyph.get(), resources.get(), content.put())) || !content)
      continue;
    auto child = ChildWalker(walker);
    child->Reset(fontId, kSourceGlyphs);
    child->SetSource(font.get(), kSourceGlyphs);
    const HRESULT r = co_await StartPageJob(child.get(), content.get());
    HRESULT reason = r;
    if (Poll(context, &reason)) co_return reason;
    if (r != S_OK || !write) continue;
    WriteLock lock(walker->document());
    if (!copy) {
      copy = CopyFont(walker, dict.get(), procs.get(), resources.get(), names, replacement);
      copyProcs = Entry(copy.get(), u"CharProcs");
      if (!copyProcs) throw vl::HResultError(E_UNEXPECTED);
    }
    vl::ComPtr<IUnknown> core, stream, filters;
    Check<IPdfDocumentContent>(store->GetCoreDocument(core.put()));
    Check<IPdfNameServices>(names->NewStream(core.get(), stream.put()));
    Check<IPdfNameServices>(names->NewFilterChain(filters.put()));
    vl::ComPtr<ICoreStream> chain = filters.query<ICoreStream>();
    if (!chain) throw vl::HResultError(E_NOINTERFACE);
    Check<ICoreStream>(chain->AddFilter(PdfNameAtom(u"FlateDecode")));
    Check<ICoreDocument>(content->SetStreamContent(stream.get(), copy.get(), 0, filters.get()));
    vl::ComPtr<ICoreObject> value = stream.query<ICoreObject>();
    Check<ICoreObject>(copyProcs->SetValue(name.c_str(), value.get(), -1));
  }
  co_return S_FALSE;
}

}  // namespace

namespace {

// Hands out the walker's objects, one on each resumption; none left ends it.
class ItemSource {
 public:
  struct promise_type {
    vl::ComPtr<IPageContentObject> item;
    ItemSource get_return_object() { return ItemSource(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    std::suspend_always yield_value(vl::ComPtr<IPageContentObject> next) {
      item = std::move(next);
      return {};
    }
    void return_void() {}
    void unhandled_exception() { throw; }
  };
  using Handle = std::coroutine_handle<promise_type>;

  explicit ItemSource(Handle h) : h_(h) {}
  ItemSource(ItemSource&& other) noexcept : h_(std::exchange(other.h_, {})) {}
  ItemSource(const ItemSource&) = delete;
  ItemSource& operator=(const ItemSource&) = delete;
  ItemSource& operator=(ItemSource&&) = delete;
  ~ItemSource() {
    if (h_) h_.destroy();
  }
  vl::ComPtr<IPageContentObject> Next() {
    if (h_.done()) return nullptr;
    h_.resume();
    return h_.done() ? nullptr : std::move(h_.promise().item);
  }

 private:
  Handle h_;
};

ItemSource Items(PageObjectWalker* walker) {
  while (vl::ComPtr<IPageContentObject> item = walker->NextItem()) co_yield item;
}

// The object jobs of one content that have not finished, and the content job that waits for them
// (its frame holds what they write into, so it never ends before them).
struct Outstanding {
  int count = 0;
  std::coroutine_handle<> waiting;
  std::exception_ptr error;  // the first job's that raised
};

struct WaitForItems {
  Outstanding* outstanding;
  bool await_ready() const noexcept { return outstanding->count == 0; }
  void await_suspend(std::coroutine_handle<> h) const noexcept { outstanding->waiting = h; }
  void await_resume() const noexcept {}
};

PageTask ItemRunner(JobContext job, vl::ComPtr<IPageContentObject> item, Outstanding* outstanding) {
  ++outstanding->count;
  try {
    co_await ObjectJob(job, std::move(item));
  } catch (...) {
    if (!outstanding->error) outstanding->error = std::current_exception();
  }
  if (--outstanding->count == 0 && outstanding->waiting) {
    // Last thing this frame does: the content job may end and free `outstanding`.
    std::exchange(outstanding->waiting, {}).resume();
  }
  co_return S_OK;
}

// Starts an object job for each object, all without waiting (a processor that waits lets the
// next objects go on), until a cancel or a job that raised. What the handing out raised is kept.
void StartItems(PageObjectWalker* walker, JobContext job, Outstanding& outstanding) {
  try {
    ItemSource items = Items(walker);
    while (vl::ComPtr<IPageContentObject> item = items.Next()) {
      ItemRunner(job, std::move(item), &outstanding).Detach();
      if (outstanding.error || (walker->context() && walker->context()->cancelled)) break;
    }
  } catch (...) {
    if (!outstanding.error) outstanding.error = std::current_exception();
  }
}

}  // namespace

PageTask ContentJob(PageObjectWalker* walker, vl::ComPtr<ICoreDocument> content) {
  vl::ComPtr<PageObjectWalker> keep(walker);
  HRESULT result = S_FALSE;
  if (!walker->document_) co_return E_FAIL;
  if (!content) co_return E_INVALIDARG;
  // The item of the job that started this walk: current again when the walk ends.
  PageItem* outer = PageObjectWalker::ActiveItem();
  Check<ICoreDocument>(content->GetObjects(walker->collection_.put()));
  walker->content_ = content;
  LONG count = 0;
  Check<ICoreCollection>(walker->collection_->GetCount(&count));
  walker->count_ = walker->countCopy_ = static_cast<uint32_t>(count < 0 ? 0 : count);
  walker->index_ = 0;
  double step = count > 0 ? 1.0 / count : 1.0;
  JobContext job{walker, &result, &step};
  Outstanding outstanding;
  if (tRunState) {
    step = 0;
    StartItems(walker, job, outstanding);
  } else {
    vl::ComPtr<IDocumentLock> lock = walker->document_.query<IDocumentLock>();
    if (lock && !(lock->GetState() == kDocumentWriteLockedHere && SUCCEEDED(lock->EnterNested()))) lock = nullptr;
    tRunState = std::make_unique<RunState>();
    tRunState->count = 1;
    StartItems(walker, job, outstanding);
    // Every job that waits on this thread waits for the queue: it finishes here.
    if (--tRunState->count == 0) {
      DrainQueue(*tRunState);
      tRunState.reset();
    }
    if (lock) lock->LeaveNested(-1);
  }
  if (outstanding.count > 0) co_await WaitForItems{&outstanding};
  PageObjectWalker::Activate(outer);
  if (outstanding.error) std::rethrow_exception(outstanding.error);
  co_return result;
}

PageTask StartPageJob(PageObjectWalker* walker, ICoreDocument* content) {
  return ContentJob(walker, vl::ComPtr<ICoreDocument>(content));
}

PageTask PageObjectWalker::RunContent(ICoreDocument* content) {
  if (parent_ && parent_->progress_ && context_ && context_->utilities) {
    vl::ComPtr<IProgress> sub;
    context_->utilities->CreateSubProgress(parent_->progress_.get(), 0.0001, sub.put());
    progress_ = sub;
  }
  return StartPageJob(this, content);
}

}  // namespace fieldscout
