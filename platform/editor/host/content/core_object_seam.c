/* Engine calls of the core-object writers. Changes of a document's objects run inside the open
   undo group, or as a step of their own once the document keeps a journal. */
#include "editor/host/content/core_object_seam.h"

#include "editor/host/documents/pdf_seam_internal.h"

#include <stdlib.h>
#include <string.h>

/* A null `doc` makes a dictionary that can be filled first and moved into a document later through
   vl_core_bind_dict. The 8 is starting capacity, not a limit. */
int32_t vl_core_new_dict(pdf_document* doc, pdf_obj** dict) {
  VL_SEAM_CTX;
  if (!dict) return VL_HR_INVALIDARG;
  *dict = NULL;
  fz_try(ctx) { *dict = pdf_new_dict(ctx, doc, 8); }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

/* The document pointer is borrowed, so the caller must not drop it. */
pdf_document* vl_core_doc_of(pdf_obj* obj) {
  fz_context* const ctx = vl_pdf_ctx();
  return ctx && obj ? pdf_get_bound_document(ctx, obj) : NULL;
}

/* The engine fixes a dictionary's document when it is made, so binding builds a second dictionary
   instead of changing the first. `dict` stays as it was, and the caller ends up owning both. */
int32_t vl_core_bind_dict(pdf_document* doc, pdf_obj* dict, pdf_obj** bound) {
  VL_SEAM_CTX;
  if (!doc || !dict || !bound) return VL_HR_INVALIDARG;
  *bound = NULL;
  /* Volatile because the engine reports errors by longjmp: a plain local changed inside fz_try
     could have a stale value in fz_always. */
  pdf_obj* volatile made = NULL;
  fz_try(ctx) {
    int n = pdf_dict_len(ctx, dict);
    /* Three entries give room for three; an empty dictionary gets the default 8. */
    made = pdf_new_dict(ctx, doc, n > 0 ? n : 8);
    for (int i = 0; i < n; ++i)
      pdf_dict_put_drop(ctx, made, pdf_dict_get_key(ctx, dict, i),
                        pdf_deep_copy_obj(ctx, pdf_dict_get_val(ctx, dict, i)));
    *bound = made;
    /* Ownership has passed to the caller, so the drop in fz_always must find null. After an error
       it finds the half-filled dictionary and frees it. */
    made = NULL;
  }
  fz_always(ctx) { pdf_drop_obj(ctx, made); }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

/* The returned text belongs to the key object inside the dictionary, so use or copy it before that
   entry is removed or the dictionary dropped. */
const char* vl_core_key_at(pdf_obj* dict, int index) {
  fz_context* const ctx = vl_pdf_ctx();
  if (!ctx || !dict) return NULL;
  const char* volatile name = NULL;
  fz_try(ctx) {
    /* With two entries, indexes 0 and 1 give a name; 2 and -1 give null. */
    if (index >= 0 && index < pdf_dict_len(ctx, dict)) name = pdf_to_name(ctx, pdf_dict_get_key(ctx, dict, index));
  }
  fz_catch(ctx) { name = NULL; }
  return name;
}

/* A null `doc` means the dictionary has no document, and the change is then made without an undo
   step. The dictionary takes its own reference to `value`; the caller still drops its own. */
int32_t vl_core_put(pdf_document* doc, pdf_obj* dict, const char* key, pdf_obj* value) {
  VL_SEAM_CTX;
  if (!dict || !key || !value) return VL_HR_INVALIDARG;
  /* Set only once the operation has begun, so that fz_always ends exactly what was started, also
     when an earlier check throws. */
  int volatile journaled = 0;
  fz_try(ctx) {
    if (!pdf_is_dict(ctx, dict)) fz_throw(ctx, FZ_ERROR_GENERIC, "not a dictionary");
    if (doc) {
      pdf_begin_operation(ctx, doc, "page content");
      journaled = 1;
    }
    pdf_dict_puts(ctx, dict, key, value);
  }
  fz_always(ctx) {
    if (journaled) pdf_end_operation(ctx, doc);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

/* `dict` and `source` must be different dictionaries, since `dict` is emptied before anything is
   read from `source`. */
int32_t vl_core_copy_entries(pdf_document* doc, pdf_obj* dict, pdf_obj* source) {
  VL_SEAM_CTX;
  if (!dict || !source) return VL_HR_INVALIDARG;
  int volatile journaled = 0;
  fz_try(ctx) {
    /* Both types are checked before the operation begins and before any entry is deleted, so a
       wrong argument leaves `dict` untouched. */
    if (!pdf_is_dict(ctx, dict) || !pdf_is_dict(ctx, source)) fz_throw(ctx, FZ_ERROR_GENERIC, "not a dictionary");
    if (doc) {
      pdf_begin_operation(ctx, doc, "page content");
      journaled = 1;
    }
    while (pdf_dict_len(ctx, dict) > 0) pdf_dict_del(ctx, dict, pdf_dict_get_key(ctx, dict, 0));
    int n = pdf_dict_len(ctx, source);
    for (int i = 0; i < n; ++i)
      pdf_dict_put_drop(ctx, dict, pdf_dict_get_key(ctx, source, i),
                        pdf_deep_copy_obj(ctx, pdf_dict_get_val(ctx, source, i)));
  }
  fz_always(ctx) {
    if (journaled) pdf_end_operation(ctx, doc);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

int32_t vl_core_new_stream(pdf_document* doc, pdf_obj** stream) {
  VL_SEAM_CTX;
  if (!doc || !stream) return VL_HR_INVALIDARG;
  *stream = NULL;
  fz_buffer* volatile buf = NULL;
  int volatile journaled = 0;
  fz_try(ctx) {
    pdf_begin_operation(ctx, doc, "page content");
    journaled = 1;
    /* One byte of capacity but no content: the stream starts with length zero. The engine makes
       its dictionary, as none is passed. */
    buf = fz_new_buffer(ctx, 1);
    *stream = pdf_add_stream(ctx, doc, buf, NULL, 0);
  }
  fz_always(ctx) {
    if (journaled) pdf_end_operation(ctx, doc);
    fz_drop_buffer(ctx, buf);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

/* Only the number is handed back. The reference made here is dropped, because the document's
   object table holds the object from then on. */
int32_t vl_core_add_object(pdf_document* doc, pdf_obj* obj, int* num) {
  VL_SEAM_CTX;
  if (!doc || !obj || !num) return VL_HR_INVALIDARG;
  *num = 0;
  pdf_obj* volatile ref = NULL;
  int volatile journaled = 0;
  fz_try(ctx) {
    /* An indirect object already has a number, so nothing changes and no undo step is opened. */
    if (pdf_is_indirect(ctx, obj)) {
      *num = pdf_to_num(ctx, obj);
    } else {
      pdf_begin_operation(ctx, doc, "page content");
      journaled = 1;
      ref = pdf_add_object(ctx, doc, obj);
      *num = pdf_to_num(ctx, ref);
    }
  }
  fz_always(ctx) {
    if (journaled) pdf_end_operation(ctx, doc);
    pdf_drop_obj(ctx, ref);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

/* Null `bytes` is accepted with length zero and empties the stream; an empty literal then stands
   in for the pointer. */
int32_t vl_core_set_stream_data(pdf_document* doc, pdf_obj* stream, const char* bytes, size_t length, int flate) {
  VL_SEAM_CTX;
  if (!doc || !stream || (!bytes && length)) return VL_HR_INVALIDARG;
  fz_buffer* volatile buf = NULL;
  unsigned char* volatile packed = NULL;
  int volatile journaled = 0;
  fz_try(ctx) {
    if (!pdf_is_stream(ctx, stream)) fz_throw(ctx, FZ_ERROR_GENERIC, "not a stream");
    pdf_begin_operation(ctx, doc, "page content");
    journaled = 1;
    if (flate) {
      /* `n` goes in as the worst-case room for the packed data and comes back from fz_deflate as
         the size really used. */
      size_t n = fz_deflate_bound(ctx, length);
      packed = fz_malloc(ctx, n);
      fz_deflate(ctx, packed, &n, (const unsigned char*)(bytes ? bytes : ""), length, FZ_DEFLATE_DEFAULT);
      buf = fz_new_buffer_from_copied_data(ctx, packed, n);
      /* The last argument 1 says the data is already encoded, so the engine leaves the filter
         entries alone. They are set here: /Filter must name the new encoding, and parameters left
         from the old data would garble decoding. */
      pdf_update_stream(ctx, doc, stream, buf, 1);
      pdf_dict_put(ctx, stream, PDF_NAME(Filter), PDF_NAME(FlateDecode));
      pdf_dict_del(ctx, stream, PDF_NAME(DecodeParms));
    } else {
      buf = fz_new_buffer_from_copied_data(ctx, (const unsigned char*)(bytes ? bytes : ""), length);
      /* With 0 the data counts as plain, and the engine itself removes /Filter and /DecodeParms. */
      pdf_update_stream(ctx, doc, stream, buf, 0);
    }
  }
  fz_always(ctx) {
    if (journaled) pdf_end_operation(ctx, doc);
    fz_free(ctx, packed);
    fz_drop_buffer(ctx, buf);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

int32_t vl_core_own_resources(pdf_document* doc, pdf_obj* owner, pdf_obj** resources) {
  VL_SEAM_CTX;
  if (!doc || !owner || !resources) return VL_HR_INVALIDARG;
  *resources = NULL;
  int volatile journaled = 0;
  fz_try(ctx) {
    /* Looks at the owner's own entry only, not at what a page inherits from its parents. */
    pdf_obj* r = pdf_dict_get(ctx, owner, PDF_NAME(Resources));
    if (!pdf_is_dict(ctx, r)) {
      pdf_begin_operation(ctx, doc, "page content");
      journaled = 1;
      /* The new dictionary is held by `owner` and only borrowed here, which is why both paths take
         an extra reference for the caller below. */
      r = pdf_dict_put_dict(ctx, owner, PDF_NAME(Resources), 4);
    }
    *resources = pdf_keep_obj(ctx, r);
  }
  fz_always(ctx) {
    if (journaled) pdf_end_operation(ctx, doc);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

int32_t vl_core_raw_stream(pdf_obj* stream, unsigned char** bytes, size_t* length) {
  VL_SEAM_CTX;
  if (!stream || !bytes || !length) return VL_HR_INVALIDARG;
  *bytes = NULL;
  *length = 0;
  fz_buffer* volatile buf = NULL;
  fz_try(ctx) {
    if (!pdf_is_stream(ctx, stream)) fz_throw(ctx, FZ_ERROR_GENERIC, "not a stream");
    buf = pdf_load_raw_stream(ctx, stream);
    unsigned char* data = NULL;
    const size_t n = fz_buffer_storage(ctx, buf, &data);
    /* malloc(0) may return null, so an empty stream asks for one byte and null can only mean that
       memory ran out. */
    unsigned char* copy = malloc(n ? n : 1);
    /* Thrown rather than returned, so that fz_always still drops the loaded buffer. */
    if (!copy) fz_throw(ctx, FZ_ERROR_GENERIC, "out of memory");
    if (n) memcpy(copy, data, n);
    *bytes = copy;
    *length = n;
  }
  fz_always(ctx) { fz_drop_buffer(ctx, buf); }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

int32_t vl_core_set_raw_stream(pdf_document* doc, pdf_obj* stream, const unsigned char* bytes, size_t length) {
  VL_SEAM_CTX;
  if (!doc || !stream || (!bytes && length)) return VL_HR_INVALIDARG;
  fz_buffer* volatile buf = NULL;
  int volatile journaled = 0;
  fz_try(ctx) {
    if (!pdf_is_stream(ctx, stream)) fz_throw(ctx, FZ_ERROR_GENERIC, "not a stream");
    pdf_begin_operation(ctx, doc, "page content");
    journaled = 1;
    buf = fz_new_buffer_from_copied_data(ctx, bytes ? bytes : (const unsigned char*)"", length);
    /* Taken as encoded: the stream keeps its /Filter and /DecodeParms. */
    pdf_update_stream(ctx, doc, stream, buf, 1);
  }
  fz_always(ctx) {
    if (journaled) pdf_end_operation(ctx, doc);
    fz_drop_buffer(ctx, buf);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

/* Only making the name needs a guard here, as vl_core_put catches its own errors and opens the
   undo step. The dictionary keeps the name, so the local reference is dropped whether the put
   worked or not. */
int32_t vl_core_put_name(pdf_document* doc, pdf_obj* dict, const char* key, const char* name) {
  VL_SEAM_CTX;
  if (!dict || !key || !name) return VL_HR_INVALIDARG;
  pdf_obj* volatile value = NULL;
  fz_try(ctx) { value = pdf_new_name(ctx, name); }
  fz_catch(ctx) { return vl_pdf_hr(ctx); }
  hr = vl_core_put(doc, dict, key, value);
  pdf_drop_obj(ctx, value);
  return hr;
}
