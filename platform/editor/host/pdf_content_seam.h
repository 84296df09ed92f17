/* The PDF engine calls behind written page content: fonts (loading, glyphs, embedding), page
   content streams with their font resources, and the document information dictionary. Every
   function returns an HRESULT value; none lets an engine error escape. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pdf_document pdf_document;
typedef struct pdf_obj pdf_obj;
typedef struct fz_font fz_font;

int32_t vl_font_load(const char* path, int index, fz_font** font);
void vl_font_drop(fz_font* font);
/* Ascender and descender as fractions of the font size (the descender is negative). */
int32_t vl_font_metrics(fz_font* font, float* ascender, float* descender);
/* The glyph of a Unicode character (0 when the font has none) and its advance per unit size. */
int32_t vl_font_glyph(fz_font* font, int unicode, int* glyph, float* advance);
/* Embeds the font as a composite font with Identity-H and ToUnicode; *ref is kept for the caller. */
int32_t vl_pdf_embed_font(pdf_document* doc, fz_font* font, pdf_obj** ref);

/* Appends a content stream on top of the page's content, with its fonts under the given resource
   names. The page's earlier content is wrapped in q/Q so that its state cannot leak into it. */
int32_t vl_pdf_append_content(pdf_document* doc, pdf_obj* page, const char* bytes, size_t length,
                              const char* const* fontNames, pdf_obj* const* fonts, int fontCount);

/* Info dictionary entries as UTF-8; *text is malloc'ed (empty when the entry is missing). */
int32_t vl_pdf_get_info(pdf_document* doc, const char* key, char** text);
int32_t vl_pdf_set_info(pdf_document* doc, const char* key, const char* text);

#ifdef __cplusplus
}
#endif
