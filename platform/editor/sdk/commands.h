// Commands: the registry, commands and their handlers, and the command-bar customizer.
#pragma once

#include "editor/sdk/base.h"

// Binds commands, known by atom, to the handlers that report their state and run them. A registry
// creates a command together with its handler and finds it again by atom; the handler can later be
// read or replaced on the command itself. These are pure COM interfaces, so method order and
// signatures are a binary contract between separately built modules.
struct IIcon;
// Declared ahead because handler and command name each other in their signatures.
struct ICommand;

// Command states: 0 enabled, 2 disabled. Execute codes: 1 executed, 9 an information-bar button.
struct ICommandHandler : public IUnknown {
  // The number is the vtable slot: IUnknown fills 0 to 2, so this is 3, GetState 5 and Execute 7.
  // Dropping a reserved method would shift the later calls onto wrong slots.
  virtual HRESULT STDMETHODCALLTYPE Reserved3() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;
  // The state comes back through the last parameter, apart from the HRESULT that reports the call
  // itself.
  virtual HRESULT STDMETHODCALLTYPE GetState(ICommand* command, IUnknown* argument, IUnknown* target,
                                             LONG* state) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved6() = 0;
  virtual HRESULT STDMETHODCALLTYPE Execute(LONG code, ICommand* command, IUnknown* argument,
                                            IUnknown* target) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved8() = 0;
};
VL_DECLARE_IID(ICommandHandler, "EE6E5797-37DA-40A2-82C7-675173DD1C8D");

struct ICommand : public IUnknown {
  // Returns the atom directly, so there is no HRESULT to report a failure.
  virtual EditorAtom STDMETHODCALLTYPE GetId() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCategory(LPCWSTR category) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetIcon(IIcon* icon) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCaption(LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTooltip(LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetStyle(LONG style) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHandler(ICommandHandler** handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHandler(ICommandHandler* handler) = 0;
};
VL_DECLARE_IID(ICommand, "4FD56238-7A28-43B2-AEE0-EFA098702C82");

struct ICommandRegistry : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateCommand(EditorAtom id, LONG flags, ICommandHandler* handler,
                                                  ICommand** command) = 0;
  // S_FALSE and null when no command has the id.
  virtual HRESULT STDMETHODCALLTYPE GetCommand(EditorAtom id, ICommand** command) = 0;
  virtual HRESULT STDMETHODCALLTYPE UpdateCommandState(EditorAtom id) = 0;
};
VL_DECLARE_IID(ICommandRegistry, "535718B8-2CCE-453A-8529-1E3A0A0614E6");

struct ICommandUpdater : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCommandRegistry(ICommandRegistry** registry) = 0;
  // Flags come before the atom here, unlike in CreateCommand; both are integers, so swapped
  // arguments still compile.
  virtual HRESULT STDMETHODCALLTYPE InvalidateCommand(LONG flags, EditorAtom command) = 0;
};
VL_DECLARE_IID(ICommandUpdater, "78029624-694A-4AD6-A771-2D9AE50EFF04");

// Handed with the event "e.mainView.customizeCmdBars".
struct ICommandBarsCustomizer : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTarget(EditorAtom* id) = 0;
  // Writes a 16-bit SHORT, so a LONG variable's address doesn't fit.
  virtual HRESULT STDMETHODCALLTYPE GetFlag(SHORT* flag) = 0;
  // Each array has its own count, so their lengths may differ.
  virtual HRESULT STDMETHODCALLTYPE AddCommandGroup(const EditorAtom* commands, LONG commandCount,
                                                    const EditorAtom* places, LONG placeCount, LONG mode,
                                                    LONG reserved) = 0;
};
VL_DECLARE_IID(ICommandBarsCustomizer, "BFD55DEF-ED9A-474C-85CB-E8FBE19FE728");

// What a command runs on: gives the window that owns the command's dialogs.
struct ICommandTarget : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetOwnerWindow(IWindow** owner) = 0;
};
VL_DECLARE_IID(ICommandTarget, "D4D67F17-4BD5-4D02-A894-95EC726A650A");
