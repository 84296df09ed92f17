// PageEdgesDialog: "detectedges.dlg", where the user chooses the pages the page-edge operations
// work on.
#pragma once

#include "core/ui_event_handler.h"

namespace fieldscout {

class FieldScoutPlugin;

class PageEdgesDialog : public UiEventHandler {
 public:
  PageEdgesDialog(IWindow* parent, FieldScoutPlugin* plugin, IValueTree* params);

  // 1 for OK, 2 otherwise (no dialog resource or no dialog made included).
  LONG RunPageEdgesDialog();

 protected:
  ~PageEdgesDialog() override;
  LONG OnEvent(IWindow* window, UiEventRecord* record, IWindowEvent* event) override;
  void OnInit() override;

 private:
  IWindow* parent_;  // not owned
  vl::ComPtr<IValueTree> params_;
  vl::ComPtr<IUnknown> pluginRef_;
  FieldScoutPlugin* plugin_;
  vl::ComPtr<IWindowEventHandler> rangeControl_;
  vl::ComPtr<IWindow> rangeWindow_;
  vl::ComPtr<IPageRangeControl> range_;
};

// The settings dialog of both page-edge operations: S_OK when confirmed, HRESULT_CANCELLED when
// cancelled or not shown, E_INVALIDARG when "Input" holds no document.
HRESULT ShowPageEdgesSettings(FieldScoutPlugin* plugin, IOperation* operation, IWindow* parent);

}  // namespace fieldscout
