// Command bars: the menu bar and its menus, toolbars, the ribbon with its tabs and groups, and the
// context menu. Plug-ins add their commands to them when the editor asks for customisation.
#pragma once

#include "editor/sdk/base.h"

struct ICommandHandler;
struct IMenu;

// position -1 (or past the end): at the end. A null handler leaves the choice to the command's own.
struct IMenu : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE InsertCommand(EditorAtom id, LONG position, LONG style, LONG flags,
                                                  ICommandHandler* handler, LONG reserved) = 0;
  virtual HRESULT STDMETHODCALLTYPE InsertSeparator(LONG position) = 0;
  // The position of the command's first item at or after start (-1: from the top); -1 when missing.
  virtual HRESULT STDMETHODCALLTYPE FindCommand(EditorAtom id, LONG start, LONG* position) = 0;
};
VL_DECLARE_IID(IMenu, "0B7C4E21-5A93-4F6D-8E12-3D9A6B0C7F45");

// An item of the menu bar; its drop-down menu.
struct IMenuItem : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetSubMenu(IMenu** menu) = 0;
};
VL_DECLARE_IID(IMenuItem, "6E2D9F47-0C31-4B8A-9D56-A1E7C3B40F92");

// A command's button on a toolbar.
struct IToolbarItem : public IUnknown {
  // The button drops menu down (null: no menu).
  virtual HRESULT STDMETHODCALLTYPE SetMenu(IMenu* menu) = 0;
};
VL_DECLARE_IID(IToolbarItem, "0E1F0999-13F1-4F93-B1F0-011521CEA6AA");

struct IToolbar : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE InsertCommand(EditorAtom id, LONG position, LONG style, LONG flags,
                                                  ICommandHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE InsertSeparator(LONG position, LONG style, LONG flags) = 0;
  // A toolbar strip holds toolbars: toolbar's buttons are shown on this strip (position -1: last).
  virtual HRESULT STDMETHODCALLTYPE AddItem(IToolbar* toolbar, LONG reserved1, LONG position, LONG reserved2) = 0;
  // Asks the buttons' handlers for their states again.
  virtual HRESULT STDMETHODCALLTYPE Update(LONG reserved) = 0;
  // The first button of the command, on this toolbar or a toolbar it holds; S_FALSE and null for none.
  virtual HRESULT STDMETHODCALLTYPE FindItem(EditorAtom id, IToolbarItem** item) = 0;
};
VL_DECLARE_IID(IToolbar, "A4F1C836-2E7B-4D09-B5A3-8C6E0D9F1B27");

// Answered by a control frame (a dialog layout's Group) that can show a toolbar strip at its top.
struct IToolbarHost : public IUnknown {
  // The frame's strip, made on first request.
  virtual HRESULT STDMETHODCALLTYPE GetToolbar(IToolbar** strip) = 0;
};
VL_DECLARE_IID(IToolbarHost, "91F594C1-7C1A-465D-BC9C-004E2FD7C6C4");

// A bar: the menu bar (items are menus) or a ribbon group (items are item groups of commands and
// nested bars).
struct ICommandBars : public IUnknown {
  // S_FALSE and null when the bar has no menu of that command.
  virtual HRESULT STDMETHODCALLTYPE GetMenu(EditorAtom id, IMenuItem** item) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetItemCount(LONG* count) = 0;
  // group: the item group the command joins; -1 or the item count opens a new one at the end.
  virtual HRESULT STDMETHODCALLTYPE InsertCommand(EditorAtom id, LONG position, LONG style, LONG flags, LONG group,
                                                  ICommandHandler* handler) = 0;
  // A nested bar as an item group of its own (position -1: at the end); it answers IRibbonGroup.
  virtual HRESULT STDMETHODCALLTYPE AddRibbonBar(EditorAtom id, LONG position, LONG style, LONG flags,
                                                 LONG reserved, ICommandBars** bar) = 0;
};
VL_DECLARE_IID(ICommandBars, "3C8E5A19-7D42-4F06-A1B9-E2D4F6C80A53");

struct IRibbonGroup : public IUnknown {
  // The group's item groups.
  virtual HRESULT STDMETHODCALLTYPE GetCount(LONG* count) = 0;
};
VL_DECLARE_IID(IRibbonGroup, "D15B7E93-4A2C-4E68-8F0D-6B3A9C1E5D74");

struct IRibbonTab : public IUnknown {
  // -1 when the tab has no such group.
  virtual HRESULT STDMETHODCALLTYPE FindGroup(EditorAtom id, LONG* index) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetGroup(LONG index, ICommandBars** group) = 0;
};
VL_DECLARE_IID(IRibbonTab, "8A6F2C04-B93E-4D17-9E5A-0C7D1B4F2E86");

struct IRibbon : public IUnknown {
  // -1 when the ribbon has no such tab.
  virtual HRESULT STDMETHODCALLTYPE FindTab(EditorAtom id, LONG* index) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTab(LONG index, IRibbonTab** tab) = 0;
};
VL_DECLARE_IID(IRibbon, "F27A4D61-9C05-4B3E-8A7D-5E1B0C9F6A38");

struct ICommandFrame : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetRibbon(IRibbon** ribbon) = 0;
};
VL_DECLARE_IID(ICommandFrame, "5D9B3E72-1F48-4A6C-B0E3-7A2C8D4F1B69");

// The data of "e.mainView.customizeCmdBars": the editor's bars as they are being built.
struct IBarCollection : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE IsRibbonMode(VARIANT_BOOL* ribbon) = 0;
  // S_FALSE and null for a bar the editor does not have.
  virtual HRESULT STDMETHODCALLTYPE GetBar(EditorAtom id, ICommandBars** bar) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFrame(ICommandFrame** frame) = 0;
};
VL_DECLARE_IID(IBarCollection, "9E4C1A85-6B27-4F3D-A9C0-2D8E5B7F3C16");

// The data of "e.beforeShowContextMenu": the menu about to be shown.
struct IContextMenuEvent : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetMenu(IMenu** menu) = 0;
};
VL_DECLARE_IID(IContextMenuEvent, "4C8238AD-4C2C-480B-8945-747DACCD06EE");
