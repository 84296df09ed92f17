// Windows of the headless UI: event delivery to the plug-ins' handlers, timers on the editor's clock,
// posted messages and the modal loop.
#include "editor/host/ui/ui_internal.h"

#include <algorithm>
#include <chrono>

namespace vl::editor::ui {
namespace {

// Lends a handler the sender's record by pointer, so what the handler writes, such as the handled
// flag, is there for the sender to read afterwards. The record usually lives on the sender's
// stack, so the pointer must not be used after HandleEvent has returned.
class WindowEvent : public ComObject<IWindowEvent> {
 public:
  explicit WindowEvent(UiEventRecord* record) : record_(record) {}
  HRESULT STDMETHODCALLTYPE GetRecord(UiEventRecord** record) override {
    if (!record) return E_POINTER;
    *record = record_;
    return record_ ? S_OK : E_FAIL;
  }

 private:
  UiEventRecord* record_;
};

// How long a scripted wait for a posted message waits before the step fails; only a guard
// against a message that never comes.
constexpr auto kMessageWait = std::chrono::seconds(60);
// Bounds the history of delivered messages that WaitFor searches; beyond it the oldest are
// forgotten.
constexpr size_t kDeliveredKept = 256;

}  // namespace

// An unnamed window gets the id 0, which Find refuses to look for.
Window::Window(std::shared_ptr<Manager> m, Kind k, std::u16string n)
    : kind(k), name(std::move(n)), id(name.empty() ? 0 : AtomOf(name)), manager(std::move(m)) {}

void Window::OnFinalRelease() {}

Window* Window::Root() {
  Window* w = this;
  while (w->parent) w = w->parent;
  return w;
}

// Searches below this window and leaves the window itself out; if several match, the first one
// visited wins.
Window* Window::Find(EditorAtom wanted) {
  if (wanted == 0) return nullptr;
  Window* found = nullptr;
  Visit([&](Window& w) {
    if (!found && w.id == wanted && &w != this) found = &w;
  });
  return found;
}

Window* Window::FindName(std::u16string_view wanted) {
  if (wanted.empty()) return nullptr;
  Window* found = nullptr;
  Visit([&](Window& w) {
    if (!found && w.name == wanted && &w != this) found = &w;
  });
  return found;
}

// Hands the record to the handlers in list order until one marks it handled or the window dies.
// The result is the first handler's answer, even if a later handler is the one that handled the
// event.
LONG Window::Send(UiEventRecord& record) {
  if (!alive) return 0;
  // A handler may drop the last outside reference to the window, and the loop still reads its
  // members after the call.
  ComPtr<Window> keep(this);
  auto handlers = this->handlers;  // a handler may replace itself while it runs
  LONG answer = 0;
  bool first = true;
  for (auto& h : handlers) {
    auto event = MakeCom<WindowEvent>(&record);
    if (!event) return 0;
    LONG r = h->HandleEvent(this, event.get());
    if (first) answer = r;
    first = false;
    if (record.handled || !alive) break;
  }
  return answer;
}

// The record is local, so a caller that needs to know whether the event was handled has to build
// one and call Send itself.
LONG Window::SendCode(LONG code, LONGLONG sender, LONGLONG reserved) {
  UiEventRecord record{sender, reserved, 0, code, 0, 0, 0};
  return Send(record);
}

// A control's notifications go to the handlers of its root window and not to its own. The
// notification is on the stack and is passed by address, so it is valid just while the call lasts.
LONG Window::Notify(LONG type) {
  UiNotification n{type, id, this};
  Window* root = Root();
  UiEventRecord record{reinterpret_cast<LONGLONG>(&n), 0, 0, kUiNotify, 0, 0, 0};
  return root->Send(record);
}

// Takes the tree down from the leaves, so children are gone before their parent's handlers hear of
// the detach. A window that is already dead returns early and its handlers are not told twice.
void Window::DestroyTree() {
  ComPtr<Window> keep(this);
  for (auto& c : children) c->DestroyTree();
  for (auto& e : cellEditors) e->DestroyTree();
  cellEditors.clear();
  if (!alive) return;
  // The handlers are moved out first, so an event sent to this window from within a detach finds
  // nobody. They are therefore called directly and not through Send.
  auto detached = std::move(handlers);
  handlers.clear();
  for (auto& h : detached) {
    UiEventRecord record{0, 0, 0, kUiDetach, 0, 0, 0};
    auto event = MakeCom<WindowEvent>(&record);
    if (event) h->HandleEvent(this, event.get());
  }
  // Cleared after the detach calls, so during them a handler can still use methods that refuse a
  // dead window.
  alive = false;
  // A timer holds a reference to its window, so one left behind would keep the dead window in
  // memory.
  manager->DropTimers(this);
  // Others may hold the window long after this, so the objects it refers to are let go here and
  // not at the final release.
  provider.reset();
  document.reset();
  painter.reset();
  for (auto& e : toolbarEntries)
    if (e.toolbar) e.toolbar->DestroyTree();
  toolbarEntries.clear();
  // The parent link is a plain pointer, and a child that someone still holds must not point to a
  // window that is gone.
  for (auto& c : children) c->parent = nullptr;
  children.clear();
}

HRESULT STDMETHODCALLTYPE Window::GetId(EditorAtom* out) {
  if (!out) return E_POINTER;
  *out = kind == Kind::Dialog ? 0 : id;
  return S_OK;
}

// A window's native handle is the window itself: the host never hands it to a real window system.
HRESULT STDMETHODCALLTYPE Window::GetHandle(HWND* handle) {
  if (!handle) return E_POINTER;
  *handle = reinterpret_cast<HWND>(static_cast<IWindow*>(this));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Window::GetNativeWindow(HWND* handle) { return GetHandle(handle); }

HRESULT STDMETHODCALLTYPE Window::GetRootWindow(IWindow** root) {
  if (!root) return E_POINTER;
  *root = Root();
  (*root)->AddRef();
  return S_OK;
}

// A window without a parent answers S_FALSE with a null pointer, and no reference is added.
HRESULT STDMETHODCALLTYPE Window::GetParent(IWindow** out) {
  if (!out) return E_POINTER;
  *out = parent;
  if (!parent) return S_FALSE;
  parent->AddRef();
  return S_OK;
}

// Runs the whole modal session within the call: the init event, the script, then the close event.
// There is no waiting for input, since RunScript ends the dialog itself when the script does not.
HRESULT STDMETHODCALLTYPE Window::RunModal(LONG, LONG* result) {
  if (result) *result = 0;
  if (kind != Kind::Dialog || !alive) return E_HANDLE;
  // A handler that runs the same dialog again from within its own session is refused.
  if (running) return E_UNEXPECTED;
  ComPtr<Window> keep(this);
  running = true;
  ended = false;
  thread = std::this_thread::get_id();
  // The init event goes out on the first run alone; a later run of the same object skips it.
  if (!initialised) {
    initialised = true;
    SendCode(kUiInit);
  }
  manager->RunScript(*this);
  // RunScript may have sent the close event already, on a close step or a cancel, and sets the
  // flag when it does.
  if (!closed && alive) {
    closed = true;
    SendCode(kUiClose);
  }
  running = false;
  if (result) *result = endCode;
  return S_OK;
}

// May be called on a control too, as it acts on the root. It just records the end and the code;
// RunScript sees the flag before its next step and stops.
HRESULT STDMETHODCALLTYPE Window::EndDialog(LONG code) {
  Window* root = Root();
  if (root->kind != Kind::Dialog || !root->alive) return E_HANDLE;
  root->ended = true;
  root->endCode = code;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Window::Destroy() {
  if (!alive) return S_FALSE;
  // Taking the window out of its owner's list below may drop the last reference while this method
  // is still running.
  ComPtr<Window> keep(this);
  if (parent) {
    auto& siblings = parent->children;
    DestroyTree();
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [&](auto& c) { return c.get() == this; }),
                   siblings.end());
    parent = nullptr;
    return S_OK;
  }
  DestroyTree();
  // A window without a parent is held by the manager's dialog list, so it is taken out there.
  auto& list = manager->dialogs;
  list.erase(std::remove_if(list.begin(), list.end(), [&](auto& d) { return d.get() == this; }), list.end());
  return S_OK;
}

// The size moved to the origin: a window at 10, 20, 110, 70 has the client area 0, 0, 100, 50.
HRESULT STDMETHODCALLTYPE Window::GetClientRect(UiRect* out) {
  if (!out) return E_POINTER;
  *out = {0, 0, rect.right - rect.left, rect.bottom - rect.top};
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Window::GetWindowRect(UiRect* out) {
  if (!out) return E_POINTER;
  *out = rect;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Window::SetWindowRect(const UiRect* r) {
  if (!r) return E_POINTER;
  rect = *r;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Window::SetRect(const UiRect* r, LONG) { return SetWindowRect(r); }
// The value is kept on the root, so the controls follow a change of the dialog's dpi at once.
HRESULT STDMETHODCALLTYPE Window::GetDpi(LONG* dpi) {
  if (!dpi) return E_POINTER;
  *dpi = Root()->dpi;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Window::SetText(LPCWSTR value) {
  // Null counts as an empty text. The text is cut to the limit before the comparison, so a longer
  // text that is cut to the present one changes nothing and sends no notification.
  std::u16string t = value ? value : u"";
  if (maxLength > 0 && t.size() > static_cast<size_t>(maxLength)) t.resize(maxLength);
  if (t == text) return S_OK;
  text = std::move(t);
  if (kind == Kind::Edit && alive) Notify(kUiNotifyText);
  return S_OK;
}
// A number field has its text made from the number, unit and decimals on request, so text stored
// by SetText does not show here.
HRESULT STDMETHODCALLTYPE Window::GetText(BSTR* out) {
  if (!out) return E_POINTER;
  *out = NewBstr(kind == Kind::NumberField ? FormatNumber(number, unit, decimals, unitText) : text);
  return *out ? S_OK : E_OUTOFMEMORY;
}
HRESULT STDMETHODCALLTYPE Window::Show(LONG command, LONG) {
  visible = command != kUiHide;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Window::IsVisible() { return visible ? S_OK : S_FALSE; }
HRESULT STDMETHODCALLTYPE Window::Enable(LONG on) {
  enabled = on != 0;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Window::IsEnabled() { return enabled ? S_OK : S_FALSE; }
HRESULT STDMETHODCALLTYPE Window::SetStyle(ULONG, ULONG) { return S_OK; }
HRESULT STDMETHODCALLTYPE Window::SetExtendedStyle(ULONG) { return S_OK; }

// Replaces the first handler in the list and leaves those behind it in place; null just removes
// it. Setting the handler that is already first does nothing, so it gets no second attach event.
HRESULT STDMETHODCALLTYPE Window::SetEventHandler(IWindowEventHandler* handler, IWindowEventHandler*) {
  if (!alive) return E_HANDLE;
  if (!handlers.empty() && handlers.front().get() == handler) return S_OK;
  if (!handlers.empty()) {
    ComPtr<IWindowEventHandler> old = handlers.front();
    // Removed before it is told, so events sent during its detach call no longer reach it.
    handlers.erase(handlers.begin());
    UiEventRecord record{0, 0, 0, kUiDetach, 0, 0, 0};
    auto event = MakeCom<WindowEvent>(&record);
    if (event) old->HandleEvent(this, event.get());
  }
  if (!handler) return S_OK;
  // Put in front because Send returns the first handler's answer.
  handlers.insert(handlers.begin(), ComPtr<IWindowEventHandler>(handler));
  SendCode(kUiAttach);
  return S_OK;
}

// Added behind the others and without an attach event, so it sees just those events that the
// handlers before it leave unhandled.
HRESULT STDMETHODCALLTYPE Window::AddEventHandler(IWindowEventHandler* handler) {
  if (!handler) return E_INVALIDARG;
  if (!alive) return E_HANDLE;
  handlers.emplace_back(handler);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Window::QueryControl(REFIID iid, LONG, void** control) {
  if (!control) return E_POINTER;
  *control = nullptr;
  if (!alive) return E_HANDLE;
  return QueryControlOf(*this, iid, control);
}

HRESULT STDMETHODCALLTYPE Window::SetTimer(ULONG_PTR timer, LONG ms, LONG) {
  if (!alive) return E_HANDLE;
  if (ms < 0) return E_INVALIDARG;
  manager->SetTimer(this, timer, ms);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Window::KillTimer(ULONG_PTR timer) {
  return manager->KillTimer(this, timer) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE Window::PostMessage(UINT message, ULONG_PTR first, LONG_PTR second) {
  if (!alive) return E_HANDLE;
  // The queued message holds a reference, so the window is still there when Pump gets to it,
  // though perhaps no longer alive.
  manager->Post({ComPtr<Window>(this), message, first, second});
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Window::CaptureMouse() {
  captured = true;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Window::ReleaseMouse() {
  captured = false;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Window::HasMouseCapture() { return captured ? S_OK : S_FALSE; }
HRESULT STDMETHODCALLTYPE Window::InvalidateRect(const UiRect*, LONG) {
  // Nothing is painted here: the control is put on a list, and PaintDirty paints it after the
  // running step or timer. Other kinds of control are ignored.
  if (kind == Kind::Custom && alive) manager->MarkDirty(this);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Window::GetSystemMetric(LONG, LONG* value) {
  if (!value) return E_POINTER;
  *value = 1;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Window::HasFocus() { return focused ? S_OK : S_FALSE; }
HRESULT STDMETHODCALLTYPE Window::SetFocus(LONG) {
  // One window in the tree has the focus at a time, so it is cleared everywhere before it is set
  // here.
  Root()->Visit([](Window& w) { w.focused = false; });
  focused = true;
  return S_OK;
}

// The message queue is the one piece of UI state other threads touch.
void Manager::Post(Posted message) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(message));
  }
  // Wakes a WaitFor that is waiting for its message from another thread.
  posted_.notify_all();
}

// Delivers until the queue is empty, including what handlers post meanwhile. The lock is held just
// to take a message out, because a handler that posts would otherwise block on it. The count
// leaves out messages to dead windows.
size_t Manager::Pump() {
  size_t count = 0;
  for (;;) {
    Posted next;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) break;
      next = std::move(queue_.front());
      queue_.pop_front();
      // Noted even if the window has died, so a wait for this message still succeeds.
      delivered_.push_back(next.message);
      // Only what a later wait may still look for is kept.
      if (delivered_.size() > kDeliveredKept) delivered_.erase(delivered_.begin());
    }
    if (next.window->alive) {
      next.window->SendCode(static_cast<LONG>(next.message), static_cast<LONGLONG>(next.first),
                            static_cast<LONGLONG>(next.second));
      ++count;
    }
  }
  return count;
}

// Looks through the messages already delivered, so one that arrived before the wait began counts
// as well. The deadline is set once and is not extended by other messages coming in.
bool Manager::WaitFor(UINT message) {
  auto deadline = std::chrono::steady_clock::now() + kMessageWait;
  for (;;) {
    Pump();
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = std::find(delivered_.begin(), delivered_.end(), message);
    if (it != delivered_.end()) {
      // The found message and those before it are used up, so a second wait needs another one:
      // with 5, 7, 9 delivered, a wait for 7 leaves 9.
      delivered_.erase(delivered_.begin(), it + 1);
      return true;
    }
    // The lock is held from the search into the wait, so a message posted in between is not
    // missed.
    if (!posted_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) return false;
  }
}

void Manager::SetTimer(Window* window, ULONG_PTR id, LONG ms) {
  // Setting a timer again under the same id replaces it and starts its interval afresh.
  KillTimer(window, id);
  timers_.push_back({ComPtr<Window>(window), id, ms, now + ms, ++order_});
}

bool Manager::KillTimer(Window* window, ULONG_PTR id) {
  auto it = std::find_if(timers_.begin(), timers_.end(),
                         [&](const Timer& t) { return t.window.get() == window && t.id == id; });
  if (it == timers_.end()) return false;
  timers_.erase(it);
  return true;
}

void Manager::DropTimers(Window* window) {
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.window.get() == window; }),
                timers_.end());
}

// Queues the job for a single worker thread, started with the first job, so jobs run one after
// another in the order posted. Once StopJobs has begun, new jobs are refused.
HRESULT Manager::PostJob(ComPtr<IOperation> job, ComPtr<IJobCompletion> completion) {
  {
    std::lock_guard<std::mutex> lock(jobMutex_);
    if (stopping_) return E_UNEXPECTED;
    onWorker_ = state && state->config.completionsOnWorker;
    if (!worker_.joinable()) worker_ = std::thread([this] { RunJobs(); });
    jobs_.push_back({std::move(job), std::move(completion), S_OK});
  }
  jobChanged_.notify_all();
  return S_OK;
}

void Manager::RunJobs() {
  std::unique_lock<std::mutex> lock(jobMutex_);
  for (;;) {
    // Stopping alone does not end the loop: the jobs still queued are run first.
    jobChanged_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, nothing left
    Job next = std::move(jobs_.front());
    jobs_.pop_front();
    // The job is now in neither list, and without this count a waiter would take the empty queue
    // for finished work.
    ++running_;
    const bool onWorker = onWorker_;  // PostJob sets it under the lock
    lock.unlock();
    // Runs without the lock, so that more jobs can be posted meanwhile, also from within the job.
    next.result = next.job->Do(0);
    if (onWorker && next.completion) {
      next.completion->OnCompleted(next.job.get(), 0, next.result);
      next = Job{};  // let go of both here, not under the lock
    }
    lock.lock();
    --running_;
    // A job whose completion was called on the worker has been cleared above and is not queued for
    // delivery again.
    if (next.job) finished_.push_back(std::move(next));
    jobChanged_.notify_all();
  }
}

// The running count drops after a completion on the worker has returned, so the wait covers that
// call too. In the other mode the completions are called here, on the waiting thread.
void Manager::WaitForJobs() {
  {
    std::unique_lock<std::mutex> lock(jobMutex_);
    jobChanged_.wait(lock, [&] { return jobs_.empty() && running_ == 0; });
  }
  if (!onWorker_) DeliverCompletions();
}

void Manager::MarkDirty(Window* window) {
  for (auto& w : dirty_)
    if (w.get() == window) return;
  dirty_.emplace_back(window);
}

void Manager::PaintDirty() {
  // The list is emptied before painting, so a control that invalidates itself while it paints is
  // kept for the next call and this loop still ends.
  auto dirty = std::move(dirty_);
  dirty_.clear();
  for (auto& w : dirty) {
    // The topmost plug-in control that is dirty paints its children with it.
    Window* top = w.get();
    for (Window* p = w->parent; p; p = p->parent)
      if (p->kind == Kind::Custom) top = p;
    const int width = top->rect.right - top->rect.left, height = top->rect.bottom - top->rect.top;
    // Dead, empty or oversized controls are skipped before a buffer is made for them.
    if (!top->alive || width <= 0 || height <= 0 || width > kMaxDisplaySide || height > kMaxDisplaySide) continue;
    // Four bytes a pixel, with the bytes preset to 0xFF: a control of 200 by 100 takes 80000 bytes
    // with a stride of 800.
    top->painted.assign(size_t(width) * size_t(height) * 4, 0xFF);
    PixelSurface surface{top->painted.data(), width, height, width * 4, 96};
    UiPaintWindow(top, surface);
  }
}

// Waits until the worker is idle, then calls the completions on the calling thread and without the
// lock, so a completion may post another job. When the worker calls them itself, this returns at
// once unless the jobs are being stopped.
size_t Manager::DeliverCompletions() {
  std::deque<Job> done;
  {
    std::unique_lock<std::mutex> lock(jobMutex_);
    if (onWorker_ && !stopping_) return 0;
    jobChanged_.wait(lock, [&] { return jobs_.empty() && running_ == 0; });
    done.swap(finished_);
  }
  for (Job& j : done)
    if (j.completion) j.completion->OnCompleted(j.job.get(), 0, j.result);
  return done.size();
}

// The order matters: the flag and the wake-up let the worker run its queue out, the join waits for
// that, and the last delivery hands over what it finished.
void Manager::StopJobs() {
  {
    std::lock_guard<std::mutex> lock(jobMutex_);
    stopping_ = true;
  }
  jobChanged_.notify_all();
  if (worker_.joinable()) worker_.join();
  DeliverCompletions();
}

// Moves the editor's clock and not real time, stopping at each due timer on the way. From 0, a
// timer of 100 advanced by 250 fires at 100 and 200, the clock ends at 250 and the timer is next
// due at 300.
void Manager::Advance(LONGLONG ms) {
  LONGLONG target = now + std::max<LONGLONG>(ms, 0);
  for (;;) {
    // Completions and messages go first, because their handlers may set timers that fall due
    // within this same span.
    DeliverCompletions();
    Pump();
    auto next = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
      // Timers due at the same time fire in the order in which they were last set or fired.
      return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    if (next == timers_.end() || next->due > target) break;
    now = std::max(now, next->due);
    // Copied, since the handler may kill or add timers and so make the iterator invalid. For the
    // same reason the timer is rescheduled before the event goes out.
    ComPtr<Window> window = next->window;
    ULONG_PTR id = next->id;
    // Periodic, as window timers are: the next one is due an interval later.
    next->due += std::max<LONG>(next->interval, 1);
    next->order = ++order_;
    window->SendCode(kUiTimer, static_cast<LONGLONG>(id));
    PaintDirty();
  }
  now = target;
  DeliverCompletions();
  Pump();
  PaintDirty();
}

std::shared_ptr<Manager> ManagerOf(HostState& state) {
  if (!state.ui) state.ui = std::make_shared<Manager>(state);
  return state.ui;
}

}  // namespace vl::editor::ui

namespace vl::editor {

HRESULT UiPostJob(HostState& state, IUnknown* job, IUnknown* completion) {
  if (!job) return E_INVALIDARG;
  ComPtr<IOperation> operation;
  if (FAILED(job->QueryInterface(IID_PPV_ARGS(operation.put()))) || !operation) return E_NOINTERFACE;
  ComPtr<IJobCompletion> told;
  // The completion is optional, but one that is given without the needed interface refuses the job
  // before it runs.
  if (completion && (FAILED(completion->QueryInterface(IID_PPV_ARGS(told.put()))) || !told)) return E_NOINTERFACE;
  if (state.config.synchronousJobs) {
    // Job and completion both run before this returns. The job's result goes to the completion,
    // while the caller gets S_OK for having it accepted.
    HRESULT result = operation->Do(0);
    if (told) told->OnCompleted(operation.get(), 0, result);
    return S_OK;
  }
  return ui::ManagerOf(state)->PostJob(std::move(operation), std::move(told));
}

// Paints the window first and then its children over it, recursively, each on a part of the same
// pixels. An IWindow of another class is refused by the cast.
HRESULT UiPaintWindow(IWindow* window, const PixelSurface& surface) {
  auto* w = window ? dynamic_cast<ui::Window*>(window) : nullptr;
  if (!w || !w->alive) return E_INVALIDARG;
  ComPtr<ui::Window> keep(w);
  // Drawing is limited to the smaller of the surface and the window, so a child cannot draw over
  // its neighbours to the right or below.
  const int clip[4] = {0, 0, std::min<int>(surface.width, w->rect.right - w->rect.left),
                       std::min<int>(surface.height, w->rect.bottom - w->rect.top)};
  ComPtr<IDrawContext> dc = NewPixelDrawContext(surface, clip);
  if (!dc) return E_INVALIDARG;
  w->SendCode(kUiPaint, reinterpret_cast<LONGLONG>(dc.get()));
  // Copied, because a paint handler may add or remove children while they are being gone through.
  auto children = w->children;
  for (auto& c : children) {
    if (!c->alive || !c->visible || c->rect.left < 0 || c->rect.top < 0 || c->rect.left >= surface.width ||
        c->rect.top >= surface.height)
      continue;
    PixelSurface inner = surface;
    // Moves the first pixel to the child's corner and keeps the parent's stride: at left 10, top 5
    // with a stride of 800 that is 5 * 800 + 10 * 4 = 4040 bytes on. A child starting left of or
    // above the surface was skipped, as the offset cannot be negative.
    inner.pixels = surface.pixels + size_t(c->rect.top) * size_t(surface.stride) + size_t(c->rect.left) * 4;
    inner.width = surface.width - c->rect.left;
    inner.height = surface.height - c->rect.top;
    UiPaintWindow(c.get(), inner);
  }
  return S_OK;
}

// Scripts under the same name queue up, and each run of a matching dialog uses one.
void Host::ScriptDialog(std::u16string dialog, std::vector<UiStep> steps) {
  ui::ManagerOf(*state_)->scripts[std::move(dialog)].push_back(std::move(steps));
}
void Host::ScriptMessageBoxAnswers(std::vector<LONG> answers) {
  auto& queue = state_->messageBoxAnswers;
  queue.insert(queue.end(), answers.begin(), answers.end());
}
void Host::AdvanceClock(LONG ms) { ui::ManagerOf(*state_)->Advance(ms); }
void Host::WaitForJobs() { ui::ManagerOf(*state_)->WaitForJobs(); }
LONGLONG Host::clock() const { return ui::ManagerOf(*state_)->now; }
size_t Host::PumpMessages() { return ui::ManagerOf(*state_)->Pump(); }
// The first dialog in the manager's list with this name, or null if none has it.
ComPtr<IWindow> Host::FindDialog(std::u16string_view id) const {
  for (auto& d : ui::ManagerOf(*state_)->dialogs)
    if (d->name == id) return ComPtr<IWindow>(d.get());
  return nullptr;
}
ComPtr<IPdfDocument> Host::lastPreviewDocument() const { return state_->lastPreviewDocument; }
const std::vector<ComPtr<IPdfDocument>>& Host::previewDocuments() const { return state_->previewDocuments; }
const std::vector<std::u16string>& Host::previewTips() const { return state_->previewTips; }
// Each inner list answers one open-file dialog, and an empty one stands for a cancel.
void Host::ScriptOpenFileAnswers(std::vector<std::vector<std::filesystem::path>> answers) {
  for (auto& a : answers) state_->openFileAnswers.push_back(std::move(a));
}

const std::vector<ShownMessage>& Host::shownMessages() const { return state_->shownMessages; }
const std::vector<NoticeRecord>& Host::notices() const { return state_->notices; }
std::vector<std::string> Host::uiScriptLog() const { return ui::ManagerOf(*state_)->log; }

}  // namespace vl::editor
