/* The one place the host calls the PDF engine. Every function returns an HRESULT value made by
   the seam's single error translation; none lets an engine error escape. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pdf_document pdf_document;
typedef struct pdf_obj pdf_obj;

/* Called once per drawn object with its content kind: 1 draws it, 0 leaves it out, -1 stops
   the drawing (cancelled). Must not call into the seam. */
typedef int (*vl_pdf_object_hook)(void* opaque, int kind);

int32_t vl_pdf_open(const char* path, pdf_document** doc);
int32_t vl_pdf_new(pdf_document** doc);
void vl_pdf_drop(pdf_document* doc);
int32_t vl_pdf_save(pdf_document* doc, const char* path);
int32_t vl_pdf_count_pages(pdf_document* doc, int* count);

/* A page is named by its page object, which stays valid while pages move. */
int32_t vl_pdf_page_object(pdf_document* doc, int index, pdf_obj** page);
void vl_pdf_drop_object(pdf_obj* obj);
/* The index of the first page that the page tree counts but whose object cannot be read (-1 when
   every page can). */
int32_t vl_pdf_first_missing_page(pdf_document* doc, int* index);
/* The object number of an indirect object (0 for a direct one); stable while the document is open,
   also when undo replaces the object itself. */
int vl_pdf_object_number(pdf_obj* obj);
int32_t vl_pdf_page_index(pdf_document* doc, pdf_obj* page, int* index);
int32_t vl_pdf_page_box(pdf_document* doc, pdf_obj* page, int kind, float box[4]);
int32_t vl_pdf_page_rotation(pdf_document* doc, pdf_obj* page, int* degrees);
int32_t vl_pdf_set_page_rotation(pdf_document* doc, pdf_obj* page, int degrees);
int32_t vl_pdf_delete_page(pdf_document* doc, int index);
/* index -1 appends. *inserted (when asked) is the new page object, kept for the caller. */
int32_t vl_pdf_insert_page(pdf_document* doc, int index, const float box[4], pdf_obj** inserted);

/* Draws the page through `matrix` (page space to device) into rows of `stride` bytes that
   cover the device rectangle; components 1 grey, 3 BGR, 4 BGRA. */
int32_t vl_pdf_draw(pdf_document* doc, pdf_obj* page, const float matrix[6], const int rect[4], int components,
                    unsigned char* samples, ptrdiff_t stride, int antialias, vl_pdf_object_hook hook,
                    void* opaque);

/* Writes pixels (components as vl_pdf_draw) as a PNG file. */
int32_t vl_pdf_write_png(const char* path, int width, int height, int components, const unsigned char* samples,
                         ptrdiff_t stride);

/* *allowed = 1 when the document's permissions grant every one of the engine's permission letters
   in `letters` ("e" edit, "n" annotate and forms, ...). */
int32_t vl_pdf_has_permissions(pdf_document* doc, const char* letters, int* allowed);

/* Undo groups over the engine's journal (enabled at the first group): changes between begin and
   end undo as one step. */
int32_t vl_pdf_begin_group(pdf_document* doc, const char* title);
int32_t vl_pdf_end_group(pdf_document* doc);
/* Undoes the last step; *undone = 0 when there is none. */
int32_t vl_pdf_undo(pdf_document* doc, int* undone);
/* The position in the undo history (0: as opened, or no journal yet). */
int32_t vl_pdf_history_position(pdf_document* doc, int* position);
/* Ends the open group and undoes back to `position` (taken before the group began): an empty
   group left no step, and only the group's own step is undone. */
int32_t vl_pdf_roll_back_group(pdf_document* doc, int position);

#ifdef __cplusplus
}
#endif
