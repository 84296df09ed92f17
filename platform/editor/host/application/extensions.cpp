// The editor's six named extension objects. Each answers QueryInterface for its service interface.
#include "editor/host/clipboard/clipboard.h"
#include "editor/host/content/core_objects.h"
#include "editor/host/host_internal.h"
#include "editor/host/documents/documents.h"
#include "editor/host/documents/documents_internal.h"
#include "editor/host/values/color_and_paper.h"
#include "editor/host/values/values_internal.h"
#include "editor/host/ui/ui_internal.h"
#include "editor/host/files/storage.h"
#include "editor/host/documents/pdf_open.h"
#include "editor/host/views/draw_context.h"

#include <cctype>
#include <cstring>

namespace vl::editor {
namespace {

// Builds the service objects that plug-ins call, along with the small objects they hand out, such
// as icons, memory buffers and the message log. A service method first passes its own name to
// state_.Enter and returns at once if that fails; IsCancelResult, GetPaperSize and NewColor in
// UtilityServices skip this step. After that it checks its arguments and either creates an object
// here or forwards to a helper of the host. The services keep only a reference to the shared
// HostState, which must outlive them. The Make functions at the end create the services and return
// them as IUnknown.
class Icon : public ComObject<IIcon> {
 public:
  explicit Icon(EditorAtom id) : id_(id) {}
  HRESULT STDMETHODCALLTYPE GetId(EditorAtom* id) override {
    if (!id) return E_POINTER;
    *id = id_;
    return S_OK;
  }

 private:
  EditorAtom id_;
};

// The editor's light theme.
class ThemeColors final : public ComObject<IThemeColors> {
 public:
  HRESULT STDMETHODCALLTYPE GetSystemColor(LONG index, ULONG* argb) override {
    // The output is cleared once the pointer is known to be good, so a refused index leaves 0
    // there and not an old colour.
    if (!argb) return E_POINTER;
    *argb = 0;
    // The highlight is the one colour this theme answers for; it is opaque, with FF in the top
    // byte of the ARGB value.
    if (index != kThemeHighlight) return E_INVALIDARG;
    *argb = 0xFF3399FF;
    return S_OK;
  }
};

// Creates drawing and window objects for plug-ins. Window work goes to the Ui and ui helpers,
// while cursor changes are recorded in the shared state.
class InteractionServices : public ComObject<IInteractionServices> {
 public:
  explicit InteractionServices(HostState& s) : state_(s) {}
  HRESULT STDMETHODCALLTYPE GetIcon(EditorAtom icon, IIcon** result) override {
    // Enter runs before the pointer check, so a refused call leaves *result untouched. An unknown
    // atom is passed on as an empty text.
    if (HRESULT hr = state_.Enter("IInteractionServices::GetIcon", AtomText(icon)); FAILED(hr)) return hr;
    if (!result) return E_POINTER;
    *result = nullptr;
    // An atom that was never issued has no text and gets no icon. The atom of an empty string is
    // refused the same way.
    if (AtomText(icon).empty()) return E_INVALIDARG;
    *result = MakeCom<Icon>(icon).detach();
    return *result ? S_OK : E_OUTOFMEMORY;
  }
  // Interns the name, so a name not seen before gets a new atom and still yields an icon.
  // u"ico.list.add" gives the editor's own atom, the same one GetIcon would be called with.
  HRESULT STDMETHODCALLTYPE GetIconByName(LPCWSTR name, IIcon** result) override {
    if (HRESULT hr = state_.Enter("IInteractionServices::GetIconByName"); FAILED(hr)) return hr;
    if (!result) return E_POINTER;
    *result = nullptr;
    // Checked before AtomOf, which would otherwise give the empty string an atom of its own.
    if (!name || !*name) return E_INVALIDARG;
    *result = MakeCom<Icon>(AtomOf(name)).detach();
    return *result ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetCommandUpdater(ICommandUpdater** updater) override {
    // Cleared ahead of Enter so that the caller sees null when Enter refuses the call.
    if (updater) *updater = nullptr;
    if (HRESULT hr = state_.Enter("IInteractionServices::GetCommandUpdater"); FAILED(hr)) return hr;
    return CommandUpdaterOf(state_, updater);
  }
  HRESULT STDMETHODCALLTYPE CreatePen(ULONG argb, double width, IUnknown** pen) override {
    if (!pen) return E_POINTER;
    *pen = nullptr;
    if (HRESULT hr = state_.Enter("IInteractionServices::CreatePen"); FAILED(hr)) return hr;
    // Written as a negated comparison so that NaN is refused along with negative widths; a width
    // of 0 passes.
    if (!(width >= 0)) return E_INVALIDARG;
    *pen = NewPen(argb, width).detach();
    return *pen ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE CreateBrush(ULONG argb, IUnknown** brush) override {
    if (!brush) return E_POINTER;
    *brush = nullptr;
    if (HRESULT hr = state_.Enter("IInteractionServices::CreateBrush"); FAILED(hr)) return hr;
    *brush = NewBrush(argb).detach();
    return *brush ? S_OK : E_OUTOFMEMORY;
  }
  // Begin and End do no more than pass through Enter. They keep no nesting count, and SetCursor
  // does not depend on them.
  HRESULT STDMETHODCALLTYPE BeginSetCursor() override { return state_.Enter("IInteractionServices::BeginSetCursor"); }
  HRESULT STDMETHODCALLTYPE SetCursor(LONG cursor) override {
    if (HRESULT hr = state_.Enter("IInteractionServices::SetCursor"); FAILED(hr)) return hr;
    // Appends to the history in HostState and replaces nothing, so the latest cursor is the last
    // element.
    state_.cursors.push_back(cursor);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EndSetCursor() override { return state_.Enter("IInteractionServices::EndSetCursor"); }
  HRESULT STDMETHODCALLTYPE CreatePolygon(IUnknown** polygon) override {
    if (!polygon) return E_POINTER;
    *polygon = nullptr;
    if (HRESULT hr = state_.Enter("IInteractionServices::CreatePolygon"); FAILED(hr)) return hr;
    *polygon = NewPolygon().detach();
    return *polygon ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE CreateDisplayImage(LONG width, LONG height, IUnknown** image) override {
    if (!image) return E_POINTER;
    *image = nullptr;
    if (HRESULT hr = state_.Enter("IInteractionServices::CreateDisplayImage"); FAILED(hr)) return hr;
    // Both sides must lie between 1 and kMaxDisplaySide. The check comes before NewPixelBuffer so
    // that no buffer is requested for a size out of range.
    if (width <= 0 || height <= 0 || width > kMaxDisplaySide || height > kMaxDisplaySide) return E_INVALIDARG;
    *image = NewPixelBuffer(width, height).detach();
    return *image ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE CreateDialog(const UiDialogDescriptor* descriptor, IWindow** window) override {
    // The descriptor and its name may each be null at this point; the name is then reported as
    // empty, and the descriptor goes on to UiCreateDialog as it came.
    if (HRESULT hr = state_.Enter("IInteractionServices::CreateDialog", descriptor && descriptor->name ? descriptor->name : u"");
        FAILED(hr))
      return hr;
    return UiCreateDialog(state_, descriptor, window);
  }
  // The owner window and the last number are accepted for the interface's sake and not used.
  HRESULT STDMETHODCALLTYPE ShowMessage(LPCWSTR caption, LPCWSTR title, LPCWSTR text, HWND, LONG flags, LONG) override {
    if (HRESULT hr = state_.Enter("IInteractionServices::ShowMessage"); FAILED(hr)) return hr;
    return UiShowMessage(state_, caption, title, text, flags);
  }
  HRESULT STDMETHODCALLTYPE CreateNumberField(IWindow* placeholder, INumberField** field) override {
    if (HRESULT hr = state_.Enter("IInteractionServices::CreateNumberField"); FAILED(hr)) return hr;
    return UiCreateNumberField(placeholder, field);
  }
  HRESULT STDMETHODCALLTYPE ReplaceControl(IWindow* placeholder, IWindow* window) override {
    if (HRESULT hr = state_.Enter("IInteractionServices::ReplaceControl"); FAILED(hr)) return hr;
    return UiReplaceControl(placeholder, window);
  }
  HRESULT STDMETHODCALLTYPE GetThemeColors(IThemeColors** colors) override {
    if (!colors) return E_POINTER;
    *colors = nullptr;
    if (HRESULT hr = state_.Enter("IInteractionServices::GetThemeColors"); FAILED(hr)) return hr;
    *colors = MakeCom<ThemeColors>().detach();
    return *colors ? S_OK : E_OUTOFMEMORY;
  }
  // Enter is the only check made here; the output pointer goes straight to NewDialogMenu.
  HRESULT STDMETHODCALLTYPE CreateMenu(IMenu** menu) override {
    if (HRESULT hr = state_.Enter("IInteractionServices::CreateMenu"); FAILED(hr)) return hr;
    return ui::NewDialogMenu(menu);
  }
  // The three unnamed numbers are ignored; the window and the name alone shape the toolbar.
  HRESULT STDMETHODCALLTYPE CreateToolbar(IWindow* window, LONG, LPCWSTR name, LONG, LONG,
                                          IToolbar** toolbar) override {
    if (toolbar) *toolbar = nullptr;
    if (HRESULT hr = state_.Enter("IInteractionServices::CreateToolbar", name ? name : u""); FAILED(hr)) return hr;
    ui::Window* w = ui::AsWindow(window);
    // The toolbar needs a window that AsWindow recognises and that is still alive, since
    // NewToolbarWindow takes it by reference. The caller's toolbar pointer is already null when
    // this fails.
    if (!w || !w->alive) return E_INVALIDARG;
    return ui::NewToolbarWindow(*w, name ? name : u"", toolbar);
  }

 private:
  HostState& state_;
};

// Gives plug-ins the file system object and a stream copy, both done by helpers outside this
// class.
class StorageServices : public ComObject<IStorageServices> {
 public:
  explicit StorageServices(HostState& s) : state_(s) {}
  HRESULT STDMETHODCALLTYPE GetFileSystem(IFileSystem** fileSystem) override {
    if (HRESULT hr = state_.Enter("IStorageServices::GetFileSystem"); FAILED(hr)) return hr;
    return NewFileSystem(fileSystem);
  }
  // Only the two streams and the length reach CopyStreamBytes; the last three arguments have no
  // effect.
  HRESULT STDMETHODCALLTYPE CopyStream(IStream* source, IStream* target, LONGLONG length, LONG, LONG, LONG) override {
    if (HRESULT hr = state_.Enter("IStorageServices::CopyStream"); FAILED(hr)) return hr;
    return CopyStreamBytes(source, target, length);
  }

 private:
  HostState& state_;
};

// Resizable block of bytes owned by the object. Callers write straight into it through the pointer
// from GetData.
class MemoryBuffer : public ComObject<IMemoryBuffer> {
 public:
  // The pointer stays owned by the buffer and must be fetched again after SetSize, because growing
  // the vector can move its bytes. An empty buffer gives null together with S_OK.
  HRESULT STDMETHODCALLTYPE GetData(BYTE** data) override {
    if (!data) return E_POINTER;
    *data = bytes_.empty() ? nullptr : bytes_.data();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSize(ULONG* size) override {
    if (!size) return E_POINTER;
    *size = static_cast<ULONG>(bytes_.size());
    return S_OK;
  }
  // Bytes that fit the new size keep their values, and added bytes are zero. Going from 4 to 6
  // keeps the first four and appends two zeros.
  HRESULT STDMETHODCALLTYPE SetSize(ULONG size) override {
    try {
      bytes_.resize(size);
    } catch (const std::bad_alloc&) {
      // Turns the exception into a result code, since callers across a COM interface expect an
      // HRESULT. The old contents are still there after this failure.
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

 private:
  std::vector<BYTE> bytes_;
};

// Messages in the order they were added, each with its kind. Nothing here removes one, so an index
// stays good once it has been issued.
class MessageLog : public ComObject<IMessageLog> {
 public:
  HRESULT STDMETHODCALLTYPE AddMessage(LONG kind, LPCWSTR text, LONG, LONG) override {
    if (!text) return E_INVALIDARG;
    // The text is copied into the entry, so the caller may free its own string afterwards.
    entries_.push_back({kind, text});
    return S_OK;
  }
  LONG STDMETHODCALLTYPE GetCount() override { return static_cast<LONG>(entries_.size()); }
  // The index starts at 0: with two messages, 0 and 1 are valid and 2 gives E_INVALIDARG. The
  // returned BSTR belongs to the caller.
  HRESULT STDMETHODCALLTYPE GetMessage(LONG index, LONG* kind, BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return E_INVALIDARG;
    // The kind is optional; a caller who wants only the text may pass null.
    if (kind) *kind = entries_[index].first;
    *text = NewBstr(entries_[index].second);
    return *text ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::vector<std::pair<LONG, std::u16string>> entries_;
};

// Mixed helpers: buffers, value trees, the message log, progress, and access to the inputs and
// outputs of operations. The operation calls forward to free functions, so the data stays with the
// operation and not here.
class UtilityServices : public ComObject<IUtilityServices> {
 public:
  explicit UtilityServices(HostState& s) : state_(s) {}
  HRESULT STDMETHODCALLTYPE NewBuffer(ULONG size, IMemoryBuffer** buffer) override {
    if (HRESULT hr = state_.Enter("IUtilityServices::NewBuffer"); FAILED(hr)) return hr;
    if (!buffer) return E_POINTER;
    *buffer = nullptr;
    auto b = MakeCom<MemoryBuffer>();
    if (!b) return E_OUTOFMEMORY;
    // The size is set while b still owns the buffer, so a failed allocation releases it and the
    // caller keeps the null stored above.
    if (HRESULT hr = b->SetSize(size); FAILED(hr)) return hr;
    *buffer = b.detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NewValueTree(IValueTree** tree) override {
    if (HRESULT hr = state_.Enter("IUtilityServices::NewValueTree"); FAILED(hr)) return hr;
    // The creation below names vl::editor in full because this method has the same name as the
    // free function and would hide it.
    if (!tree) return E_POINTER;
    *tree = vl::editor::NewValueTree().detach();
    return *tree ? S_OK : E_OUTOFMEMORY;
  }
  // byteLength counts bytes, not characters, and XmlTextOf turns that many bytes into the string
  // that is parsed. The root name is required.
  HRESULT STDMETHODCALLTYPE ParseXmlTree(LPCWSTR text, LONG byteLength, BSTR root, IValueTree** tree) override {
    if (HRESULT hr = state_.Enter("IUtilityServices::ParseXmlTree", BstrView(root)); FAILED(hr)) return hr;
    if (!tree) return E_POINTER;
    *tree = nullptr;
    // Null text is accepted only with a length of 0; a negative length or an empty root is refused
    // before anything is read.
    if ((!text && byteLength > 0) || byteLength < 0 || BstrView(root).empty()) return E_INVALIDARG;
    std::string xml = XmlTextOf(text, byteLength);
    // Parsing fills a local pointer, so a failed parse leaves *tree null and a partial result is
    // never handed out.
    ComPtr<IValueTree> parsed;
    if (HRESULT hr = ParseValueTree(xml, BstrView(root), parsed); FAILED(hr)) return hr;
    *tree = parsed.detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMessageLog(IMessageLog** log) override {
    if (HRESULT hr = state_.Enter("IUtilityServices::GetMessageLog"); FAILED(hr)) return hr;
    // Hands out the log kept in HostState and creates none, so messages added by one plug-in can
    // be read by another.
    return state_.messageLog.copy_to(log);
  }
  HRESULT STDMETHODCALLTYPE NewPageRange(IPageRangeControl** range) override {
    if (HRESULT hr = state_.Enter("IUtilityServices::NewPageRange"); FAILED(hr)) return hr;
    return NewPageRangeObject(range);
  }
  // Builds a sentence from the description of an open failure: a first letter in upper case and a
  // full stop at the end, so "bad header" would come out as "Bad header."
  HRESULT STDMETHODCALLTYPE GetErrorText(HRESULT failure, BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    if (HRESULT hr = state_.Enter("IUtilityServices::GetErrorText"); FAILED(hr)) return hr;
    std::string words = DescribePdfOpenFailure(failure);
    // The empty check protects words[0]. The cast to unsigned char is needed because toupper is
    // undefined for negative values, which a plain char can hold for bytes above 127.
    if (!words.empty()) words[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(words[0])));
    *text = NewBstr(ToUtf16(words + "."));
    return *text ? S_OK : E_OUTOFMEMORY;
  }
  // Answers through the result code: S_OK for a cancel, S_FALSE for anything else. Both count as
  // success for SUCCEEDED, so callers must compare with S_OK.
  HRESULT STDMETHODCALLTYPE IsCancelResult(HRESULT hr) override {
    return hr == HRESULT_CANCELLED || hr == E_ABORT ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE CreateSubProgress(IProgress* parent, double weight, IProgress** progress) override {
    if (HRESULT hr = state_.Enter("IUtilityServices::CreateSubProgress"); FAILED(hr)) return hr;
    // A sub-progress reports into a parent, so one without a parent is refused here before
    // NewProgress is called.
    if (!parent) return E_INVALIDARG;
    return NewProgress(state_, parent, weight, progress);
  }
  HRESULT STDMETHODCALLTYPE NewIndexSet(IIndexSet** set) override {
    if (HRESULT hr = state_.Enter("IUtilityServices::NewIndexSet"); FAILED(hr)) return hr;
    return NewIndexSetObject(set);
  }
  // This and the next four methods take the operation as an argument, so one service object can
  // serve many operations without keeping track of them.
  HRESULT STDMETHODCALLTYPE AddOperationInput(IOperation* operation, IUnknown* input) override {
    if (HRESULT hr = state_.Enter("IUtilityServices::AddOperationInput"); FAILED(hr)) return hr;
    return AddOperationInputTo(operation, input);
  }
  HRESULT STDMETHODCALLTYPE GetInputCount(IOperation* operation, LONG* count) override {
    if (HRESULT hr = state_.Enter("IUtilityServices::GetInputCount"); FAILED(hr)) return hr;
    return OperationInputCount(operation, count);
  }
  HRESULT STDMETHODCALLTYPE GetInput(IOperation* operation, LONG index, IUnknown** input) override {
    if (HRESULT hr = state_.Enter("IUtilityServices::GetInput"); FAILED(hr)) return hr;
    return OperationInput(operation, index, input);
  }
  HRESULT STDMETHODCALLTYPE GetOperationOutput(IOperation* operation, LONG index, IUnknown** output) override {
    if (HRESULT hr = state_.Enter("IUtilityServices::GetOperationOutput"); FAILED(hr)) return hr;
    return OperationOutput(operation, index, output);
  }
  HRESULT STDMETHODCALLTYPE SetOperationOutput(IOperation* operation, IUnknown* output) override {
    if (HRESULT hr = state_.Enter("IUtilityServices::SetOperationOutput"); FAILED(hr)) return hr;
    return SetOperationOutputOf(operation, output);
  }
  // The second number is ignored. The call needs no host state and answers from the paper code
  // alone.
  HRESULT STDMETHODCALLTYPE GetPaperSize(LONG paper, LONG, double* width, double* height) override {
    return PaperSize(paper, width, height);
  }
  HRESULT STDMETHODCALLTYPE NewColor(IColorValue** color) override { return NewColorValue(color); }
  HRESULT STDMETHODCALLTYPE NewGeometryService(IGeometryService** service) override {
    if (HRESULT hr = state_.Enter("IUtilityServices::NewGeometryService"); FAILED(hr)) return hr;
    return vl::editor::NewGeometryService(service);
  }


 private:
  HostState& state_;
};

// Small settings object whose setters accept any value without a range check; both options start
// at 0.
class PageTextOptions : public ComObject<IPageTextOptions> {
 public:
  explicit PageTextOptions(LONG mode) : mode_(mode) {}
  HRESULT STDMETHODCALLTYPE SetFirstOption(LONG value) override {
    first_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSecondOption(LONG value) override {
    second_ = value;
    return S_OK;
  }

 private:
  // Held as the plug-in set them; the stand-in's page text does not read them.
  [[maybe_unused]] LONG mode_;
  LONG first_ = 0, second_ = 0;
};

// Factory for rendering and page text objects. Apart from the page text options, which are made
// here, the creation is left to free functions.
class PdfCoreServices : public ComObject<IPdfCoreServices> {
 public:
  explicit PdfCoreServices(HostState& s) : state_(s) {}
  HRESULT STDMETHODCALLTYPE NewRenderTarget(IRenderTarget** target) override {
    if (HRESULT hr = state_.Enter("IPdfCoreServices::NewRenderTarget"); FAILED(hr)) return hr;
    // The namespace is spelled out because the bare name would find this method and not the free
    // function.
    return vl::editor::NewRenderTarget(target);
  }
  HRESULT STDMETHODCALLTYPE NewDrawOptions(IDrawOptions** options) override {
    if (HRESULT hr = state_.Enter("IPdfCoreServices::NewDrawOptions"); FAILED(hr)) return hr;
    return vl::editor::NewDrawOptions(options);
  }
  HRESULT STDMETHODCALLTYPE NewPageTextOptions(LONG mode, IPageTextOptions** options) override {
    if (HRESULT hr = state_.Enter("IPdfCoreServices::NewPageTextOptions"); FAILED(hr)) return hr;
    if (!options) return E_POINTER;
    *options = MakeCom<PageTextOptions>(mode).detach();
    return *options ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetResourceList(IResourceList** list) override {
    if (HRESULT hr = state_.Enter("IPdfCoreServices::GetResourceList"); FAILED(hr)) return hr;
    return NewResourceList(list);
  }

 private:
  HostState& state_;
};

// Bitmaps, image writers and encoders, and the clipboard picture. Arguments are checked by the
// helpers, not here.
class ImagingServices : public ComObject<IImagingServices> {
 public:
  explicit ImagingServices(HostState& s) : state_(s) {}
  HRESULT STDMETHODCALLTYPE CreateBitmap(LONG width, LONG height, LONG format, ULONG colour,
                                         IHostBitmap** bitmap) override {
    if (HRESULT hr = state_.Enter("IImagingServices::CreateBitmap"); FAILED(hr)) return hr;
    return NewHostBitmap(width, height, format, colour, bitmap);
  }
  HRESULT STDMETHODCALLTYPE NewImageWriter(IUnknown** writer) override {
    if (HRESULT hr = state_.Enter("IImagingServices::NewImageWriter"); FAILED(hr)) return hr;
    return NewImageWriterObject(writer);
  }
  HRESULT STDMETHODCALLTYPE NewImageEncoder(IUnknown** encoder) override {
    if (HRESULT hr = state_.Enter("IImagingServices::NewImageEncoder"); FAILED(hr)) return hr;
    return NewImageEncoderObject(encoder);
  }
  // The two numbers are ignored, and only the bitmap pointer reaches the clipboard helper.
  HRESULT STDMETHODCALLTYPE GetClipboardImage(LONG, LONG, IUnknown** reserved, IHostBitmap** bitmap) override {
    if (HRESULT hr = state_.Enter("IImagingServices::GetClipboardImage"); FAILED(hr)) return hr;
    // This output may be omitted; when it is given, it is set to null and no object is ever
    // returned through it.
    if (reserved) *reserved = nullptr;
    return vl::editor::GetClipboardImage(bitmap);
  }

 private:
  HostState& state_;
};

// Registers PDF names and creates core PDF objects such as streams and dictionaries.
class PdfNameServices : public ComObject<IPdfNameServices> {
 public:
  explicit PdfNameServices(HostState& s) : state_(s) {}
  // Uses the PDF name table, not the editor's ids, so the atom must be turned back with
  // PdfNameText; AtomText would look the number up in the wrong table. Registering the same name
  // twice gives the same atom.
  HRESULT STDMETHODCALLTYPE RegisterName(LPCWSTR name, EditorAtom* atom) override {
    if (HRESULT hr = state_.Enter("IPdfNameServices::RegisterName", name ? name : u""); FAILED(hr)) return hr;
    // Checked after Enter, which gets an empty text in place of a null name.
    if (!name || !atom) return E_POINTER;
    *atom = PdfNameOf(name);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NewStream(IUnknown* store, IUnknown** stream) override {
    if (HRESULT hr = state_.Enter("IPdfNameServices::NewStream", u""); FAILED(hr)) return hr;
    return NewCoreStream(store, stream);
  }
  HRESULT STDMETHODCALLTYPE NewDictionary(IUnknown** dictionary) override {
    if (HRESULT hr = state_.Enter("IPdfNameServices::NewDictionary", u""); FAILED(hr)) return hr;
    return NewCoreDictionary(dictionary);
  }
  HRESULT STDMETHODCALLTYPE NewFilterChain(IUnknown** filters) override {
    if (HRESULT hr = state_.Enter("IPdfNameServices::NewFilterChain", u""); FAILED(hr)) return hr;
    return vl::editor::NewFilterChain(filters);
  }

 private:
  HostState& state_;
};

// Shared by the service factories below. T must be constructible from a HostState reference, and
// the object keeps that reference, not a copy.
template <class T>
ComPtr<IUnknown> Make(HostState& state) {
  auto object = MakeCom<T>(state);
  // Returns the object's identity pointer, the one COM compares to tell whether two interfaces
  // belong to the same object. A failed creation gives null.
  return object ? ComPtr<IUnknown>(object->Identity()) : nullptr;
}

}  // namespace

// Makes a new, empty log on each call, or returns null if creation fails. It needs no HostState,
// unlike the services.
ComPtr<IMessageLog> MakeMessageLog() {
  auto log = MakeCom<MessageLog>();
  return log ? ComPtr<IMessageLog>(log.get()) : nullptr;
}

// Each of these calls builds a fresh service object; nothing is cached here, so a caller who wants
// a single instance must keep the returned pointer.
ComPtr<IUnknown> MakeInteractionServices(HostState& s) { return Make<InteractionServices>(s); }
ComPtr<IUnknown> MakeStorageServices(HostState& s) { return Make<StorageServices>(s); }
ComPtr<IUnknown> MakeUtilityServices(HostState& s) { return Make<UtilityServices>(s); }
ComPtr<IUnknown> MakePdfCoreServices(HostState& s) { return Make<PdfCoreServices>(s); }
ComPtr<IUnknown> MakeImagingServices(HostState& s) { return Make<ImagingServices>(s); }
ComPtr<IUnknown> MakePdfNameServices(HostState& s) { return Make<PdfNameServices>(s); }

}  // namespace vl::editor
