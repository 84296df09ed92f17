// Written page content of the stand-in editor: the content writer, its fonts (found through
// fontconfig, embedded as composite fonts so that any text shows and extracts again), and the
// document information and metadata objects.
#pragma once

#include "editor/sdk/documents.h"

#include <memory>
#include <string>

typedef struct pdf_document pdf_document;
typedef struct pdf_obj pdf_obj;

namespace vl::editor {

// What the host keeps of a document beside its PDF.
struct DocumentMetadataRecord {
  std::u16string sourcePath, sourceName, displayName;
};

// `keep` holds the engine document alive for as long as an object made here lives.
HRESULT NewContentWriterObject(IContentWriter** writer);
HRESULT NewWriterFont(std::shared_ptr<void> keep, pdf_document* doc, LPCWSTR family, LONG weight, IPdfFont** font);
// Adds finished content to the page; E_INVALIDARG for content of another host or with fonts of
// another document.
HRESULT AddPageContent(pdf_document* doc, pdf_obj* page, IPageContent* content);
HRESULT NewDocumentInfoObject(std::shared_ptr<void> keep, pdf_document* doc, IDocumentInfo** info);
HRESULT NewDocumentMetadataObject(std::shared_ptr<DocumentMetadataRecord> record, IDocumentMetadata** metadata);

// Writes the programs of the fonts embedded in the document since the last call, each cut down to
// the glyphs drawn with it; call before the document is drawn, read or saved.
HRESULT WriteEmbeddedFonts(pdf_document* doc);
// Drops what is kept of the document's fonts; call before the engine document goes.
void ForgetEmbeddedFonts(pdf_document* doc);

// The content operators of finished content of this host (empty for any other object).
std::string PageContentBytes(IPageContent* content);

// The file fontconfig picks for a family and weight (a substitute when the family is missing).
bool MatchFontFile(const std::string& family, int weight, std::string& file, int& index);

}  // namespace vl::editor
