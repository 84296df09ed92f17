/* The PDF engine calls behind the editor's core-object writers: dictionaries made before they
   belong to a document, entries set and copied, new stream objects and their data. Every
   function returns an HRESULT value; none lets an engine error escape. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pdf_document pdf_document;
typedef struct pdf_obj pdf_obj;

/* A new empty dictionary of `doc` (null: of no document yet). */
int32_t vl_core_new_dict(pdf_document* doc, pdf_obj** dict);
/* The document an object belongs to (null for one of none). */
pdf_document* vl_core_doc_of(pdf_obj* obj);
/* A dictionary of `doc` holding the entries of `dict`, a dictionary of no document. */
int32_t vl_core_bind_dict(pdf_document* doc, pdf_obj* dict, pdf_obj** bound);
/* The key of entry `index` of a dictionary or a stream's dictionary (borrowed); null past the end. */
const char* vl_core_key_at(pdf_obj* dict, int index);
/* Sets `key` of `dict` to `value` (kept). */
int32_t vl_core_put(pdf_document* doc, pdf_obj* dict, const char* key, pdf_obj* value);
/* Replaces the entries of `dict` by deep copies of the direct entries of `source`. */
int32_t vl_core_copy_entries(pdf_document* doc, pdf_obj* dict, pdf_obj* source);
/* A new empty stream object of `doc` (kept). */
int32_t vl_core_new_stream(pdf_document* doc, pdf_obj** stream);
/* Makes a direct object an object of its own; its object number. An indirect one keeps its own. */
int32_t vl_core_add_object(pdf_document* doc, pdf_obj* obj, int* num);
/* Replaces a stream object's data by `bytes`, Flate-compressed when `flate` is set. */
int32_t vl_core_set_stream_data(pdf_document* doc, pdf_obj* stream, const char* bytes, size_t length, int flate);
/* A stream's data as stored (still encoded), in a buffer the caller frees with free(). */
int32_t vl_core_raw_stream(pdf_obj* stream, unsigned char** bytes, size_t* length);
/* Replaces a stream's data by `bytes` as they are: encoded as its /Filter says. */
int32_t vl_core_set_raw_stream(pdf_document* doc, pdf_obj* stream, const unsigned char* bytes, size_t length);
/* Sets `key` of `dict` to the name `name`. */
int32_t vl_core_put_name(pdf_document* doc, pdf_obj* dict, const char* key, const char* name);
/* The /Resources dictionary of `owner`, made when it has none (kept). */
int32_t vl_core_own_resources(pdf_document* doc, pdf_obj* owner, pdf_obj** resources);

#ifdef __cplusplus
}
#endif
