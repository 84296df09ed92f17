// Page content writing as the table importer uses it: a writer with graphics and text state,
// paths, and text laid out in a box; the fonts it draws with; optional text layout options.
#pragma once

#include "editor/sdk/base.h"

// A rectangle in page space (points, y upwards).
struct ContentBox {
  double left;
  double bottom;
  double right;
  double top;
};

// A font made by a document for its content writers.
struct IPdfFont : IUnknown {};
VL_DECLARE_IID(IPdfFont, "E300EB5D-9C05-442C-A4CF-56C5701A421B");

// The finished content of one page, as IPdfPage::AddContent takes it.
struct IPageContent : IUnknown {};
VL_DECLARE_IID(IPageContent, "AD41E224-61D7-4797-8BBC-EF80678DA1E7");

struct ITextOptions : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetOptionA(LONG value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOptionB(LONG value) = 0;
};
VL_DECLARE_IID(ITextOptions, "13EDE971-B98A-4B06-89AE-642403A147C9");

// The extension object that makes text options.
struct ITextOptionsSource : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE NewTextOptions(ITextOptions** options) = 0;
};
VL_DECLARE_IID(ITextOptionsSource, "CAE7EEFA-D9BE-4B69-B9E5-B4F6DDB46C34");

struct IContentWriter : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetFillColor(DWORD argb) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetStrokeColor(DWORD argb) = 0;
  // 0 is the thinnest line the device can show.
  virtual HRESULT STDMETHODCALLTYPE SetLineWidth(double width) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFontSize(double size) = 0;
  // 0 fill, 1 stroke, 2 fill and stroke, 3 invisible.
  virtual HRESULT STDMETHODCALLTYPE SetTextRenderMode(LONG mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFont(IPdfFont* font) = 0;
  // Lays the text out from the top of `box` downwards, wrapped at word boundaries to the box's
  // width (a word wider than the box breaks between characters), not clipped at the bottom.
  // `bounds` receives the laid-out text's bounds; an empty text measures 0 high. With
  // measureOnly nothing is drawn. length -1: the text is zero-terminated.
  virtual HRESULT STDMETHODCALLTYPE ShowText(LPCWSTR text, const ContentBox* box, const ContentBox* clip,
                                             BOOL measureOnly, LONG length, ITextOptions* options,
                                             LONG reserved1, LONG reserved2, ContentBox* bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveTo(double x, double y) = 0;
  virtual HRESULT STDMETHODCALLTYPE LineTo(double x, double y) = 0;
  // close = 0 ends the path as it is.
  virtual HRESULT STDMETHODCALLTYPE FinishPath(LONG close) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stroke() = 0;
  virtual HRESULT STDMETHODCALLTYPE SaveState() = 0;
  virtual HRESULT STDMETHODCALLTYPE RestoreState() = 0;
  // Hands out what was written so far; the writer then starts empty and takes new content.
  virtual HRESULT STDMETHODCALLTYPE Finish(IPageContent** content) = 0;
};
VL_DECLARE_IID(IContentWriter, "3BDC95B4-FA96-4D1C-8F7B-4B9E358F5199");

// The page-content model: a page's content parsed into objects that can be removed, inserted and
// written back (IPdfPageContent, IPdfDocumentContent, "op.replaceContent").
struct IPdfPage;
struct IPageContentObject;
struct ICoreObject;
struct IFontObject;

// A matrix a b c d e f of a content object.
struct IObjectMatrix : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetMatrix(double* matrix) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMatrix(double a, double b, double c, double d, double e, double f) = 0;
  // 0: the matrix replaces the object's (the only mode).
  virtual HRESULT STDMETHODCALLTYPE SetMode(LONG mode) = 0;
};
VL_DECLARE_IID(IObjectMatrix, "5D1E8A27-3B4C-4F90-A6D2-7E19C0B4F385");

// An image object of a document, made by IPdfDocumentContent::NewImage.
struct IImageObject : IUnknown {
  // What IPageContentObject::SetImage takes (the image's object number).
  virtual HRESULT STDMETHODCALLTYPE GetHandle(LONG* handle) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWidth(LONG* width) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHeight(LONG* height) = 0;
};
VL_DECLARE_IID(IImageObject, "A0C47E1B-92D3-4B6F-8E05-31F7D2A9C468");

// The objects of a parsed content in drawing order.
struct ICoreCollection : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCount(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetItem(LONG index, IPageContentObject** object) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveAt(LONG index, LONG count) = 0;
  // A new empty object of `kind` (only 2, an image) before `position`; -1 appends.
  virtual HRESULT STDMETHODCALLTYPE InsertNew(LONG kind, LONG position, IPageContentObject** object) = 0;
};
VL_DECLARE_IID(ICoreCollection, "E7B3925C-1A08-4D7E-B34F-9C62D0F1A857");

// The filters a stream's data is encoded with, first applied first (IPdfNameServices::NewFilterChain).
struct ICoreStream : IUnknown {
  // A filter by its PDF name atom (IPdfNameServices::RegisterName); only FlateDecode is known.
  virtual HRESULT STDMETHODCALLTYPE AddFilter(EditorAtom name) = 0;
};
VL_DECLARE_IID(ICoreStream, "C2A61F08-7D3B-4E95-8B1C-5F0E9A4D2B63");

// A parsed content: a working copy; nothing the page draws changes until it is written back.
struct ICoreDocument : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetObjects(ICoreCollection** objects) = 0;
  // The page a page's content belongs to; S_FALSE and null for a nested content.
  virtual HRESULT STDMETHODCALLTYPE GetOwnerPage(IPdfPage** page) = 0;
  // Writes the content as the data of `stream` (an ICoreObject stream of the same document),
  // encoded with `filters` (an ICoreStream; null: as it is). Names the content adds (re-pointed
  // forms, fonts, patterns) go into the /Resources of `owner`, which gets one when it has none.
  // flags: 0.
  virtual HRESULT STDMETHODCALLTYPE SetStreamContent(IUnknown* stream, ICoreObject* owner, LONG flags,
                                                     IUnknown* filters) = 0;
};
VL_DECLARE_IID(ICoreDocument, "3C8F0D64-B27A-4E15-9D48-A61E5B0C7F92");

// Queried from an IPdfPage of the editor.
struct IPdfPageContent : IUnknown {
  // The page's content parsed afresh (flags: 2).
  virtual HRESULT STDMETHODCALLTYPE GetContentRoot(LONG flags, ICoreDocument** content) = 0;
  // The page's dictionary (its /Resources may be inherited through /Parent).
  virtual HRESULT STDMETHODCALLTYPE GetDictionary(ICoreObject** dictionary) = 0;
};
VL_DECLARE_IID(IPdfPageContent, "91F2C6A3-0D5E-4B87-A3C9-E4D8127B60F5");

// A colour operand of a path or text object.
enum ContentOperandType : LONG {
  kOperandColour = 0,
  kOperandPattern = 10,
};

struct IContentOperand : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetType(LONG* type) = 0;
  // A pattern's object number (0 for a direct one, or for a colour).
  virtual HRESULT STDMETHODCALLTYPE GetResourceIndex(LONG* index) = 0;
  // Paints with another pattern object from now on: every use of this pattern in the content
  // the operand belongs to draws `index` once the content is written back.
  virtual HRESULT STDMETHODCALLTYPE SetResourceIndex(LONG index) = 0;
};
VL_DECLARE_IID(IContentOperand, "8E2B4C61-7A93-4D05-B1F8-2C6E9A0D3B74");

enum PathPaintFlags : LONG {
  kPaintFill = 0x1,
  kPaintStroke = 0x2,
};

struct IPathProperties : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetPaintFlags(LONG* flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFill(IContentOperand** fill) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStroke(IContentOperand** stroke) = 0;
};
VL_DECLARE_IID(IPathProperties, "3F7A0D92-5C1E-4B68-9E24-A81D6C3B0F57");

// Content modes of IContentGroup::GetContent and IContentItem::GetContent.
enum NestedContentMode : LONG {
  kContentRead = 0,
  kContentWrite = 2,
};

// A form XObject of a document (IPdfDocumentContent::GetObjectByIndex answers one for a form).
struct IContentGroup : IUnknown {
  // The form's object number.
  virtual HRESULT STDMETHODCALLTYPE GetIndex(LONG* index) = 0;
  // The form's content parsed afresh with its resources.
  virtual HRESULT STDMETHODCALLTYPE GetContent(LONG mode, ICoreDocument** content) = 0;
  // /Matrix: a b c d e f (identity when the form has none).
  virtual HRESULT STDMETHODCALLTYPE GetMatrix(double* matrix) = 0;
  // Makes `content` (parsed from this form or from the form this one was copied from) this form's
  // content, in place: every user of this form object draws it (flags 2).
  virtual HRESULT STDMETHODCALLTYPE SetContent(ICoreDocument* content, LONG flags) = 0;
  // The form's stream dictionary.
  virtual HRESULT STDMETHODCALLTYPE GetDictionary(ICoreObject** dictionary) = 0;
};
VL_DECLARE_IID(IContentGroup, "B94E1A37-2D6C-4F80-8A5B-0C3F7E9D2164");

enum ContentItemKind : LONG {
  kItemOther = 0,
  kItemTilingPattern = 1,
};

// A pattern of a document.
struct IContentItem : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetKind(LONG* kind) = 0;
  // A tiling pattern's cell content; E_NOTIMPL for other kinds.
  virtual HRESULT STDMETHODCALLTYPE GetContent(LONG mode, ICoreDocument** content) = 0;
  // The pattern's object number.
  virtual HRESULT STDMETHODCALLTYPE GetId(LONG* id) = 0;
  // As IContentGroup::SetContent, for a tiling pattern's cell.
  virtual HRESULT STDMETHODCALLTYPE SetContent(ICoreDocument* content, LONG flags) = 0;
};
VL_DECLARE_IID(IContentItem, "5A0C8E43-F1B7-4D29-96E3-7B2D4A1C0E85");

// Queried from an IPdfDocument of the editor.
struct IPdfDocumentContent : IUnknown {
  // An image object of a 24-bit bitmap (IHostBitmap of kBitmapBgr24); flags 0.
  virtual HRESULT STDMETHODCALLTYPE NewImage(IUnknown* bitmap, LONG flags, IImageObject** image) = 0;
  // The object of an object number: an IContentGroup for a form XObject; S_FALSE and null when the
  // document has no such object, E_NOINTERFACE for an object of another kind.
  virtual HRESULT STDMETHODCALLTYPE GetObjectByIndex(LONG index, IUnknown** object) = 0;
  // The pattern of an object number; S_FALSE and null when the document has no pattern there.
  virtual HRESULT STDMETHODCALLTYPE GetResourceItem(LONG index, IContentItem** item) = 0;
  // Adds a copy of a form or pattern of this document as a new object: its dictionary (with a
  // /Group and /Resources of its own, /Subtype /Form for a form that lacks it) and its stream.
  // A dictionary or stream of this document's core objects (ICoreObject) becomes an object of
  // its own as it is. `index` receives the new object number.
  virtual HRESULT STDMETHODCALLTYPE AddObject(IUnknown* object, LONG* index) = 0;
  // The document's store of core objects, which IPdfNameServices::NewStream makes streams in.
  virtual HRESULT STDMETHODCALLTYPE GetCoreDocument(IUnknown** store) = 0;
  // `stream` (an ICoreObject stream of this document, a glyph procedure) parsed into a content
  // whose names resolve in `resources` (a dictionary; null: none).
  virtual HRESULT STDMETHODCALLTYPE ParseContent(IUnknown* stream, ICoreObject* resources,
                                                 ICoreDocument** content) = 0;
};

// Queried from a text object of a parsed content.
struct ITextProperties : IUnknown {
  // The font the text shows; for text that shows several, the first Type3 font among them (the
  // one GetResourceIndex names), else the first. S_FALSE and null when it shows none the
  // document knows.
  virtual HRESULT STDMETHODCALLTYPE GetFont(IFontObject** font) = 0;
  // That font's object number (0 for none): IPdfDocument::GetFontById's id.
  virtual HRESULT STDMETHODCALLTYPE GetFontId(LONG* id) = 0;
};
VL_DECLARE_IID(ITextProperties, "9D4E2B71-3A6C-4F08-B5E9-1C7D0A8F6E24");
VL_DECLARE_IID(IPdfDocumentContent, "6B09E4D2-C83F-4A17-9E5B-0D2A7F3C81E6");
