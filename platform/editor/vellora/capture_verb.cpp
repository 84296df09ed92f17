// vellora capture: FieldScout's capture dialog on a camera, answered by steps; the captured,
// rectified picture becomes the page of a new PDF. `capture --list` lists the cameras.
#include "verbs.h"
#include "console.h"
#include "page_source.h"
#include "started_plugin.h"

#include "editor/host/documents/documents.h"
#include "editor/sdk/capture.h"
#include "pixelsift/pixelsift.h"
#include "win32/error.h"
#include "win32/module.h"
#include "win32/string.h"

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <vector>

namespace vellora {
namespace {

// Arguments and steps are checked before the plug-in is started, so a typing mistake is reported
// without running anything. The camera is then turned into an index in the list from CameraNames;
// that index picks the entry in the scripted dialog and, when no picture comes back, opens the
// same camera in CameraDeliversFrames. The bitmap returned by the capture extension goes to
// WritePicturePdf. With --list the run ends after printing the names.
int Fail(const char* message, const std::string& detail = {}) {
  std::fprintf(stderr, "vellora capture: %s%s\n", message, detail.c_str());
  return 2;
}

// The cameras as PixelSift lists them to the plug-in, in the order of the dialog's camera list.
std::vector<std::string> CameraNames(IPixelSiftInstance* root) {
  std::vector<std::string> names;
  vl::ComPtr<ICameraManager> manager;
  vl::ComPtr<ICameraList> list;
  INT count = 0;
  // Each call uses the pointer the one before it filled, so the order of the tests matters. Any
  // failure leaves count at 0 and gives an empty list; the caller tells a missing root from a
  // missing camera by testing the root itself.
  if (!root || FAILED(root->GetCameraManager(manager.put())) || FAILED(manager->ListCameras(0, list.put())) ||
      FAILED(list->GetCount(&count)))
    count = 0;
  for (INT i = 0; i < count; ++i) {
    vl::ComPtr<ICameraInfo> info;
    vl::Bstr name;
    if (SUCCEEDED(list->GetItem(i, info.put())) && SUCCEEDED(info->GetName(name.put())))
      names.push_back(vl::win32::Utf16ToUtf8(name.get()));
  }
  return names;
}

// Whether the camera gives a frame at all: a dialog closed without a picture may have had none.
bool CameraDeliversFrames(IPixelSiftInstance* root, long index) {
  vl::ComPtr<ICameraManager> manager;
  vl::ComPtr<ICamera> camera;
  vl::ComPtr<IPixelSiftImage> frame;
  if (!root || FAILED(root->GetCameraManager(manager.put())) ||
      FAILED(manager->OpenCamera(static_cast<INT>(index), camera.put())) || !camera)
    return false;
  // A successful call that leaves frame null counts as no frame. Stop follows in both cases,
  // before the camera is released.
  const bool delivered = SUCCEEDED(camera->GrabFrame(frame.put())) && frame;
  camera->Stop();
  return delivered;
}

// The picture as the page of a new document, one pixel a point at 150 dpi.
HRESULT WritePicturePdf(IHostBitmap* bitmap, const std::string& output) {
  LONG w = 0, h = 0, stride = 0;
  BYTE* bits = nullptr;
  if (FAILED(bitmap->GetSize(&w, &h)) || FAILED(bitmap->GetPixels(&bits, &stride)) || !bits) return E_FAIL;
  // The rows here are w * 3 bytes without padding, while the source has 4 bytes a pixel and its
  // own stride; the fourth byte is dropped. With w = 100, pixel x = 2, y = 1 is read from stride +
  // 8 and written at (100 + 2) * 3 = 306. The casts make the size a size_t product, so it is not
  // computed in LONG.
  std::vector<BYTE> packed(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        packed[(static_cast<size_t>(y) * w + x) * 3 + c] = bits[static_cast<size_t>(y) * stride + x * 4 + c];
  vl::ComPtr<IPdfDocument> doc;
  vl::ComPtr<IPageList> pages;
  vl::ComPtr<IPdfPage> page;
  // 0.48 points a pixel: a picture of 1275x1650 px gives a page of 612x792 points.
  const double scale = 72.0 / 150.0;
  const double box[4] = {0, 0, w * scale, h * scale};
  // The matrix has the page's width and height as its scale and no offset, so the picture fills
  // the page exactly.
  const double matrix[6] = {w * scale, 0, 0, h * scale, 0, 0};
  // From here each step runs only while hr is a success, so the value returned is that of the
  // first step that failed.
  HRESULT hr = vl::editor::NewPdfDocument(doc.put());
  if (SUCCEEDED(hr)) hr = doc->GetPages(pages.put());
  if (SUCCEEDED(hr)) hr = pages->InsertPage(-1, box, page.put());
  if (SUCCEEDED(hr)) hr = page->AddImage(packed.data(), static_cast<ULONG>(packed.size()), w, h, 2, matrix);
  if (SUCCEEDED(hr)) hr = page->AddContent(2);
  if (SUCCEEDED(hr)) hr = doc->SaveAs(vl::win32::Utf8ToUtf16(output).c_str());
  // The page and the page list are released before the document is closed, and this is reached
  // after a failure as well.
  page = nullptr;
  pages = nullptr;
  if (doc) doc->Close(0);
  return hr;
}

}  // namespace

int RunCapture(const Options& options) {
  std::string camera, output, steps;
  bool list = false;
  const auto& args = options.arguments;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--list") list = true;
    else if (a == "--camera" && hasValue) camera = args[++i];
    else if (a == "--steps" && hasValue) steps = args[++i];
    else if (a == "-o" && hasValue) output = args[++i];
    else return Fail("unexpected argument ", a);
  }
  // With --list neither a camera nor an output is needed, but a file camera given along with it is
  // still added below and so can appear in the list.
  if (!list && (camera.empty() || output.empty()))
    return Fail("usage: capture --list | capture --camera file:DIR|file:VIDEO|NAME|N [--steps \"S;S...\"] -o OUT.pdf");
  if (!list && camera.rfind("file:", 0) == 0) {
    // A file camera on a path that is not there would be told as a camera without pictures.
    std::error_code ec;
    // The error_code overload does not throw; a path that cannot be examined is reported like one
    // that is not there. substr(5) drops "file:".
    if (!std::filesystem::exists(camera.substr(5), ec)) return Fail("no such folder or video file: ", camera.substr(5));
    if (std::string error = OutputOverInput(output, camera.substr(5)); !error.empty()) return Fail(error.c_str());
  }
  std::vector<vl::editor::UiStep> scripted;
  // The loop moves by setting at past the separator, and empty pieces are skipped: "A;;B" gives A,
  // an empty piece and B, then at is 5 and the loop ends. Blanks around a step are not trimmed
  // here.
  for (size_t at = 0; at < steps.size();) {
    size_t end = steps.find(';', at);
    if (end == std::string::npos) end = steps.size();
    const std::string text = steps.substr(at, end - at);
    at = end + 1;
    if (text.empty()) continue;
    vl::editor::UiStep step;
    if (!vl::editor::ParseUiStep(text, step)) return Fail("cannot read the step ", text);
    scripted.push_back(step);
  }
  // A file camera is listed once PixelSift is told about it.
  if (camera.rfind("file:", 0) == 0) {
    // Cameras already named in the variable are kept and the new one is appended after a
    // semicolon. The old value is copied into a string before setenv, which may invalidate the
    // pointer from getenv. All this comes before StartedPlugin, so the plug-in starts with the
    // variable set.
    const char* known = std::getenv("PIXELSIFT_CAMERAS");
    std::string all = known && *known ? std::string(known) + ";" + camera : camera;
    setenv("PIXELSIFT_CAMERAS", all.c_str(), 1);
  }

  StartedPlugin run(options);
  if (!run.error.empty()) return Fail("", run.error);
  vl::editor::Host& host = *run.host;
  int rc = 0;
  {
    const PixelSiftRoot pixelSift(run.config.programFolder);
    // CameraNames accepts a null root, so it can run ahead of the test below. That test comes
    // first among the branches, otherwise a failed load would be told as "no camera".
    const std::vector<std::string> names = CameraNames(pixelSift.root.get());
    if (!pixelSift.root) {
      rc = Fail("PixelSift cannot be loaded, so no camera can be used: ", Hex(pixelSift.loaded));
    } else if (list) {
      for (size_t i = 0; i < names.size(); ++i) std::printf("%zu  %s\n", i, names[i].c_str());
      if (names.empty()) std::printf("no camera\n");
    } else {
      // An exact name wins over a number, and the first of equal names is taken: "2" picks a
      // camera called 2 if there is one, else the entry with index 2. A file camera is found only
      // when its listed name equals the whole "file:" text.
      long index = -1;
      for (size_t i = 0; i < names.size() && index < 0; ++i)
        if (names[i] == camera) index = static_cast<long>(i);
      if (index < 0 && !camera.empty() && camera.find_first_not_of("0123456789") == std::string::npos)
        index = std::strtol(camera.c_str(), nullptr, 10);
      // This also catches a number too large for long, since strtol then returns the largest long.
      if (index < 0 || index >= static_cast<long>(names.size())) {
        rc = Fail("no such camera: ", camera);
      } else {
        // The camera is picked; without steps of its own the user lets the outline settle,
        // takes the picture and crops it to the detected corners. OK follows at the end.
        std::vector<vl::editor::UiStep> script{vl::editor::UiStep::Select(u"cameras.cmb", index)};
        // Steps given by the user replace all three of these; the camera selection stays in front
        // either way.
        if (scripted.empty())
          scripted = {vl::editor::UiStep::Advance(500), vl::editor::UiStep::Press(u"makeshot.btn"),
                      vl::editor::UiStep::Press(u"confirm.btn")};
        script.insert(script.end(), scripted.begin(), scripted.end());
        // The script has to be in place before RunCapture, whose result is already the outcome of
        // the dialog.
        host.ScriptDialog(u"captureimage.dlg", script);
        vl::ComPtr<IUnknown> extension;
        vl::Bstr name(u"CAMCAP");
        vl::ComPtr<ICaptureExtension> capture;
        if (SUCCEEDED(host.application()->GetExtension(name.get(), extension.put())) && extension)
          capture = extension.query<ICaptureExtension>();
        vl::ComPtr<IHostBitmap> picture;
        HRESULT hr = capture ? capture->RunCapture(nullptr, nullptr, nullptr, nullptr, 0, picture.put()) : E_NOINTERFACE;
        // Printed before the result is judged, so the log is there for a failed capture as well.
        for (const std::string& line : host.uiScriptLog()) std::fprintf(stderr, "  %s\n", line.c_str());
        if (FAILED(hr)) {
          rc = Fail("the capture failed: ", Hex(hr));
        } else if (!picture) {
          // A success without a picture has two possible causes; asking the camera for a frame now
          // that RunCapture has returned tells them apart.
          rc = CameraDeliversFrames(pixelSift.root.get(), index) ? Fail("the dialog was closed without a picture")
                                                                 : Fail("the camera delivered no picture: ", camera);
        } else if (HRESULT written = WritePicturePdf(picture.get(), output); FAILED(written)) {
          rc = Fail("cannot write ", output + " (" + Hex(written) + ")");
        } else {
          LONG w = 0, h = 0;
          picture->GetSize(&w, &h);
          std::printf("%s: %ldx%ld px from %s\n", output.c_str(), static_cast<long>(w), static_cast<long>(h),
                      names[static_cast<size_t>(index)].c_str());
        }
      }
    }
  }
  return rc;
}

}  // namespace vellora
