// Loads the built PixelSift.dll as FieldScout does: the module by name, then its export.
#pragma once

#include "pixelsift/pixelsift.h"
#include "com/comptr.h"
#include "support/test_paths.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace vl::test {

class PsfModule {
 public:
  PsfModule() {
    const std::string path = BinDir() + "/PixelSift.dll";
    module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module_) {
      ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
      return;
    }
    get_ = reinterpret_cast<PFN_PSF_GetInstance>(dlsym(module_, kPsfGetInstanceExport));
    if (!get_) ADD_FAILURE() << "PixelSift.dll has no " << kPsfGetInstanceExport;
  }
  ~PsfModule() {
    if (module_) dlclose(module_);
  }
  PsfModule(const PsfModule&) = delete;
  PsfModule& operator=(const PsfModule&) = delete;

  PFN_PSF_GetInstance get_instance() const { return get_; }

  ComPtr<IPixelSiftInstance> Root() const {
    ComPtr<IPixelSiftInstance> root;
    if (get_) {
      EXPECT_EQ(get_(root.put()), S_OK);
    }
    return root;
  }

 private:
  void* module_ = nullptr;
  PFN_PSF_GetInstance get_ = nullptr;
};

}  // namespace vl::test
