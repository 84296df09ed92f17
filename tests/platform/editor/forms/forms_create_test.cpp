// Form fields and widgets of the stand-in editor: made by kind, put on their pages by
// "op.annots.addNew", saved, checked by another PDF tool, reopened and filled.
#include "editor/host/documents/documents.h"
#include "editor/host/forms/forms.h"
#include "editor/host/host.h"

#include "support/hr_matchers.h"
#include "support/pdf_objects.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace {

using vl::ComPtr;
using vl::test::HrIs;

// Takes over the BSTR and frees it, so the caller must not use it again. Null gives an empty
// string, and the stored length is used instead of a search for the terminator.
std::u16string Text(BSTR s) {
  std::u16string r = s ? std::u16string(s, SysStringLen(s)) : std::u16string();
  SysFreeString(s);
  return r;
}

ComPtr<IPdfDocument> NewDocument(int pages, LONG rotation = 0) {
  ComPtr<IPdfDocument> doc;
  EXPECT_THAT(vl::editor::NewPdfDocument(doc.put()), HrIs(S_OK));
  ComPtr<IPageList> list;
  doc->GetPages(list.put());
  // A page of 612 x 792 points, 8.5 x 11 inches. PDF coordinates start at the bottom left, so in
  // the rectangles below the fourth number is the top edge.
  const double box[4] = {0, 0, 612, 792};
  for (int i = 0; i < pages; ++i) {
    ComPtr<IPdfPage> page;
    EXPECT_THAT(list->InsertPage(-1, box, page.put()), HrIs(S_OK));
    page->SetRotation(rotation);
  }
  return doc;
}

ComPtr<IPdfDocument> Open(const std::filesystem::path& file) {
  ComPtr<IPdfDocument> doc;
  // ASSERT cannot be used in a function that returns a value, so a failed open is recorded here
  // and the caller carries on with whatever pointer it gets.
  EXPECT_THAT(vl::editor::OpenPdfDocument(file, doc.put()), HrIs(S_OK));
  return doc;
}

// Runs "op.annots.addNew" over the widgets as a plug-in does.
HRESULT AddNew(vl::editor::Host& host, const std::vector<ComPtr<IAnnotationList>>& widgets) {
  EditorAtom id = 0;
  // Operations are created by numeric id, so the name is first turned into one by the application.
  host.application()->RegisterAtom(u"op.annots.addNew", -1, &id);
  ComPtr<IOperation> op;
  if (HRESULT hr = host.application()->CreateOperation(id, op.put()); FAILED(hr)) return hr;
  ComPtr<IValueTree> params;
  ComPtr<IValueNode> root, input;
  // The operation takes its arguments from a tree: the widgets are the items of the node "Input"
  // under the root. The tree has to be filled before Do, which reads it.
  op->GetParams(params.put());
  params->GetRoot(root.put());
  root->GetOrAddChild(u"Input", input.put());
  for (const auto& w : widgets) {
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    // Index -1 asks for a new item at the end, so the widgets are handed over in the vector's
    // order. A null widget is passed on too, which leaves the refusal to the operation itself.
    index.lVal = -1;
    ComPtr<IValueNode> item;
    EXPECT_THAT(input->GetItem(index, 0, item.put()), HrIs(S_OK));
    item->SetObject(w.get());
  }
  // The result is handed back untouched because success has two forms: S_OK when widgets were
  // added and S_FALSE for an empty list.
  return op->Do(0);
}

// A field together with its widgets, in the order in which their rectangles were given, so
// widgets[i] belongs to rectangle i.
struct Made {
  ComPtr<IFormField> field;
  std::vector<ComPtr<IAnnotationList>> widgets;
};

// CreateField is called once per rectangle with the same name, and a repeated name adds a widget
// to the existing field. Three rectangles thus give one field with three widgets, which the count
// check confirms. At least one rectangle is needed, as the field is used after the loop.
Made Create(IDocumentStatus* form, const char16_t* name, LONG kind, LONG page, std::vector<std::array<double, 4>> rects) {
  Made made;
  for (const auto& r : rects) {
    made.field.reset();
    EXPECT_THAT(form->CreateField(name, kind, page, r.data(), made.field.put()), HrIs(S_OK));
  }
  LONG count = 0;
  made.field->GetWidgetCount(&count);
  EXPECT_EQ(count, static_cast<LONG>(rects.size()));
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IAnnotationList> w;
    made.field->GetWidget(i, w.put());
    made.widgets.push_back(w);
  }
  return made;
}

// The redirection applies to the last command of a pipeline, and so does the exit status. Compare
// the result only with 0: on POSIX systems std::system returns a wait status, not the plain exit
// code.
int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

TEST(FormFields, EachKindRoundTripsThroughSaveAndAnotherReader) {
  vl::editor::Host host;
  ComPtr<IPdfDocument> doc = NewDocument(2);
  ComPtr<IDocumentStatus> form;
  ASSERT_THAT(doc->GetStatus(form.put()), HrIs(S_OK));
  // Starts at a value the call cannot rightly return, so a call that succeeds without writing its
  // result is noticed.
  LONG count = -1;
  EXPECT_THAT(form->GetFieldCount(&count), HrIs(S_OK));
  EXPECT_EQ(count, 0);

  Made name = Create(form.get(), u"Name", kFieldText, 0, {{{100, 700, 300, 720}}});
  EXPECT_THAT(name.field->SetFlags(kFieldFlagComb), HrIs(S_OK));
  EXPECT_THAT(name.field->SetMaxLength(8), HrIs(S_OK));
  EXPECT_THAT(name.field->SetAlternateName(u"Your name"), HrIs(S_OK));
  Made notes = Create(form.get(), u"Notes", kFieldText, 0, {{{100, 500, 400, 560}}});
  notes.field->SetFlags(kFieldFlagMultiline);
  Made agree = Create(form.get(), u"Agree", kFieldCheckBox, 0, {{{100, 650, 112, 662}}});
  // The three buttons share one field and differ by the name of their on state, set below. The
  // first rectangle is the highest on the page, and the reread checks its top edge, 612.
  Made colour = Create(form.get(), u"Colour", kFieldRadio, 1, {{{100, 600, 112, 612}}, {{100, 580, 112, 592}}, {{100, 560, 112, 572}}});
  const char16_t* onStates[] = {u"Red", u"Green", u"Blue"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_THAT(colour.widgets[i]->SetOnStateName(onStates[i]), HrIs(S_OK));
    ComPtr<IWidgetAppearance> appearance;
    ASSERT_THAT(colour.widgets[i]->GetAppearance(appearance.put()), HrIs(S_OK));
    ComPtr<IWidgetPart> part;
    appearance->GetPart(part.put());
    // The change is passed back up step by step: value into part, part into appearance, appearance
    // into widget. Keep this order, so that what is handed over already holds the new value.
    part->SetValue(-1);
    appearance->SetPart(part.get());
    EXPECT_THAT(colour.widgets[i]->SetAppearance(appearance.get()), HrIs(S_OK));
  }
  Made sign = Create(form.get(), u"Signature", kFieldSignature, 1, {{{300, 100, 500, 140}}});

  // Made but not yet on a page.
  LONG page = 7;
  // The page was given to CreateField, yet the widget reports -1 until "op.annots.addNew" has
  // placed it. Starting from 7 shows that the -1 was written by the call.
  EXPECT_THAT(name.widgets[0]->GetPageIndex(&page), HrIs(S_OK));
  EXPECT_EQ(page, -1);
  std::vector<ComPtr<IAnnotationList>> all;
  // Collects 1 + 1 + 1 + 3 + 1 = 7 widgets from both pages for a single run of the operation,
  // which must put each on the page named when it was created.
  for (const Made* m : {&name, &notes, &agree, &colour, &sign}) all.insert(all.end(), m->widgets.begin(), m->widgets.end());
  ASSERT_THAT(AddNew(host, all), HrIs(S_OK));
  EXPECT_THAT(colour.widgets[2]->GetPageIndex(&page), HrIs(S_OK));
  EXPECT_EQ(page, 1);

  const std::filesystem::path file = vl::test::ScratchPath("forms-kinds.pdf");
  ASSERT_THAT(doc->SaveAs(file.u16string().c_str()), HrIs(S_OK));
  // qpdf exits with 0 only if it finds neither errors nor warnings, so a file it merely manages to
  // repair fails here. The tool must be installed for this test to pass.
  EXPECT_EQ(Shell("qpdf --check '" + file.string() + "'"), 0);

  ComPtr<IPdfDocument> again = Open(file);
  ComPtr<IDocumentStatus> reread;
  ASSERT_THAT(again->GetStatus(reread.put()), HrIs(S_OK));
  ASSERT_THAT(reread->GetFieldCount(&count), HrIs(S_OK));
  // Seven widgets were placed but five fields are expected, since the three radio buttons count as
  // one. The check is fatal because the loop below runs up to this count.
  ASSERT_EQ(count, 5);
  // What a field must look like after reopening. The page, left edge and top edge are those of its
  // first widget; flags names only the bits that have to be set.
  struct Expect {
    LONG kind, widgets, page;
    double x0, y1;
    ULONG flags;
  };
  std::map<std::u16string, Expect> expected = {
      {u"Name", {kFieldText, 1, 0, 100, 720, kFieldFlagComb}},
      {u"Notes", {kFieldText, 1, 0, 100, 560, kFieldFlagMultiline}},
      {u"Agree", {kFieldCheckBox, 1, 0, 100, 662, 0}},
      {u"Colour", {kFieldRadio, 3, 1, 100, 612, kFieldFlagRadio}},
      {u"Signature", {kFieldSignature, 1, 1, 300, 140, 0}},
  };
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IFormField> field;
    ASSERT_THAT(reread->GetField(i, field.put()), HrIs(S_OK));
    BSTR n = nullptr;
    field->GetFullName(&n);
    const std::u16string fullName = Text(n);
    SCOPED_TRACE(vl::editor::ToUtf8(fullName));
    // Must come before the lookup: operator[] on a map would add a blank entry for an unknown name
    // and hide the real mistake. Looking fields up by name also leaves their order in the file
    // open.
    ASSERT_TRUE(expected.count(fullName));
    const Expect& e = expected[fullName];
    LONG kind = 0, widgets = 0;
    ULONG flags = 0;
    field->GetKind(&kind);
    field->GetWidgetCount(&widgets);
    field->GetFlags(&flags);
    EXPECT_EQ(kind, e.kind);
    EXPECT_EQ(widgets, e.widgets);
    // Masking lets a field carry further flags. An expected value of 0 therefore checks nothing
    // about the flags of that field.
    EXPECT_EQ(flags & e.flags, e.flags);
    ComPtr<IAnnotationList> w;
    ASSERT_THAT(field->GetWidget(0, w.put()), HrIs(S_OK));
    double r[4];
    w->GetRect(r);
    w->GetPageIndex(&page);
    EXPECT_EQ(page, e.page);
    // Saving writes coordinates as decimal text, so a small difference is allowed.
    EXPECT_NEAR(r[0], e.x0, 0.01);
    EXPECT_NEAR(r[3], e.y1, 0.01);
  }

  // A reader fills the text field; the value survives another save.
  ASSERT_THAT(vl::editor::FillTextField(again.get(), u"Notes", u"Filled in"), HrIs(S_OK));
  // Saved under a second name, because the first file is still searched for the radio button names
  // at the end of the test.
  const std::filesystem::path filled = vl::test::ScratchPath("forms-kinds-filled.pdf");
  ASSERT_THAT(again->SaveAs(filled.u16string().c_str()), HrIs(S_OK));
  EXPECT_EQ(Shell("qpdf --check '" + filled.string() + "'"), 0);
  std::u16string value;
  // The reopened document is a temporary that lives until the end of this full expression, long
  // enough for the value to be copied into the string.
  ASSERT_THAT(vl::editor::ReadFieldValue(Open(filled).get(), u"Notes", value), HrIs(S_OK));
  EXPECT_EQ(value, u"Filled in");
  // The radio buttons' on states are the names given; appearances exist for them and for off.
  const std::string qdf = "qpdf --qdf --object-streams=disable '" + file.string() + "' - | grep -a -c ";
  // The qdf form leaves streams uncompressed and object streams off, so names can be found as
  // plain text. grep -a searches binary data as text and exits with 0 when at least one line
  // matches.
  EXPECT_EQ(Shell(qdf + "'/Green'"), 0);
  EXPECT_EQ(Shell(qdf + "'/NeedAppearances true'"), 0);
}

TEST(FormFields, ExistingFieldsAndWidgetsOfAnInteractiveForm) {
  ComPtr<IPdfDocument> doc = Open(std::filesystem::path(vl::test::SamplesDir()) / "pdf/libreoffice-form.pdf");
  ComPtr<IDocumentStatus> form;
  ASSERT_THAT(doc->GetStatus(form.put()), HrIs(S_OK));
  LONG count = 0;
  ASSERT_THAT(form->GetFieldCount(&count), HrIs(S_OK));
  EXPECT_EQ(count, 8);
  // Collected by name so that the checks after the loop do not depend on the order of the fields
  // in the sample. Two buttons of one radio field appear as a single entry with two widgets.
  std::map<std::u16string, std::pair<LONG, LONG>> seen;  // name → kind, widgets
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IFormField> field;
    ASSERT_THAT(form->GetField(i, field.put()), HrIs(S_OK));
    BSTR n = nullptr;
    field->GetFullName(&n);
    LONG kind = 0, widgets = 0;
    field->GetKind(&kind);
    field->GetWidgetCount(&widgets);
    seen[Text(n)] = {kind, widgets};
    for (LONG j = 0; j < widgets; ++j) {
      ComPtr<IAnnotationList> w;
      ASSERT_THAT(field->GetWidget(j, w.put()), HrIs(S_OK));
      LONG page = -1;
      EXPECT_THAT(w->GetPageIndex(&page), HrIs(S_OK));
      EXPECT_EQ(page, 0);
    }
  }
  EXPECT_EQ(seen[u"First Name"], std::make_pair(LONG(kFieldText), LONG(1)));
  EXPECT_EQ(seen[u"female"], std::make_pair(LONG(kFieldRadio), LONG(2)));
  EXPECT_EQ(seen[u"gdpr"], std::make_pair(LONG(kFieldCheckBox), LONG(1)));
  ComPtr<IFormField> none;
  // Valid indexes run from 0 to count - 1, so count is the first one out of range.
  EXPECT_THAT(form->GetField(count, none.put()), HrIs(E_INVALIDARG));
  EXPECT_FALSE(none);
}

// Writers that merge documents or add widgets page by page can leave a page's widgets out of the
// form's field list; the page still shows them, and the form has them: a field of its own, or the
// parent field of its widgets. Other annotations are no fields.
TEST(FormFields, WidgetsOnPagesThatTheFieldListLeavesOutAreFieldsToo) {
  const std::filesystem::path file = vl::test::ScratchPath("forms-unlisted-widgets.pdf");
  // Objects are numbered by position, starting at 1. The field list names only object 5. The
  // second page holds the unlisted field 6, the link 9, and the widgets 7 and 10 of parent 8, with
  // 7 entered twice. The temporary stream is closed before the file is opened below.
  std::ofstream(file, std::ios::binary) << vl::test::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R 7 0 R 9 0 R 10 0 R 7 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Listed) /Rect [10 10 110 30] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Unlisted) /Rect [10 700 200 720] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /Rect [10 600 22 612] /AS /Off >>",
      "<< /FT /Btn /Ff 49152 /T (Group) /Kids [7 0 R 10 0 R] >>",
      "<< /Type /Annot /Subtype /Link /Rect [300 300 400 320] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /Rect [40 600 52 612] /AS /Off >>",
  });
  ComPtr<IPdfDocument> doc = Open(file);
  ComPtr<IDocumentStatus> form;
  ASSERT_THAT(doc->GetStatus(form.put()), HrIs(S_OK));
  LONG count = 0;
  ASSERT_THAT(form->GetFieldCount(&count), HrIs(S_OK));
  // Listed, Unlisted and Group: widgets 7 and 10 lead to the same parent, so they add one field,
  // and the link adds none. The repeated entry for 7 must not count again, which is why Group is
  // expected with two widgets.
  ASSERT_EQ(count, 3);
  struct Seen {
    std::u16string name;
    LONG kind, widgets, page;
    double top;
  };
  // The order matters here, unlike in the tests that look fields up by name: the listed field
  // comes first, then the others as the page's annotations lead to them.
  const Seen expected[] = {
      {u"Listed", kFieldText, 1, 0, 30}, {u"Unlisted", kFieldText, 1, 1, 720}, {u"Group", kFieldRadio, 2, 1, 612}};
  for (LONG i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    ComPtr<IFormField> field;
    ASSERT_THAT(form->GetField(i, field.put()), HrIs(S_OK));
    BSTR n = nullptr;
    field->GetFullName(&n);
    EXPECT_EQ(Text(n), expected[i].name);
    LONG kind = 0, widgets = 0, page = -1;
    field->GetKind(&kind);
    field->GetWidgetCount(&widgets);
    EXPECT_EQ(kind, expected[i].kind);
    EXPECT_EQ(widgets, expected[i].widgets);
    ComPtr<IAnnotationList> widget;
    ASSERT_THAT(field->GetWidget(0, widget.put()), HrIs(S_OK));
    EXPECT_THAT(widget->GetPageIndex(&page), HrIs(S_OK));
    EXPECT_EQ(page, expected[i].page);
    double rect[4] = {};
    EXPECT_THAT(widget->GetRect(rect), HrIs(S_OK));
    EXPECT_EQ(rect[3], expected[i].top);
  }
  ComPtr<IFormField> none;
  EXPECT_THAT(form->GetField(count, none.put()), HrIs(E_INVALIDARG));
  std::filesystem::remove(file);
}

TEST(FormFields, CreationAndAddNewRefuseWhatTheyCannotPlace) {
  vl::editor::Host host;
  ComPtr<IPdfDocument> doc = NewDocument(1);
  ComPtr<IDocumentStatus> form;
  ASSERT_THAT(doc->GetStatus(form.put()), HrIs(S_OK));
  // The empty rectangle has the same left and right edge, 10, so it has height but no width.
  const double rect[4] = {10, 10, 50, 30}, empty[4] = {10, 10, 10, 30};
  struct Row {
    const char* name;
    const char16_t* field;
    LONG kind, page;
    const double* rect;
    HRESULT hr;
  } rows[] = {
      {"no name", u"", kFieldText, 0, rect, E_INVALIDARG},
      {"unknown kind", u"A", 5, 0, rect, E_INVALIDARG},
      {"no such page", u"A", kFieldText, 1, rect, E_FAIL},
      {"empty rectangle", u"A", kFieldText, 0, empty, E_INVALIDARG},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A junk address makes it visible whether a refused call clears its output. It is a raw
    // pointer because a ComPtr would try to release the junk value if the call left it there.
    IFormField* field = reinterpret_cast<IFormField*>(0xdeadbeef);
    EXPECT_THAT(form->CreateField(row.field, row.kind, row.page, row.rect, &field), HrIs(row.hr));
    EXPECT_EQ(field, nullptr);
  }
  LONG count = -1;
  form->GetFieldCount(&count);
  // None of the refused calls may leave a half-made field behind in the form.
  EXPECT_EQ(count, 0);
  // An empty list adds nothing; an item that is not a widget of this editor is refused.
  EXPECT_THAT(AddNew(host, {}), HrIs(S_FALSE));
  EXPECT_THAT(AddNew(host, {ComPtr<IAnnotationList>(nullptr)}), HrIs(E_INVALIDARG));
  // After Close the document and its form refuse every call.
  ASSERT_THAT(doc->Close(0), HrIs(S_OK));
  // The form object is still held by the test, but it depends on the closed document and must
  // answer with 0x80070006 instead of reaching into it.
  EXPECT_THAT(form->GetFieldCount(&count), HrIs(HRESULT_FROM_WIN32(6)));
}

}  // namespace

namespace {

// A field selection keeps its fields in the order asked for, and the view the editor shows the
// document in selects it; before any document is shown there is no active view.
TEST(FormFields, FieldSelectionShownByTheActiveView) {
  vl::editor::Host host;
  IHostApplication* app = host.application();
  IDocumentView* none = reinterpret_cast<IDocumentView*>(0xdeadbeef);
  // S_FALSE is a success code, so a caller that checks only for failure gets past it with a null
  // view. The output must be cleared, which the junk start value makes visible.
  EXPECT_THAT(app->GetActiveView(&none), HrIs(S_FALSE));
  EXPECT_EQ(none, nullptr);
  ComPtr<IDocumentView> active;

  ComPtr<IPdfDocument> doc = NewDocument(1);
  ComPtr<IDocumentStatus> form;
  ASSERT_THAT(doc->GetStatus(form.put()), HrIs(S_OK));
  Made a = Create(form.get(), u"A", kFieldText, 0, {{10, 10, 100, 30}});
  Made b = Create(form.get(), u"B", kFieldCheckBox, 0, {{10, 50, 30, 70}});

  ComPtr<IFormFieldSet> selection;
  ASSERT_THAT(app->NewFieldSelection(selection.put()), HrIs(S_OK));
  EXPECT_THAT(selection->HasItems(), HrIs(S_FALSE));
  EXPECT_THAT(selection->Insert(nullptr, -1), HrIs(E_INVALIDARG));
  // The selection is still empty, so 0 is the highest position that exists and 1 already lies
  // beyond the end.
  EXPECT_THAT(selection->Insert(a.field.get(), 1), HrIs(E_INVALIDARG));  // past the end
  EXPECT_THAT(selection->Insert(a.field.get(), -1), HrIs(S_OK));
  // A was appended through -1; inserting B at 0 moves A to position 1. The order B, A differs from
  // the order of creation, so the last check would notice a selection that sorts its fields or
  // follows the form.
  EXPECT_THAT(selection->Insert(b.field.get(), 0), HrIs(S_OK));
  EXPECT_THAT(selection->HasItems(), HrIs(S_OK));

  // Opening a view makes it the active one, and GetActiveView must return this same object. The
  // view starts with nothing selected.
  ComPtr<IDocumentView> view = host.OpenView(doc.get());
  ASSERT_THAT(app->GetActiveView(active.put()), HrIs(S_OK));
  EXPECT_EQ(active.get(), view.get());
  EXPECT_TRUE(vl::editor::SelectedFieldNames(view.get()).empty());
  // The fields were created but not put on a page with AddNew, so selecting them works by the
  // field alone and does not need a placed widget.
  ASSERT_THAT(view->SelectObject(selection.get()), HrIs(S_OK));
  EXPECT_EQ(vl::editor::SelectedFieldNames(view.get()), (std::vector<std::u16string>{u"B", u"A"}));
}

}  // namespace
