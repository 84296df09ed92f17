// The import command's road: the user picks a file, confirms the settings, listeners may veto the
// run, the operation runs, and its document opens in the editor.
#include "com/bstr.h"
#include "editor/sdk/files.h"
#include "gridpress/atoms.h"
#include "gridpress/plugin.h"

namespace gridpress {
namespace {

constexpr char16_t kFilterKey[] = u"GridPress.FileFilter";
constexpr char16_t kFilterPattern[] = u"|*.csv;*.txt;*.*|";
static_assert(sizeof(kFilterPattern) / sizeof(char16_t) - 1 == 17);
constexpr char16_t kBeforeEvent[] = u"GridPress.BeforeImport";
constexpr char16_t kAfterEvent[] = u"GridPress.AfterImport";

HRESULT FireEvent(IEventServer* events, EditorAtom id, LONGLONG argument, IOperation* operation,
                  vl::ComPtr<IEditorEvent>& event) {
  HRESULT hr = events->CreateEvent(id, argument, 0, event.put());
  if (FAILED(hr)) return hr;
  if (!event) return E_POINTER;
  return events->FireEvent(event.get(), operation);
}

bool Vetoed(IEditorEvent* event) {
  SHORT answered = 0;
  LONGLONG answer = 0;
  return event && SUCCEEDED(event->HasAnswer(&answered)) && answered && SUCCEEDED(event->GetAnswer(&answer)) &&
         answer != 0;
}

}  // namespace

HRESULT GridPressPlugin::RunImportCommand(IUnknown* target) {
  IHostApplication* app = application_.get();
  if (!app || !utilities_) return E_POINTER;
  // Windows and views are only passed on here: held by their IUnknown, which every COM
  // interface begins with.
  vl::ComPtr<IUnknown> ownerObject;
  if (auto commandTarget = target ? vl::ComPtr<IUnknown>(target).query<ICommandTarget>() : nullptr)
    commandTarget->GetOwnerWindow(reinterpret_cast<IWindow**>(ownerObject.put()));
  IWindow* owner = reinterpret_cast<IWindow*>(ownerObject.get());

  vl::Bstr filterText;
  app->GetTextByKey(kFilterKey, filterText.put());
  std::u16string filter(filterText.view());
  filter += kFilterPattern;
  vl::ComPtr<IFileDialogResult> result;
  HRESULT hr = app->ShowOpenFileDialog(filter.c_str(), u"", 0, u"", owner, 0, 0, result.put());
  if (FAILED(hr)) return hr;
  if (!result) return S_OK;
  vl::ComPtr<IItemList> items;
  hr = result->GetItems(items.put());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  if (!items || FAILED(items->GetCount(&count)) || count < 1) return S_OK;
  // Only the first chosen file is imported.
  vl::ComPtr<IUnknown> entry;
  if (FAILED(items->GetItem(0, entry.put())) || !entry) return S_OK;
  vl::ComPtr<IFileItem> file = entry.query<IFileItem>();
  vl::ComPtr<IUnknown> parent;
  if (!file || FAILED(file->GetParent(parent.put())) || !parent) return S_OK;

  auto operation = vl::MakeCom<GridPressOperation>(this);
  if (!operation) return E_OUTOFMEMORY;
  hr = utilities_->AddOperationInput(operation.get(), entry.get());
  if (FAILED(hr)) return hr;
  operation->LoadOptionsFromSettings();
  // A cancel ends the command quietly; an input that cannot be read is an error the user sees.
  hr = operation->ShowSettings(owner, 0);
  if (FAILED(hr) && hr != HRESULT_CANCELLED) return hr;
  if (hr != S_OK) return S_OK;
  // The confirmed options are kept whether or not the run then succeeds.
  operation->StoreOptionsToSettings();

  vl::ComPtr<IEventServer> events;
  if (FAILED(app->GetEventServer(events.put())) || !events) return E_FAIL;
  EditorAtom before = 0;
  EditorAtom after = 0;
  app->RegisterAtom(kBeforeEvent, 0, &before);
  app->RegisterAtom(kAfterEvent, 0, &after);

  vl::ComPtr<IEditorEvent> beforeEvent;
  FireEvent(events.get(), before, 0, operation.get(), beforeEvent);
  vl::ComPtr<IEditorEvent> afterEvent;
  if (Vetoed(beforeEvent.get())) {
    FireEvent(events.get(), after, 0, operation.get(), afterEvent);
    return HRESULT_CANCELLED;
  }
  hr = app->ExecuteOperation(operation.get(), 0);
  FireEvent(events.get(), after, static_cast<LONGLONG>(hr), operation.get(), afterEvent);
  if (FAILED(hr)) return hr;

  vl::ComPtr<IDocumentManager> manager;
  hr = app->GetDocumentManager(manager.put());
  if (FAILED(hr)) return hr;
  if (!manager) return E_POINTER;
  vl::ComPtr<IUnknown> output;
  hr = utilities_->GetOperationOutput(operation.get(), 0, output.put());
  if (FAILED(hr)) return hr;
  vl::ComPtr<IPdfDocument> document = output ? output.query<IPdfDocument>() : nullptr;
  if (!document) return E_NOINTERFACE;
  vl::ComPtr<IUnknown> view;
  hr = manager->OpenDocument(document.get(), 0, reinterpret_cast<IDocumentView**>(view.put()));
  return FAILED(hr) ? hr : S_OK;
}

}  // namespace gridpress
