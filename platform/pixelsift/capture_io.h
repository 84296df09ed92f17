// The picture and video reading the cameras need, in a module of its own (PixelSiftCapture.so):
// OpenCV's readers map some four hundred libraries, which every program that loads PixelSift.dll
// for its detectors would pay for at start-up. PixelSift.dll loads the module when a camera opens.
#pragma once

#include <opencv2/core.hpp>

namespace vl::psf {

struct CaptureIo {
  // A picture file as 8-bit blue, green, red; empty when it cannot be read.
  cv::Mat (*readPicture)(const char* path);
  // A capture of /dev/video`device` (V4L2) or of a video file (its decoders only); null when it
  // does not open.
  void* (*openDevice)(int device);
  void* (*openFile)(const char* path);
  // The next frame; with `rewind`, a capture at its end starts again (a file).
  bool (*read)(void* capture, bool rewind, cv::Mat* frame);
  // The frame width (or height) asked of a device; false when it does not take it.
  bool (*setFrameSize)(void* capture, bool width, int value);
  void (*release)(void* capture);
  void (*destroy)(void* capture);
};

// The module's one export, by this name.
using CaptureIoEntry = const CaptureIo* (*)();
constexpr char kCaptureIoModule[] = "PixelSiftCapture.so";
constexpr char kCaptureIoEntry[] = "PixelSiftCaptureIo";

}  // namespace vl::psf
