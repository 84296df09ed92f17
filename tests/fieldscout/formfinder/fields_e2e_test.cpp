// End to end through the real FieldScout module: a flattened copy of an interactive form (and a
// scanned copy of it) goes through "op.fields.identify"; the fields made are compared with the
// original form's fields.
#include "editor/host/documents/documents.h"
#include "editor/host/forms/forms.h"
#include "editor/host/host.h"

#include "com/com.h"
#include "pool/recognize.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <sys/wait.h>

namespace {

using vl::ComPtr;
using vl::test::HrIs;

struct FieldBox {
  std::u16string name;
  LONG kind = 0, page = 0;
  double r[4] = {0, 0, 0, 0};
};

std::vector<FieldBox> WidgetsOf(IPdfDocument* doc) {
  std::vector<FieldBox> out;
  ComPtr<IDocumentStatus> form;
  if (FAILED(doc->GetStatus(form.put()))) return out;
  LONG count = 0;
  form->GetFieldCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IFormField> field;
    if (FAILED(form->GetField(i, field.put()))) continue;
    BSTR name = nullptr;
    field->GetFullName(&name);
    FieldBox box;
    box.name.assign(name, SysStringLen(name));
    SysFreeString(name);
    field->GetKind(&box.kind);
    LONG widgets = 0;
    field->GetWidgetCount(&widgets);
    for (LONG j = 0; j < widgets; ++j) {
      ComPtr<IAnnotationList> w;
      if (FAILED(field->GetWidget(j, w.put()))) continue;
      w->GetPageIndex(&box.page);
      w->GetRect(box.r);
      out.push_back(box);
    }
  }
  return out;
}

double IoU(const double* a, const double* b) {
  const double ix = std::max(0.0, std::min(a[2], b[2]) - std::max(a[0], b[0]));
  const double iy = std::max(0.0, std::min(a[3], b[3]) - std::max(a[1], b[1]));
  const double i = ix * iy, u = (a[2] - a[0]) * (a[3] - a[1]) + (b[2] - b[0]) * (b[3] - b[1]) - i;
  return u > 0 ? i / u : 0;
}

// Reads an 8-bit binary PGM.
bool ReadPgm(const std::filesystem::path& file, std::vector<BYTE>& pixels, LONG& width, LONG& height) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> width >> height >> max;
  in.get();
  if (magic != "P5" || max != 255 || width <= 0 || height <= 0) return false;
  pixels.resize(static_cast<size_t>(width) * height);
  in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  return static_cast<bool>(in);
}

// The editor's OCR as vellora wires it: PoolWorker's recognition through the pool stand-in.
HRESULT PoolOcr(const vl::editor::OcrImage& image, std::vector<vl::editor::OcrWordBox>& words) {
  vl::com::ScopedCoInit coinit;
  vl::pool::PageImageView view;
  view.pixels = image.grey;
  view.width = image.width;
  view.height = image.height;
  view.bytesPerRow = image.width;
  view.xDpi = view.yDpi = image.dpi;
  vl::pool::RecognizeOptions options;
  options.languages = image.languages;
  options.dpi = image.dpi;
  options.workerPath = vl::test::BinDir() + "/PoolWorker";
  vl::pool::RecognizeOutcome outcome;
  if (HRESULT hr = vl::pool::RecognizeImageBuffer(view, options, &outcome); FAILED(hr)) return hr;
  for (const vl::pool::OcrWord& w : outcome.page.words)
    if (w.kind == 0 && !w.text.empty()) words.push_back({w.text, w.box.left, w.box.top, w.box.right, w.box.bottom});
  return S_OK;
}

int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

class FieldsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    vl::editor::HostConfig config;
    config.programFolder = vl::test::BinDir();
    config.userDataFolder = vl::test::ScratchPath("fields-e2e-user");
    config.ocr = vl::editor::OcrEachPage(PoolOcr);
    host_ = std::make_unique<vl::editor::Host>(config);
    std::string message, step;
    ASSERT_THAT(vl::editor::LoadPluginModule(std::filesystem::path(vl::test::BinDir()) / "FieldScout.dll", loaded_,
                                             message),
                HrIs(S_OK))
        << message;
    ASSERT_THAT(vl::editor::StartPlugin(*host_, loaded_.plugin.get(), step), HrIs(S_OK)) << step;
    original_ = std::filesystem::path(vl::test::SamplesDir()) / "pdf/libreoffice-form.pdf";
    flat_ = vl::test::ScratchPath("fields-e2e-flat.pdf");
    ASSERT_EQ(Shell("qpdf --generate-appearances --flatten-annotations=all '" + original_.string() + "' '" +
                    flat_.string() + "'"),
              0);
  }
  void TearDown() override {
    if (loaded_.plugin) loaded_.plugin->Shutdown();
    loaded_.plugin = nullptr;
    host_.reset();
    vl::editor::UnloadPluginModule(loaded_);
  }

  // Runs the identify operation over page 1 of the document.
  HRESULT Identify(IPdfDocument* doc) {
    EditorAtom id = 0;
    host_->application()->RegisterAtom(u"op.fields.identify", -1, &id);
    ComPtr<IOperation> op;
    if (HRESULT hr = host_->application()->CreateOperation(id, op.put()); FAILED(hr)) return hr;
    host_->OpenView(doc);
    ComPtr<IValueTree> tree;
    ComPtr<IValueNode> root, input;
    op->GetParams(tree.put());
    tree->GetRoot(root.put());
    root->GetOrAddChild(u"Input", input.put());
    input->SetObject(doc);
    root->WriteInt(u"Options.PageRange.Type", 6);
    root->WriteString(u"Options.PageRange.Text", u"1");
    return host_->application()->ExecuteOperation(op.get(), 0);
  }

  // Original widgets (choice lists left out: the finder makes none) matched at IoU >= 0.5, or
  // with centres within 8 points: this form's widget rectangles are drawn with frames larger
  // than themselves (a 4-point high rectangle inside a 17-point box), and the finder finds frames.
  struct Score {
    size_t originals = 0, created = 0, matched = 0, sameKind = 0;
  };
  Score Compare(IPdfDocument* made) {
    ComPtr<IPdfDocument> original;
    EXPECT_THAT(vl::editor::OpenPdfDocument(original_, original.put()), HrIs(S_OK));
    std::vector<FieldBox> truth = WidgetsOf(original.get()), found = WidgetsOf(made);
    truth.erase(std::remove_if(truth.begin(), truth.end(), [](const FieldBox& b) { return b.kind == 0; }), truth.end());
    Score s;
    s.originals = truth.size();
    s.created = found.size();
    for (const FieldBox& t : truth) {
      for (const FieldBox& f : found) {
        const double dx = (f.r[0] + f.r[2] - t.r[0] - t.r[2]) / 2, dy = (f.r[1] + f.r[3] - t.r[1] - t.r[3]) / 2;
        if (f.page != t.page || (IoU(f.r, t.r) < 0.5 && std::hypot(dx, dy) > 8)) continue;
        ++s.matched;
        if (f.kind == t.kind) ++s.sameKind;
        break;
      }
    }
    return s;
  }

  // Every check box and radio button of the original comes back as a widget of its kind on its
  // page, centred within 8 points of it; the buttons of one original radio group make one field.
  void ExpectButtonsRecovered(IPdfDocument* made) {
    ComPtr<IPdfDocument> original;
    ASSERT_THAT(vl::editor::OpenPdfDocument(original_, original.put()), HrIs(S_OK));
    const std::vector<FieldBox> found = WidgetsOf(made);
    std::map<std::u16string, std::set<std::u16string>> groups;  // original group -> names made
    size_t buttons = 0;
    for (const FieldBox& t : WidgetsOf(original.get())) {
      if (t.kind != kFieldCheckBox && t.kind != kFieldRadio) continue;
      ++buttons;
      SCOPED_TRACE(testing::Message() << "original " << (t.kind == kFieldRadio ? "radio button" : "check box") << " of "
                                      << vl::editor::ToUtf8(t.name) << " at " << t.r[0] << "," << t.r[1]);
      auto hit = std::find_if(found.begin(), found.end(), [&](const FieldBox& f) {
        const double dx = (f.r[0] + f.r[2] - t.r[0] - t.r[2]) / 2, dy = (f.r[1] + f.r[3] - t.r[1] - t.r[3]) / 2;
        return f.kind == t.kind && f.page == t.page && std::hypot(dx, dy) <= 8;
      });
      if (hit == found.end()) {
        ADD_FAILURE() << "not recovered";
        continue;
      }
      if (t.kind == kFieldRadio) groups[t.name].insert(hit->name);
    }
    EXPECT_EQ(buttons, 4u) << "the sample's two check boxes and two radio buttons";
    for (const auto& [name, made] : groups)
      EXPECT_EQ(made.size(), 1u) << "the radio buttons of " << vl::editor::ToUtf8(name) << " are split";
  }

  std::unique_ptr<vl::editor::Host> host_;
  vl::editor::LoadedPlugin loaded_;
  std::filesystem::path original_, flat_;
};

TEST_F(FieldsEndToEnd, AFlattenedFormGetsItsFieldsBack) {
  ComPtr<IPdfDocument> doc;
  ASSERT_THAT(vl::editor::OpenPdfDocument(flat_, doc.put()), HrIs(S_OK));
  ASSERT_TRUE(WidgetsOf(doc.get()).empty());
  const HRESULT hr = Identify(doc.get());
  ASSERT_THAT(hr, HrIs(S_OK));
  const Score s = Compare(doc.get());
  SCOPED_TRACE(testing::Message() << "matched " << s.matched << " of " << s.originals << ", created " << s.created);
  // Boxes that carry the flattened values ("Alice", "Bob") are dropped by design; the list box
  // becomes a text field, which is no original field of a kind the finder makes.
  EXPECT_GE(s.matched, 6u);
  EXPECT_EQ(s.sameKind, s.matched);
  EXPECT_GE(s.matched * 2, s.created);
  ExpectButtonsRecovered(doc.get());

  // Named after the words beside them, and the result is a form other readers accept and fill.
  std::map<std::u16string, LONG> kinds;
  for (const FieldBox& f : WidgetsOf(doc.get())) kinds[f.name] = f.kind;
  EXPECT_TRUE(kinds.count(u"Last Name")) << "no field named after its label";
  EXPECT_TRUE(kinds.count(u"Birthday"));
  EXPECT_EQ(kinds[u"Agree to privacy policy"], kFieldCheckBox);
  EXPECT_EQ(kinds[u"Other"], kFieldCheckBox);
  const auto out = vl::test::ScratchPath("fields-e2e-out.pdf");
  ASSERT_THAT(doc->SaveAs(out.u16string().c_str()), HrIs(S_OK));
  EXPECT_EQ(Shell("qpdf --check '" + out.string() + "'"), 0);
  ComPtr<IPdfDocument> again;
  ASSERT_THAT(vl::editor::OpenPdfDocument(out, again.put()), HrIs(S_OK));
  for (const auto& [name, kind] : kinds) {
    if (kind != kFieldText) continue;
    ASSERT_THAT(vl::editor::FillTextField(again.get(), name, u"filled"), HrIs(S_OK));
    std::u16string value;
    ASSERT_THAT(vl::editor::ReadFieldValue(again.get(), name, value), HrIs(S_OK));
    EXPECT_EQ(value, u"filled");
    break;
  }
}

TEST_F(FieldsEndToEnd, AScannedCopyGetsFieldsAsFarAsTheScanAllows) {
  // The flat form rendered at 200 dpi with noise, as the only content of an image page.
  const auto stem = vl::test::ScratchPath("fields-e2e-scan");
  ASSERT_EQ(Shell("pdftoppm -r 200 -gray -singlefile '" + flat_.string() + "' '" + stem.string() + "'"), 0);
  std::vector<BYTE> pixels;
  LONG width = 0, height = 0;
  ASSERT_TRUE(ReadPgm(stem.string() + ".pgm", pixels, width, height));
  uint32_t seed = 12345;
  for (BYTE& p : pixels) {
    seed = seed * 1664525u + 1013904223u;
    const int noise = static_cast<int>((seed >> 24) % 41) - 20;
    p = static_cast<BYTE>(std::clamp(p + noise, 0, 255));
  }
  ComPtr<IPdfDocument> doc;
  ASSERT_THAT(vl::editor::NewPdfDocument(doc.put()), HrIs(S_OK));
  ComPtr<IPageList> pages;
  doc->GetPages(pages.put());
  const double box[4] = {0, 0, 595.3, 841.9};  // the form's A4 page
  ComPtr<IPdfPage> page;
  ASSERT_THAT(pages->InsertPage(-1, box, page.put()), HrIs(S_OK));
  const double m[6] = {box[2], 0, 0, box[3], 0, 0};
  ASSERT_THAT(page->AddImage(pixels.data(), static_cast<ULONG>(pixels.size()), width, height, 1, m), HrIs(S_OK));

  // The page has no text of its own: its words come from the editor's OCR.
  const HRESULT hr = Identify(doc.get());
  ASSERT_THAT(hr, HrIs(S_OK));
  const Score s = Compare(doc.get());
  SCOPED_TRACE(testing::Message() << "scan: matched " << s.matched << " of " << s.originals << ", created "
                                  << s.created);
  EXPECT_GE(s.matched, 5u);
  EXPECT_GE(s.matched * 3, s.created);
  // The recognised text reads the buttons' outlines as characters; they still come back.
  ExpectButtonsRecovered(doc.get());
}

// Real government forms, flattened so that their own fields are the truth: the fields made match
// them one to one at IoU >= 0.5. Three single-page forms keep the run short under the sanitizers;
// bench/formfinder_bench scores all eight shared forms.
TEST_F(FieldsEndToEnd, RealGovernmentFormsGetMostOfTheirFieldsBack) {
  struct Tally {
    size_t truth = 0, created = 0, matched = 0, recalled = 0;
  } all;
  for (const char* name : {"G-1145", "certificate_of_dissolution_of_marri", "eoir-33_coa_page1"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path original = std::filesystem::path(vl::test::SamplesDir()) / "forms" / (std::string(name) + ".pdf");
    const std::filesystem::path flat = vl::test::ScratchPath(std::string("fields-e2e-") + name + ".pdf");
    // qpdf exits with 3 when it only warned.
    const int qpdf = Shell("qpdf --generate-appearances --flatten-annotations=all '" + original.string() + "' '" +
                           flat.string() + "'");
    ASSERT_TRUE(WIFEXITED(qpdf) && (WEXITSTATUS(qpdf) == 0 || WEXITSTATUS(qpdf) == 3)) << qpdf;
    ComPtr<IPdfDocument> truthDoc, doc;
    ASSERT_THAT(vl::editor::OpenPdfDocument(original, truthDoc.put()), HrIs(S_OK));
    ASSERT_THAT(vl::editor::OpenPdfDocument(flat, doc.put()), HrIs(S_OK));
    const HRESULT hr = Identify(doc.get());
      ASSERT_THAT(hr, HrIs(S_OK));
    const std::vector<FieldBox> truth = WidgetsOf(truthDoc.get()), found = WidgetsOf(doc.get());
    // Best pairs first; every widget of the original (push buttons too) may excuse a field made,
    // only the kinds the finder makes count as missed.
    struct Pair {
      double iou;
      size_t t, f;
    };
    std::vector<Pair> pairs;
    for (size_t t = 0; t < truth.size(); ++t)
      for (size_t f = 0; f < found.size(); ++f)
        if (truth[t].page == found[f].page && IoU(truth[t].r, found[f].r) >= 0.5)
          pairs.push_back({IoU(truth[t].r, found[f].r), t, f});
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.iou > b.iou; });
    std::vector<bool> usedT(truth.size()), usedF(found.size());
    auto findable = [](const FieldBox& b) {
      return b.kind == kFieldText || b.kind == kFieldCheckBox || b.kind == kFieldRadio || b.kind == kFieldSignature;
    };
    size_t matched = 0, recalled = 0;
    for (const Pair& p : pairs) {
      if (usedT[p.t] || usedF[p.f]) continue;
      usedT[p.t] = usedF[p.f] = true;
      ++matched;
      recalled += findable(truth[p.t]);
    }
    all.truth += static_cast<size_t>(std::count_if(truth.begin(), truth.end(), findable));
    all.created += found.size();
    all.matched += matched;
    all.recalled += recalled;
  }
  SCOPED_TRACE(testing::Message() << "found " << all.recalled << " of " << all.truth << "; " << all.matched << " of the "
                                  << all.created << " made match a field of the original");
  // Cells that print a hint inside them hold content, and a box with content is no field unless
  // the user asks for fields with content; eoir-33 has many, so recall rests near four in five.
  EXPECT_GE(all.recalled * 100, all.truth * 78) << "recall";
  EXPECT_GE(all.matched * 100, all.created * 90) << "precision";
}

}  // namespace
