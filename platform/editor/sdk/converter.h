// A plug-in's file converter as the editor registers it (IHostApplication::RegisterConverter).
#pragma once

#include "editor/sdk/base.h"

struct IDocumentConverter : public IUnknown {};
VL_DECLARE_IID(IDocumentConverter, "F547BBD1-3A47-4316-9F1B-89E498FAA1FE");
