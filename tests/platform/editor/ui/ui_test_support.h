// What the UI manager's tests share: a recording window-event handler and small lookups.
#pragma once

#include "editor/host/host.h"

#include "com/object.h"
#include "support/test_paths.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vl::test {

using vl::ComPtr;
using vl::editor::Host;
using vl::editor::HostConfig;

// Sets up dialogs on a Host for tests and records what their windows report. A test gives a
// RecordingHandler to CreateDialogFrom, which fetches the interaction services from the host and
// creates the window from layout text. The window's events arrive in HandleEvent, which logs each
// one before it runs the test's own hook and reacts to the buttons. ControlOf and WindowOf reach
// parts of a dialog by name through its IControlContainer. TempConfig uses one fixed folder name
// and does not empty that folder.
inline HostConfig TempConfig() {
  HostConfig config;
  config.userDataFolder = vl::test::ScratchPath("vellora-ui-test");
  return config;
}

// Null when the application leaves the object empty; the HRESULT itself is not looked at.
inline ComPtr<IInteractionServices> Interaction(Host& host) {
  vl::Bstr name(u"KOR");
  ComPtr<IUnknown> object;
  host.application()->GetExtension(name.get(), object.put());
  return object ? object.query<IInteractionServices>() : nullptr;
}

inline std::u16string IdText(EditorAtom id) { return id ? vl::editor::AtomText(id) : u""; }

// Records every event as "code" or "code:type:id"; ends the dialog on its OK and Cancel buttons.
class RecordingHandler : public vl::ComObject<IWindowEventHandler> {
 public:
  std::vector<std::string> events;
  // Optional. Runs after the event is recorded and before the OK and Cancel handling, so events
  // already ends with the current entry.
  std::function<void(IWindow*, UiEventRecord&)> react;
  std::thread::id lastThread;
  // The record's sender as it came: the address of a UiNotification for kUiNotify, a plain number
  // for kUiTimer.
  LONGLONG lastSender = 0;

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetWindow(IWindow** window) override {
    if (!window) return E_POINTER;
    *window = nullptr;
    return E_NOTIMPL;
  }
  LONG STDMETHODCALLTYPE Reserved8() override { return 0; }
  LONG STDMETHODCALLTYPE Reserved10() override { return 0; }
  LONG STDMETHODCALLTYPE HandleEvent(IWindow* window, IWindowEvent* event) override {
    UiEventRecord* r = nullptr;
    // An event without a record leaves events, lastThread and lastSender untouched.
    if (FAILED(event->GetRecord(&r)) || !r) return 0;
    lastThread = std::this_thread::get_id();
    lastSender = r->sender;
    std::string text = std::to_string(r->code);
    if (r->code == kUiNotify) {
      auto* n = reinterpret_cast<UiNotification*>(r->sender);
      text += ":" + std::to_string(n->type) + ":" + vl::editor::ToUtf8(IdText(n->id));
    } else if (r->code == kUiTimer) {
      // A timer has no type or id, so its sender number follows the code: sender 7 gives "code:7".
      text += ":" + std::to_string(r->sender);
    }
    events.push_back(text);
    if (react) react(window, *r);
    if (r->code == kUiNotify) {
      // Read from the record again, because react had it by reference and may have changed it.
      auto* n = reinterpret_cast<UiNotification*>(r->sender);
      if (IdText(n->id) == u"btn.ok" && n->type == kUiNotifyPressed) window->EndDialog(kUiResultOk);
      if (IdText(n->id) == u"btn.cancel" && n->type == kUiNotifyPressed) window->EndDialog(kUiResultCancel);
    }
    return 0;
  }
};


// Finds the named window first, then asks that window for interface I. Null if any step fails; a
// success code other than S_OK from the lookup also counts as not found.
template <class I>
ComPtr<I> ControlOf(IWindow* dialog, const char16_t* name) {
  ComPtr<IControlContainer> container;
  if (FAILED(dialog->QueryControl(__uuidof(IControlContainer), 0, container.put_void()))) return nullptr;
  ComPtr<IWindow> w;
  if (container->FindControlByName(name, w.put()) != S_OK) return nullptr;
  ComPtr<I> control;
  if (FAILED(w->QueryControl(__uuidof(I), 0, control.put_void()))) return nullptr;
  return control;
}

// Returns whatever the lookup left in the pointer, so callers test the pointer.
inline ComPtr<IWindow> WindowOf(IWindow* dialog, const char16_t* name) {
  ComPtr<IControlContainer> container;
  if (FAILED(dialog->QueryControl(__uuidof(IControlContainer), 0, container.put_void()))) return nullptr;
  ComPtr<IWindow> w;
  container->FindControlByName(name, w.put());
  return w;
}

inline ComPtr<IWindow> CreateDialogFrom(Host& host, IWindowEventHandler* handler, const char* layout,
                                        const char16_t* name, HRESULT* result = nullptr) {
  UiDialogDescriptor d{};
  d.handler = handler;
  d.mode = 1;
  d.layout = layout;
  // The length leaves out the terminating zero, so layout must be zero-terminated text without
  // zeros inside.
  d.layoutBytes = static_cast<LONG>(std::char_traits<char>::length(layout));
  d.name = name;
  ComPtr<IWindow> window;
  HRESULT hr = Interaction(host)->CreateDialog(&d, window.put());
  // The window is returned whatever hr says; a test of a refused layout passes result to see the
  // code.
  if (result) *result = hr;
  return window;
}

}  // namespace vl::test
