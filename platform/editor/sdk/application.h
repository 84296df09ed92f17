// The editor's application interface: the root of every service, handed to plug-ins by SetHost.
#pragma once

#include "editor/sdk/base.h"

struct IEditorPlugin;
struct IFormFieldSet;
struct IEventServer;
struct IIcon;
struct IOperation;
struct IOperationFactory;
struct IProgress;
struct IValueNode;
struct IDocumentPreview;
struct IOcrLanguageProvider;
struct INumberField;
struct IPageSizeControl;
struct IUnitsControl;
struct IWindowEventHandler;
struct UiRect;

// Folder ids of GetFolderPath; the path ends in a backslash.
enum EditorFolder : LONG {
  kFolderUserData = 22,
  kFolderProgram = 29,
};

struct IFileDialogResult;

// What IHostApplication::PromptText shows.
struct UiPromptRequest {
  ULONG size;  // sizeof(UiPromptRequest)
  HWND owner;
  ULONG flags;
  LPCWSTR label;
  LPCWSTR initialText;  // may be null
  LPCWSTR title;        // may be null
};

// Shows documents in the editor's windows.
struct IDocumentManager : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OpenDocument(IPdfDocument* document, LONG flags, IDocumentView** view) = 0;
};
VL_DECLARE_IID(IDocumentManager, "653B2B70-12BF-461C-90E1-FFB4DBB92BC8");

struct IHostApplication : public IUnknown {
  // Extension objects by name; E_INVALIDARG for a name the editor does not know.
  virtual HRESULT STDMETHODCALLTYPE GetExtension(BSTR name, IUnknown** object) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterExtensionObject(BSTR name, IUnknown* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE LoadUiLayout(IStream* layout) = 0;
  // length: characters, or -1 for a zero-terminated text. The same text gives the same atom.
  virtual HRESULT STDMETHODCALLTYPE RegisterAtom(LPCWSTR text, LONG length, EditorAtom* atom) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAtomText(EditorAtom atom, BSTR* text) = 0;
  // The localized text of an id atom.
  virtual HRESULT STDMETHODCALLTYPE GetText(EditorAtom atom, BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTextByKey(LPCWSTR key, BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetEventServer(IEventServer** server) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterInfoBar(LPCWSTR id, LPCWSTR text, LPCWSTR description, LONG height,
                                                    ULONG colour, IIcon* icon) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterOperationFactory(IOperationFactory* factory) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnregisterOperationFactory(IOperationFactory* factory) = 0;
  // A negative result means the editor refused the tool.
  virtual HRESULT STDMETHODCALLTYPE RegisterTool(IUnknown* tool) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTool(LONG index, IUnknown** tool) = 0;
  virtual HRESULT STDMETHODCALLTYPE RefreshTool(IUnknown* listener, LONG flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterConverter(IUnknown* converter, LONG flags1, LONG flags2) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFolderPath(LONG folder, LONG user, LONG flags, BSTR* path) = 0;
  // The plug-in's node in the editor's settings tree; S_FALSE and null when there is none.
  virtual HRESULT STDMETHODCALLTYPE GetPluginSettings(IEditorPlugin* plugin, LONG flags, IValueNode** node) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateOperation(EditorAtom id, IOperation** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExecuteOperation(IOperation* operation, LONG flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateProgress(IProgress** progress) = 0;
  virtual HRESULT STDMETHODCALLTYPE NewDocument(LONG flags, IPdfDocument** document) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMainWindow(IWindow** window) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDialogOwner(IPdfDocument* document, IWindow** owner) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDocumentWindow(IUnknown* target, LONG flags, IDocumentWindow** window) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDocumentView(IPdfDocument* document, IDocumentView** view) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetActivePagesView(IPagesView** view) = 0;
  virtual HRESULT STDMETHODCALLTYPE InitPageRangeControl(IPdfDocument* document, IValueNode* range, LONG flags,
                                                         LONG type) = 0;
  // The low 4 bits non-zero: the editor runs quietly (no message boxes).
  virtual LONG STDMETHODCALLTYPE GetQuietFlags() = 0;
  // flags: 0x401 error, 0x203 yes/no question; answer (may be null): 6 yes, 7 no, 1 OK.
  virtual HRESULT STDMETHODCALLTYPE MessageBox(LPCWSTR text, LPCWSTR caption, LONG reserved1, LONG reserved2,
                                               ULONG flags, LONG* answer) = 0;
  // Runs job (an IOperation) by its Do(0) away from the UI thread, then hands the result to
  // completion (an IJobCompletion, may be null) on the UI thread. Both are held until then.
  virtual HRESULT STDMETHODCALLTYPE PostJob(IUnknown* job, LONG flags, IUnknown* completion) = 0;
  // unit: a UiUnit; name: its short name ("mm"); factor: points times factor = the length in unit.
  virtual HRESULT STDMETHODCALLTYPE GetUnitInfo(LONG unit, LONG reserved1, BSTR* name, double* factor,
                                                LONG reserved2) = 0;
  // font: a text-style value node whose font keys the dialog edits in place; HRESULT_CANCELLED: cancelled.
  virtual HRESULT STDMETHODCALLTYPE ShowFontDialog(IWindow* owner, IUnknown* font) = 0;
  // The modal open-file dialog; S_OK and no result when the user cancels.
  virtual HRESULT STDMETHODCALLTYPE ShowOpenFileDialog(LPCWSTR filter, LPCWSTR initialFolder, LONG flags,
                                                       LPCWSTR title, IWindow* owner, SHORT multiple,
                                                       LONG reserved, IFileDialogResult** result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDocumentManager(IDocumentManager** manager) = 0;
  // S_OK and null when the editor shows no progress of its own.
  virtual HRESULT STDMETHODCALLTYPE GetDefaultProgress(IProgress** progress) = 0;

  // Dialog helpers.
  virtual HRESULT STDMETHODCALLTYPE GetDefaultUnit(LONG* unit) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateUnitsControl(IUnitsControl** control) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreatePageSizeControl(IPageSizeControl** control) = 0;
  // The page-range controls of dialog ("PageRangeCtl.*") over range; control answers IDialogContext.
  // It notifies the dialog (kUiNotify, sender its window) whenever the user changes the range.
  virtual HRESULT STDMETHODCALLTYPE CreatePageRangeControl(IWindow* dialog, IPageRangeControl* range,
                                                           IWindowEventHandler** control) = 0;
  // parent: a placeholder control the preview takes the place of, or a window to create it in.
  virtual HRESULT STDMETHODCALLTYPE CreatePreviewControl(IWindow* parent, const UiRect* rect, LPCWSTR className,
                                                         ULONG style, LONG flags1, LONG flags2,
                                                         IDocumentPreview** preview) = 0;
  // The field shows its value (points) in unit, from 0 up to maximum, in steps of step points.
  virtual HRESULT STDMETHODCALLTYPE BindNumberField(INumberField* field, LONG unit, LONG reserved, double maximum,
                                                    double step, LONG decimals) = 0;
  // kind -1 a page length, -2 a small length (padding); both as BindNumberField otherwise.
  virtual HRESULT STDMETHODCALLTYPE BindNumberFieldEx(INumberField* field, LONG unit, LONG reserved, double maximum,
                                                      double step, LONG decimals, LONG kind) = 0;
  // The OCR languages the editor can recognise (editor/sdk/ocr_languages.h); E_NOTIMPL: no OCR.
  virtual HRESULT STDMETHODCALLTYPE GetOcrLanguageProvider(IOcrLanguageProvider** provider) = 0;
  // A new empty field selection that IDocumentView::SelectObject shows; may answer null.
  virtual HRESULT STDMETHODCALLTYPE NewFieldSelection(IFormFieldSet** selection) = 0;
  // The view the user works in; S_FALSE and null when no document is shown.
  virtual HRESULT STDMETHODCALLTYPE GetActiveView(IDocumentView** view) = 0;
  // The number of registered tools (GetTool's indexes).
  virtual HRESULT STDMETHODCALLTYPE GetToolCount(LONG* count) = 0;
  // The modal one-line text prompt. answer: 1 when the user accepted text, 2 when cancelled.
  virtual HRESULT STDMETHODCALLTYPE PromptText(const UiPromptRequest* request, LONG reserved1, LONG reserved2,
                                               BSTR* text, LONG* answer) = 0;
  // The open-file dialog's filter for a kind of files: "<allSupp>" every file the editor opens
  // ("op.openDoc"). A filter is pairs of a name and patterns, each ended by "|".
  virtual HRESULT STDMETHODCALLTYPE GetFileFilter(LPCWSTR kind, LONG flags, BSTR* filter) = 0;
};
VL_DECLARE_IID(IHostApplication, "2EB3CD5B-1F0E-40B6-ACDA-E786FA1CF4A8");
