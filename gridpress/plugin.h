// GridPressPlugin: the object through which the editor drives GridPress, with its event sink,
// operation factory and file converter.
#pragma once

#include "com/object.h"
#include "editor/sdk/sdk.h"
#include "editor/sdk/converter.h"

#include "gridpress/operation_input.h"
#include "gridpress/text_table_converter.h"

#include <string>

namespace gridpress {

// Declares the objects the editor calls into, with the plugin at the centre. The plugin holds
// counted references to its sink, factory and converter, while the sink, the factory and the
// operations point back to it without counting, so it has to outlive them. SetHost supplies the
// application, Init the services and the sink, AfterInit the factory, and Shutdown takes the
// factory back. Commands and events reach the plugin through the sink, and the editor obtains
// operations from the factory.
class GridPressPlugin;
class TableSettings;

// One object serves both as listener for the customize and reset events and as handler of the
// import command, so a single reference in the plugin covers both roles.
class GridPressEventSink final : public vl::ComObject<IEventListener, ICommandHandler> {
 public:
  explicit GridPressEventSink(GridPressPlugin* plugin) : plugin_(plugin) {}

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OnEvent(EditorAtom event, IUnknown* argument, IUnknown* data) override;

  HRESULT STDMETHODCALLTYPE Reserved3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetState(ICommand* command, IUnknown*, IUnknown*, LONG* state) override;
  HRESULT STDMETHODCALLTYPE Reserved6() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Execute(LONG code, ICommand* command, IUnknown*, IUnknown* target) override;
  HRESULT STDMETHODCALLTYPE Reserved8() override { return E_NOTIMPL; }

 protected:
  // Answers IDispatch, which is a base and not one of the interfaces listed for ComObject. The
  // cast compiles as long as just one path leads to IDispatch; a second dispatch interface would
  // make it ambiguous.
  void* QueryExtra(REFIID iid) override {
    return IsEqualIID(iid, __uuidof(IDispatch)) ? static_cast<IDispatch*>(this) : nullptr;
  }

 private:
  // Not counted: the plugin owns the sink, and a counted pointer back would form a cycle that
  // keeps OnFinalRelease from running.
  GridPressPlugin* plugin_;
};

// The conversion operation; its run arrives with the import command.
class GridPressOperation final : public vl::ComObject<IOperation> {
 public:
  explicit GridPressOperation(GridPressPlugin* plugin);
  ~GridPressOperation() override;

  // The operation adds no dispatch members of its own.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE GetId(EditorAtom* id) override;
  // Gives out a counted reference to the live tree, or E_INVALIDARG when the operation has no
  // tree.
  HRESULT STDMETHODCALLTYPE GetParams(IValueTree** params) override;
  HRESULT STDMETHODCALLTYPE GetKind(LONG* kind) override {
    if (!kind) return E_POINTER;
    *kind = 3;
    return S_OK;
  }
  // May be called again on the same operation: the progress, the settings and the tree are kept
  // between runs.
  HRESULT STDMETHODCALLTYPE Do(LONG flags) override;
  // Reads input 0 for the preview before the dialog opens, so an operation without inputs gets
  // E_INVALIDARG. The options are replaced after a confirmed dialog; cancelling leaves them
  // untouched.
  HRESULT STDMETHODCALLTYPE ShowSettings(IWindow* parent, LONG reserved) override;
  HRESULT STDMETHODCALLTYPE Reserved12(LONG, VARIANT*) override { return E_NOTIMPL; }

  // Decodes through the editor's multi-language object; names the source when it is a file.
  HRESULT ReadInput(IUnknown* input, std::u16string& text);
  // Inputs that answer an input interface; 0 when the count cannot be read.
  LONG ValidateInputs();
  // S_FALSE without either tree; otherwise the first failure or the copy's result.
  HRESULT CopyOperationOptions(IValueTree* callerParams);
  // Copies the plugin's stored table settings into this operation's tree, and the next method
  // copies the other way. Both need the host and the tree, and return E_POINTER without them.
  HRESULT LoadOptionsFromSettings();
  HRESULT StoreOptionsToSettings();

  const SourceFile& source() const { return source_; }
  // Borrowed, unlike the result of GetParams: no reference is added, so the pointer is good while
  // the operation lives. It may be null.
  IValueTree* params() const { return params_.get(); }
  // The caller's progress takes the place of the one the operation would create.
  void AdoptProgress(IProgress* progress) {
    if (progress && progress != progress_.get()) progress_ = vl::ComPtr<IProgress>(progress);
  }

 private:
  // Looks the options up in params_ on each call, which lets ShowSettings fetch the node afresh
  // after its dialog has closed.
  HRESULT OptionsNode(IValueNode** options);
  HRESULT CopyWithSettings(bool toSettings);

  // Not counted; the plugin has to live longer than its operations.
  GridPressPlugin* plugin_;
  // Null when the constructor found no utilities or could not create a tree. The methods that use
  // it check for this.
  vl::ComPtr<IValueTree> params_;
  EditorAtom id_ = -1;
  // Written by ReadInput and read by the run through a pointer, so it has to be a member rather
  // than a local of Do.
  SourceFile source_;
  // Do passes the address of this pointer, so a progress created during a run is stored here and
  // found again by the next one.
  vl::ComPtr<IProgress> progress_;
  TableSettings* settings_ = nullptr;  // counted
  std::string layoutCache_;  // the settings dialog's layout, loaded by the first ShowSettings
};

// Keeps no record of the operations it creates; they belong to their callers.
class GridPressOperationFactory final : public vl::ComObject<IOperationFactory> {
 public:
  explicit GridPressOperationFactory(GridPressPlugin* plugin) : plugin_(plugin) {}
  HRESULT STDMETHODCALLTYPE CreateOperation(IUnknown*, EditorAtom id, IOperation** operation) override;

 private:
  GridPressPlugin* plugin_;
};

class GridPressPlugin final : public vl::ComObject<IEditorPlugin> {
 public:
  GridPressPlugin();

  HRESULT STDMETHODCALLTYPE GetId(GUID* id) override;
  HRESULT STDMETHODCALLTYPE GetTitle(BSTR* title) override;
  HRESULT STDMETHODCALLTYPE GetShortNotice(BSTR* text) override;
  HRESULT STDMETHODCALLTYPE GetVersion(LONG* version) override;
  HRESULT STDMETHODCALLTYPE GetQueryA(LONG* value) override;
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* text) override;
  HRESULT STDMETHODCALLTYPE GetLongNotice(BSTR* text) override;
  HRESULT STDMETHODCALLTYPE GetMakerName(BSTR* text) override;
  HRESULT STDMETHODCALLTYPE GetQueryB(LONG* value) override;
  HRESULT STDMETHODCALLTYPE SetHost(IHostApplication* host) override;
  HRESULT STDMETHODCALLTYPE RegisterExtensions() override;
  HRESULT STDMETHODCALLTYPE Init() override;
  HRESULT STDMETHODCALLTYPE AfterInit() override;
  HRESULT STDMETHODCALLTYPE Shutdown() override;
  HRESULT STDMETHODCALLTYPE Reserved17() override { return E_NOTIMPL; }
  // Import does not go through this entry or the next; it starts from the command and
  // RunImportCommand.
  HRESULT STDMETHODCALLTYPE ImportData(IUnknown*, IFolderItem*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ExportData(IUnknown*, IFolderItem*) override { return E_NOTIMPL; }
  // The editor's reset is handled through the reset event instead, which the sink forwards to
  // ResetSettingsToDefaults.
  HRESULT STDMETHODCALLTYPE ResetSettings(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved21() override { return E_NOTIMPL; }

  HRESULT RegisterCommands();
  // The import command: file dialog, settings, before-event (a listener may veto), run,
  // after-event, and the new document opened in the editor.
  HRESULT RunImportCommand(IUnknown* target);
  void MergeSettingsDefaults();
  void ResetSettingsToDefaults();

  // These accessors lend their pointers without adding a reference. The application is null before
  // SetHost, and the services before Init or when the editor lacks the extension, so callers have
  // to check.
  IHostApplication* application() const { return application_.get(); }
  IInteractionServices* interaction() const { return interaction_.get(); }
  IUtilityServices* utilities() const { return utilities_.get(); }
  // Empty until MergeSettingsDefaults has reached the plugin's settings.
  const std::u16string& defaultsText() const { return defaults_; }
  GridPressEventSink* sink() const { return sink_.get(); }
  IUnknown* fileItemSource() const { return fileItemSource_.get(); }

 protected:
  void OnFinalRelease() override;

 private:
  vl::ComPtr<IHostApplication> application_;
  vl::ComPtr<IInteractionServices> interaction_;
  vl::ComPtr<IUnknown> fileItemSource_;
  vl::ComPtr<IUtilityServices> utilities_;
  // Made in the constructor and so present before any start-up stage.
  vl::ComPtr<TextTableConverter> converter_;
  std::u16string defaults_;
  vl::ComPtr<GridPressEventSink> sink_;
  // Set between AfterInit and Shutdown, the span in which it is registered with the editor.
  vl::ComPtr<GridPressOperationFactory> factory_;
};

}  // namespace gridpress
