// Cameras: the machine's video devices through OpenCV's videoio, and cameras that play files so
// that a machine without a camera can capture. PIXELSIFT_CAMERAS lists the file cameras, separated
// by ';': "file:DIR" plays the pictures of a folder in name order, "file:VIDEO" a video file; both
// start again after the last frame. Frames are 32-bit blue, green, red, alpha with stride 4 × width.
#include "pixelsift/capture_io.h"
#include "pixelsift/pixelsift_internal.h"
#include "win32/string.h"

#include <opencv2/imgproc.hpp>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

namespace vl::psf {
namespace {

namespace fs = std::filesystem;

constexpr char kFilePrefix[] = "file:";
constexpr int kMaxDevices = 64;

struct Source {
  std::string name;  // what ICameraInfo::GetName answers
  std::string path;  // the folder or video file; empty for a device
  int device = -1;   // /dev/videoN
};

bool IsPictureFile(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp" || ext == ".tif" || ext == ".tiff" ||
         ext == ".pgm" || ext == ".ppm" || ext == ".webp";
}

// Video capture devices of the kernel's list; a device that does not capture is left out when it
// is tried (its name is only known then).
void AddDevices(std::vector<Source>& out) {
  std::error_code ec;
  for (int n = 0; n < kMaxDevices; ++n) {
    const fs::path node = "/dev/video" + std::to_string(n);
    if (!fs::exists(node, ec)) continue;
    std::string label;
    std::ifstream name("/sys/class/video4linux/video" + std::to_string(n) + "/name");
    if (name) std::getline(name, label);
    out.push_back({label.empty() ? node.string() : label + " (" + node.string() + ")", {}, n});
  }
}

std::vector<Source> ListSources() {
  std::vector<Source> out;
  AddDevices(out);
  const char* list = std::getenv("PIXELSIFT_CAMERAS");
  std::string rest = list ? list : "";
  while (!rest.empty()) {
    const size_t semi = rest.find(';');
    std::string entry = rest.substr(0, semi);
    rest = semi == std::string::npos ? std::string() : rest.substr(semi + 1);
    if (entry.rfind(kFilePrefix, 0) != 0 || entry.size() == sizeof kFilePrefix - 1) continue;
    out.push_back({entry, entry.substr(sizeof kFilePrefix - 1), -1});
  }
  return out;
}

// The readers' module beside PixelSift.dll, loaded once and kept (its decoders start threads of
// their own); null when it is missing.
const CaptureIo* Io() {
  static const CaptureIo* io = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&Io), &self) || !self.dli_fname) return;
    const fs::path module = fs::path(self.dli_fname).parent_path() / kCaptureIoModule;
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    if (auto entry = reinterpret_cast<CaptureIoEntry>(dlsym(handle, kCaptureIoEntry))) io = entry();
  });
  return io;
}

// Any 8-bit picture as a new 32-bit image of PixelSift's.
HRESULT ToFrame(const cv::Mat& picture, IPixelSiftImage** frame) {
  if (picture.empty() || picture.depth() != CV_8U) return E_FAIL;
  const INT width = picture.cols, height = picture.rows, stride = width * 4;
  std::vector<BYTE> storage(static_cast<size_t>(stride) * static_cast<size_t>(height));
  ComPtr<Image> img = MakeCom<Image>(nullptr, width, height, stride, PSF_FORMAT_BGRA32, std::move(storage));
  if (!img) return E_OUTOFMEMORY;
  cv::Mat target = img->mat();
  switch (picture.channels()) {
    case 1: cv::cvtColor(picture, target, cv::COLOR_GRAY2BGRA); break;
    case 3: cv::cvtColor(picture, target, cv::COLOR_BGR2BGRA); break;
    case 4: picture.copyTo(target); break;
    default: return E_FAIL;
  }
  *frame = img.detach();
  return S_OK;
}

class CameraInfo final : public ComObject<ICameraInfo> {
 public:
  explicit CameraInfo(std::string name) : name_(std::move(name)) {}
  HRESULT STDMETHODCALLTYPE GetName(BSTR* name) override {
    if (!name) return E_POINTER;
    const std::u16string text = win32::Utf8ToUtf16(name_);
    *name = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
    return *name ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::string name_;
};

class CameraList final : public ComObject<ICameraList> {
 public:
  explicit CameraList(std::vector<Source> sources) : sources_(std::move(sources)) {}
  HRESULT STDMETHODCALLTYPE GetCount(INT* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<INT>(sources_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItem(INT index, ICameraInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= sources_.size()) return E_INVALIDARG;
    return Guard([&] {
      *info = MakeCom<CameraInfo>(sources_[static_cast<size_t>(index)].name).detach();
      return *info ? S_OK : E_OUTOFMEMORY;
    });
  }

 private:
  std::vector<Source> sources_;
};

// A folder of pictures, read one per frame.
class FolderCamera final : public ComObject<ICamera> {
 public:
  explicit FolderCamera(std::vector<fs::path> files) : files_(std::move(files)) {}
  HRESULT STDMETHODCALLTYPE Stop() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GrabFrame(IPixelSiftImage** frame) override {
    if (!frame) return E_POINTER;
    *frame = nullptr;
    if (files_.empty()) return E_FAIL;
    return Guard([&] {
      const fs::path& file = files_[next_];
      next_ = (next_ + 1) % files_.size();
      const CaptureIo* io = Io();
      if (!io) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
      return ToFrame(io->readPicture(file.c_str()), frame);
    });
  }
  HRESULT STDMETHODCALLTYPE GetFlag(SHORT* flag) override {
    if (!flag) return E_POINTER;
    *flag = 0;  // the pictures have the size they have
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved1() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetProperty(INT, INT) override { return S_FALSE; }

 private:
  std::vector<fs::path> files_;
  size_t next_ = 0;
};

// A video device or a video file through OpenCV's capture.
class VideoCamera final : public ComObject<ICamera> {
 public:
  VideoCamera(const CaptureIo* io, void* capture, bool device) : io_(io), capture_(capture), device_(device) {}
  ~VideoCamera() override { io_->destroy(capture_); }
  HRESULT STDMETHODCALLTYPE Stop() override {
    return Guard([&] {
      io_->release(capture_);
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE GrabFrame(IPixelSiftImage** frame) override {
    if (!frame) return E_POINTER;
    *frame = nullptr;
    return Guard([&] {
      // A file ends: it plays again from its start.
      cv::Mat picture;
      if (!io_->read(capture_, !device_, &picture)) return E_FAIL;
      return ToFrame(picture, frame);
    });
  }
  HRESULT STDMETHODCALLTYPE GetFlag(SHORT* flag) override {
    if (!flag) return E_POINTER;
    *flag = device_ ? 1 : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved1() override { return E_NOTIMPL; }
  // A device takes the size nearest to the one asked for (9999: its largest).
  HRESULT STDMETHODCALLTYPE SetProperty(INT id, INT value) override {
    if (!device_) return S_FALSE;
    if (id != PSF_CAMERA_FRAME_WIDTH && id != PSF_CAMERA_FRAME_HEIGHT) return E_INVALIDARG;
    return Guard([&] { return io_->setFrameSize(capture_, id == PSF_CAMERA_FRAME_WIDTH, value) ? S_OK : S_FALSE; });
  }

 private:
  const CaptureIo* io_;
  void* capture_;
  bool device_;
};

class CameraManager final : public ComObject<ICameraManager> {
 public:
  HRESULT STDMETHODCALLTYPE ListCameras(INT, ICameraList** list) override {
    if (!list) return E_POINTER;
    *list = nullptr;
    return Guard([&] {
      *list = MakeCom<CameraList>(ListSources()).detach();
      return *list ? S_OK : E_OUTOFMEMORY;
    });
  }

  HRESULT STDMETHODCALLTYPE OpenCamera(INT index, ICamera** camera) override {
    if (!camera) return E_POINTER;
    *camera = nullptr;
    return Guard([&]() -> HRESULT {
      std::vector<Source> sources = ListSources();
      if (index < 0 || static_cast<size_t>(index) >= sources.size()) return E_INVALIDARG;
      const Source& s = sources[static_cast<size_t>(index)];
      std::error_code ec;
      if (s.device < 0 && fs::is_directory(s.path, ec)) {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(s.path, ec))
          if (e.is_regular_file(ec) && IsPictureFile(e.path())) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        if (files.empty()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        *camera = MakeCom<FolderCamera>(std::move(files)).detach();
        return *camera ? S_OK : E_OUTOFMEMORY;
      }
      const CaptureIo* io = Io();
      if (!io) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
      void* capture = nullptr;
      if (s.device >= 0) {
        capture = io->openDevice(s.device);
      } else if (fs::is_regular_file(s.path, ec)) {
        capture = io->openFile(s.path.c_str());
      }
      if (!capture) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
      ComPtr<VideoCamera> opened = MakeCom<VideoCamera>(io, capture, s.device >= 0);
      if (!opened) {
        io->destroy(capture);
        return E_OUTOFMEMORY;
      }
      *camera = opened.detach();
      return S_OK;
    });
  }
};

}  // namespace

ComPtr<ICameraManager> NewCameraManager() { return MakeCom<CameraManager>(); }

}  // namespace vl::psf
