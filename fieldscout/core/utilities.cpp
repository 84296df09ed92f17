// Small utilities shared by FieldScout's classes.
#include "core/utilities.h"

#include "com/comptr.h"

namespace fieldscout {

bool IsDocumentRefused(IPdfDocument* document) {
  vl::ComPtr<IDocumentStatus> status;
  LONG level = 0;
  return document && SUCCEEDED(document->GetStatus(status.put())) && status && SUCCEEDED(status->GetLevel(&level)) &&
         level > 1;
}

}  // namespace fieldscout
