/* The PDF engine calls behind the page-content model: reading content streams and the resources
   they draw with, copying shared streams before they change, new image objects,
   and writing content back. Objects are named by their object number. Every function returns an
   HRESULT value; none lets an engine error escape. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pdf_document pdf_document;
typedef struct pdf_obj pdf_obj;

/* Kinds of a looked-up resource. */
enum {
  VL_RES_OTHER = 0,
  VL_RES_IMAGE = 1,
  VL_RES_FORM = 2,
  VL_RES_TYPE3 = 3,
  VL_RES_FONT = 4,
  VL_RES_TILING = 5,
  VL_RES_PATTERN = 6,
};

/* A new reference to an object. */
pdf_obj* vl_content_keep(pdf_obj* obj);

/* Opens a document from bytes in memory (kept by the engine while the document lives). */
int32_t vl_content_open_memory(const unsigned char* data, size_t size, pdf_document** doc);

/* The decoded content of a page (its /Contents streams joined by newlines) or of a stream;
   *bytes is malloc'ed. */
int32_t vl_content_read(pdf_document* doc, pdf_obj* owner, int isPage, char** bytes, size_t* length);
/* The resources a page draws with (inherited ones included) or a stream's own /Resources; null
   when there are none. The result is kept for the caller. */
int32_t vl_content_resources(pdf_document* doc, pdf_obj* owner, int isPage, pdf_obj** resources);
/* The entry `name` of resource category `category` ("XObject", "Font", ...): its object number
   (0 for a direct object), its VL_RES_ kind, and the object itself (kept, may be null). */
int32_t vl_content_lookup(pdf_document* doc, pdf_obj* resources, const char* category, const char* name, int* num,
                          int* kind, pdf_obj** object);
/* The VL_RES_ kind of an object as an entry of resource category `category` would have it. */
int32_t vl_content_object_kind(pdf_document* doc, pdf_obj* obj, const char* category, int* kind);
/* The object of an object number, kept; null when the document lacks it. */
int32_t vl_content_object(pdf_document* doc, int num, pdf_obj** object);
/* The pixel size of an image XObject. */
int32_t vl_content_image_size(pdf_document* doc, pdf_obj* image, int* width, int* height);
/* A form's or pattern's /Matrix (identity when missing). */
int32_t vl_content_matrix(pdf_document* doc, pdf_obj* stream, double m[6]);

/* Makes the page's /Resources its own dictionary (a copy of the inherited one, categories copied)
   so that names added to it reach no other page. */
int32_t vl_content_own_page_resources(pdf_document* doc, pdf_obj* page, pdf_obj** resources);
/* Drops from a page's own resources (see vl_content_own_page_resources) every entry whose name the
   sorted list `names` lacks, so that nothing the content no longer draws stays with the page. All
   stay while a kept form or Type3 font has no resources of its own: it draws with the page's. */
int32_t vl_content_drop_unused_resources(pdf_document* doc, pdf_obj* resources, const char* const* names,
                                         size_t count);
/* Replaces the page's content by one compressed stream. */
int32_t vl_content_set_page(pdf_document* doc, pdf_obj* page, const char* bytes, size_t length);
/* A new stream object with a copy of source's dictionary and source's data; its /Resources is a
   copy (categories copied) of source's own or, when it has none, of `inherited` (none when both
   lack them); a direct /Group is copied too, and a form (isForm) lacking /Subtype gets /Form. */
int32_t vl_content_copy_stream(pdf_document* doc, pdf_obj* source, pdf_obj* inherited, int isForm, int* num);
/* Replaces the data of a stream object by compressed bytes. */
int32_t vl_content_set_stream(pdf_document* doc, int num, const char* bytes, size_t length);
/* The copy's /Resources (kept; null when it has none). */
int32_t vl_content_stream_resources(pdf_document* doc, int num, pdf_obj** resources);
/* Registers object `num` in `category` of `resources` under a name that already names it or a
   new one starting with `prefix`. */
int32_t vl_content_register(pdf_document* doc, pdf_obj* resources, const char* category, int num, const char* prefix,
                            char* name, size_t capacity);

/* A new image object of packed 24-bit blue, green, red rows. */
int32_t vl_content_new_image(pdf_document* doc, const unsigned char* pixels, int width, int height, ptrdiff_t stride,
                             int* num);
/* Sets the page's /CropBox. */
int32_t vl_content_set_crop(pdf_document* doc, pdf_obj* page, const double box[4]);

#ifdef __cplusplus
}
#endif
