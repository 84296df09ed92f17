// Windows, dialogs and the events the editor sends to a plug-in's window-event handler.
#pragma once

#include "editor/sdk/base.h"

struct IWindowEventHandler;

// Window rectangles are pixels, y down, in the parent's coordinates.
struct UiRect {
  LONG left, top, right, bottom;
};

// Event codes of UiEventRecord::code.
enum UiEventCode : LONG {
  kUiRelayout = 5,
  kUiKey = 256,
  kUiChar = 258,
  kUiMouseMove = 512,
  kUiButtonDown = 513,
  kUiButtonUp = 514,
  kUiDoubleClick = 515,
  kUiRightButtonDown = 516,
  kUiDragCancelled = 533,
  kUiAttach = 6456,
  kUiDetach = 6458,
  kUiCaptureLost = 6462,
  kUiPaint = 6468,
  kUiSetCursor = 6470,
  kUiTimer = 6481,    // sender: the timer id
  kUiNotify = 6482,   // sender: a UiNotification*
  kUiInit = 6490,
  kUiClose = 6503,    // the dialog is being closed; handled = 1 keeps a user's close from happening
  kUiDpiChanged = 6542,
};

// Types of UiNotification::type.
enum UiNotifyType : LONG {
  kUiNotifyPressed = 3,       // button pressed; check boxes too, before kUiNotifyChecked
  kUiNotifyEditChanged = 4,
  kUiNotifyChecked = 5,       // check box changed
  kUiNotifySelection = 6,     // combo selection or item check, colour, list selection
  kUiNotifyText = 8,          // edit text changed, also by IEditControl::SetText
  kUiNotifyNumber = 19,       // number field value changed
  kUiNotifyUnit = 212,        // the display unit of a units control changed
};

// What an event's sender word points to for kUiNotify. id is the control's id atom.
struct UiNotification {
  LONG type;
  EditorAtom id;
  IWindow* sender;
};

// The record of one event. Owned by the editor; valid during HandleEvent only.
// A posted message: code = the message, sender = its first parameter, reserved = its second.
struct UiEventRecord {
  LONGLONG sender;
  LONGLONG reserved;
  LONGLONG result;
  LONG code;
  LONG handled;
  LONG x;
  LONG y;
};

struct IWindowEvent : public IUnknown {
  // E_FAIL when the event has no record.
  virtual HRESULT STDMETHODCALLTYPE GetRecord(UiEventRecord** record) = 0;
};
VL_DECLARE_IID(IWindowEvent, "10F3126A-84C4-4E63-A31E-A310724FA22A");

// Implemented by plug-ins: the editor sends every event of a window through HandleEvent.
struct IWindowEventHandler : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE GetWindow(IWindow** window) = 0;
  virtual LONG STDMETHODCALLTYPE Reserved8() = 0;
  virtual LONG STDMETHODCALLTYPE HandleEvent(IWindow* window, IWindowEvent* event) = 0;
  virtual LONG STDMETHODCALLTYPE Reserved10() = 0;
};
VL_DECLARE_IID(IWindowEventHandler, "14E78867-ADEF-4926-A4BA-C4CFC903C6A2");

// Dialog end codes.
enum UiDialogResult : LONG {
  kUiResultOk = 1,
  kUiResultCancel = 2,
};

// What IInteractionServices::CreateDialog builds a dialog from. layout: the plug-in's dialog
// resource (UTF-8 XML, <Dialogs><Dialog id=...>); name: the Dialog element's id.
struct UiDialogDescriptor {
  LONGLONG reserved0;
  IWindow* owner;
  IWindowEventHandler* handler;
  LONG mode;              // 1: modal
  LONG fixed[4];          // fixed[0]: 3 for FieldScout's dialogs, else 0
  UiRect rect;            // empty: the layout's size
  const char* layout;
  LONG layoutBytes;
  LPCWSTR name;
  ULONG style;
  LONGLONG reserved1;
};

enum UiShowCommand : LONG {
  kUiHide = 0,
  kUiShow = 8,
};

struct IWindow : public IUnknown {
  // The control's id atom; 0 for a dialog.
  virtual HRESULT STDMETHODCALLTYPE GetId(EditorAtom* id) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHandle(HWND* handle) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNativeWindow(HWND* handle) = 0;
  // The dialog a control sits in (the dialog itself for a dialog).
  virtual HRESULT STDMETHODCALLTYPE GetRootWindow(IWindow** root) = 0;
  // S_FALSE and null for a window without a parent.
  virtual HRESULT STDMETHODCALLTYPE GetParent(IWindow** parent) = 0;
  // Runs the dialog until EndDialog; result: the end code.
  virtual HRESULT STDMETHODCALLTYPE RunModal(LONG flags, LONG* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE EndDialog(LONG code) = 0;
  // Detaches the handlers (kUiDetach) and closes the window and its controls.
  virtual HRESULT STDMETHODCALLTYPE Destroy() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClientRect(UiRect* rect) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWindowRect(UiRect* rect) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetWindowRect(const UiRect* rect) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetRect(const UiRect* rect, LONG flags) = 0;
  // The low 16 bits are the dots per inch.
  virtual HRESULT STDMETHODCALLTYPE GetDpi(LONG* dpi) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetText(LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetText(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE Show(LONG command, LONG reserved) = 0;
  // S_OK when shown, S_FALSE when hidden.
  virtual HRESULT STDMETHODCALLTYPE IsVisible() = 0;
  virtual HRESULT STDMETHODCALLTYPE Enable(LONG enable) = 0;
  // S_OK when enabled, S_FALSE when disabled.
  virtual HRESULT STDMETHODCALLTYPE IsEnabled() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetStyle(ULONG mask, ULONG value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetExtendedStyle(ULONG value) = 0;
  // Replaces the window's handler: the old one is detached, the new one attached (kUiAttach) at
  // once. Setting the handler the window already has does nothing.
  virtual HRESULT STDMETHODCALLTYPE SetEventHandler(IWindowEventHandler* handler, IWindowEventHandler* reserved) = 0;
  // A further handler that receives the window's events after the main one.
  virtual HRESULT STDMETHODCALLTYPE AddEventHandler(IWindowEventHandler* handler) = 0;
  // The window's control interfaces: IControlContainer for dialogs, IComboBox, IEditControl, ...
  virtual HRESULT STDMETHODCALLTYPE QueryControl(REFIID iid, LONG flags, void** control) = 0;
  // kUiTimer every ms milliseconds of the editor's clock until KillTimer; setting an id again
  // replaces its pending timer.
  virtual HRESULT STDMETHODCALLTYPE SetTimer(ULONG_PTR id, LONG ms, LONG flags) = 0;
  // S_FALSE when no such timer was set.
  virtual HRESULT STDMETHODCALLTYPE KillTimer(ULONG_PTR id) = 0;
  // Queues message for the window's thread, delivered in posting order as an event of that code.
  // Callable from any thread.
  virtual HRESULT STDMETHODCALLTYPE PostMessage(UINT message, ULONG_PTR first, LONG_PTR second) = 0;
  virtual HRESULT STDMETHODCALLTYPE CaptureMouse() = 0;
  virtual HRESULT STDMETHODCALLTYPE ReleaseMouse() = 0;
  // S_OK when the window has the mouse capture, S_FALSE otherwise.
  virtual HRESULT STDMETHODCALLTYPE HasMouseCapture() = 0;
  virtual HRESULT STDMETHODCALLTYPE InvalidateRect(const UiRect* rect, LONG erase) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSystemMetric(LONG metric, LONG* value) = 0;
  // S_OK when the window has the keyboard focus, S_FALSE otherwise.
  virtual HRESULT STDMETHODCALLTYPE HasFocus() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFocus(LONG reserved) = 0;
};
VL_DECLARE_IID(IWindow, "095F97DB-7E02-49D7-850D-BDE2305625F4");
