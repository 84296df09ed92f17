// Loads the built PixelSift.dll as FieldScout does: the module by name, then its export.
#pragma once

#include "pixelsift/pixelsift.h"
#include "com/comptr.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vl::test {

// Keeps the library loaded for the object's lifetime, so interface pointers obtained through it
// must be released before it is destroyed.
class PsfModule {
 public:
  PsfModule() {
    const std::string path = BinDir() + "/PixelSift.dll";
    // RTLD_NOW makes an unresolved symbol fail here, not at a later call.
    module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module_) {
      // ADD_FAILURE doesn't stop the test; get_ stays null, and Root() then returns an empty
      // pointer.
      ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
      return;
    }
    get_ = reinterpret_cast<PFN_PSF_GetInstance>(dlsym(module_, kPsfGetInstanceExport));
    if (!get_) ADD_FAILURE() << "PixelSift.dll has no " << kPsfGetInstanceExport;
  }
  ~PsfModule() {
    if (module_) dlclose(module_);
  }
  // A copy would call dlclose a second time for one dlopen.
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

// The records a detection of `image` gives, in the detector's order; a failed detection fails the test.
inline std::vector<PSF_FORM_RECORD> DetectRecords(IFormDetector* detector, IPixelSiftImage* image, INT flags) {
  std::vector<PSF_FORM_RECORD> records;
  ComPtr<IFormDetectionResult> result;
  EXPECT_THAT(detector->Detect(image, flags, result.put()), HrIs(S_OK));
  if (!result) return records;
  // Starting at 0 means the loop is skipped if GetCount fails without writing a count.
  INT count = 0;
  EXPECT_EQ(result->GetCount(&count), S_OK);
  for (INT i = 0; i < count; ++i) {
    PSF_FORM_RECORD r{};
    EXPECT_EQ(result->GetItem(i, &r), S_OK);
    // Runs even after a failed GetItem, so a count of 3 still yields 3 records and indexes stay
    // aligned.
    records.push_back(r);
  }
  return records;
}

}  // namespace vl::test
