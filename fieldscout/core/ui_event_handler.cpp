// The handler base: event codes to hooks, attach and detach, the container at initialisation.
#include "core/ui_event_handler.h"

#include "core/utilities.h"

namespace fieldscout {

// Turns editor events into virtual hook calls and keeps the window and container those hooks use.
// HandleEvent is the entry: it attaches, initialises or detaches on three of the codes, calls a
// hook on others, and passes what was not consumed to OnEvent. The window pointer is borrowed, so
// it is valid only between attach and detach.
HRESULT UiEventHandler::GetWindow(IWindow** window) {
  if (!window) return E_POINTER;
  *window = window_;
  if (window_) window_->AddRef();
  return S_OK;
}

void UiEventHandler::Attach(IWindow* window) {
  if (window) {
    window_ = window;
    // The hooks receive 1 on the first attach and 0 on later ones, since detaching does not set
    // the bit again.
    uint32_t previous = flags_ & 1;
    flags_ &= ~1u;
    BeforeCreate(previous);
    OnCreate(previous);
    AfterCreate(previous);
    return;
  }
  // A second detach does nothing. Otherwise the hooks run before the fields are cleared, so they
  // can still use the window and container.
  if (!window_) return;
  OnDetachSecond();
  OnDetachFirst();
  OnDetachThird();
  attached_ = nullptr;
  container_ = nullptr;
  window_ = nullptr;
}

void UiEventHandler::Initialize() {
  container_ = nullptr;
  if (window_) window_->QueryControl(__uuidof(IControlContainer), 0, container_.put_void());
  OnInit();
}

LONG UiEventHandler::HandleEvent(IWindow* window, IWindowEvent* event) {
  UiEventRecord* record = nullptr;
  if (!event || FAILED(event->GetRecord(&record)) || !record) return 0;
  vl::ComPtr<IUnknown> keep(Identity());  // a hook may drop the last outside reference
  auto consume = [&] {
    record->handled = 1;
    record->result = 1;
    return 0;
  };
  const LONG low = static_cast<LONG>(record->sender & 0xFFFFFFFF);
  switch (record->code) {
    case 6456: Attach(window); break;
    // OnEvent still runs after this with window_ already null, so it has to use its window
    // parameter.
    case 6458: Attach(nullptr); break;
    case 6490: Initialize(); break;
    case 6501:
      if (HookA() == 0) return consume();
      break;
    case 6502: HookB(); break;
    case 6503:
      if (HookC(record->sender) == 0) return consume();
      break;
    case 6504: HookD(record->sender); break;
    case 6500: HookE(); break;
    case 6471: HookF(); break;
    case 6519: HookG(); break;
    case 6520: HookH(); break;
    case 6541: HookI(low); break;
    case 6542: HookJ(low); break;
    case 6543: HookK(low); break;
    case 6544: HookL(low); break;
    default: break;
  }
  return OnEvent(window, record, event);
}

LONG UiEventHandler::RunModalFromResource(IInteractionServices* interaction, IWindow* owner, LPCWSTR dialogName) {
  const BYTE* data = nullptr;
  DWORD size = 0;
  if (!interaction || !FindModuleResource(101, u"XML", data, size)) return 2;
  UiDialogDescriptor d{};
  d.owner = owner;
  d.handler = this;
  d.mode = 1;
  d.fixed[0] = 3;
  d.layout = reinterpret_cast<const char*>(data);
  d.layoutBytes = static_cast<LONG>(size);
  d.name = dialogName;
  d.style = 0x80C80000;
  // Keeps this handler alive through the modal loop, as the descriptor holds only a plain pointer
  // to it.
  vl::ComPtr<IUnknown> keep(Identity());
  vl::ComPtr<IWindow> dialog;
  if (FAILED(interaction->CreateDialog(&d, dialog.put())) || !dialog) return 2;
  LONG result = 0;
  dialog->RunModal(1, &result);
  dialog->Destroy();
  // A failed RunModal leaves result at 0 and so counts as 2, not OK.
  return result == 1 ? 1 : 2;
}

vl::ComPtr<IPageRangeControl> NewBoundPageRange(IHostApplication* app, IUtilityServices* utilities,
                                                IPdfDocument* document, IValueNode* node) {
  vl::ComPtr<IPageRangeControl> range;
  if (!app || !utilities || !document || FAILED(utilities->NewPageRange(range.put())) || !range) return nullptr;
  vl::ComPtr<IPageList> pages;
  LONG count = 0;
  // If the pages cannot be read, the range is still made, with a count of 0.
  if (SUCCEEDED(document->GetPages(pages.put())) && pages) pages->GetCount(&count);
  range->SetType(count);
  const bool quiet = (app->GetQuietFlags() & 0xF) != 0;
  if (!quiet) app->InitPageRangeControl(document, node, 114, 1);
  // Binding comes last so that it reads the node after the editor has initialised it.
  range->Bind(node, quiet ? 96 : 114);
  return range;
}

}  // namespace fieldscout
