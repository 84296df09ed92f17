// FieldFinderOptionsDialog: "fieldscout.dlg", where the user chooses the page range, the OCR
// languages and the label options of an identify run before it starts.
#pragma once

#include "core/ui_event_handler.h"

#include <map>
#include <string>

namespace fieldscout {

class FieldScoutPlugin;

class FieldFinderOptionsDialog : public UiEventHandler {
 public:
  FieldFinderOptionsDialog(IWindow* parent, FieldScoutPlugin* plugin, IValueTree* params);

  // S_OK, or E_FAIL when the editor has no OCR language provider or it lists nothing.
  HRESULT FillLanguageMap();
  // 1 for OK, 2 otherwise.
  LONG RunFieldFinderOptionsDialog();

  const std::map<std::u16string, std::u16string>& languageMap() const { return languages_; }

 protected:
  ~FieldFinderOptionsDialog() override = default;
  LONG OnEvent(IWindow* window, UiEventRecord* record, IWindowEvent* event) override;
  void OnInit() override;

 private:
  bool FindComboBox(LPCWSTR id, vl::ComPtr<IComboBox>& combo);
  void OnOk();

  IWindow* parent_;  // not owned
  vl::ComPtr<IValueTree> params_;
  vl::ComPtr<IUnknown> pluginRef_;
  FieldScoutPlugin* plugin_;
  vl::ComPtr<IWindowEventHandler> rangeControl_;
  vl::ComPtr<IWindow> rangeWindow_;
  vl::ComPtr<IPageRangeControl> range_;
  bool considerFieldsWithContent_ = false;
  bool considerOnlyNameAbove_ = true;
  bool identifyRadioGroups_ = true;
  std::u16string ocrLanguages_ = u"eng";
  std::map<std::u16string, std::u16string> languages_;  // code → name shown
};

}  // namespace fieldscout
