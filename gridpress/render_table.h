// RenderTable: draws a decoded text as ruled table pages, breaking pages where rows no longer
// fit and repeating the first row when asked.
#pragma once

#include "editor/sdk/content.h"
#include "win32/types.h"

#include <cstdint>

struct IProgress;

namespace gridpress {

class TableSettings;

// What the renderer needs of the target document and the editor around it. The editor-backed
// implementation sits over IPdfDocument; tests record pages.
class TableDocument {
 public:
  // The editor's paper list, as portrait sizes.
  virtual HRESULT GetPaperSize(uint32_t paperIndex, double* width, double* height) = 0;
  // Makes page 0 of the document the current page: pages already there are removed and one
  // page of `box` is inserted when none remain.
  virtual HRESULT StartOnFirstPage(const ContentBox& box) = 0;
  // Appends a page of `box`, which becomes the current page.
  virtual HRESULT AppendPage(const ContentBox& box) = 0;
  virtual HRESULT AddContent(IPageContent* content) = 0;
  virtual HRESULT NewContentWriter(IContentWriter** writer) = 0;
  virtual HRESULT CreateFont(LPCWSTR name, IPdfFont** font) = 0;
  virtual HRESULT CreateFontEx(LPCWSTR name, LONG reserved, LONG weight, IPdfFont** font) = 0;
  // S_OK with null when the editor has no default progress.
  virtual HRESULT GetDefaultProgress(IProgress** progress) = 0;
  // S_OK with null when there is no text-options source.
  virtual HRESULT NewTextOptions(ITextOptions** options) = 0;

 protected:
  ~TableDocument() = default;
};

// E_INVALIDARG for a null document, HRESULT_CANCELLED when cancelled, otherwise the last step's result.
// With `appendPages` the table starts on a new last page, so that the pages of an earlier text
// in the same document stay.
HRESULT RenderTable(TableSettings& settings, const WCHAR* text, int32_t length, TableDocument* document,
                    IProgress* progress, bool appendPages = false);

}  // namespace gridpress
