// The editor's command registry: commands that plug-ins create with their handlers, and that the
// editor (vellora, tests) runs by id.
#include "editor/host/host_internal.h"

namespace vl::editor {
namespace {

// Keeps commands by id in the host state and runs them through their handlers. A plug-in reaches
// the registry through the updater that CommandUpdaterOf hands out, and CreateCommand stores the
// new command where ExecuteCommand later finds it. The registry is made on first request and
// refers to the host state without owning it, so the state must outlive it. Captions, tooltips,
// icons and styles are stored on the command and have no part in running it.
class Command final : public ComObject<ICommand> {
 public:
  Command(EditorAtom id, ICommandHandler* handler) : id_(id), handler_(handler) {}
  EditorAtom STDMETHODCALLTYPE GetId() override { return id_; }
  HRESULT STDMETHODCALLTYPE SetCategory(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetIcon(IIcon* icon) override {
    icon_ = ComPtr<IIcon>(icon);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCaption(LPCWSTR text) override {
    // A null text is stored as an empty string, since a u16string cannot be built from a null
    // pointer.
    caption_ = text ? text : u"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetTooltip(LPCWSTR text) override {
    tooltip_ = text ? text : u"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetStyle(LONG style) override {
    style_ = style;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetHandler(ICommandHandler** handler) override {
    if (!handler) return E_POINTER;
    return handler_.copy_to(handler);
  }
  HRESULT STDMETHODCALLTYPE SetHandler(ICommandHandler* handler) override {
    handler_ = ComPtr<ICommandHandler>(handler);
    return S_OK;
  }

 private:
  EditorAtom id_;
  ComPtr<ICommandHandler> handler_;
  ComPtr<IIcon> icon_;
  std::u16string caption_, tooltip_;
  LONG style_ = 0;
};

class CommandRegistry final : public ComObject<ICommandRegistry, ICommandUpdater> {
 public:
  explicit CommandRegistry(HostState& state) : state_(state) {}
  HRESULT STDMETHODCALLTYPE CreateCommand(EditorAtom id, LONG, ICommandHandler* handler,
                                          ICommand** command) override {
    // The call is recorded before the arguments are tested, so a rejected call shows up in the
    // record too, and an injected fault wins over E_POINTER.
    if (HRESULT hr = state_.Enter("ICommandRegistry::CreateCommand", AtomText(id)); FAILED(hr)) return hr;
    if (!command) return E_POINTER;
    *command = nullptr;
    if (AtomText(id).empty()) return E_INVALIDARG;
    auto made = MakeCom<Command>(id, handler);
    if (!made) return E_OUTOFMEMORY;
    // The map takes its own reference, and the one in made goes to the caller below. Creating an
    // id a second time replaces the command in the map, while holders of the old object keep it.
    state_.commands[id] = ComPtr<ICommand>(made.get());
    *command = made.detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCommand(EditorAtom id, ICommand** command) override {
    if (!command) return E_POINTER;
    *command = nullptr;
    auto it = state_.commands.find(id);
    // An unknown id is no error: the caller gets S_FALSE and null, so testing with SUCCEEDED alone
    // is not enough.
    if (it == state_.commands.end()) return S_FALSE;
    return it->second.copy_to(command);
  }
  HRESULT STDMETHODCALLTYPE UpdateCommandState(EditorAtom) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetCommandRegistry(ICommandRegistry** registry) override {
    if (!registry) return E_POINTER;
    *registry = static_cast<ICommandRegistry*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InvalidateCommand(LONG, EditorAtom) override { return S_OK; }

 private:
  HostState& state_;
};

class CommandTarget final : public ComObject<ICommandTarget> {
 public:
  HRESULT STDMETHODCALLTYPE GetOwnerWindow(IWindow** owner) override {
    if (!owner) return E_POINTER;
    *owner = nullptr;  // headless: dialogs have no owner window
    return S_OK;
  }
};

}  // namespace

HRESULT CommandUpdaterOf(HostState& state, ICommandUpdater** updater) {
  if (!updater) return E_POINTER;
  // The registry is kept in the state, so later requests get the same object. If making it fails,
  // the field stays null and the next request tries again.
  if (!state.commandRegistry) {
    auto made = MakeCom<CommandRegistry>(state);
    if (made) state.commandRegistry = ComPtr<IUnknown>(made->Identity());
  }
  if (!state.commandRegistry) return E_OUTOFMEMORY;
  return state.commandRegistry.query<ICommandUpdater>().copy_to(updater);
}

HRESULT Host::ExecuteCommand(std::u16string_view id) {
  auto it = state_->commands.find(AtomOf(id));
  if (it == state_->commands.end()) return E_INVALIDARG;
  // This reference keeps the command alive during Execute, even if the handler creates the same id
  // again and so replaces the map's entry.
  ComPtr<ICommand> command = it->second;
  ComPtr<ICommandHandler> handler;
  if (FAILED(command->GetHandler(handler.put())) || !handler) return E_UNEXPECTED;
  auto target = MakeCom<CommandTarget>();
  if (!target) return E_OUTOFMEMORY;
  return handler->Execute(1, command.get(), nullptr, static_cast<ICommandTarget*>(target.get()));
}

}  // namespace vl::editor
