// Document capture: PixelSift's file cameras, and FieldScout's capture dialog scripted on the
// stand-in editor's clock over folders of frames that show a real page photographed on a
// background, moving slightly from frame to frame.
#include "core/atoms.h"
#include "editor/sdk/capture.h"
#include "core/capture_launcher.h"
#include "core/pixelsift_binding.h"
#include "core/plugin.h"
#include "core/utilities.h"
#include "edges/capture_dialog.h"
#include "edges/picture_container.h"
#include "editor/host/host.h"
#include "editor/host/views/draw_context.h"

#include "com/object.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"
#include "../../platform/pixelsift/sheet_scenes.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

namespace {

namespace fs = std::filesystem;
using fieldscout::CaptureImageDialog;
using vl::ComPtr;
using vl::editor::Host;
using vl::editor::UiStep;
using vl::test::HrIs;

// The sheet's corners in the first frame; each later frame moves them by (dx, dy) per frame.
struct Scene {
  // Frame size in pixels. The default is 4:3, the shape ThePictureAreaFollowsTheCamerasShape
  // relies on for the camera that lets the picture area grow back.
  cv::Size size{640, 480};
  // The order is top left, top right, bottom right, bottom left. The size checks depend on it:
  // they measure the horizontal sides as pairs 0-1 and 3-2 and the vertical ones as 0-3 and 1-2.
  vl::test::SheetCorners corners{{{150, 90}, {500, 110}, {520, 400}, {130, 380}}};
  // Over the six default frames the sheet drifts at most 7.5 pixels right and 5 up, which stays
  // below the 12 pixels that the live outline test allows.
  float dx = 1.5f, dy = -1.0f;
  int frames = 6;
};

// The check is an EXPECT because an ASSERT cannot be used in a function that returns a value. A
// missing sample is therefore reported here, and the empty matrix still goes to the caller.
cv::Mat PagePicture() {
  cv::Mat page = cv::imread(vl::test::SamplesDir() + "/ocr/eurotext.tif", cv::IMREAD_GRAYSCALE);
  EXPECT_FALSE(page.empty());
  return page;
}

// Frame 0 gives the corners unchanged. Frame 3 of the default scene moves the first corner from
// (150, 90) to (154.5, 87). The index is not wrapped, so a caller that counts past the end of the
// folder takes the remainder itself.
vl::test::SheetCorners Moved(const Scene& s, int frame) {
  vl::test::SheetCorners c = s.corners;
  for (auto& p : c) p += cv::Point2f(s.dx * frame, s.dy * frame);
  return c;
}

// Frames as PNG files frame-00.png, frame-01.png, ... in folder.
void WriteFrames(const fs::path& folder, const Scene& s) {
  // Frames left by an earlier run go first, because a surplus one would lengthen the loop that the
  // tests count on when they expect the folder to start again.
  fs::remove_all(folder);
  fs::create_directories(folder);
  const cv::Mat page = PagePicture();
  // The fixed seed gives the same random sequence on every run, so the tolerances below are tested
  // against the same pictures each time.
  std::mt19937 rng(7);
  vl::test::SceneLook look;
  look.blur = 0.7, look.noise = 2.0, look.shadow = 0.2;
  // A dark table under the page, with the light falling off to one side.
  cv::Mat background(s.size, CV_8UC1, cv::Scalar(55));
  look.lightLow = 0.8, look.lightAngle = 0.4;
  for (int k = 0; k < s.frames; ++k) {
    cv::Mat scene = vl::test::ComposeScene(page, background, Moved(s, k), look, rng);
    char name[32];
    // The two digits make name order equal frame order up to frame 99. Without the leading zero,
    // frame-10 would sort before frame-2.
    std::snprintf(name, sizeof name, "frame-%02d.png", k);
    ASSERT_TRUE(cv::imwrite((folder / name).string(), scene));
  }
}

// The straight distance between two corners. In the default first frame, corners 0 and 1 differ by
// (350, 20), which gives about 350.6.
float Side(const vl::test::SheetCorners& c, int i, int j) { return static_cast<float>(cv::norm(c[i] - c[j])); }

// The picture of an editor bitmap as an 8-bit grey matrix.
cv::Mat GreyOf(IHostBitmap* bitmap) {
  LONG w = 0, h = 0, stride = 0;
  BYTE* bits = nullptr;
  // A bitmap that gives no size or no pixels becomes an empty matrix, without a test failure of
  // its own.
  if (FAILED(bitmap->GetSize(&w, &h)) || FAILED(bitmap->GetPixels(&bits, &stride))) return {};
  // This matrix only wraps the bitmap's memory, using its stride as the row length. The conversion
  // writes into newly allocated memory, so the returned matrix does not depend on the bitmap
  // staying alive.
  cv::Mat bgra(h, w, CV_8UC4, bits, static_cast<size_t>(stride)), grey;
  cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
  return grey;
}

// A filter that leaves two traces: the call count tells whether the dialog ran it, and the red
// pixel tells whether the picture handed over is the one it worked on.
class CountingFilter : public vl::ComObject<ICaptureImageFilter> {
 public:
  // Paints the picture's top-left pixel pure red, as a filter's visible mark.
  HRESULT STDMETHODCALLTYPE Process(IHostBitmap* bitmap) override {
    // Counted before the pixels are fetched, so a call that then fails is counted too.
    ++calls;
    BYTE* bits = nullptr;
    LONG stride = 0;
    if (FAILED(bitmap->GetPixels(&bits, &stride))) return E_FAIL;
    // The bytes of a pixel lie as blue, green, red, alpha. The alpha byte keeps its value.
    bits[0] = 0, bits[1] = 0, bits[2] = 255;
    return S_OK;
  }
  int calls = 0;
};

// Records what the dialog hands over. An image and the camera name of the same call have the same
// index in the two vectors.
class CollectingSink : public vl::ComObject<ICaptureSink> {
 public:
  HRESULT STDMETHODCALLTYPE AcceptImage(IHostBitmap* bitmap, LPCWSTR camera) override {
    images.emplace_back(bitmap);
    // A null name is stored as an empty string, since a string must not be constructed from a null
    // pointer. It also keeps both vectors the same length.
    cameras.emplace_back(camera ? camera : u"");
    return S_OK;
  }
  std::vector<ComPtr<IHostBitmap>> images;
  std::vector<std::u16string> cameras;
};

// Choose the first camera, let six ticks of 50 pass, take the still, then confirm the crop. Some
// tests pick entries by index, for instance the first three to stop while the crop area is still
// shown, so the order and number of steps must stay.
const std::vector<UiStep> kTakeAndCrop = {UiStep::Select(u"cameras.cmb", 0), UiStep::Advance(300),
                                          UiStep::Press(u"makeshot.btn"), UiStep::Press(u"confirm.btn")};

// The frames are written once for the suite and shared by its tests. SetUp only names the cameras
// and does not start the plug-in, so that a test can first change the camera list or the host's
// configuration and then call Start itself.
class CaptureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Held by pointer because the path must exist before the first test object does and is given
    // up in TearDownTestSuite.
    folder_ = new fs::path(vl::test::ScratchPath("fieldscout-capture-frames"));
    WriteFrames(*folder_, Scene{});
  }
  static void TearDownTestSuite() {
    fs::remove_all(*folder_);
    delete folder_;
  }

  // Set again before each test, so a camera list that one test changed does not reach the next.
  void SetUp() override { UseCameras("file:" + folder_->string()); }
  void TearDown() override { Stop(); }

  // Entries are separated by semicolons, and a file camera is "file:" followed by a folder or a
  // video. The last argument makes setenv replace an earlier value instead of keeping it.
  void UseCameras(const std::string& list) { setenv("PIXELSIFT_CAMERAS", list.c_str(), 1); }

  void Start(vl::editor::HostConfig config = {}) {
    // Makes Start usable on a fixture that is already running. On a fresh one Stop does nothing,
    // as it checks both pointers.
    Stop();
    // Only the two folders are overwritten, so job queue settings made by the caller survive.
    config.programFolder = vl::test::BinDir();  // PixelSift.dll
    config.userDataFolder = vl::test::ScratchPath("fieldscout-capture-user");
    host_ = std::make_unique<Host>(config);
    plugin_ = vl::MakeCom<fieldscout::FieldScoutPlugin>();
    ASSERT_THAT(plugin_->SetHost(host_->application()), HrIs(S_OK));
    std::string step;
    ASSERT_THAT(vl::editor::StartPlugin(*host_, plugin_.get(), step), HrIs(S_OK)) << step;
  }
  // The order matters: running jobs end first, then the plug-in shuts down and is released, then
  // the host's registries are emptied, and the host goes last because the plug-in was given its
  // application object. Each pointer is checked, so a second call from TearDown is harmless.
  void Stop() {
    if (host_) host_->WaitForJobs();  // PixelSift goes with the plug-in
    if (plugin_) plugin_->Shutdown();
    plugin_ = nullptr;
    if (host_) host_->ClearRegistries();
    host_.reset();
  }

  // Fetches the capture extension as another plug-in would, by its registered name. When it is not
  // registered, the expectation fails and the result is null.
  ComPtr<ICaptureExtension> Extension() {
    ComPtr<IUnknown> object;
    vl::Bstr name(u"CAMCAP");
    EXPECT_THAT(host_->application()->GetExtension(name.get(), object.put()), HrIs(S_OK));
    return object ? object.query<ICaptureExtension>() : nullptr;
  }

  // Runs the dialog to the end of the steps and leaves its window open for a look.
  ComPtr<IWindow> RunOpen(CaptureImageDialog* dialog, const std::vector<UiStep>& steps) {
    // The script is matched to the dialog by name, so this name and the one in the descriptor
    // below must be the same, and the script must be in place before the modal loop runs.
    host_->ScriptDialog(u"captureimage.dlg", steps);
    const BYTE* data = nullptr;
    DWORD size = 0;
    EXPECT_TRUE(fieldscout::FindModuleResource(101, u"XML", data, size));
    UiDialogDescriptor d{};
    d.handler = dialog;
    d.mode = 1;
    d.layout = reinterpret_cast<const char*>(data);
    d.layoutBytes = static_cast<LONG>(size);
    d.name = u"captureimage.dlg";
    ComPtr<IWindow> window;
    EXPECT_THAT(plugin_->interaction()->CreateDialog(&d, window.put()), HrIs(S_OK));
    LONG result = 0;
    // The modal result is not looked at. The window is not destroyed here either, so the caller
    // does that once it has examined the controls.
    if (window) window->RunModal(1, &result);
    return window;
  }

  // A dialog left open on its still picture, the crop area over it, as a shot leaves it.
  struct OpenShot {
    // Separate references to the dialog, its window and its container let a test destroy the
    // window and still look at the other two afterwards. If the window could not be made, the
    // container stays null, which is why the tests check both before use.
    ComPtr<CaptureImageDialog> dialog;
    ComPtr<IWindow> window;
    ComPtr<fieldscout::PictureContainerControl> container;
  };
  OpenShot OpenOnAShot() {
    OpenShot shot{vl::MakeCom<CaptureImageDialog>(nullptr, plugin_.get(), nullptr), nullptr, nullptr};
    // The confirming step is left out, since it would end the cropping that these tests want to
    // look at.
    shot.window = RunOpen(shot.dialog.get(), {kTakeAndCrop[0], kTakeAndCrop[1], kTakeAndCrop[2]});
    if (shot.window) shot.container = ComPtr<fieldscout::PictureContainerControl>(shot.dialog->container());
    return shot;
  }

  // A control that is not found gives a rectangle of zeros and no failure, so a misspelt id shows
  // up only in the comparison that uses the result.
  UiRect RectOf(IWindow* dialog, const char16_t* id) {
    ComPtr<IControlContainer> container;
    dialog->QueryControl(__uuidof(IControlContainer), 0, container.put_void());
    ComPtr<IWindow> control;
    UiRect r{};
    // Compared with S_OK exactly: S_FALSE also counts as success, and the control may then be
    // null.
    if (container && container->FindChild(fieldscout::PluginAtom(id), 1, control.put()) == S_OK)
      control->GetWindowRect(&r);
    return r;
  }

  static fs::path* folder_;
  std::unique_ptr<Host> host_;
  // Declared after the host, so that it is also destroyed before the host if Stop did not run.
  ComPtr<fieldscout::FieldScoutPlugin> plugin_;
};
fs::path* CaptureTest::folder_ = nullptr;

// Brightness stands for a frame's identity here: the mean of each grabbed frame is kept, and the
// means are then compared to show that the frames change and that the folder repeats.
TEST_F(CaptureTest, FileCameraPlaysTheFolderInOrderAsThirtyTwoBitFrames) {
  Start();
  ComPtr<IPixelSiftInstance> root;
  ASSERT_THAT(fieldscout::GetPixelSiftInstance(*plugin_, root.put()), HrIs(S_OK));
  ComPtr<ICameraManager> manager;
  ASSERT_THAT(root->GetCameraManager(manager.put()), HrIs(S_OK));
  ComPtr<ICameraList> list;
  ASSERT_THAT(manager->ListCameras(0, list.put()), HrIs(S_OK));
  INT count = 0;
  list->GetCount(&count);
  ASSERT_GE(count, 1);
  ComPtr<ICameraInfo> info;
  // Devices of the machine come before the file cameras in the list, so the folder is found from
  // the end and not at index 0.
  ASSERT_THAT(list->GetItem(count - 1, info.put()), HrIs(S_OK));
  vl::Bstr name;
  info->GetName(name.put());
  EXPECT_EQ(std::u16string(name.get()), u"file:" + folder_->u16string());

  ComPtr<ICamera> camera;
  ASSERT_THAT(manager->OpenCamera(count - 1, camera.put()), HrIs(S_OK));
  // Starts at 1 so that the expected 0 can only come from the call.
  SHORT flag = 1;
  camera->GetFlag(&flag);
  EXPECT_EQ(flag, 0);
  std::vector<double> means;
  // One grab more than the folder has frames: with six frames, the grab at index 6 has to deliver
  // frame-00 again.
  for (int k = 0; k < Scene{}.frames + 1; ++k) {
    ComPtr<IPixelSiftImage> frame;
    ASSERT_THAT(camera->GrabFrame(frame.put()), HrIs(S_OK));
    INT w = 0, h = 0, stride = 0;
    BYTE* bits = nullptr;
    frame->GetWidth(&w), frame->GetHeight(&h), frame->GetStride(&stride), frame->GetBuffer(&bits);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    // Rows follow each other without padding, 2560 bytes for 640 pixels of four bytes.
    ASSERT_EQ(stride, 4 * w);
    means.push_back(cv::mean(cv::Mat(h, w, CV_8UC4, bits, stride))[0]);
  }
  // The frames differ from each other, and the folder starts again after its last frame.
  EXPECT_NE(means[0], means[1]);
  // The comparison can be this strict because PNG is lossless and both values come from the same
  // file.
  EXPECT_DOUBLE_EQ(means[0], means[Scene{}.frames]);

  ComPtr<ICamera> none;
  // Valid indexes end at count - 1, so this is the first one beyond the list.
  EXPECT_THAT(manager->OpenCamera(count, none.put()), HrIs(E_INVALIDARG));
}

// An empty folder and a missing video are still listed, because listing does not try to play them.
// The failure belongs to OpenCamera, which must leave the camera pointer null.
TEST_F(CaptureTest, CamerasThatCannotPlayDoNotOpen) {
  const fs::path empty = vl::test::ScratchPath("fieldscout-capture-empty");
  fs::create_directories(empty);
  UseCameras("file:" + empty.string() + ";file:" + (empty / "missing.avi").string() + ";nonsense");
  Start();
  ComPtr<IPixelSiftInstance> root;
  ASSERT_THAT(fieldscout::GetPixelSiftInstance(*plugin_, root.put()), HrIs(S_OK));
  ComPtr<ICameraManager> manager;
  root->GetCameraManager(manager.put());
  ComPtr<ICameraList> list;
  manager->ListCameras(0, list.put());
  INT count = 0;
  list->GetCount(&count);
  ASSERT_GE(count, 2);  // "nonsense" is no camera at all
  // The two file entries are the last two of the list, after whatever devices the machine has.
  for (INT i = count - 2; i < count; ++i) {
    ComPtr<ICamera> camera;
    EXPECT_TRUE(FAILED(manager->OpenCamera(i, camera.put()))) << i;
    EXPECT_FALSE(camera);
  }
  fs::remove_all(empty);
}

TEST_F(CaptureTest, VideoFileCameraPlaysItsFrames) {
  const fs::path video = vl::test::ScratchPath("fieldscout-capture-video") / "clip.avi";
  fs::create_directories(video.parent_path());
  {
    // The inner block ends the writer's life before the camera opens the clip, as the destructor
    // is what completes the file.
    cv::VideoWriter writer(video.string(), cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10,
                           cv::Size(320, 240));
    if (!writer.isOpened()) GTEST_SKIP() << "OpenCV writes no video here";
    // Blue rises by 80 from frame to frame, giving 40, 120 and 200, so each frame can be
    // recognised by the mean of its first channel.
    for (int k = 0; k < 3; ++k) writer.write(cv::Mat(240, 320, CV_8UC3, cv::Scalar(40 + 80 * k, 40, 40)));
  }
  UseCameras("file:" + video.string());
  Start();
  ComPtr<IPixelSiftInstance> root;
  ASSERT_THAT(fieldscout::GetPixelSiftInstance(*plugin_, root.put()), HrIs(S_OK));
  ComPtr<ICameraManager> manager;
  root->GetCameraManager(manager.put());
  ComPtr<ICameraList> list;
  manager->ListCameras(0, list.put());
  INT count = 0;
  list->GetCount(&count);
  ComPtr<ICamera> camera;
  ASSERT_THAT(manager->OpenCamera(count - 1, camera.put()), HrIs(S_OK));
  std::vector<double> blues;
  for (int k = 0; k < 4; ++k) {
    ComPtr<IPixelSiftImage> frame;
    ASSERT_THAT(camera->GrabFrame(frame.put()), HrIs(S_OK)) << k;
    INT w = 0, h = 0, stride = 0;
    BYTE* bits = nullptr;
    frame->GetWidth(&w), frame->GetHeight(&h), frame->GetStride(&stride), frame->GetBuffer(&bits);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(stride, 4 * w);
    blues.push_back(cv::mean(cv::Mat(h, w, CV_8UC4, bits, stride))[0]);
  }
  // Motion JPEG is lossy, so the values are only near. A tolerance of 12 is still far below the
  // step of 80 between neighbouring frames.
  EXPECT_NEAR(blues[0], 40, 12);
  EXPECT_NEAR(blues[2], 200, 12);
  EXPECT_NEAR(blues[3], blues[0], 12);  // from the start again
  fs::remove_all(video.parent_path());
}

TEST_F(CaptureTest, TheLiveOutlineFollowsTheSheetWithinAFewFrames) {
  Start();
  // Each row runs a fresh dialog for the given time. A tick is 50, so 0 ends before the first
  // detection and 300 gives six ticks. An outline has either no points or four.
  struct Row {
    const char* what;
    LONG advance;
    LONG points;
  } rows[] = {{"before the first tick", 0, 0}, {"after six ticks", 300, 4}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto dialog = vl::MakeCom<CaptureImageDialog>(nullptr, plugin_.get(), nullptr);
    ComPtr<IWindow> window = RunOpen(dialog.get(), {UiStep::Select(u"cameras.cmb", 0), UiStep::Advance(row.advance)});
    ASSERT_TRUE(window);
    fieldscout::PictureContainerControl* container = dialog->container();
    ASSERT_TRUE(container);
    EXPECT_EQ(container->OutlineCount(), row.points);
    if (row.points == 4) {
      // The outline is in display coordinates: back to frame pixels it is the sheet of the frame shown.
      const UiRect r = container->fitted();
      INT w = 0, h = 0;
      container->frame()->GetWidth(&w), container->frame()->GetHeight(&h);
      // The completion of a detection takes this lock too, so the four points are read as one
      // consistent outline.
      std::lock_guard<fieldscout::CriticalSection> guard(container->lock());
      for (LONG k = 0; k < 4; ++k) {
        UiPointF p{};
        container->outline()->GetPoint(k, &p);
        // Takes off the fitted rectangle's offset and scales to the frame. If a 640-pixel frame
        // were shown 320 wide, a point 75 from the left edge would map to 75 * 640 / 320 = 150.
        const float x = (p.x - r.left) * w / (r.right - r.left), y = (p.y - r.top) * h / (r.bottom - r.top);
        // Compared with the first frame's corners although a later frame may be on show. The drift
        // of at most 7.5 by 5 pixels is part of the tolerance of 12.
        const cv::Point2f truth = Moved(Scene{}, 0)[static_cast<size_t>(k)];
        EXPECT_NEAR(x, truth.x, 12) << k;  // within the frames' motion
        EXPECT_NEAR(y, truth.y, 12) << k;
      }
    }
    window->Destroy();
  }
}

TEST_F(CaptureTest, OkHandsOverTheRectifiedPageAndCancelNothing) {
  Start();
  ComPtr<ICaptureExtension> capture = Extension();
  ASSERT_TRUE(capture);

  // No step presses OK, yet a picture comes back: a script that runs out ends the dialog as OK
  // does. The last row of the table below relies on the same rule to try OK in live mode.
  host_->ScriptDialog(u"captureimage.dlg", kTakeAndCrop);
  ComPtr<IHostBitmap> picture;
  ASSERT_THAT(capture->RunCapture(nullptr, u"Scan", nullptr, nullptr, 0, picture.put()), HrIs(S_OK));
  ASSERT_TRUE(picture);
  LONG w = 0, h = 0, format = 0;
  picture->GetSize(&w, &h);
  picture->GetFormat(&format);
  EXPECT_EQ(format, kBitmapBgra32);
  // The still is the seventh frame the camera gave (six ticks, then the shot).
  const auto c = Moved(Scene{}, 6 % Scene{}.frames);
  // The width is the longer of the top and bottom sides. With the corners of frame 0 these are
  // about 350.6 and 390.5, so about 390 is expected, give or take four percent.
  EXPECT_NEAR(w, std::max(Side(c, 0, 1), Side(c, 3, 2)), 0.04 * w);
  // Both vertical sides measure about 290.7 here, so the height does not show which of them is
  // taken.
  EXPECT_NEAR(h, std::max(Side(c, 0, 3), Side(c, 1, 2)), 0.04 * h);
  // Upright and cropped: the page itself, not the background around it.
  cv::Mat got = GreyOf(picture.get()), page = PagePicture(), small;
  // The page is brought to the result's size so that the template match has a single position, and
  // its score is the one value at (0, 0).
  cv::resize(page, small, got.size(), 0, 0, cv::INTER_AREA);
  cv::Mat score;
  // This measure removes the mean and the contrast of both pictures, so shadow and uneven light
  // cost little, while a different content or position lowers the score.
  cv::matchTemplate(got, small, score, cv::TM_CCOEFF_NORMED);
  EXPECT_GT(score.at<float>(0, 0), 0.6);

  struct Row {
    const char* what;
    std::vector<UiStep> steps;
  } rows[] = {
      {"closed with a still picture", {UiStep::Select(u"cameras.cmb", 0), UiStep::Advance(100),
                                       UiStep::Press(u"makeshot.btn"), UiStep::Press(u"btn.close")}},
      {"closed by the user after cropping", {kTakeAndCrop[0], kTakeAndCrop[1], kTakeAndCrop[2], kTakeAndCrop[3],
                                             UiStep::Close()}},
      {"OK refused in live mode", {UiStep::Select(u"cameras.cmb", 0), UiStep::Advance(100)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    host_->ScriptDialog(u"captureimage.dlg", row.steps);
    ComPtr<IHostBitmap> none;
    // Ending without a picture is no error: the call succeeds and leaves the output null, which is
    // how a caller tells a cancelled capture.
    EXPECT_THAT(capture->RunCapture(nullptr, nullptr, nullptr, nullptr, 0, none.put()), HrIs(S_OK));
    EXPECT_FALSE(none);
  }
}

TEST_F(CaptureTest, ADraggedCornerChangesTheResult) {
  Start();
  // First as detected, to learn where the crop quad's bottom-right corner is.
  fieldscout::QuadPointF corner{};
  {
    const OpenShot first = OpenOnAShot();
    ASSERT_TRUE(first.window && first.container && first.container->cropArea());
    // Copied by value before the window is destroyed. The corner is in the crop control's
    // coordinates, which are also what the drag step takes.
    corner = first.container->cropArea()->quad.corners[2];
    first.window->Destroy();
  }

  // Index 0 holds the width with the crop as detected, index 1 the width after the drag. The
  // bottom side shrinks from about 390 to 300, so the top side of about 351 decides, and a drop of
  // some 40 pixels is checked with a margin of 20.
  LONG widths[2] = {};
  for (int dragged = 0; dragged < 2; ++dragged) {
    std::vector<UiStep> steps{kTakeAndCrop[0], kTakeAndCrop[1], kTakeAndCrop[2]};
    const LONG x = static_cast<LONG>(corner.x), y = static_cast<LONG>(corner.y);
    // The drag must lie between the shot and the confirmation, because only then is the crop area
    // on show. It moves the corner 60 to the left and keeps its height.
    if (dragged) steps.push_back(UiStep::Drag(u"cropArea.ctl", x, y, x - 60, y));
    steps.push_back(kTakeAndCrop[3]);
    host_->ScriptDialog(u"captureimage.dlg", steps);
    ComPtr<IHostBitmap> picture;
    ASSERT_THAT(Extension()->RunCapture(nullptr, nullptr, nullptr, nullptr, 0, picture.put()), HrIs(S_OK));
    ASSERT_TRUE(picture);
    LONG h = 0;
    picture->GetSize(&widths[dragged], &h);
  }
  // The bottom side, the longer one, loses about 90 frame pixels: the top side is the width then.
  EXPECT_LT(widths[1], widths[0] - 20);
}

// The edge pen serves as the comparison: it keeps the round cap, so the square one is shown to be
// set for the handles alone.
TEST_F(CaptureTest, TheCropHandlesAreDrawnWithSquareEnds) {
  Start();
  const OpenShot shot = OpenOnAShot();
  ASSERT_TRUE(shot.window && shot.container && shot.container->cropArea());
  vl::editor::PenInfo handle, edge;
  ASSERT_TRUE(vl::editor::DescribePen(shot.container->cropArea()->style().handlePen, handle));
  ASSERT_TRUE(vl::editor::DescribePen(shot.container->cropArea()->style().edgePen, edge));
  EXPECT_EQ(handle.cap, kPenCapSquare);
  EXPECT_EQ(edge.cap, kPenCapRound);  // as the editor makes it
  shot.window->Destroy();
}

TEST_F(CaptureTest, TheContainerLetsGoOfItsPicturesWithItsWindow) {
  Start();
  const OpenShot shot = OpenOnAShot();
  ASSERT_TRUE(shot.window && shot.container && shot.container->cropArea());
  ASSERT_TRUE(shot.container->frame());
  ASSERT_TRUE(shot.container->displayImage());
  // The test still holds the dialog and the container here, so what follows is released by the
  // window's end and not by a destructor.
  shot.window->Destroy();
  EXPECT_FALSE(shot.container->frame());
  EXPECT_FALSE(shot.container->displayImage());
  EXPECT_FALSE(shot.container->DetectionPending());
}

// An event built by hand. The control gets a pointer to the record inside this object, so a mark
// it sets there can be read back by the test.
class MouseEvent : public vl::ComObject<IWindowEvent> {
 public:
  explicit MouseEvent(LONG code) : record_{0, 0, 0, code, 0, 10, 10} {}
  HRESULT STDMETHODCALLTYPE GetRecord(UiEventRecord** record) override {
    *record = &record_;
    return S_OK;
  }
  UiEventRecord record_;
};

// Needs no fixture, since the control is made without any services. The move fails, but the event
// is still marked as handled.
TEST(CropAreaTest, AMoveWithoutTheEditorsInteractionServicesFails) {
  auto crop = vl::MakeCom<fieldscout::CropAreaControl>(nullptr);
  auto move = vl::MakeCom<MouseEvent>(kUiMouseMove);
  EXPECT_THAT(crop->HandleEvent(nullptr, move.get()), HrIs(E_FAIL));
  EXPECT_EQ(move->record_.handled, 1);
}

TEST_F(CaptureTest, TheBackgroundFilterMakesTheResultWhenTicked) {
  Start();
  struct Row {
    const char* what;
    bool ticked;
    int calls;
    bool marked;
  } rows[] = {{"unticked", false, 0, false}, {"ticked", true, 1, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto filter = vl::MakeCom<CountingFilter>();
    std::vector<UiStep> steps = kTakeAndCrop;
    // Ticked after the crop was confirmed, so the choice still counts at that point, and one
    // accepted picture means exactly one filter call.
    if (row.ticked) steps.push_back(UiStep::SetCheck(u"removebg.chk", true));
    host_->ScriptDialog(u"captureimage.dlg", steps);
    ComPtr<IHostBitmap> picture;
    ASSERT_THAT(Extension()->RunCapture(nullptr, nullptr, nullptr, filter.get(), 0, picture.put()), HrIs(S_OK));
    ASSERT_TRUE(picture);
    EXPECT_EQ(filter->calls, row.calls);
    BYTE* bits = nullptr;
    LONG stride = 0;
    picture->GetPixels(&bits, &stride);
    // The scene is grey, where the three colour bytes are equal, so pure red can only be the
    // filter's mark.
    EXPECT_EQ(bits[2] == 255 && bits[0] == 0 && bits[1] == 0, row.marked);
  }
}

TEST_F(CaptureTest, WithASinkEveryAcceptedPictureGoesThereAndTheDialogStaysOpen) {
  Start();
  auto sink = vl::MakeCom<CollectingSink>();
  std::vector<UiStep> steps = kTakeAndCrop;
  steps.push_back(UiStep::Press(u"btn.ok"));
  // After the first OK the dialog is live again with the same camera, so the second round starts
  // with the clock and selects nothing. The close button then ends the dialog without adding a
  // third picture.
  steps.insert(steps.end(), {UiStep::Advance(100), UiStep::Press(u"makeshot.btn"), UiStep::Press(u"confirm.btn"),
                             UiStep::Press(u"btn.ok"), UiStep::Press(u"btn.close")});
  host_->ScriptDialog(u"captureimage.dlg", steps);
  ASSERT_THAT(Extension()->RunCaptureWithSink(nullptr, nullptr, nullptr, nullptr, 0, sink.get()), HrIs(S_OK));
  ASSERT_EQ(sink->images.size(), 2u);
  EXPECT_EQ(sink->cameras[0], u"file:" + folder_->u16string());
  // An empty log shows that no step was refused, so every button was available when pressed. The
  // text after it is evaluated only on failure, when the log has a first line.
  EXPECT_TRUE(host_->uiScriptLog().empty()) << host_->uiScriptLog().front();
}

TEST_F(CaptureTest, TheExtensionChecksItsArguments) {
  Start();
  ComPtr<ICaptureExtension> capture = Extension();
  EXPECT_THAT(capture->RunCapture(nullptr, nullptr, nullptr, nullptr, 0, nullptr), HrIs(E_POINTER));
  // A missing sink is an invalid argument, while a missing output pointer above is E_POINTER.
  // Callers can tell the two apart.
  EXPECT_THAT(capture->RunCaptureWithSink(nullptr, nullptr, nullptr, nullptr, 0, nullptr), HrIs(E_INVALIDARG));
  // A launcher without a plug-in has valid arguments but nothing to show a dialog with, hence the
  // general failure.
  auto orphan = vl::MakeCom<fieldscout::CaptureDialogLauncher>(nullptr);
  ComPtr<IHostBitmap> picture;
  EXPECT_THAT(orphan->RunCapture(nullptr, nullptr, nullptr, nullptr, 0, picture.put()), HrIs(E_FAIL));
  auto sink = vl::MakeCom<CollectingSink>();
  EXPECT_THAT(orphan->RunCaptureWithSink(nullptr, nullptr, nullptr, nullptr, 0, sink.get()), HrIs(E_FAIL));
}

TEST_F(CaptureTest, WithoutCamerasTheLabelSaysSoOverThePictureArea) {
  UseCameras("");
  Start();
  auto dialog = vl::MakeCom<CaptureImageDialog>(nullptr, plugin_.get(), nullptr);
  ComPtr<IWindow> window = RunOpen(dialog.get(), {});
  ASSERT_TRUE(window);
  // An empty list removes only the file cameras. A real device on the machine would still be
  // listed, and the label would then have nothing to say.
  if (!dialog->cameraNames().empty()) GTEST_SKIP() << "this machine has a camera";
  ComPtr<IControlContainer> controls;
  window->QueryControl(__uuidof(IControlContainer), 0, controls.put_void());
  ComPtr<IWindow> label;
  ASSERT_EQ(controls->FindChild(fieldscout::PluginAtom(u"descr.lbl"), 1, label.put()), S_OK);
  vl::Bstr text;
  label->GetText(text.put());
  EXPECT_EQ(std::u16string(text.get()), u"No camera was found.");
  EXPECT_EQ(controls->IsControlVisible(fieldscout::PluginAtom(u"descr.lbl")), S_OK);
  EXPECT_EQ(controls->IsControlEnabled(fieldscout::PluginAtom(u"makeshot.btn")), S_FALSE);
  const UiRect l = RectOf(window.get(), u"descr.lbl");
  ComPtr<IWindow> area;
  dialog->container()->GetWindow(area.put());
  UiRect a{};
  area->GetWindowRect(&a);
  EXPECT_EQ(l.top, (a.top + a.bottom) / 2);
  // Sums of the edges are compared in place of halved centres, which avoids a rounding step. A
  // difference of 1 is half a pixel.
  EXPECT_LE(std::abs((l.left + l.right) - (a.left + a.right)), 1);
  window->Destroy();
}

// A wide camera makes the picture area shrink once and the controls below move up with it; a
// camera of the area's own shape makes it grow back.
TEST_F(CaptureTest, ThePictureAreaFollowsTheCamerasShape) {
  const fs::path wide = vl::test::ScratchPath("fieldscout-capture-wide");
  Scene s;
  s.size = {1280, 720};
  s.frames = 2;
  s.corners = {{{300, 120}, {1000, 140}, {1020, 620}, {280, 600}}};
  WriteFrames(wide, s);
  UseCameras("file:" + wide.string() + ";file:" + folder_->string());
  Start();
  auto dialog = vl::MakeCom<CaptureImageDialog>(nullptr, plugin_.get(), nullptr);
  // Cameras of the list: the machine's devices first, then the two folders.
  ComPtr<IWindow> window = RunOpen(dialog.get(), {});
  ASSERT_TRUE(window);
  // With both folders at the end of the list, n - 2 is the wide camera and n - 1 the 4:3 one.
  const LONG n = static_cast<LONG>(dialog->cameraNames().size());
  // The area before any camera was chosen is the reference for both rows.
  const UiRect area0 = [&] {
    ComPtr<IWindow> a;
    dialog->container()->GetWindow(a.put());
    UiRect r{};
    a->GetWindowRect(&r);
    return r;
  }();
  const UiRect close0 = RectOf(window.get(), u"btn.close");
  window->Destroy();

  struct Row {
    const char* what;
    std::vector<UiStep> steps;
    bool shrunk;
  } rows[] = {
      {"wide camera", {UiStep::Select(u"cameras.cmb", n - 2), UiStep::Advance(150)}, true},
      {"wide, then 4:3", {UiStep::Select(u"cameras.cmb", n - 2), UiStep::Advance(100),
                          UiStep::Select(u"cameras.cmb", n - 1), UiStep::Advance(100)}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto d = vl::MakeCom<CaptureImageDialog>(nullptr, plugin_.get(), nullptr);
    ComPtr<IWindow> w = RunOpen(d.get(), row.steps);
    ComPtr<IWindow> a;
    d->container()->GetWindow(a.put());
    UiRect r{};
    a->GetWindowRect(&r);
    const LONG c = area0.right - area0.left, h0 = area0.bottom - area0.top;
    // l = ((d - (H / d) / (W / c) * d) / 2 + 0.5) truncated, for a 1280 x 720 picture.
    const float f = 1280.0f / c, hr = 720.0f / h0;
    // With an area of 640 x 480, f is 2 and hr is 1.5, so the picture is 360 high and l is (480 -
    // 360) / 2 + 0.5 = 60.5, cut to 60. The area then loses 120 and is left 360 high.
    const LONG l = static_cast<LONG>((h0 - hr / f * h0) * 0.5f + 0.5f);
    const LONG shrink = row.shrunk ? 2 * l : 0;
    EXPECT_EQ(r.bottom - r.top, h0 - shrink);
    // The button moves up by the whole amount, both margins together, and is back in its place
    // after the second camera.
    EXPECT_EQ(RectOf(w.get(), u"btn.close").top, close0.top - shrink);
    w->Destroy();
  }
  fs::remove_all(wide);
}

// A detection that completes on the job queue's thread while the dialog closes touches nothing
// that went with it (run under ThreadSanitizer too).
TEST_F(CaptureTest, CompletionsRacingTheDialogsCloseAreSafe) {
  setenv("OPENCV_FOR_THREADS_NUM", "1", 1);
  vl::editor::HostConfig config;
  config.completionsOnWorker = true;
  Start(config);
  for (int round = 0; round < 8; ++round) {
    auto dialog = vl::MakeCom<CaptureImageDialog>(nullptr, plugin_.get(), nullptr);
    // The clock runs 50, 100, 150 or 200, each twice in the eight rounds, so the window closes at
    // different moments of a detection.
    ComPtr<IWindow> window = RunOpen(dialog.get(), {UiStep::Select(u"cameras.cmb", 0), UiStep::Advance(50 * (round % 4 + 1))});
    ASSERT_TRUE(window);
    window->Destroy();
    dialog = nullptr;  // the container goes with it, perhaps while its detection still runs
  }
}

// The job queue run synchronously: the completion comes inside the tick that holds the
// container's lock, which takes it again.
TEST_F(CaptureTest, ASynchronousJobQueueDoesNotDeadlock) {
  vl::editor::HostConfig config;
  config.synchronousJobs = true;
  Start(config);
  auto dialog = vl::MakeCom<CaptureImageDialog>(nullptr, plugin_.get(), nullptr);
  ComPtr<IWindow> window = RunOpen(dialog.get(), {UiStep::Select(u"cameras.cmb", 0), UiStep::Advance(100)});
  ASSERT_TRUE(window);
  // A detection is complete when its tick returns, so two ticks are enough for an outline and
  // nothing can be left pending.
  EXPECT_EQ(dialog->container()->OutlineCount(), 4);
  EXPECT_FALSE(dialog->container()->DetectionPending());
  window->Destroy();
}

}  // namespace
