// The editor's commands: plug-ins create them with their handlers; the user (a test, vellora)
// executes them on a target.
#include "editor/host/host_internal.h"

namespace vl::editor {
namespace {

class Command : public ComObject<ICommand> {
 public:
  Command(EditorAtom id, ComPtr<ICommandHandler> handler) : id_(id), handler_(std::move(handler)) {}
  EditorAtom STDMETHODCALLTYPE GetId() override { return id_; }
  HRESULT STDMETHODCALLTYPE SetCategory(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetIcon(IIcon*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetCaption(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTooltip(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetStyle(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetHandler(ICommandHandler** handler) override {
    if (!handler) return E_POINTER;
    *handler = handler_.get();
    if (*handler) (*handler)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetHandler(ICommandHandler* handler) override {
    handler_ = ComPtr<ICommandHandler>(handler);
    return S_OK;
  }

 private:
  EditorAtom id_;
  ComPtr<ICommandHandler> handler_;
};

class CommandRegistry : public ComObject<ICommandUpdater, ICommandRegistry> {
 public:
  explicit CommandRegistry(HostState& state) : state_(state) {}
  HRESULT STDMETHODCALLTYPE GetCommandRegistry(ICommandRegistry** registry) override {
    if (!registry) return E_POINTER;
    *registry = this;
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InvalidateCommand(LONG, EditorAtom) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE CreateCommand(EditorAtom id, LONG, ICommandHandler* handler, ICommand** command) override {
    if (HRESULT hr = state_.Enter("ICommandRegistry::CreateCommand", AtomText(id)); FAILED(hr)) return hr;
    if (command) *command = nullptr;
    if (!id) return E_INVALIDARG;
    auto made = MakeCom<Command>(id, ComPtr<ICommandHandler>(handler));
    if (!made) return E_OUTOFMEMORY;
    state_.commands[id] = ComPtr<ICommand>(made.get());
    if (command) *command = made.detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCommand(EditorAtom id, ICommand** command) override {
    if (!command) return E_POINTER;
    *command = nullptr;
    auto it = state_.commands.find(id);
    if (it == state_.commands.end()) return S_FALSE;
    return it->second.copy_to(command);
  }
  HRESULT STDMETHODCALLTYPE UpdateCommandState(EditorAtom) override { return S_OK; }

 private:
  HostState& state_;
};

}  // namespace

HRESULT GetCommandUpdaterObject(HostState& state, ICommandUpdater** updater) {
  if (!updater) return E_POINTER;
  if (!state.commandRegistry) state.commandRegistry = ComPtr<IUnknown>(MakeCom<CommandRegistry>(state)->Identity());
  return state.commandRegistry ? state.commandRegistry->QueryInterface(IID_PPV_ARGS(updater)) : E_OUTOFMEMORY;
}

HRESULT Host::ExecuteCommand(std::u16string_view id, IUnknown* target) {
  auto it = state_->commands.find(AtomOf(id));
  if (it == state_->commands.end()) return E_INVALIDARG;
  ComPtr<ICommand> command = it->second;
  ComPtr<ICommandHandler> handler;
  if (FAILED(command->GetHandler(handler.put())) || !handler) return E_UNEXPECTED;
  return handler->Execute(1, command.get(), nullptr, target);
}

}  // namespace vl::editor
