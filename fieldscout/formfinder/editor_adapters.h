// The field finder's seams over the editor's objects: a page's text layer as a PageTextView,
// the document's form as a FieldWriter, and the document's fonts as the glyph test reads them.
#pragma once

#include "com/comptr.h"
#include "editor/sdk/sdk.h"

#include "formfinder/creation.h"
#include "formfinder/glyphs.h"
#include "formfinder/page_text.h"

#include <optional>
#include <vector>

namespace fieldscout::formfinder {

// The editor's geometry service (IUtilityServices::NewGeometryService) as the text steps measure.
class EditorGeometry : public TextGeometry {
 public:
  explicit EditorGeometry(vl::ComPtr<IGeometryService> service) : service_(std::move(service)) {}
  Rect LineBounds(const LineRecord& line) const override;
  Rect LineRect(const LineRecord& line) const override;
  bool Intersects(const Rect& a, const Rect& b) const override;
  Rect QuadToRect(const Quad& q) const override;
  Rect Union(const Rect& a, const Rect& b) const override;

 private:
  vl::ComPtr<IGeometryService> service_;
};

// Reads through IPageText; an item the editor refuses reads as empty. Given the editor's utilities
// it measures with a geometry service of theirs (without one, when the editor makes none).
class EditorPageText : public PageTextView {
 public:
  explicit EditorPageText(IPageText* text, IUtilityServices* utilities = nullptr);
  const TextGeometry* Geometry() const override { return geometry_ ? &*geometry_ : nullptr; }
  int32_t LineCount() const override;
  LineRecord Line(int32_t index) const override;
  bool String(int32_t first, int32_t count, std::u16string* out) const override;
  Rect CharBox(int32_t index) const override;
  Quad CharQuad(int32_t index) const override;
  int32_t FontId(int32_t index) const override;

 private:
  vl::ComPtr<IPageText> text_;
  std::optional<EditorGeometry> geometry_;
};

// A page's text as displayed: boxes, quads and line placements mapped with the page matrix, so
// that on a turned page runs still read left to right and lines lie on their baselines.
class DisplayedPageText : public PageTextView {
 public:
  DisplayedPageText(const PageTextView& text, const AffineMatrix& pageMatrix) : text_(text), m_(pageMatrix) {}
  const TextGeometry* Geometry() const override { return text_.Geometry(); }
  int32_t LineCount() const override { return text_.LineCount(); }
  LineRecord Line(int32_t index) const override;
  bool String(int32_t first, int32_t count, std::u16string* out) const override {
    return text_.String(first, count, out);
  }
  Rect CharBox(int32_t index) const override { return TransformRectBounds(m_, text_.CharBox(index)); }
  Quad CharQuad(int32_t index) const override;

 private:
  const PageTextView& text_;
  AffineMatrix m_;
};

// The form of a document and the editor's "op.annots.addNew".
class EditorFieldWriter : public FieldWriter {
 public:
  EditorFieldWriter(IHostApplication* application, IPdfDocument* document);

  std::vector<ExistingField> ExistingFields() override;
  AffineMatrix PageMatrix(int32_t page) override;
  int32_t CreateField(const std::u16string& name, int32_t kind, int32_t page, const Rect& rect) override;
  void SetFlags(int32_t field, uint32_t flags) override;
  void SetMaxLength(int32_t field, int32_t maxLength) override;
  void SetAlternateName(int32_t field, const std::u16string& name) override;
  int32_t WidgetCount(int32_t field) override;
  void SetUpWidget(const Widget& widget, int32_t rotation, const std::u16string* onState) override;
  HRESULT SubmitNewAnnotations(const std::vector<Widget>& widgets) override;
  void SelectField(int32_t field) override;
  void ShowSelection() override;

 private:
  IFormField* Field(int32_t id) const;

  vl::ComPtr<IHostApplication> application_;
  vl::ComPtr<IPdfDocument> document_;
  vl::ComPtr<IDocumentStatus> form_;
  std::vector<vl::ComPtr<IFormField>> fields_;  // field ids index this list
  vl::ComPtr<IFormFieldSet> selection_;         // made with the first created field
  bool selectionAsked_ = false;
};

// The font dictionary's /Subtype is /Type0.
bool IsType0Font(IFontObject* font);
// The /Subtype name atom of the font's dictionary; for a Type0 font that of its first descendant
// (0 when /DescendantFonts is no array, is empty or does not start with a dictionary).
EditorAtom GetEffectiveFontSubtype(IFontObject* font);
// The font's /FontDescriptor; for a Type0 font that of its first descendant; null without one.
vl::ComPtr<ICoreObject> GetFontDescriptor(IFontObject* font);

// What the glyph test reads of a font of the document: its names and descriptor flags, read
// under the document's read lock where the document has one.
std::optional<FontFacts> ReadFontFacts(IPdfDocument* document, int32_t fontId);

// The page matrix (identity when the page cannot give one).
AffineMatrix PageMatrixOf(IPdfPage* page);

}  // namespace fieldscout::formfinder
