// The plug-in interface: the editor drives every plug-in through it, in its slot order.
#pragma once

#include "editor/sdk/base.h"

// Sets the binary contract between the editor and a plug-in module: the module's exported factory
// hands out one object, through which the editor reads identity and texts, passes in the host, and
// calls the start, shutdown and data methods. Results come back through out pointers, while the
// HRESULT tells success or failure.
struct IHostApplication;

struct IEditorPlugin : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetId(GUID* id) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTitle(BSTR* title) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetShortNotice(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVersion(LONG* version) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetQueryA(LONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDescription(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLongNotice(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMakerName(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetQueryB(LONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHost(IHostApplication* host) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterExtensions() = 0;
  virtual HRESULT STDMETHODCALLTYPE Init() = 0;
  virtual HRESULT STDMETHODCALLTYPE AfterInit() = 0;
  virtual HRESULT STDMETHODCALLTYPE Shutdown() = 0;
  // Fills slot 17, counted from 0 with IUnknown's three first; without it ImportData would move
  // from 18 to 17 and already built plug-ins would be called wrongly.
  virtual HRESULT STDMETHODCALLTYPE Reserved17() = 0;
  virtual HRESULT STDMETHODCALLTYPE ImportData(IUnknown* unused, IFolderItem* folder) = 0;
  // Files written into the folder change only on a commit, through IFileStream::Close or
  // IFileSystem::CommitFolder.
  virtual HRESULT STDMETHODCALLTYPE ExportData(IUnknown* unused, IFolderItem* folder) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResetSettings(LONG flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved21() = 0;
};
VL_DECLARE_IID(IEditorPlugin, "3077CBDA-34BB-4DBE-BE4D-4DA035CB49BA");

// The one export of a plug-in module: (ignored, ignored, out plug-in).
using EditorPluginFactory = HRESULT (*)(void* reserved1, void* reserved2, IEditorPlugin** plugin);
