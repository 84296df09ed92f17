// The editor's named extension objects ("KOR", "ZOL", "TEV", "WIM", "NOB", "GUH") and their service
// interfaces, plus the small objects those services hand out.
#pragma once

#include "editor/sdk/base.h"

struct ICommandUpdater;
struct IMemoryBuffer;
struct IMessageLog;
struct IIndexSet;
struct IProgress;
struct IValueTree;
struct IOperation;
struct IColorValue;
struct INumberField;
struct UiDialogDescriptor;
struct IGeometryService;
struct IMenu;
struct IToolbar;
struct IWindow;

struct IIcon : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetId(EditorAtom* id) = 0;
};
VL_DECLARE_IID(IIcon, "B0DFBBF2-4B14-4413-BADF-5A218EB43169");

// The colours of the editor's theme, ARGB.
enum ThemeColor : LONG {
  kThemeHighlight = 29,  // what is selected
};
struct IThemeColors : public IUnknown {
  // E_INVALIDARG for an index the theme does not know.
  virtual HRESULT STDMETHODCALLTYPE GetSystemColor(LONG index, ULONG* argb) = 0;
};
VL_DECLARE_IID(IThemeColors, "C3727E4D-A360-493A-ADBF-D49D6613CEF6");

// "KOR"
struct IInteractionServices : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetIcon(EditorAtom icon, IIcon** result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIconByName(LPCWSTR name, IIcon** result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCommandUpdater(ICommandUpdater** updater) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreatePen(ULONG argb, double width, IUnknown** pen) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateBrush(ULONG argb, IUnknown** brush) = 0;
  // Builds the dialog and attaches the descriptor's handler (kUiAttach); RunModal initialises it.
  // A descriptor without a layout makes a child control instead: a window of the class `name`
  // inside `owner`, handled by `handler`, which is attached and then initialised at once.
  virtual HRESULT STDMETHODCALLTYPE CreateDialog(const UiDialogDescriptor* descriptor, IWindow** window) = 0;
  // A modal message: caption, title line and text; flags 0x300 an error.
  virtual HRESULT STDMETHODCALLTYPE ShowMessage(LPCWSTR caption, LPCWSTR title, LPCWSTR text, HWND owner,
                                                LONG flags, LONG reserved) = 0;
  // A number field in the place of placeholder (a control of a dialog, or a list cell).
  virtual HRESULT STDMETHODCALLTYPE CreateNumberField(IWindow* placeholder, INumberField** field) = 0;
  // The mouse cursor by the editor's cursor id (-1 the default one); changes between Begin and End
  // show as one.
  virtual HRESULT STDMETHODCALLTYPE BeginSetCursor() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCursor(LONG cursor) = 0;
  virtual HRESULT STDMETHODCALLTYPE EndSetCursor() = 0;
  // An empty IPolygon.
  virtual HRESULT STDMETHODCALLTYPE CreatePolygon(IUnknown** polygon) = 0;
  // An IPixelBuffer of the size, every byte 0.
  virtual HRESULT STDMETHODCALLTYPE CreateDisplayImage(LONG width, LONG height, IUnknown** image) = 0;
  // window takes the place of placeholder (its rectangle, its place among its siblings); the
  // placeholder goes.
  virtual HRESULT STDMETHODCALLTYPE ReplaceControl(IWindow* placeholder, IWindow* window) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetThemeColors(IThemeColors** colors) = 0;
  // An empty drop-down menu (IMenu, answered by a toolbar item's SetMenu).
  virtual HRESULT STDMETHODCALLTYPE CreateMenu(IMenu** menu) = 0;
  // An empty toolbar named name (IToolbar) for window; it is shown once a toolbar strip holds it.
  virtual HRESULT STDMETHODCALLTYPE CreateToolbar(IWindow* window, LONG reserved1, LPCWSTR name, LONG reserved2,
                                                  LONG style, IToolbar** toolbar) = 0;
};
VL_DECLARE_IID(IInteractionServices, "15B60E81-4C58-4885-BD4D-6A75C11E3F7A");

// "ZOL"
struct IStorageServices : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetFileSystem(IFileSystem** fileSystem) = 0;
  // Copies up to length bytes (-1: all) from source to target.
  virtual HRESULT STDMETHODCALLTYPE CopyStream(IStream* source, IStream* target, LONGLONG length, LONG reserved1,
                                               LONG reserved2, LONG reserved3) = 0;
};
VL_DECLARE_IID(IStorageServices, "35781DDC-2C21-4BB1-BCD5-86579DC61A8B");

// "TEV"
struct IUtilityServices : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE NewBuffer(ULONG size, IMemoryBuffer** buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE NewValueTree(IValueTree** tree) = 0;
  // text: UTF-16 XML of byteLength bytes; root: the element that becomes the tree's root.
  virtual HRESULT STDMETHODCALLTYPE ParseXmlTree(LPCWSTR text, LONG byteLength, BSTR root, IValueTree** tree) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMessageLog(IMessageLog** log) = 0;
  virtual HRESULT STDMETHODCALLTYPE NewPageRange(IPageRangeControl** range) = 0;
  // S_OK when hr means a cancellation, S_FALSE otherwise.
  virtual HRESULT STDMETHODCALLTYPE IsCancelResult(HRESULT hr) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateSubProgress(IProgress* parent, double weight, IProgress** progress) = 0;
  virtual HRESULT STDMETHODCALLTYPE NewIndexSet(IIndexSet** set) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddOperationInput(IOperation* operation, IUnknown* input) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInputCount(IOperation* operation, LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInput(IOperation* operation, LONG index, IUnknown** input) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOperationOutput(IOperation* operation, LONG index, IUnknown** output) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOperationOutput(IOperation* operation, IUnknown* output) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPaperSize(LONG paper, LONG reserved, double* width, double* height) = 0;
  virtual HRESULT STDMETHODCALLTYPE NewColor(IColorValue** color) = 0;
  virtual HRESULT STDMETHODCALLTYPE NewGeometryService(IGeometryService** service) = 0;
  // The words the editor shows a person for a failure code.
  virtual HRESULT STDMETHODCALLTYPE GetErrorText(HRESULT hr, BSTR* text) = 0;
};
VL_DECLARE_IID(IUtilityServices, "EAFA1637-EDD7-407A-BA3B-42E0F747AAFF");

struct IPageTextOptions : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetFirstOption(LONG value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSecondOption(LONG value) = 0;
};
VL_DECLARE_IID(IPageTextOptions, "E5780112-3D19-4DE7-8ED2-1F3FEC7B2EBE");

// "WIM"
struct IPdfCoreServices : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE NewRenderTarget(IRenderTarget** target) = 0;
  virtual HRESULT STDMETHODCALLTYPE NewDrawOptions(IDrawOptions** options) = 0;
  virtual HRESULT STDMETHODCALLTYPE NewPageTextOptions(LONG mode, IPageTextOptions** options) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetResourceList(IResourceList** list) = 0;
};
VL_DECLARE_IID(IPdfCoreServices, "B1515A28-FD75-496F-B27D-FB6E36AA4B86");

// "NOB"
struct IImagingServices : public IUnknown {
  // format: 3 grey 8-bit, 5 24-bit, 6 32-bit; colour: initial ARGB fill.
  virtual HRESULT STDMETHODCALLTYPE CreateBitmap(LONG width, LONG height, LONG format, ULONG colour,
                                                 IHostBitmap** bitmap) = 0;
  virtual HRESULT STDMETHODCALLTYPE NewImageWriter(IUnknown** writer) = 0;
  virtual HRESULT STDMETHODCALLTYPE NewImageEncoder(IUnknown** encoder) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClipboardImage(LONG reserved1, LONG reserved2, IUnknown** item,
                                                      IHostBitmap** bitmap) = 0;
};
VL_DECLARE_IID(IImagingServices, "67C58B4F-7C45-4019-AD33-16580A598F8F");

// "GUH"
struct IPdfNameServices : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RegisterName(LPCWSTR name, EditorAtom* atom) = 0;
  virtual HRESULT STDMETHODCALLTYPE NewStream(IUnknown* store, IUnknown** stream) = 0;
  virtual HRESULT STDMETHODCALLTYPE NewDictionary(IUnknown** dictionary) = 0;
  virtual HRESULT STDMETHODCALLTYPE NewFilterChain(IUnknown** filters) = 0;
};
VL_DECLARE_IID(IPdfNameServices, "20DA882F-C691-478E-9FB4-716151CC7AAA");

// The names the resource list marks as defaults, one per category.
struct IResourceLookup : public IUnknown {
  // category: 0 grey, 1 RGB, 2 CMYK. S_FALSE and a null name when the category has no default.
  virtual HRESULT STDMETHODCALLTYPE GetName(LONG category, BSTR* name) = 0;
};
VL_DECLARE_IID(IResourceLookup, "C7FFB2CE-6709-43BD-9C34-6C5955201EE5");

// The colour profiles the editor offers, each with its category (0 grey, 1 RGB, 2 CMYK, other
// values for the rest).
struct IResourceList : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetDefaults(IResourceLookup** lookup) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCount(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetEntry(LONG index, BSTR* name, LONG* category) = 0;
};
VL_DECLARE_IID(IResourceList, "618DD6B1-F39B-4C27-AF3D-257AD5EEC73D");
