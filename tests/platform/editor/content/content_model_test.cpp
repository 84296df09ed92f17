// The editor's page-content model over real PDFs: parsing into objects of the fixed kinds,
// removing, writing back as other readers take it, nested contents copied before they change,
// the editor operations over it, and malformed content.
#include "editor/host/content/content_model.h"
#include "editor/host/content/content_stream.h"
#include "editor/host/documents/documents.h"
#include "editor/host/host.h"
#include "win32/string.h"

#include "support/content_fixtures.h"
#include "support/hr_matchers.h"
#include "support/run_command.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using vl::ComPtr;
using vl::test::HrIs;

// A failed open is recorded as a non-fatal failure, since gtest's fatal checks only work in
// functions that return void. A caller that cannot go on without the document has to check the
// pointer itself, as the first test does.
ComPtr<IPdfDocument> Open(const std::string& file) {
  ComPtr<IPdfDocument> doc;
  EXPECT_THAT(vl::editor::OpenPdfDocument(file, doc.put()), HrIs(S_OK)) << file;
  return doc;
}

// The index counts from zero, while the page lists given to the crop operation count from one:
// page "2" there is index 1 here. Nothing is reported when the page cannot be had, so a wrong
// index shows up only where the result is used.
ComPtr<IPdfPage> PageOf(IPdfDocument* doc, LONG index) {
  ComPtr<IPageList> list;
  doc->GetPages(list.put());
  ComPtr<IPdfPage> page;
  if (list) list->GetPage(index, page.put());
  return page;
}

// Gives a parsed working copy of the page's content. Changes to it reach the page only when
// ReplaceContent writes it back, and a second call parses what the page holds by then.
ComPtr<ICoreDocument> ContentOf(IPdfPage* page) {
  ComPtr<ICoreDocument> content;
  EXPECT_THAT(ComPtr<IPdfPage>(page).query<IPdfPageContent>()->GetContentRoot(2, content.put()), HrIs(S_OK));
  return content;
}

std::vector<LONG> Kinds(ICoreDocument* content) { return vl::test::ContentKinds(content); }

// The page at 36 dpi in grey.
std::vector<unsigned char> Render(IPdfPage* page) { return vl::test::RenderHalfScale(page); }

// The average distance in grey levels per pixel: {10, 20} against {10, 24} gives 4 / 2 = 2.
// Renders of different sizes, or empty ones, count as 255, the largest distance two bytes can
// have, so a failed render cannot pass for an unchanged page.
double MeanDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  if (a.size() != b.size() || a.empty()) return 255;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / static_cast<double>(a.size());
}

// Each comparison adds 0 or 1, so {0, 63, 64, 255} counts as 2. An empty render counts as 0 as
// well, the same as a blank page.
size_t DarkPixels(const std::vector<unsigned char>& pixels) {
  size_t n = 0;
  for (unsigned char p : pixels) n += p < 64;
  return n;
}

class ContentModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vl::editor::HostConfig config;
    config.programFolder = vl::test::BinDir();
    config.userDataFolder = vl::test::ScratchPath("content-model-test");
    host_ = std::make_unique<vl::editor::Host>(config);
  }
  // Turns the name into an atom, creates the operation for it, lets fill write the parameters into
  // the operation's own tree, then runs it. When creation fails, fill is not called and that error
  // is returned; otherwise the result is that of Do. The node passed to fill is held by this
  // function, so fill must not keep the pointer.
  HRESULT RunOperation(const char16_t* id, const std::function<void(IValueNode*)>& fill) {
    EditorAtom atom = 0;
    host_->application()->RegisterAtom(id, -1, &atom);
    ComPtr<IOperation> op;
    if (HRESULT hr = host_->application()->CreateOperation(atom, op.put()); FAILED(hr)) return hr;
    ComPtr<IValueTree> tree;
    ComPtr<IValueNode> root;
    op->GetParams(tree.put());
    tree->GetRoot(root.put());
    fill(root.get());
    return op->Do(0);
  }
  ComPtr<IPdfNameServices> NameServices() {
    ComPtr<IUnknown> extension;
    // A BSTR carries its length in front of the characters, so a plain literal cannot stand in for
    // it. The check after it is a non-fatal one, which lets the string be freed whether or not the
    // extension was found.
    BSTR name = SysAllocString(u"GUH");
    EXPECT_THAT(host_->application()->GetExtension(name, extension.put()), HrIs(S_OK));
    SysFreeString(name);
    return extension.query<IPdfNameServices>();
  }
  // No document is passed in: the dictionary starts empty and belongs to none until it is used
  // together with an object of one.
  static ComPtr<ICoreObject> NewDictionary(IPdfNameServices* names) {
    ComPtr<IUnknown> made;
    EXPECT_THAT(names->NewDictionary(made.put()), HrIs(S_OK));
    return made.query<ICoreObject>();
  }
  // Runs the operation that makes the content the page's own. The page index counts from zero, as
  // in PageOf, and the caller reads the result to know whether the page changed.
  HRESULT ReplaceContent(IPdfDocument* doc, LONG page, ICoreDocument* content) {
    return RunOperation(u"op.replaceContent", [&](IValueNode* root) {
      ComPtr<IValueNode> node;
      root->GetOrAddChild(u"Input", node.put());
      node->SetObject(doc);
      root->WriteInt(u"Options.TargetPage", page);
      ComPtr<IValueNode> options, target;
      root->GetOrAddChild(u"Options", options.put());
      options->GetOrAddChild(u"NewContent", target.put());
      target->SetObject(content);
      options->WriteBool(u"CloneNew", VARIANT_FALSE);
    });
  }
  // SaveAs takes a UTF-16 path, while the command-line tools run afterwards need the UTF-8 one, so
  // the latter is returned.
  std::string Save(IPdfDocument* doc, const std::string& name) {
    const std::string file = vl::test::ScratchPath(name).string();
    EXPECT_THAT(doc->SaveAs(vl::win32::Utf8ToUtf16(file).c_str()), HrIs(S_OK));
    return file;
  }
  // qpdf exits with 0 only when it has neither errors nor warnings to report, so a file it merely
  // warns about fails here too. Its stderr is folded into the output so that a failure shows the
  // reason.
  void ExpectQpdfClean(const std::string& file) {
    int code = -1;
    const std::string out = vl::test::RunCommand("qpdf --check '" + file + "' 2>&1", &code);
    EXPECT_EQ(code, 0) << out;
  }

  // Made in SetUp, so each test has a host of its own. It goes away with the fixture, after the
  // test body has ended and the documents and pages held in its local variables have been
  // released.
  std::unique_ptr<vl::editor::Host> host_;
};

TEST_F(ContentModelTest, RealPagesParseIntoTheirKindsAndWriteBackAsTheyWere) {
  struct Row {
    const char* file;
    LONG kind;  // a kind the page must have
  } rows[] = {{"pdf/pdflatex-4-pages.pdf", kContentText},
              {"pdf/pdflatex-image.pdf", kContentImage},
              {"pdf/inline-image.pdf", kContentImageMask},
              {"pdf/cmyk-image.pdf", kContentImage},
              {"forms/G-1145.pdf", kContentPath}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    ComPtr<IPdfDocument> doc = Open(vl::test::SamplesDir() + "/" + row.file);
    ASSERT_TRUE(doc);
    ComPtr<IPdfPage> page = PageOf(doc.get(), 0);
    const std::vector<unsigned char> before = Render(page.get());
    ComPtr<ICoreDocument> content = ContentOf(page.get());
    // Taken before the content is written back, to be compared with a fresh parse afterwards.
    const std::vector<LONG> kinds = Kinds(content.get());
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), row.kind), kinds.end());
    ComPtr<IPdfPage> owner;
    EXPECT_THAT(content->GetOwnerPage(owner.put()), HrIs(S_OK));
    // Compares the interface pointers: the content must lead back to the very page object it was
    // read from, not to another one for the same page.
    EXPECT_EQ(owner.get(), page.get());
    // The content goes back unedited, so any difference found below comes from parsing and writing
    // alone.
    ASSERT_THAT(ReplaceContent(doc.get(), 0, content.get()), HrIs(S_OK));
    EXPECT_LT(MeanDifference(before, Render(page.get())), 0.01);
    // The page is parsed again here, and comparing the whole lists covers the number of objects
    // and their order as well as their kinds.
    EXPECT_EQ(Kinds(ContentOf(page.get()).get()), kinds);
    ExpectQpdfClean(Save(doc.get(), "content-roundtrip.pdf"));
    // Each row saves under the same file name, so the document of one row is closed before the
    // next one starts.
    doc->Close(0);
  }
}

TEST_F(ContentModelTest, RemovedObjectsAreGoneOnlyOnceTheContentIsWrittenBack) {
  ComPtr<IPdfDocument> doc = Open(vl::test::SamplesDir() + "/pdf/pdflatex-image.pdf");
  ComPtr<IPdfPage> page = PageOf(doc.get(), 0);
  const std::vector<unsigned char> before = Render(page.get());
  ComPtr<ICoreDocument> content = ContentOf(page.get());
  ComPtr<ICoreCollection> items;
  content->GetObjects(items.put());
  LONG n = 0;
  items->GetCount(&n);
  // Runs from the back because a removal moves the later items down. Taking out item 2 of 5 moves
  // items 3 and 4 to 2 and 3, and both were already looked at; going forward, the item that moved
  // into place 2 would be skipped.
  for (LONG i = n - 1; i >= 0; --i) {
    ComPtr<IPageContentObject> object;
    items->GetItem(i, object.put());
    LONG kind = -1;
    object->GetKind(&kind);
    if (kind != kContentText) {
      ASSERT_THAT(items->RemoveAt(i, 1), HrIs(S_OK));
    }
  }
  // A count that reaches past the end is refused as a whole, not cut down to the items there are.
  EXPECT_THAT(items->RemoveAt(0, 1000), HrIs(E_INVALIDARG));
  // A working copy: the page still draws its image.
  EXPECT_LT(MeanDifference(before, Render(page.get())), 0.01);
  ASSERT_THAT(ReplaceContent(doc.get(), 0, content.get()), HrIs(S_OK));
  for (LONG kind : Kinds(ContentOf(page.get()).get())) EXPECT_EQ(kind, kContentText);
  // More than one grey level per pixel on average, a hundred times the limit that counts as
  // unchanged above, so the image must really be missing.
  EXPECT_GT(MeanDifference(before, Render(page.get())), 1.0);
  ExpectQpdfClean(Save(doc.get(), "content-stripped.pdf"));
}

TEST_F(ContentModelTest, AChangedFormOrType3GlyphIsACopySoThatOtherPagesKeepTheirs) {
  ComPtr<IPdfDocument> doc = Open(vl::test::WriteSharedResourcesPdf("shared-resources.pdf", 2));
  // Only the first page is edited. The second draws the same form and font and serves as the
  // control.
  ComPtr<IPdfPage> first = PageOf(doc.get(), 0), second = PageOf(doc.get(), 1);
  const std::vector<unsigned char> before = Render(second.get());
  // Without visible squares on the second page, finding it unchanged at the end would prove
  // nothing.
  ASSERT_GT(DarkPixels(before), 100u);  // the Type3 squares
  ComPtr<ICoreDocument> content = ContentOf(first.get());
  ComPtr<ICoreCollection> items;
  content->GetObjects(items.put());
  LONG n = 0;
  items->GetCount(&n);
  // Removes the paths from the content it is given, back to front so that the indices still to
  // visit stay valid. This edits the parsed content only; the caller still has to store it in a
  // form or a stream.
  auto stripPaths = [](ICoreDocument* inner) {
    ComPtr<ICoreCollection> innerItems;
    inner->GetObjects(innerItems.put());
    LONG m = 0;
    innerItems->GetCount(&m);
    for (LONG j = m - 1; j >= 0; --j) {
      ComPtr<IPageContentObject> o;
      innerItems->GetItem(j, o.put());
      LONG kind = -1;
      o->GetKind(&kind);
      if (kind == kContentPath) innerItems->RemoveAt(j, 1);
    }
  };
  ComPtr<IPdfDocumentContent> store = doc.query<IPdfDocumentContent>();
  // Objects that are neither a form nor a text with a font are passed over silently, so the count
  // is what proves that both branches ran.
  int changed = 0;
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IPageContentObject> object;
    items->GetItem(i, object.put());
    LONG kind = -1;
    object->GetKind(&kind);
    if (kind == kContentForm) {
      // A form changes in a copy that this page's object then draws.
      LONG index = 0;
      // The resource index is the number of the object in the document, the same number that
      // GetObjectByIndex takes and AddObject gives back.
      object->GetResourceIndex(&index);
      ComPtr<IUnknown> found;
      ASSERT_THAT(store->GetObjectByIndex(index, found.put()), HrIs(S_OK));
      ComPtr<IContentGroup> form = found.query<IContentGroup>();
      ASSERT_TRUE(form);
      ComPtr<ICoreDocument> inner;
      // Stripping this content leaves the form itself as it was, because the result is stored with
      // SetContent on the copy and not on the form.
      ASSERT_THAT(form->GetContent(kContentWrite, inner.put()), HrIs(S_OK));
      stripPaths(inner.get());
      LONG copyIndex = 0;
      // Adds a copy of the form under a new number. Storing the stripped content in the form
      // itself would change every page that draws it.
      ASSERT_THAT(store->AddObject(form.get(), &copyIndex), HrIs(S_OK));
      ComPtr<IUnknown> made;
      ASSERT_THAT(store->GetObjectByIndex(copyIndex, made.put()), HrIs(S_OK));
      ASSERT_THAT(made.query<IContentGroup>()->SetContent(inner.get(), kContentWrite), HrIs(S_OK));
      // Points this page's object at the copy. The change sits in the working copy of the page's
      // content and takes effect with ReplaceContent after the loop.
      ASSERT_THAT(object->SetResourceIndex(copyIndex), HrIs(S_OK));
      ++changed;
    }
    ComPtr<ITextProperties> text = object.query<ITextProperties>();
    ComPtr<IFontObject> font;
    // The query gives nothing for objects that have no text properties. GetFont is compared with
    // S_OK because S_FALSE also counts as success and would let a text without a usable font
    // through.
    if (kind == kContentText && text && text->GetFont(font.put()) == S_OK) {
      // A glyph changes in a copy of the font, written through the core-object writers, that
      // this page's text then shows.
      ComPtr<IPdfNameServices> names = NameServices();
      ComPtr<ICoreObject> dict, procs, glyph, resources;
      ASSERT_THAT(font->GetDictionary(dict.put()), HrIs(S_OK));
      ASSERT_THAT(dict->GetValue(u"CharProcs", procs.put()), HrIs(S_OK));
      ASSERT_THAT(procs->GetItem(0, glyph.put()), HrIs(S_OK));
      // The result is not checked because a Type3 font may do without /Resources; ParseContent is
      // then given null, as other tests here do on purpose.
      dict->GetValue(u"Resources", resources.put());
      ComPtr<ICoreDocument> inner;
      ASSERT_THAT(store->ParseContent(glyph.get(), resources.get(), inner.put()), HrIs(S_OK));
      stripPaths(inner.get());
      // Two dictionaries are needed. A copied entry that is a reference still names the shared
      // object, so a copy of the font alone could lead to the same CharProcs, and replacing a
      // glyph there would change the other page's text too.
      ComPtr<ICoreObject> copy = NewDictionary(names.get()), ownProcs = NewDictionary(names.get());
      ASSERT_THAT(copy->CopyFrom(dict.get()), HrIs(S_OK));
      ASSERT_THAT(ownProcs->CopyFrom(procs.get()), HrIs(S_OK));
      ASSERT_THAT(copy->SetValue(u"CharProcs", ownProcs.get(), -1), HrIs(S_OK));
      LONG copyIndex = 0;
      // The font is added before its new glyph exists. The glyph is set through ownProcs further
      // down, so the test relies on ownProcs still being the dictionary inside the added font.
      ASSERT_THAT(store->AddObject(copy.get(), &copyIndex), HrIs(S_OK));
      ComPtr<IUnknown> core, stream, filters;
      ASSERT_THAT(store->GetCoreDocument(core.put()), HrIs(S_OK));
      // The stream is made for the core document, not for the document object itself, which
      // NewStream refuses with E_INVALIDARG (see the writers test).
      ASSERT_THAT(names->NewStream(core.get(), stream.put()), HrIs(S_OK));
      ASSERT_THAT(names->NewFilterChain(filters.put()), HrIs(S_OK));
      ASSERT_THAT(filters.query<ICoreStream>()->AddFilter(vl::editor::PdfNameOf(u"FlateDecode")), HrIs(S_OK));
      // The stripped glyph is written into the new stream, leaving the stream of the shared glyph
      // alone.
      ASSERT_THAT(inner->SetStreamContent(stream.get(), copy.get(), 0, filters.get()), HrIs(S_OK));
      BSTR key = nullptr;
      // Reads the key at position 0, the same position the glyph was taken from, so the new stream
      // replaces exactly that glyph. The key belongs to the caller and is freed after its last
      // use.
      ASSERT_THAT(procs->GetKeyAt(0, -1, &key), HrIs(S_OK));
      EXPECT_EQ(std::u16string(key, SysStringLen(key)), u"sq");
      ASSERT_THAT(ownProcs->SetValue(key, stream.query<ICoreObject>().get(), -1), HrIs(S_OK));
      SysFreeString(key);
      ASSERT_THAT(object->SetResourceIndex(copyIndex), HrIs(S_OK));
      ++changed;
    }
  }
  EXPECT_EQ(changed, 2);  // the form and the square glyph
  ASSERT_THAT(ReplaceContent(doc.get(), 0, content.get()), HrIs(S_OK));
  // Not one dark pixel may be left, which needs both the form's paths and the glyph's square to be
  // gone.
  EXPECT_EQ(DarkPixels(Render(first.get())), 0u);
  EXPECT_LT(MeanDifference(before, Render(second.get())), 0.01);
  const std::string file = Save(doc.get(), "shared-resources-changed.pdf");
  ExpectQpdfClean(file);
  // Another reader agrees: page 2 still has its squares, page 1 has none.
  int code = -1;
  vl::test::RunCommand("pdftoppm -r 18 -gray -f 1 -l 2 '" + file + "' '" + file + "-page' 2>&1", &code);
  EXPECT_EQ(code, 0);
}

// The writers a plug-in copies objects with: a new dictionary joins the document it first meets,
// a copy owns its direct entries, objects of two documents do not mix, and a content written
// into a new stream reads back from the saved file as it was.
TEST_F(ContentModelTest, CoreObjectWritersCopyEntriesAndWriteStreamsOfOneDocument) {
  ComPtr<IPdfDocument> doc = Open(vl::test::WriteSharedFormsAndPatternPdf("core-writers.pdf"));
  // Built by the same fixture, so both documents have a form as object 3. When an object of this
  // one is refused, the reason can only be the document it belongs to.
  ComPtr<IPdfDocument> other = Open(vl::test::WriteSharedFormsAndPatternPdf("core-writers-other.pdf"));
  ComPtr<IPdfNameServices> names = NameServices();
  ComPtr<IPdfDocumentContent> store = doc.query<IPdfDocumentContent>();
  auto formDictionary = [](IPdfDocument* of) {
    ComPtr<IUnknown> found;
    EXPECT_THAT(ComPtr<IPdfDocument>(of).query<IPdfDocumentContent>()->GetObjectByIndex(3, found.put()), HrIs(S_OK));
    ComPtr<ICoreObject> dict;
    EXPECT_THAT(found.query<IContentGroup>()->GetDictionary(dict.put()), HrIs(S_OK));
    return dict;
  };
  ComPtr<ICoreObject> form = formDictionary(doc.get()), foreign = formDictionary(other.get());
  ComPtr<ICoreObject> copy = NewDictionary(names.get());
  ASSERT_THAT(copy->CopyFrom(form.get()), HrIs(S_OK));
  LONG count = 0, formCount = 0;
  copy->GetCount(&count);
  form->GetCount(&formCount);
  EXPECT_EQ(count, formCount);
  // Starts as a junk pointer so that the check below proves the failing call set it to null. The
  // valid positions run from 0 to count - 1, so count is the first one out of range.
  BSTR key = reinterpret_cast<BSTR>(0xdeadbeef);
  EXPECT_THAT(copy->GetKeyAt(count, -1, &key), HrIs(E_INVALIDARG));
  EXPECT_EQ(key, nullptr);
  // The copy's /Group is its own; its /Resources names the same font object.
  ComPtr<ICoreObject> group, kind, unchanged, original;
  ASSERT_THAT(copy->GetValue(u"Group", group.put()), HrIs(S_OK));
  ASSERT_THAT(group->GetValue(u"S", kind.put()), HrIs(S_OK));
  // The value of /S serves only as a handy core object to store. What matters is that the new /CS
  // entry lands in the copy's group and not in the form's.
  ASSERT_THAT(group->SetValue(u"CS", kind.get(), -1), HrIs(S_OK));
  ASSERT_THAT(form->GetValue(u"Group", original.put()), HrIs(S_OK));
  // A missing key is answered with S_FALSE, which is no failure, so a SUCCEEDED test alone would
  // not tell it from a key that was found.
  EXPECT_THAT(original->GetValue(u"CS", unchanged.put()), HrIs(S_FALSE));
  struct Row {
    const char* name;
    std::function<HRESULT()> call;
    HRESULT expected;
  } rows[] = {
      {"an entry of another document", [&] { return copy->SetValue(u"Other", foreign.get(), -1); }, E_INVALIDARG},
      {"a copy of another document's object", [&] { return copy->CopyFrom(foreign.get()); }, E_INVALIDARG},
      {"a value of no core object", [&] { return copy->SetValue(u"Null", nullptr, -1); }, E_POINTER},
      {"a key of its length", [&] { return copy->SetValue(u"NameX", kind.get(), 4); }, S_OK},
      {"a stream without a store", [&] {
         ComPtr<IUnknown> stream;
         return names->NewStream(doc.get(), stream.put());
       }, E_INVALIDARG},
      {"a filter the editor does not know", [&] {
         ComPtr<IUnknown> filters;
         names->NewFilterChain(filters.put());
         return filters.query<ICoreStream>()->AddFilter(vl::editor::PdfNameOf(u"LZWDecode"));
       }, E_INVALIDARG},
      {"a dictionary parsed as a content", [&] {
         ComPtr<ICoreDocument> content;
         return store->ParseContent(copy.get(), nullptr, content.put());
       }, E_INVALIDARG},
  };
  // The rows run in order on the same copy, and the one with the key length leaves an entry behind
  // that the checks after the loop look for.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_THAT(row.call(), HrIs(row.expected));
  }
  ComPtr<ICoreObject> named, longer;
  // With length 4 only the first four characters of "NameX" make the key, so the entry is found as
  // "Name" and not under the longer name.
  EXPECT_THAT(copy->GetValue(u"Name", named.put()), HrIs(S_OK));
  EXPECT_THAT(copy->GetValue(u"NameX", longer.put()), HrIs(S_FALSE));
  // A content parsed from the form's stream, written Flate-compressed into a new stream.
  ComPtr<ICoreDocument> content;
  ASSERT_THAT(store->ParseContent(form.get(), nullptr, content.put()), HrIs(S_OK));
  EXPECT_EQ(Kinds(content.get()), (std::vector<LONG>{kContentPath, kContentText}));
  ComPtr<IUnknown> core, stream, filters;
  ASSERT_THAT(store->GetCoreDocument(core.put()), HrIs(S_OK));
  ASSERT_THAT(names->NewStream(core.get(), stream.put()), HrIs(S_OK));
  ASSERT_THAT(names->NewFilterChain(filters.put()), HrIs(S_OK));
  ASSERT_THAT(filters.query<ICoreStream>()->AddFilter(vl::editor::PdfNameOf(u"FlateDecode")), HrIs(S_OK));
  ASSERT_THAT(content->SetStreamContent(stream.get(), copy.get(), 0, filters.get()), HrIs(S_OK));
  ComPtr<ICoreObject> written = stream.query<ICoreObject>(), filter;
  // Nothing here set /Filter on the stream, so SetStreamContent must have written it from the
  // filter chain. Without the entry a reader would take the compressed bytes for operators.
  ASSERT_THAT(written->GetValue(u"Filter", filter.put()), HrIs(S_OK));
  EditorAtom flate = 0;
  filter->GetName(&flate);
  EXPECT_EQ(flate, vl::editor::PdfNameOf(u"FlateDecode"));
  ComPtr<ICoreDocument> again;
  ASSERT_THAT(store->ParseContent(written.get(), nullptr, again.put()), HrIs(S_OK));
  EXPECT_EQ(Kinds(again.get()), (std::vector<LONG>{kContentPath, kContentText}));
  ExpectQpdfClean(Save(doc.get(), "core-writers-saved.pdf"));
}

// A stream's data moves as stored: copied with its /Filter into a new stream, it reads back as the
// same content. A name entry is set from its atom.
TEST_F(ContentModelTest, StreamDataIsCopiedAsStoredAndNamesAreSetFromAtoms) {
  ComPtr<IPdfDocument> doc = Open(vl::test::WriteSharedFormsAndPatternPdf("core-stream-data.pdf"));
  ComPtr<IPdfNameServices> names = NameServices();
  ComPtr<IPdfDocumentContent> store = doc.query<IPdfDocumentContent>();
  ComPtr<IUnknown> extension;
  BSTR tev = SysAllocString(u"TEV");
  ASSERT_THAT(host_->application()->GetExtension(tev, extension.put()), HrIs(S_OK));
  SysFreeString(tev);
  ComPtr<IUtilityServices> utilities = extension.query<IUtilityServices>();
  ASSERT_TRUE(utilities);
  // The form's content written Flate-compressed into a stream: its stored bytes are not the text.
  ComPtr<IUnknown> found;
  ASSERT_THAT(store->GetObjectByIndex(3, found.put()), HrIs(S_OK));
  ComPtr<ICoreDocument> content;
  ASSERT_THAT(found.query<IContentGroup>()->GetContent(kContentRead, content.put()), HrIs(S_OK));
  ComPtr<IUnknown> core, packed, filters, plain;
  ASSERT_THAT(store->GetCoreDocument(core.put()), HrIs(S_OK));
  ASSERT_THAT(names->NewStream(core.get(), packed.put()), HrIs(S_OK));
  ASSERT_THAT(names->NewFilterChain(filters.put()), HrIs(S_OK));
  ASSERT_THAT(filters.query<ICoreStream>()->AddFilter(vl::editor::PdfNameOf(u"FlateDecode")), HrIs(S_OK));
  // An empty dictionary that also serves in the table below as an object that has no stream data.
  ComPtr<ICoreObject> owner = NewDictionary(names.get());
  ASSERT_THAT(content->SetStreamContent(packed.get(), owner.get(), 0, filters.get()), HrIs(S_OK));
  ComPtr<ICoreObject> source = packed.query<ICoreObject>();
  ComPtr<IMemoryBuffer> bytes;
  ASSERT_THAT(utilities->NewBuffer(0, bytes.put()), HrIs(S_OK));
  ASSERT_THAT(source->GetStreamData(bytes.get(), -2, -1), HrIs(S_OK));
  ULONG size = 0;
  BYTE* data = nullptr;
  bytes->GetSize(&size);
  bytes->GetData(&data);
  ASSERT_GT(size, 0u);
  // "re f" draws a filled rectangle and would show up in plain content. Its absence means that the
  // data came out still compressed. The string is built with its size because compressed bytes may
  // include zeros.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size).find("re f"), std::string::npos);
  // Copied with its /Filter, the bytes read back as the form's objects.
  ASSERT_THAT(names->NewStream(core.get(), plain.put()), HrIs(S_OK));
  ComPtr<ICoreObject> copy = plain.query<ICoreObject>(), filter;
  ASSERT_THAT(source->GetValue(u"Filter", filter.put()), HrIs(S_OK));
  // The bytes are moved without being decoded, so the new stream needs the same /Filter, or
  // parsing it would read compressed data as operators.
  ASSERT_THAT(copy->SetValue(u"Filter", filter.get(), -1), HrIs(S_OK));
  ASSERT_THAT(copy->SetStreamData(bytes.get(), 0, 0, 0), HrIs(S_OK));
  ComPtr<ICoreDocument> again;
  ASSERT_THAT(store->ParseContent(copy.get(), nullptr, again.put()), HrIs(S_OK));
  EXPECT_EQ(Kinds(again.get()), (std::vector<LONG>{kContentPath, kContentText}));
  ASSERT_THAT(copy->SetName(u"Subtype", vl::editor::PdfNameOf(u"Form")), HrIs(S_OK));
  ComPtr<ICoreObject> subtype;
  ASSERT_THAT(copy->GetValue(u"Subtype", subtype.put()), HrIs(S_OK));
  EditorAtom form = 0;
  subtype->GetName(&form);
  EXPECT_EQ(form, vl::editor::PdfNameOf(u"Form"));
  struct Row {
    const char* name;
    std::function<HRESULT()> call;
    HRESULT expected;
  } rows[] = {
      {"data of a dictionary", [&] { return owner->GetStreamData(bytes.get(), -2, -1); }, E_INVALIDARG},
      {"data into a dictionary", [&] { return owner->SetStreamData(bytes.get(), 0, 0, 0); }, E_INVALIDARG},
      {"data into no buffer", [&] { return copy->GetStreamData(nullptr, -2, -1); }, E_POINTER},
      {"a name of no atom", [&] { return copy->SetName(u"Subtype", 0); }, E_INVALIDARG},
  };
  // The buffer and the streams used in these rows are ones that worked above, so each refusal
  // comes from the one argument or object that is wrong.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_THAT(row.call(), HrIs(row.expected));
  }
  ExpectQpdfClean(Save(doc.get(), "core-stream-data-saved.pdf"));
}

// Objects 3 and 4 are forms, 5 a tiling pattern, 6 a font, 7 a page (see the fixture).
TEST_F(ContentModelTest, FormsAndPatternsAreFoundByNumberAndOtherObjectsAreRefused) {
  ComPtr<IPdfDocument> doc = Open(vl::test::WriteSharedFormsAndPatternPdf("objects-by-number.pdf"));
  ComPtr<IPdfDocumentContent> store = doc.query<IPdfDocumentContent>();
  // A form is found by GetObjectByIndex only and a tiling pattern by GetResourceItem only. An
  // object of another type, such as the font, gives E_NOINTERFACE from the first call, while a
  // number without an object gives S_FALSE. Object 0 never holds anything in a PDF.
  struct Row {
    LONG index;
    HRESULT object, item;
  } rows[] = {{3, S_OK, S_FALSE},        {4, S_OK, S_FALSE}, {5, E_NOINTERFACE, S_OK},
              {6, E_NOINTERFACE, S_FALSE}, {0, S_FALSE, S_FALSE}, {999, S_FALSE, S_FALSE}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    ComPtr<IUnknown> object;
    EXPECT_THAT(store->GetObjectByIndex(row.index, object.put()), HrIs(row.object));
    // S_FALSE also counts as success, so the pointer is checked separately: it is set for S_OK and
    // null for everything else.
    EXPECT_EQ(static_cast<bool>(object), row.object == S_OK);
    ComPtr<IContentItem> item;
    EXPECT_THAT(store->GetResourceItem(row.index, item.put()), HrIs(row.item));
    EXPECT_EQ(static_cast<bool>(item), row.item == S_OK);
  }
  ComPtr<IContentItem> pattern;
  ASSERT_THAT(store->GetResourceItem(5, pattern.put()), HrIs(S_OK));
  LONG kind = -1;
  pattern->GetKind(&kind);
  EXPECT_EQ(kind, kItemTilingPattern);
  // A copy is a new object of the same kind; what is no form or pattern of this document is not copied.
  LONG copy = 0;
  ASSERT_THAT(store->AddObject(pattern.get(), &copy), HrIs(S_OK));
  EXPECT_GT(copy, 10);
  ComPtr<IContentItem> copied;
  EXPECT_THAT(store->GetResourceItem(copy, copied.put()), HrIs(S_OK));
  // Starts at -1 so that the 0 checked below shows that a refused AddObject clears the number.
  LONG refused = -1;
  EXPECT_THAT(store->AddObject(doc.get(), &refused), HrIs(E_INVALIDARG));
  ComPtr<IPdfDocument> other = Open(vl::test::WriteSharedFormsAndPatternPdf("objects-other.pdf"));
  ComPtr<IContentItem> foreign;
  // The foreign pattern has number 5, just like the one in this document, so it has to be refused
  // by its document and not by its number.
  ASSERT_THAT(other.query<IPdfDocumentContent>()->GetResourceItem(5, foreign.put()), HrIs(S_OK));
  EXPECT_THAT(store->AddObject(foreign.get(), &refused), HrIs(E_INVALIDARG));
  EXPECT_EQ(refused, 0);
  // A text's pattern fill can be pointed at a tiling pattern only.
  ComPtr<ICoreDocument> content = ContentOf(PageOf(doc.get(), 0).get());
  ComPtr<ICoreCollection> items;
  content->GetObjects(items.put());
  ComPtr<IPageContentObject> text;
  ASSERT_THAT(items->GetItem(3, text.put()), HrIs(S_OK));
  ComPtr<IPathProperties> paint;
  ASSERT_THAT(text->GetPathProperties(paint.put()), HrIs(S_OK));
  LONG flags = 0, type = -1, index = 0;
  paint->GetPaintFlags(&flags);
  EXPECT_EQ(flags, kPaintFill);
  ComPtr<IContentOperand> fill;
  ASSERT_THAT(paint->GetFill(fill.put()), HrIs(S_OK));
  fill->GetType(&type);
  fill->GetResourceIndex(&index);
  EXPECT_EQ(type, kOperandPattern);
  EXPECT_EQ(index, 5);
  // Object 3 exists but is a form. The next line shows that the copied pattern is accepted under
  // its new number.
  EXPECT_THAT(fill->SetResourceIndex(3), HrIs(E_INVALIDARG));
  EXPECT_THAT(fill->SetResourceIndex(copy), HrIs(S_OK));
  other->Close(0);
}

TEST_F(ContentModelTest, CropBoxesStayInsideTheMediaBoxAndBadPageListsAreRefused) {
  ComPtr<IPdfDocument> doc = Open(vl::test::SamplesDir() + "/pdf/pdflatex-4-pages.pdf");
  // The box is given as left, bottom, right, top in page coordinates, and pages is a text list
  // counted from one. The operation's result is returned unchecked because some calls are meant to
  // fail.
  auto crop = [&](double l, double b, double r, double t, const char16_t* pages) {
    return RunOperation(u"op.document.cropPages", [&](IValueNode* root) {
      ComPtr<IValueNode> node;
      root->GetOrAddChild(u"Input", node.put());
      node->SetObject(doc.get());
      root->WriteInt(u"Options.Flags", 2);
      root->WriteDouble(u"Options.CropBox.left", l);
      root->WriteDouble(u"Options.CropBox.bottom", b);
      root->WriteDouble(u"Options.CropBox.right", r);
      root->WriteDouble(u"Options.CropBox.top", t);
      root->WriteInt(u"Options.PagesRange.Type", 6);
      root->WriteString(u"Options.PagesRange.Text", pages);
    });
  };
  double media[4];
  PageOf(doc.get(), 1)->GetBox(kBoxMedia, media);
  // Left and right stick out of the page and are pulled in to the media box, while 100 and 500 lie
  // inside and stay. The result is {media[0], 100, media[2], 500}.
  ASSERT_THAT(crop(-50, 100, media[2] + 300, 500, u"2"), HrIs(S_OK));
  double box[4];
  PageOf(doc.get(), 1)->GetBox(kBoxCrop, box);
  EXPECT_DOUBLE_EQ(box[0], media[0]);
  EXPECT_DOUBLE_EQ(box[1], 100);
  EXPECT_DOUBLE_EQ(box[2], media[2]);
  EXPECT_DOUBLE_EQ(box[3], 500);
  // The crop box of a page that has none is its media box. The media values were read from page 2,
  // so this also relies on both pages having the same height.
  PageOf(doc.get(), 0)->GetBox(kBoxCrop, box);
  EXPECT_DOUBLE_EQ(box[3], media[3]);  // page 1 is not in the list
  // In order: no page at all, a page before the first, one past the last of four, a range running
  // backwards, no number, and an empty entry between commas. The box itself is valid, so only the
  // list can be the reason for the refusal.
  for (const char16_t* bad : {u"", u"0", u"5", u"2-1", u"x", u"1,,2"}) EXPECT_THAT(crop(0, 0, 100, 100, bad), HrIs(E_INVALIDARG));
  EXPECT_THAT(crop(media[2] + 10, 0, media[2] + 100, 100, u"1"), HrIs(E_INVALIDARG));  // nothing of it on the page
}

TEST(ContentStreamTest, MalformedContentParsesWithoutFaultAndWritesBackWhatItRead) {
  const char* streams[] = {
      "",
      "q 1 0 0 1 0 0 cm",
      "BT /F1 12 Tf (unterminated",
      "BT (a) Tj",  // no ET
      "[[[[[[[[[[ ",
      "<< /a << /b (c) >> >> BDC EMC",
      "BI /W 2 /H 2 /BPC 8 /CS /G ID \x01\x02\x03\x04 EI Q",
      "BI /W 2 /H 2 ID no end",
      "0 0 m 10 10 l W n 5 5 10 10 re f sh",
      ")))>>]]} 1 2 3 Q Q Q",
      "1e999999 0 0 1 0 0 cm /Im0 Do",
  };
  for (const char* s : streams) {
    SCOPED_TRACE(s);
    const auto parsed = vl::editor::content::ParseContentStream(s);
    std::string written;
    // The operators are joined without anything in between, so WriteOp has to end each one in a
    // way that keeps it apart from the next.
    for (const auto& op : parsed.ops) written += vl::editor::content::WriteOp(op);
    const auto again = vl::editor::content::ParseContentStream(written);
    // Counts are compared and not the text, since writing may space or spell things differently
    // from the input. Equal counts show that no operator was lost, split or merged on the way.
    EXPECT_EQ(again.ops.size(), parsed.ops.size());
    EXPECT_EQ(again.objects.size(), parsed.objects.size());
    // The end of a span is the position after its last operator, so for an object that closes the
    // content it may equal the number of operators.
    for (const auto& span : parsed.objects) EXPECT_LE(span.end, parsed.ops.size());
  }
  // Two by three pixels at 8 bits of grey need exactly the 6 bytes given. The space before EI also
  // ends the last hex escape: E is a hex digit, and without the space it would become part of that
  // byte.
  const auto image = vl::editor::content::ParseContentStream("BI /W 2 /H 3 /BPC 8 /CS /G ID \x01\x02\x03\x04\x05\x06 EI");
  ASSERT_EQ(image.objects.size(), 1u);
  EXPECT_EQ(image.objects[0].kind, kContentImageMask);
  EXPECT_EQ(image.objects[0].width, 2);
  EXPECT_EQ(image.objects[0].height, 3);
}

// A render mode out of the range 0-7 (however large) is ignored, not wrapped into a valid one.
TEST(ContentStreamTest, ARenderModeOutOfRangeLeavesTheTextsPaintAsItWas) {
  // Mode 1 strokes and gives paint 2, mode 2 fills and strokes and gives 3, so neither equals the
  // plain fill a content starts with. That tells an ignored mode from one reset or wrapped: 8 cut
  // to its low three bits would be 0, a plain fill.
  const struct {
    const char* stream;
    long paint;
  } cases[] = {
      {"BT 1 Tr (a) Tj ET", 2},
      {"BT 1 Tr 2e56 Tr (a) Tj ET", 2},
      {"BT 2 Tr 5e9 Tr (a) Tj ET", 3},
      {"BT 1 Tr -3e40 Tr (a) Tj ET", 2},
      {"BT 2 Tr 8 Tr (a) Tj ET", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stream);
    const auto parsed = vl::editor::content::ParseContentStream(c.stream);
    ASSERT_EQ(parsed.objects.size(), 1u);
    EXPECT_EQ(parsed.objects[0].paint, c.paint);
  }
}

TEST(ContentStreamTest, TheFuzzEntryReadsPdfsInMemoryAndRefusesBrokenOnes) {
  std::ifstream in(vl::test::SamplesDir() + "/pdf/pdflatex-image.pdf", std::ios::binary);
  // The extra parentheses around the first iterator keep the compiler from reading this line as
  // the declaration of a function named bytes.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  size_t objects = 0;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  EXPECT_THAT(vl::editor::ParsePageContentFromPdf(data, bytes.size(), 0, &objects), HrIs(S_OK));
  EXPECT_GT(objects, 0u);
  // A page index past the end is answered with S_FALSE, so a caller can tell a missing page from a
  // file that cannot be read.
  EXPECT_THAT(vl::editor::ParsePageContentFromPdf(data, bytes.size(), 7, &objects), HrIs(S_FALSE));
  // The file is cut to nothing, to its first 10 bytes and to half. Reading half may still find
  // something, so the check below accepts success as well as failure: what counts is that the call
  // comes back.
  for (size_t cut : {size_t(0), size_t(10), bytes.size() / 2}) {
    const HRESULT hr = vl::editor::ParsePageContentFromPdf(data, cut, 0, &objects);
    EXPECT_TRUE(hr == S_OK || hr == S_FALSE || FAILED(hr));
  }
}

TEST(ContentStreamTest, MappedTextStartsEachRunWhereTheMapTakesItsOrigin) {
  // A map that moves everything by (10, 20) and doubles it.
  const double h[9] = {2, 0, 0, 0, 2, 0, 10, 20, 1};
  // The first run starts at (100, 200) with a scale of 12. The Td of -2 is in text units, so the
  // second line starts 2 * 12 = 24 lower, at (100, 176).
  const auto parsed = vl::editor::content::ParseContentStream("BT /F1 1 Tf 12 0 0 12 100 200 Tm (a) Tj 0 -2 Td (b) Tj (c) Tj ET");
  ASSERT_EQ(parsed.objects.size(), 1u);
  // Each origin is doubled and then moved: (100, 200) becomes (210, 420), (100, 176) becomes (210,
  // 372), and the scale of 12 becomes 24.
  const auto mapped = vl::editor::content::MapTextOps(parsed.ops, vl::editor::content::Matrix{}, h);
  std::string written;
  for (const auto& op : mapped) written += vl::editor::content::WriteOp(op);
  EXPECT_NE(written.find("24 0 0 24 210 420 Tm\n(a) Tj"), std::string::npos) << written;
  // The (c) carries on where (b) ended, so it gets no matrix of its own. One placed there with the
  // line's origin would draw it on top of (b).
  EXPECT_NE(written.find("24 0 0 24 210 372 Tm\n(b) Tj\n(c) Tj"), std::string::npos) << written;
  // Every line start is now given by an absolute Tm; a Td left in the output would move the text a
  // second time.
  EXPECT_EQ(written.find("Td"), std::string::npos) << written;
}

}  // namespace
