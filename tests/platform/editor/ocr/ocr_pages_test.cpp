// "op.document.OCRPages2" hands every page of its inputs to one run of the editor's OCR, and each
// page gets the words recognised on its own image.
#include "editor/host/documents/documents.h"
#include "editor/host/host.h"

#include "com/comptr.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vl::ComPtr;
using vl::test::HrIs;

// Replaces the host's OCR with a callback that invents one word per page, then runs the operation
// on a three-page document and reads the words back from the pages. The callback pulls images with
// nextPage until it gets something other than S_OK, and returns the words for each image through
// pageDone before asking for the next. The document and the language reach the operation through
// its parameter tree, which must be filled before Do. PageString reads a page's whole text and
// gives an empty string when a call fails, so a failed read shows up as a missing word.
std::u16string PageString(IPdfPage* page) {
  ComPtr<IPageText> text;
  LONG count = 0;
  if (FAILED(page->GetText(nullptr, -1, text.put())) || FAILED(text->GetCharCount(&count))) return {};
  BSTR s = nullptr;
  if (FAILED(text->GetString(0, count, &s))) return {};
  std::u16string out(s, SysStringLen(s));
  SysFreeString(s);
  return out;
}

TEST(OcrPages, EveryPageGoesThroughOneRunOfTheOcr) {
  int runs = 0;
  std::vector<LONG> widths;
  vl::editor::HostConfig config;
  config.ocr = [&](vl::editor::OcrRun& run) -> HRESULT {
    ++runs;
    EXPECT_EQ(run.languages, u"deu");
    for (;;) {
      vl::editor::OcrImage image;
      const HRESULT hr = run.nextPage(image);
      // Whatever ends the loop, the end of the pages or an error, is handed on as the callback's
      // own result.
      if (hr != S_OK) return hr;
      EXPECT_EQ(image.dpi, 300);
      // Recorded before the word is built, so size() is already the page's number counted from
      // one: the first image yields "page1".
      widths.push_back(image.width);
      // One word per page, named after the page it was seen on.
      std::vector<vl::editor::OcrWordBox> words{{u"page" + std::u16string(1, u'0' + widths.size()), 30, 30, 300, 90}};
      if (HRESULT done = run.pageDone(words); FAILED(done)) return done;
    }
  };
  // The callback holds references to runs and widths, so both are declared before the host and
  // outlive it.
  vl::editor::Host host(config);
  ComPtr<IPdfDocument> doc;
  ASSERT_THAT(vl::editor::NewPdfDocument(doc.put()), HrIs(S_OK));
  ComPtr<IPageList> pages;
  doc->GetPages(pages.put());
  // The Letter page between two A4 pages has a width of its own, so pages taken out of order would
  // show in widths.
  const double a4[4] = {0, 0, 595, 842}, letter[4] = {0, 0, 612, 792};
  ASSERT_THAT(pages->InsertPage(-1, a4, nullptr), HrIs(S_OK));
  ASSERT_THAT(pages->InsertPage(-1, letter, nullptr), HrIs(S_OK));
  ASSERT_THAT(pages->InsertPage(-1, a4, nullptr), HrIs(S_OK));

  EditorAtom id = 0;
  host.application()->RegisterAtom(u"op.document.OCRPages2", -1, &id);
  ComPtr<IOperation> op;
  ASSERT_THAT(host.application()->CreateOperation(id, op.put()), HrIs(S_OK));
  ComPtr<IValueTree> params;
  ComPtr<IValueNode> root, input, item, options;
  op->GetParams(params.put());
  params->GetRoot(root.put());
  root->GetOrAddChild(u"Input", input.put());
  VARIANT append;
  VariantInit(&append);
  append.vt = VT_I4;
  append.lVal = -1;
  ASSERT_THAT(input->GetItem(append, 0, item.put()), HrIs(S_OK));
  item->SetObject(doc.get());
  root->GetOrAddChild(u"Options", options.put());
  options->WriteString(u"Languages", u"deu");
  ASSERT_THAT(op->Do(4), HrIs(S_OK));

  EXPECT_EQ(runs, 1);
  // Points become pixels by 300 / 72: 595 gives 2479.17, kept as 2479, and 612 gives exactly 2550.
  EXPECT_EQ(widths, (std::vector<LONG>{2479, 2550, 2479}));  // 300 dpi
  for (LONG i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ComPtr<IPdfPage> page;
    ASSERT_THAT(pages->GetPage(i, page.put()), HrIs(S_OK));
    // Page indexes start at 0 but the words at 1, so page 0 must hold "page1".
    EXPECT_NE(PageString(page.get()).find(u"page" + std::u16string(1, u'1' + i)), std::u16string::npos)
        << vl::editor::ToUtf8(PageString(page.get()));
  }
}

}  // namespace
