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
/* An empty indirect dictionary for a composite font that pages can name before its program is
   known; vl_pdf_set_font_program or vl_pdf_set_whole_font fills it. *ref is kept for the caller. */
int32_t vl_pdf_new_font_object(pdf_document* doc, pdf_obj** ref);

/* A cut-down font program with what the font dictionary says of it. Glyph ids are the codes
   (Identity-H) and the CIDs. */
typedef struct vl_font_program {
  const char* baseName;
  const unsigned char* data;
  size_t length;
  int cff; /* CFF outlines: FontFile3 under CIDFontType0; else FontFile2 under CIDFontType2 */
  int bareCff; /* the data is a CID-keyed CFF table (FontFile3 /CIDFontType0C), else OpenType */
  float ascent, descent, capHeight, italicAngle;
  float bbox[4];
  int flags;
  const int* glyphs; /* sorted glyph ids with their widths (1000 per unit size) */
  const float* widths;
  int glyphCount;
  const char* toUnicode; /* the ToUnicode CMap program */
  size_t toUnicodeLength;
} vl_font_program;
/* Replaces the whole content of the font dictionary `font` with the program and its descriptors. */
int32_t vl_pdf_set_font_program(pdf_document* doc, pdf_obj* font, const vl_font_program* program);
/* Fills `font` with the engine's own embedding of the whole font (for font files that cannot be
   cut down). */
int32_t vl_pdf_set_whole_font(pdf_document* doc, pdf_obj* font, fz_font* whole);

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
