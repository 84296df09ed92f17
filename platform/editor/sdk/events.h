// The event server and its listeners.
#pragma once

#include "editor/sdk/base.h"

struct IEditorEvent : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetId(EditorAtom* id) = 0;
  // The argument given to CreateEvent.
  virtual HRESULT STDMETHODCALLTYPE GetArgument(LONGLONG* argument) = 0;
  // A listener answers an event (a non-zero answer to a before-event vetoes what follows).
  virtual HRESULT STDMETHODCALLTYPE HasAnswer(SHORT* answered) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAnswer(LONGLONG* answer) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAnswer(LONGLONG answer) = 0;
};
VL_DECLARE_IID(IEditorEvent, "E126CDCF-03E1-432B-96C2-C37E33627D44");

// Automation-based: slots 3 to 6 are IDispatch's.
struct IEventListener : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE OnEvent(EditorAtom event, IUnknown* argument, IUnknown* data) = 0;
};
VL_DECLARE_IID(IEventListener, "6CD186B0-1EBB-4CCE-9CEE-C0818A568C28");

struct IEventServer : public IUnknown {
  // Listeners of one event are called in subscription order.
  virtual HRESULT STDMETHODCALLTYPE Subscribe(EditorAtom event, IEventListener* listener, LONG flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unsubscribe(EditorAtom event, IEventListener* listener) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddListener(LONG channel, IEventListener* listener, LONG flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateEvent(EditorAtom event, LONGLONG argument, LONG reserved,
                                                IEditorEvent** created) = 0;
  // Calls the event's listeners with the argument as their argument and the event as their data.
  virtual HRESULT STDMETHODCALLTYPE FireEvent(IEditorEvent* event, IUnknown* argument) = 0;
};
VL_DECLARE_IID(IEventServer, "1A66A5B2-B256-4E55-97A9-FB43AC7CE013");
