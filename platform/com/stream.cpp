// Memory streams.
#include "com/stream.h"

extern "C" {
HRESULT CreateStreamOnHGlobal(HGLOBAL, BOOL, IStream**) { return E_NOTIMPL; }
HRESULT GetHGlobalFromStream(IStream*, HGLOBAL*) { return E_NOTIMPL; }
}
namespace vl::com {
ComPtr<IStream> CreateMemoryStream(const void*, size_t) { return nullptr; }
}
