/* Page text, page matrices, fonts and page images over the PDF engine. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pdf_document pdf_document;
typedef struct pdf_obj pdf_obj;

/* Coordinates are the page's own space (PDF user space). */
typedef struct vl_text_char {
  float quad[8]; /* lower-left, lower-right, upper-right, upper-left: x, y each */
  float origin[2];
  int32_t code;
  int32_t font; /* object number of the font dictionary, 0 when unknown */
  float size;
} vl_text_char;

typedef struct vl_text_line {
  float dir[2];
  float origin[2];
  float box[4];
  int32_t first, count;
} vl_text_line;

typedef struct vl_page_text {
  vl_text_line* lines;
  int32_t line_count;
  vl_text_char* chars;
  int32_t char_count;
} vl_page_text;

int32_t vl_pdf_page_text(pdf_document* doc, pdf_obj* page, vl_page_text* out);
void vl_pdf_free_page_text(vl_page_text* text);

/* Page space to the page as displayed: the page's rotation (clockwise) about the origin. */
int32_t vl_pdf_page_matrix(pdf_document* doc, pdf_obj* page, float m[6]);

/* Font dictionary by object number; 1 (S_FALSE) when the object is no font dictionary. */
int32_t vl_pdf_font_by_id(pdf_document* doc, int32_t id, pdf_obj** font);
/* A UTF-8 copy (malloc) of a name or string value of a dictionary key path, NULL when absent. */
char* vl_pdf_dict_text(pdf_obj* dict, const char* key);

/* Core objects: kinds as ICoreObject::GetType. Borrowed results are kept by the caller. */
int vl_pdf_obj_type(pdf_obj* obj);
const char* vl_pdf_obj_name(pdf_obj* obj);
pdf_obj* vl_pdf_obj_get(pdf_obj* dict, const char* key);
int vl_pdf_obj_count(pdf_obj* obj);
pdf_obj* vl_pdf_obj_item(pdf_obj* obj, int index);
int64_t vl_pdf_obj_int(pdf_obj* obj);
pdf_obj* vl_pdf_keep(pdf_obj* obj);

/* Appends an image XObject of packed top-down pixels (1 grey or 3 RGB components) drawn with
   matrix m (the unit square to page space) to the page's content. */
int32_t vl_pdf_add_page_image(pdf_document* doc, pdf_obj* page, const unsigned char* pixels, int width, int height,
                              int components, const float m[6]);

/* Appends invisible text (render mode 3): word i is words[i] (UTF-8) over rects[4i..4i+3] (page
   space), in a built-in font stretched to fill its rectangle. */
int32_t vl_pdf_add_invisible_words(pdf_document* doc, pdf_obj* page, const char* const* words, const float* rects,
                                   int count);

#ifdef __cplusplus
}
#endif
