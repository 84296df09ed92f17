// PixelSiftCapture.so: OpenCV's picture and video readers behind the table PixelSift.dll's
// cameras call.
#include "pixelsift/capture_io.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

namespace vl::psf {
namespace {

// Hands out cv::VideoCapture objects as opaque handles through a constant table of functions. The
// two open entries create a handle, which the caller owns until the last entry deletes it;
// releasing only closes it.
cv::VideoCapture* Of(void* capture) { return static_cast<cv::VideoCapture*>(capture); }

// Takes ownership of `capture`: a failed open deletes it here, so null leaves the caller nothing
// to destroy.
void* Opened(cv::VideoCapture* capture, bool opened) {
  if (opened && capture->isOpened()) return capture;
  delete capture;
  return nullptr;
}

// Filled by position, so the order must match CaptureIo's fields; the last two share a signature
// and would swap unnoticed.
const CaptureIo kIo = {
    [](const char* path) { return cv::imread(path, cv::IMREAD_COLOR); },
    [](int device) -> void* {
      auto* capture = new cv::VideoCapture();
      return Opened(capture, capture->open(device, cv::CAP_V4L2));
    },
    [](const char* path) -> void* {
      // Files through the decoders that read files, not every backend there is (device buses,
      // pipelines).
      auto* capture = new cv::VideoCapture();
      return Opened(capture, capture->open(path, cv::CAP_FFMPEG) || capture->open(path, cv::CAP_OPENCV_MJPEG));
    },
    [](void* capture, bool rewind, cv::Mat* frame) {
      cv::VideoCapture* c = Of(capture);
      if (!c->isOpened()) return false;
      if (c->read(*frame) && !frame->empty()) return true;
      if (!rewind) return false;
      // One rewind and one retry: a file without a readable frame gives false instead of looping.
      c->set(cv::CAP_PROP_POS_FRAMES, 0);
      return c->read(*frame) && !frame->empty();
    },
    [](void* capture, bool width, int value) {
      return Of(capture)->set(width ? cv::CAP_PROP_FRAME_WIDTH : cv::CAP_PROP_FRAME_HEIGHT, value);
    },
    [](void* capture) { Of(capture)->release(); },
    [](void* capture) { delete Of(capture); },
};

}  // namespace
}  // namespace vl::psf

// C linkage keeps the name unmangled for the dlsym lookup of kCaptureIoEntry.
extern "C" __attribute__((visibility("default"))) const vl::psf::CaptureIo* PixelSiftCaptureIo() {
  return &vl::psf::kIo;
}
