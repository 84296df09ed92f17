// Page image files are decoded by a module of their own, loaded on the thread that reads the page:
// the image libraries are then mapped while the worker starts rather than before it.
#pragma once

#include "pool/recognize.h"

#include <vector>

namespace vl::pool {

// A page image read from a file, in the pool's own pixels.
struct PageImage {
  std::vector<BYTE> pixels;
  PageImageView view;
};

// The module and its one export: 1 when the file was read into *out (with the resolution it
// states), 0 when it cannot be read.
inline constexpr char kPageFileModule[] = "libvl_pagefile.so";
inline constexpr char kReadPageFileExport[] = "VlReadPageFile";
using ReadPageFileFn = int (*)(const char* path, PageImage* out);

}  // namespace vl::pool
