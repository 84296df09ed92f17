// The two built-in executors. Each DoWork runs one work item end to end and reports its final
// HRESULT with IProcessPoolWork::SetStatus; a null work item gives E_INVALIDARG and no report.
#pragma once

#include "PoolInterfaces.h"

namespace ocr {

class RecognizeImage_Executor_Impl {
 public:
  HRESULT DoWork(IRecognizeImageWork* work);
};

class GetLangs_Executor_Impl {
 public:
  HRESULT DoWork(IGetLangsWork* work);
};

}  // namespace ocr
