// The editor's command registry: commands that plug-ins create with their handlers, and that the
// editor (vellora, tests) runs by id.
#include "editor/host/host_internal.h"

#include <pugixml.hpp>
#include <set>

#include "editor/host/commands/command_states.h"

namespace vl::editor {
namespace {

// A command is the stored pair of an id and the plug-in handler that does its work.
// CommandRegistry and BindLayoutCommands put these objects in state.commands, and the query and
// execute functions below look one up by id and pass it to its handler, which can therefore serve
// several ids and tell them apart by the command it is given.
class Command final : public ComObject<ICommand> {
 public:
  Command(EditorAtom id, ICommandHandler* handler) : id_(id), handler_(handler) {}
  EditorAtom STDMETHODCALLTYPE GetId() override { return id_; }
  HRESULT STDMETHODCALLTYPE SetCategory(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetIcon(IIcon* icon) override {
    icon_ = ComPtr<IIcon>(icon);
    return S_OK;
  }
  // A null text is stored as an empty string, which CommandCaption treats as having no caption.
  HRESULT STDMETHODCALLTYPE SetCaption(LPCWSTR text) override {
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
  const std::u16string& caption() const { return caption_; }

 private:
  EditorAtom id_;
  ComPtr<ICommandHandler> handler_;
  ComPtr<IIcon> icon_;
  std::u16string caption_, tooltip_;
  LONG style_ = 0;
};

// One object serves both interfaces, and the commands themselves live in HostState, so whatever
// the free functions below change there is visible here at once. It holds HostState by reference,
// so the state must outlive it.
class CommandRegistry final : public ComObject<ICommandRegistry, ICommandUpdater> {
 public:
  explicit CommandRegistry(HostState& state) : state_(state) {}
  HRESULT STDMETHODCALLTYPE CreateCommand(EditorAtom id, LONG, ICommandHandler* handler,
                                          ICommand** command) override {
    if (HRESULT hr = state_.Enter("ICommandRegistry::CreateCommand", AtomText(id)); FAILED(hr)) return hr;
    // Cleared before the id is checked, so that a caller never reads a stale pointer after a later
    // failure.
    if (command) *command = nullptr;  // the command out is optional: the registry keeps it
    if (AtomText(id).empty()) return E_INVALIDARG;
    auto made = MakeCom<Command>(id, handler);
    if (!made) return E_OUTOFMEMORY;
    // An id that is already registered gets the new command in place of the old one. The map takes
    // its own reference here, and detach below hands a separate one to the caller.
    state_.commands[id] = ComPtr<ICommand>(made.get());
    if (command) *command = made.detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCommand(EditorAtom id, ICommand** command) override {
    if (!command) return E_POINTER;
    *command = nullptr;
    auto it = state_.commands.find(id);
    // An unknown id is not an error here: the caller gets S_FALSE and a null command, so testing
    // with SUCCEEDED alone is not enough.
    if (it == state_.commands.end()) return S_FALSE;
    return it->second.copy_to(command);
  }
  // Asks the command's handler at once, for the active document.
  HRESULT STDMETHODCALLTYPE UpdateCommandState(EditorAtom id) override {
    if (HRESULT hr = state_.Enter("ICommandRegistry::UpdateCommandState", AtomText(id)); FAILED(hr)) return hr;
    ComPtr<ICommandTarget> target;
    if (HRESULT hr = NewCommandTarget(target.put()); FAILED(hr)) return hr;
    LONG value = 0;
    HRESULT hr = QueryCommandState(state_, id, nullptr, target.get(), &value);
    // S_FALSE from the query means that the id is not registered. It counts as a success code, so
    // it is turned into an error for the plug-in.
    return hr == S_FALSE ? E_INVALIDARG : hr;
  }
  HRESULT STDMETHODCALLTYPE GetCommandRegistry(ICommandRegistry** registry) override {
    if (!registry) return E_POINTER;
    *registry = static_cast<ICommandRegistry*>(this);
    // The returned pointer carries a reference that the caller must release.
    AddRef();
    return S_OK;
  }
  // The editor asks for states whenever it shows its bars (Host::CommandBarLines), so a stale state
  // needs no mark; the call is recorded for whoever checks that the plug-in asked.
  HRESULT STDMETHODCALLTYPE InvalidateCommand(LONG, EditorAtom id) override {
    return state_.Enter("ICommandUpdater::InvalidateCommand", AtomText(id));
  }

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

HRESULT NewCommandTarget(ICommandTarget** target) {
  if (!target) return E_POINTER;
  *target = MakeCom<CommandTarget>().detach();
  return *target ? S_OK : E_OUTOFMEMORY;
}

namespace {

// Finds the command and the handler to call; a handler passed in wins over the command's own.
// S_FALSE means an unknown id and E_UNEXPECTED a command without a handler. Callers must compare
// with S_OK, since SUCCEEDED would let S_FALSE through with chosen still null.
HRESULT HandlerOf(HostState& state, EditorAtom id, ICommandHandler* handler, ComPtr<ICommand>& command,
                  ComPtr<ICommandHandler>& chosen) {
  auto it = state.commands.find(id);
  if (it == state.commands.end()) return S_FALSE;
  command = it->second;
  chosen = ComPtr<ICommandHandler>(handler);
  if (!chosen && (FAILED(command->GetHandler(chosen.put())) || !chosen)) return E_UNEXPECTED;
  return S_OK;
}

}  // namespace

// Returns S_FALSE only for an unknown id, with the value set to 0.
HRESULT QueryCommandState(HostState& state, EditorAtom id, ICommandHandler* handler, IUnknown* target, LONG* value) {
  if (!value) return E_POINTER;
  *value = 0;
  ComPtr<ICommand> command;
  ComPtr<ICommandHandler> chosen;
  HRESULT hr = HandlerOf(state, id, handler, command, chosen);
  if (hr != S_OK) return hr;
  // A handler that does not know the command leaves the preset state: enabled.
  hr = chosen->GetState(command.get(), nullptr, target, value);
  // Other success codes of the handler are folded into S_OK. A handler that answers S_FALSE would
  // otherwise look like an unknown id to UpdateCommandState and CommandState.
  return FAILED(hr) ? hr : S_OK;
}

// Runs the command with the fixed code 1; ExecuteCommandCode lets the caller choose the code. The
// handler's own result comes back unchanged, but an unknown id becomes E_INVALIDARG.
HRESULT ExecuteCommandItem(HostState& state, EditorAtom id, ICommandHandler* handler, IUnknown* target) {
  ComPtr<ICommand> command;
  ComPtr<ICommandHandler> chosen;
  HRESULT hr = HandlerOf(state, id, handler, command, chosen);
  if (hr != S_OK) return FAILED(hr) ? hr : E_INVALIDARG;
  return chosen->Execute(1, command.get(), nullptr, target);
}

// Falls back to the id's text when the command is unknown, has an empty caption or is not this
// file's Command class, as ICommand is not used to read a caption back.
std::u16string CommandCaption(HostState& state, EditorAtom id) {
  auto it = state.commands.find(id);
  if (it != state.commands.end())
    if (auto* own = dynamic_cast<Command*>(it->second.get()); own && !own->caption().empty()) return own->caption();
  return AtomText(id);
}

// Registers commands that a plug-in's layouts name but that it did not create itself. The caller
// must take before and firstLayout ahead of the plug-in's own additions: with two layouts present
// earlier, firstLayout is 2 and only layouts from index 2 on are read.
void BindLayoutCommands(HostState& state, size_t firstLayout, const std::set<EditorAtom>& before) {
  // The plug-in's own handler: the one its first new command was created with.
  ComPtr<ICommandHandler> handler;
  for (const auto& [atom, command] : state.commands)
    if (!before.count(atom) && SUCCEEDED(command->GetHandler(handler.put())) && handler) break;
  // Without a new command that has a handler there is nothing to bind the layout ids to, so they
  // stay unregistered.
  if (!handler) return;
  for (size_t k = firstLayout; k < state.uiLayouts.size(); ++k) {
    pugi::xml_document doc;
    // A layout that does not parse is skipped, and the remaining ones are still read.
    if (!doc.load_buffer(state.uiLayouts[k].data(), state.uiLayouts[k].size())) continue;
    for (const pugi::xpath_node& node : doc.select_nodes("//Command[@id]")) {
      const EditorAtom id = AtomOf(ToUtf16(node.node().attribute("id").value()));
      // Commands already registered keep their handler, including those of other plug-ins. It also
      // means that an id named twice in the layouts is added once.
      if (!id || state.commands.count(id)) continue;
      auto made = MakeCom<Command>(id, handler.get());
      if (made) state.commands[id] = ComPtr<ICommand>(made.get());
    }
  }
}

HRESULT ExecuteCommandCode(HostState& state, EditorAtom id, LONG code, IUnknown* target) {
  ComPtr<ICommand> command;
  ComPtr<ICommandHandler> chosen;
  HRESULT hr = HandlerOf(state, id, nullptr, command, chosen);
  if (hr != S_OK) return FAILED(hr) ? hr : E_INVALIDARG;
  return chosen->Execute(code, command.get(), nullptr, target);
}

HRESULT CommandUpdaterOf(HostState& state, ICommandUpdater** updater) {
  if (!updater) return E_POINTER;
  // The registry is created on first use and kept in the state, so later calls return the same
  // object. It is stored as IUnknown and queried for the wanted interface each time.
  if (!state.commandRegistry) {
    auto made = MakeCom<CommandRegistry>(state);
    if (made) state.commandRegistry = ComPtr<IUnknown>(made->Identity());
  }
  if (!state.commandRegistry) return E_OUTOFMEMORY;
  return state.commandRegistry.query<ICommandUpdater>().copy_to(updater);
}

HRESULT Host::ExecuteCommand(std::u16string_view id, IUnknown* target) {
  return ExecuteCommandItem(*state_, AtomOf(id), nullptr, target);
}

std::vector<std::u16string> CommandIds(const Host& host) {
  std::vector<std::u16string> ids;
  for (const auto& [atom, command] : host.state().commands) ids.push_back(AtomText(atom));
  return ids;
}

HRESULT CommandState(Host& host, std::u16string_view id, IUnknown* target, LONG* state) {
  if (!state) return E_POINTER;
  // The smart pointer keeps the target alive for the whole query, which matters for a default
  // target that nothing else here holds.
  ComPtr<IUnknown> chosen = target ? ComPtr<IUnknown>(target) : DefaultTarget(host.state());
  HRESULT hr = QueryCommandState(host.state(), AtomOf(id), nullptr, chosen.get(), state);
  return hr == S_FALSE ? E_INVALIDARG : hr;
}

// Makes a fresh target for each run, one whose owner window is null.
HRESULT Host::ExecuteCommand(std::u16string_view id) {
  ComPtr<ICommandTarget> target;
  if (HRESULT hr = NewCommandTarget(target.put()); FAILED(hr)) return hr;
  return ExecuteCommand(id, target.get());
}

}  // namespace vl::editor
