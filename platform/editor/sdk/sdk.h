// Umbrella header of the editor's interfaces as plug-ins see them.
#pragma once

#include "editor/sdk/application.h"
#include "editor/sdk/commands.h"
#include "editor/sdk/events.h"
#include "editor/sdk/extensions.h"
#include "editor/sdk/operations.h"
#include "editor/sdk/plugin.h"
#include "editor/sdk/tools.h"
#include "editor/sdk/utility.h"
#include "editor/sdk/values.h"
#include "editor/sdk/codepage.h"
#include "editor/sdk/color.h"
#include "editor/sdk/content.h"
#include "editor/sdk/drawing.h"
#include "editor/sdk/documents.h"
#include "editor/sdk/page_range.h"
#include "editor/sdk/views.h"
