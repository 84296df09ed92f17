// The event server: listeners per event atom, called in subscription order.
#include "editor/host/host_internal.h"

namespace vl::editor {
namespace {

// Carries an id and an argument to the listeners and one answer back to whoever fired the event.
// The answer is a single slot: when several listeners call SetAnswer, the last one wins.
class EditorEvent : public ComObject<IEditorEvent> {
 public:
  EditorEvent(EditorAtom id, LONGLONG argument) : id_(id), argument_(argument) {}
  HRESULT STDMETHODCALLTYPE GetId(EditorAtom* id) override {
    if (!id) return E_POINTER;
    *id = id_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetArgument(LONGLONG* argument) override {
    if (!argument) return E_POINTER;
    *argument = argument_;
    return S_OK;
  }
  // Answers in COM's VARIANT_BOOL form, where true is -1 and not 1.
  HRESULT STDMETHODCALLTYPE HasAnswer(SHORT* answered) override {
    if (!answered) return E_POINTER;
    *answered = answered_ ? -1 : 0;
    return S_OK;
  }
  // Before any SetAnswer this gives 0 with S_FALSE, which tells a missing answer from a real
  // answer of 0.
  HRESULT STDMETHODCALLTYPE GetAnswer(LONGLONG* answer) override {
    if (!answer) return E_POINTER;
    *answer = answer_;
    return answered_ ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE SetAnswer(LONGLONG answer) override {
    answer_ = answer;
    answered_ = true;
    return S_OK;
  }

 private:
  EditorAtom id_;
  LONGLONG argument_;
  LONGLONG answer_ = 0;
  bool answered_ = false;
};

}  // namespace

HRESULT EventServer::Subscribe(EditorAtom event, IEventListener* listener, LONG flags) {
  if (HRESULT hr = state_.Enter("IEventServer::Subscribe", AtomText(event)); FAILED(hr)) return hr;
  if (!listener) return E_INVALIDARG;
  // The list holds a reference, so the listener lives at least until it is unsubscribed or the
  // server is cleared. Duplicates are kept: a listener subscribed twice is called twice per event.
  listeners_[event].push_back(ComPtr<IEventListener>(listener));
  return S_OK;
}

HRESULT EventServer::Unsubscribe(EditorAtom event, IEventListener* listener) {
  if (HRESULT hr = state_.Enter("IEventServer::Unsubscribe", AtomText(event)); FAILED(hr)) return hr;
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return S_FALSE;
  auto& list = it->second;
  for (auto l = list.begin(); l != list.end(); ++l) {
    // Compares interface pointers, so the caller must pass the same IEventListener pointer it
    // subscribed with. One call removes one subscription, the earliest.
    if (l->get() == listener) {
      list.erase(l);
      return S_OK;
    }
  }
  return S_FALSE;
}

// Channels and event atoms share one map, so a listener added for channel 7 is also called when
// the event with atom 7 fires, and Unsubscribe with 7 removes it.
HRESULT EventServer::AddListener(LONG channel, IEventListener* listener, LONG flags) {
  if (HRESULT hr = state_.Enter("IEventServer::AddListener"); FAILED(hr)) return hr;
  if (!listener) return E_INVALIDARG;
  // The same service as Subscribe under the other name the plug-ins use: the channel is the event.
  listeners_[channel].push_back(ComPtr<IEventListener>(listener));
  return S_OK;
}

// Only builds the event; no listener hears of it until it is passed to FireEvent. The caller owns
// the returned reference.
HRESULT EventServer::CreateEvent(EditorAtom event, LONGLONG argument, LONG, IEditorEvent** created) {
  if (HRESULT hr = state_.Enter("IEventServer::CreateEvent", AtomText(event)); FAILED(hr)) return hr;
  if (!created) return E_POINTER;
  *created = nullptr;
  auto e = MakeCom<EditorEvent>(event, argument);
  if (!e) return E_OUTOFMEMORY;
  *created = e.detach();
  return S_OK;
}

HRESULT EventServer::FireEvent(IEditorEvent* event, IUnknown* argument) {
  if (HRESULT hr = state_.Enter("IEventServer::FireEvent"); FAILED(hr)) return hr;
  if (!event) return E_INVALIDARG;
  EditorAtom id = 0;
  if (HRESULT hr = event->GetId(&id); FAILED(hr)) return hr;
  // The event travels as the data argument, so that listeners can query it for IEditorEvent and
  // set an answer, which the caller reads from the same object afterwards.
  return Fire(id, argument, event);
}

size_t EventServer::Count(EditorAtom event) const {
  auto it = listeners_.find(event);
  return it == listeners_.end() ? 0 : it->second.size();
}

// Calls every listener even after one fails and returns the first failure: results of S_OK, E_FAIL
// and E_INVALIDARG give E_FAIL. Because of the copy, a listener removed during the round is still
// called in it, and one added waits for the next.
HRESULT EventServer::Fire(EditorAtom event, IUnknown* argument, IUnknown* data) {
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return S_OK;
  // A listener may subscribe or unsubscribe while it is called: work on a copy.
  std::vector<ComPtr<IEventListener>> list = it->second;
  HRESULT result = S_OK;
  for (auto& l : list) {
    HRESULT hr = l->OnEvent(event, argument, data);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

// The lists are moved into locals so that the references are released on return, when the members
// are already empty. A listener whose release calls back into the server then finds no entries
// instead of a map in the middle of destruction.
void EventServer::Clear() {
  auto listeners = std::move(listeners_);
  auto channels = std::move(channels_);
  listeners_.clear();
  channels_.clear();
}

}  // namespace vl::editor

namespace vl::editor {
namespace {

// A listener standing in for a plug-in or script that answers an event.
class AnsweringListener : public ComObject<IEventListener> {
 public:
  explicit AnsweringListener(LONGLONG answer) : answer_(answer) {}
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  // Data that is null or not an event is ignored with S_OK, so firing without an event object does
  // not turn into a failure.
  HRESULT STDMETHODCALLTYPE OnEvent(EditorAtom, IUnknown*, IUnknown* data) override {
    if (auto event = data ? ComPtr<IUnknown>(data).query<IEditorEvent>() : nullptr) event->SetAnswer(answer_);
    return S_OK;
  }

 private:
  LONGLONG answer_;
};

}  // namespace

// The subscription keeps the listener alive after this returns. Calls add up, and the later one
// decides: answers 1 and then 2 for the same event leave 2, as listeners run in subscription
// order.
void Host::AnswerEvents(std::u16string_view event, LONGLONG answer) {
  auto listener = MakeCom<AnsweringListener>(answer);
  if (listener) state_->events->Subscribe(AtomOf(event), listener.get(), 0);
}

}  // namespace vl::editor
