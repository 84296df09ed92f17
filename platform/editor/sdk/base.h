// Types every editor interface header shares: atoms, automation types, and the interfaces that
// later headers define (declared here so that signatures can name them).
#pragma once

#include "com/bstr.h"
#include "com/dispatch.h"
#include "com/stream.h"
#include "com/unknown.h"
#include "com/variant.h"
#include "win32/types.h"

// The editor names commands, events, operations, controls and texts by 32-bit atoms.
using EditorAtom = int32_t;

// Families declared in headers of their own (documents, views, windows, drawing, files).
struct IWindow;
struct IDocumentWindow;
struct IDocumentView;
struct IPagesView;
struct IPdfDocument;
struct IHostBitmap;
struct IFileSystem;
struct IFolderItem;
struct IRenderTarget;
struct IDrawOptions;
struct IResourceList;
struct IPageRangeControl;
