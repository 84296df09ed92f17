/* Engine calls of the page-content model. Streams are stored uncompressed here; saving compresses
   them. */
#include "editor/host/content/content_seam.h"

#include <stdlib.h>
#include <string.h>

#include "editor/host/documents/pdf_seam_internal.h"

/* Wraps the MuPDF calls of the content model so that C++ callers see HRESULT values instead of
   engine exceptions. Each int32_t function checks its arguments, runs the engine work inside
   fz_try and turns a caught error into hr. Objects handed out through pdf_obj** carry a reference
   that the caller must drop. Functions that change the document bracket the work in a journal
   operation so that it can be undone. A typical edit gives the page its own resources, copies a
   shared stream, registers the copy under a name, and then writes the new bytes; unused resources
   are dropped last, against the names still in use. */
pdf_obj* vl_content_keep(pdf_obj* obj) {
  fz_context* const ctx = vl_pdf_ctx();
  return ctx && obj ? pdf_keep_obj(ctx, obj) : NULL;
}

int32_t vl_content_open_memory(const unsigned char* data, size_t size, pdf_document** doc) {
  VL_SEAM_CTX;
  if (!doc) return VL_HR_INVALIDARG;
  *doc = NULL;
  /* Locals assigned inside fz_try are volatile throughout, because fz_try rests on setjmp and a
     plain local could hold a stale value in fz_always after an error. */
  fz_buffer* volatile buf = NULL;
  fz_stream* volatile stm = NULL;
  fz_try(ctx) {
    /* The bytes are copied, so the caller may free its data as soon as this returns. */
    buf = fz_new_buffer_from_copied_data(ctx, data, size);
    stm = fz_open_buffer(ctx, buf);
    *doc = pdf_open_document_with_stream(ctx, stm);
  }
  fz_always(ctx) {
    /* The opened document holds its own reference to the stream, and the stream one to the buffer,
       so only the local references end here. Dropping null is a no-op, which covers a failure
       halfway. */
    fz_drop_stream(ctx, stm);
    fz_drop_buffer(ctx, buf);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

/* Copies a buffer into malloc'ed memory that outlives the engine buffer and is released with free.
   It must run inside fz_try, since running out of memory is reported by fz_throw. */
static char* take_bytes(fz_context* ctx, fz_buffer* buf, size_t* length) {
  unsigned char* data = NULL;
  size_t n = fz_buffer_storage(ctx, buf, &data);
  /* The extra byte holds a terminating zero that is not counted in length; it also keeps the
     request above zero bytes for empty content. */
  char* out = malloc(n + 1);
  if (!out) fz_throw(ctx, FZ_ERROR_MEMORY, "content bytes");
  if (n) memcpy(out, data, n);
  out[n] = 0;
  *length = n;
  return out;
}

/* Gathers the decoded streams in one growing buffer and hands out a copy. An owner without any
   stream gives an empty string of length 0 and success, not an error. */
int32_t vl_content_read(pdf_document* doc, pdf_obj* owner, int isPage, char** bytes, size_t* length) {
  VL_SEAM_CTX;
  if (!doc || !owner || !bytes || !length) return VL_HR_INVALIDARG;
  *bytes = NULL;
  *length = 0;
  fz_buffer* volatile all = NULL;
  fz_buffer* volatile part = NULL;
  fz_try(ctx) {
    all = fz_new_buffer(ctx, 1024);
    if (isPage) {
      pdf_obj* contents = pdf_dict_get(ctx, owner, PDF_NAME(Contents));
      /* A page's /Contents may be a single stream or an array of streams. Both are walked by the
         same loop, with a count of 1 for a single stream and 0 when the key is missing. */
      int n = pdf_is_array(ctx, contents) ? pdf_array_len(ctx, contents) : (contents ? 1 : 0);
      for (int i = 0; i < n; ++i) {
        pdf_obj* s = pdf_is_array(ctx, contents) ? pdf_array_get(ctx, contents, i) : contents;
        /* Array entries that are not streams are passed over, so one bad entry does not lose the
           rest of the page. */
        if (!pdf_is_stream(ctx, s)) continue;
        part = pdf_load_stream(ctx, s);
        fz_append_buffer(ctx, all, part);
        /* The newline keeps tokens of neighbouring streams apart: "0 0 m" followed by "10 0 l"
           would otherwise read as "0 0 m10 0 l". It also follows the last stream. */
        fz_append_byte(ctx, all, '\n');
        fz_drop_buffer(ctx, part);
        /* Cleared after the drop, because fz_always drops part again if a later step throws. */
        part = NULL;
      }
    } else if (pdf_is_stream(ctx, owner)) {
      part = pdf_load_stream(ctx, owner);
      fz_append_buffer(ctx, all, part);
    }
    *bytes = take_bytes(ctx, all, length);
  }
  fz_always(ctx) {
    fz_drop_buffer(ctx, part);
    fz_drop_buffer(ctx, all);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

int32_t vl_content_resources(pdf_document* doc, pdf_obj* owner, int isPage, pdf_obj** resources) {
  VL_SEAM_CTX;
  if (!doc || !owner || !resources) return VL_HR_INVALIDARG;
  *resources = NULL;
  fz_try(ctx) {
    /* Pages may take /Resources from an ancestor in the page tree, hence the inheritable lookup; a
       form or pattern stream has no such parent chain, so only its own key counts. */
    pdf_obj* r = isPage ? pdf_dict_get_inheritable(ctx, owner, PDF_NAME(Resources))
                        : pdf_dict_get(ctx, owner, PDF_NAME(Resources));
    /* The looked-up dictionary is borrowed from its owner, so the caller's reference is added
       here. A missing or malformed entry leaves null with a success result. */
    if (pdf_is_dict(ctx, r)) *resources = pdf_keep_obj(ctx, r);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

/* Classifies by the category first, because the deciding key differs: /Subtype for XObjects and
   fonts, /PatternType for patterns. Other categories give VL_RES_OTHER. */
static int kind_of(fz_context* ctx, const char* category, pdf_obj* obj) {
  if (!strcmp(category, "XObject")) {
    pdf_obj* subtype = pdf_dict_get(ctx, obj, PDF_NAME(Subtype));
    if (pdf_name_eq(ctx, subtype, PDF_NAME(Image))) return VL_RES_IMAGE;
    if (pdf_name_eq(ctx, subtype, PDF_NAME(Form))) return VL_RES_FORM;
    return VL_RES_OTHER;
  }
  /* Type3 glyphs are content streams of their own, so they are told apart; a font with any other
     subtype, or none, is a plain font. */
  if (!strcmp(category, "Font"))
    return pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Subtype)), PDF_NAME(Type3)) ? VL_RES_TYPE3 : VL_RES_FONT;
  if (!strcmp(category, "Pattern")) {
    const int type = pdf_dict_get_int(ctx, obj, PDF_NAME(PatternType));
    /* Pattern type 1 is a tiling pattern with a content stream, type 2 a shading pattern without
       one. */
    return type == 1 ? VL_RES_TILING : type == 2 ? VL_RES_PATTERN : VL_RES_OTHER;
  }
  return VL_RES_OTHER;
}

int32_t vl_content_lookup(pdf_document* doc, pdf_obj* resources, const char* category, const char* name, int* num,
                          int* kind, pdf_obj** object) {
  VL_SEAM_CTX;
  if (!doc || !category || !name || !num || !kind || !object) return VL_HR_INVALIDARG;
  *num = 0;
  *kind = VL_RES_OTHER;
  *object = NULL;
  /* Having no resources at all counts as "not found", the same VL_HR_FALSE that a missing name
     gives, and not as a bad argument. */
  if (!resources) return VL_HR_FALSE;
  fz_try(ctx) {
    /* The inner lookup may yield null for an absent category; the outer one then finds nothing
       either. The entry is left unresolved, so that its object number can still be read. */
    pdf_obj* entry = pdf_dict_gets(ctx, pdf_dict_gets(ctx, resources, category), name);
    if (entry) {
      *num = pdf_is_indirect(ctx, entry) ? pdf_to_num(ctx, entry) : 0;
      *kind = kind_of(ctx, category, entry);
      *object = pdf_keep_obj(ctx, entry);
    } else {
      hr = VL_HR_FALSE;
    }
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

int32_t vl_content_object_kind(pdf_document* doc, pdf_obj* obj, const char* category, int* kind) {
  VL_SEAM_CTX;
  if (!doc || !obj || !category || !kind) return VL_HR_INVALIDARG;
  *kind = VL_RES_OTHER;
  fz_try(ctx) { *kind = kind_of(ctx, category, obj); }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

int32_t vl_content_object(pdf_document* doc, int num, pdf_obj** object) {
  VL_SEAM_CTX;
  if (!doc || !object) return VL_HR_INVALIDARG;
  *object = NULL;
  fz_try(ctx) {
    /* Object 0 heads the free list of a PDF and is never a usable object, so valid numbers run
       from 1 to the table length minus 1. */
    if (num > 0 && num < pdf_xref_len(ctx, doc)) {
      pdf_obj* ref = pdf_new_indirect(ctx, doc, num, 0);
      /* A number inside the table may belong to a freed or absent object, which resolves to null.
         The reference is then dropped and the caller gets VL_HR_FALSE; otherwise its ownership
         passes to the caller. */
      if (pdf_is_null(ctx, pdf_resolve_indirect(ctx, ref)))
        pdf_drop_obj(ctx, ref);
      else
        *object = ref;
    }
    if (!*object) hr = VL_HR_FALSE;
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

/* A missing /Width or /Height reads as 0. The outputs are written only inside the try, so they
   carry no meaning when an error is returned. */
int32_t vl_content_image_size(pdf_document* doc, pdf_obj* image, int* width, int* height) {
  VL_SEAM_CTX;
  if (!doc || !image || !width || !height) return VL_HR_INVALIDARG;
  fz_try(ctx) {
    *width = pdf_dict_get_int(ctx, image, PDF_NAME(Width));
    *height = pdf_dict_get_int(ctx, image, PDF_NAME(Height));
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

int32_t vl_content_matrix(pdf_document* doc, pdf_obj* stream, double m[6]) {
  VL_SEAM_CTX;
  if (!doc || !stream || !m) return VL_HR_INVALIDARG;
  fz_try(ctx) {
    fz_matrix t = pdf_dict_get_matrix(ctx, stream, PDF_NAME(Matrix));
    /* The order is that of the PDF array: the linear part a, b, c, d and then the translation e,
       f. */
    m[0] = t.a, m[1] = t.b, m[2] = t.c, m[3] = t.d, m[4] = t.e, m[5] = t.f;
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

/* A copy of a resource dictionary whose category dictionaries are copies too. */
static pdf_obj* copy_resources(fz_context* ctx, pdf_document* doc, pdf_obj* source) {
  /* Only the dictionary and its categories are duplicated. The entries, such as references to
     fonts and images, stay shared, so adding or removing a name affects the copy alone while the
     objects behind the names remain the same. */
  pdf_obj* copy = pdf_new_dict(ctx, doc, 8);
  fz_try(ctx) {
    int n = pdf_dict_len(ctx, source);
    for (int i = 0; i < n; ++i) {
      pdf_obj* key = pdf_dict_get_key(ctx, source, i);
      pdf_obj* value = pdf_dict_get_val(ctx, source, i);
      if (pdf_is_dict(ctx, value))
        pdf_dict_put_drop(ctx, copy, key, pdf_copy_dict(ctx, value));
      else
        pdf_dict_put(ctx, copy, key, value);
    }
  }
  fz_catch(ctx) {
    /* The half-built copy belongs to nobody else yet, so it must be dropped before the error
       travels on to the caller's fz_catch. */
    pdf_drop_obj(ctx, copy);
    fz_rethrow(ctx);
  }
  return copy;
}

/* Copies even when the page already has /Resources, since that entry may refer to a dictionary
   used by other pages too. Each call installs a fresh copy, so a resources pointer from an earlier
   call no longer belongs to the page. */
int32_t vl_content_own_page_resources(pdf_document* doc, pdf_obj* page, pdf_obj** resources) {
  VL_SEAM_CTX;
  if (!doc || !page || !resources) return VL_HR_INVALIDARG;
  *resources = NULL;
  /* Records that the operation was really opened. If pdf_begin_operation itself throws, fz_always
     must not end an operation that never began. */
  int volatile journaled = 0;
  fz_try(ctx) {
    /* Inside the open undo group, or as a step of its own once the document keeps a journal. */
    pdf_begin_operation(ctx, doc, "page content");
    journaled = 1;
    pdf_obj* own = pdf_dict_get(ctx, page, PDF_NAME(Resources));
    pdf_obj* inherited = own ? own : pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
    pdf_obj* copy = inherited ? copy_resources(ctx, doc, inherited) : pdf_new_dict(ctx, doc, 4);
    /* The put takes over the reference to the copy, so there is nothing left to drop here; the
       pointer for the caller is read back from the page and kept separately. */
    pdf_dict_put_drop(ctx, page, PDF_NAME(Resources), copy);
    *resources = pdf_keep_obj(ctx, pdf_dict_get(ctx, page, PDF_NAME(Resources)));
  }
  fz_always(ctx) {
    if (journaled) pdf_end_operation(ctx, doc);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

/* bsearch passes pointers to the elements, which are themselves string pointers, hence the double
   indirection. */
static int compare_names(const void* a, const void* b) {
  return strcmp(*(const char* const*)a, *(const char* const*)b);
}

/* The list must be sorted in strcmp order, where "F10" comes before "F2"; in another order bsearch
   would miss names. The count test also keeps a null list away from bsearch. */
static int listed(const char* name, const char* const* names, size_t count) {
  return count && bsearch(&name, names, count, sizeof *names, compare_names) != NULL;
}

/* A kept entry of the category that draws with the resources it is found in. */
static int borrows_resources(fz_context* ctx, pdf_obj* resources, const char* category, const char* const* names,
                             size_t count) {
  pdf_obj* dict = pdf_dict_gets(ctx, resources, category);
  int n = pdf_dict_len(ctx, dict);
  for (int i = 0; i < n; ++i) {
    /* Entries that are about to be dropped have no say; only those that stay can still need the
       page's names. */
    if (!listed(pdf_to_name(ctx, pdf_dict_get_key(ctx, dict, i)), names, count)) continue;
    pdf_obj* value = pdf_dict_get_val(ctx, dict, i);
    pdf_obj* subtype = pdf_dict_get(ctx, value, PDF_NAME(Subtype));
    /* Forms, Type3 fonts and tiling patterns (/PatternType 1) run content streams of their own and
       may look up names in the surrounding resources. */
    int nested = pdf_name_eq(ctx, subtype, PDF_NAME(Form)) || pdf_name_eq(ctx, subtype, PDF_NAME(Type3)) ||
                 pdf_to_int(ctx, pdf_dict_get(ctx, value, PDF_NAME(PatternType))) == 1;
    if (nested && !pdf_dict_get(ctx, value, PDF_NAME(Resources))) return 1;
  }
  return 0;
}

int32_t vl_content_drop_unused_resources(pdf_document* doc, pdf_obj* resources, const char* const* names,
                                         size_t count) {
  static const char* const categories[] = {"XObject", "Font", "ExtGState", "Pattern", "Shading", "ColorSpace",
                                           "Properties"};
  VL_SEAM_CTX;
  if (!doc || !resources || (!names && count)) return VL_HR_INVALIDARG;
  int volatile journaled = 0;
  fz_try(ctx) {
    /* Inside the open undo group, or as a step of its own once the document keeps a journal. */
    pdf_begin_operation(ctx, doc, "page content");
    journaled = 1;
    int keep_all = 0;
    /* This check must finish before the first deletion. Names used inside a borrowing stream are
       not in the list, so removing them would break that stream; a single such entry therefore
       keeps everything. */
    for (size_t c = 0; c < 3 && !keep_all; ++c)
      keep_all = borrows_resources(ctx, resources, c == 0 ? "XObject" : c == 1 ? "Font" : "Pattern", names, count);
    for (size_t c = 0; c < sizeof categories / sizeof *categories && !keep_all; ++c) {
      pdf_obj* dict = pdf_dict_gets(ctx, resources, categories[c]);
      /* Walking from the end keeps the remaining indexes valid, because a deletion can only
         disturb positions that have been visited already. */
      for (int i = pdf_dict_len(ctx, dict) - 1; i >= 0; --i) {
        pdf_obj* key = pdf_dict_get_key(ctx, dict, i);
        /* One list serves all categories: "F1" in it keeps both a font and an XObject of that
           name. */
        if (!listed(pdf_to_name(ctx, key), names, count)) pdf_dict_del(ctx, dict, key);
      }
    }
  }
  fz_always(ctx) {
    if (journaled) pdf_end_operation(ctx, doc);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

/* Adds a new stream object and points /Contents at it. The former streams are not altered, so
   another page that shares them keeps its content. */
int32_t vl_content_set_page(pdf_document* doc, pdf_obj* page, const char* bytes, size_t length) {
  VL_SEAM_CTX;
  if (!doc || !page || (!bytes && length)) return VL_HR_INVALIDARG;
  fz_buffer* volatile buf = NULL;
  pdf_obj* volatile stream = NULL;
  int volatile journaled = 0;
  fz_try(ctx) {
    /* Inside the open undo group, or as a step of its own once the document keeps a journal. */
    pdf_begin_operation(ctx, doc, "page content");
    journaled = 1;
    /* Null bytes with length 0 are allowed and give the page an empty content stream. */
    buf = fz_new_buffer_from_copied_data(ctx, (const unsigned char*)(bytes ? bytes : ""), length);
    /* The final 0 says that the data is not compressed, so no /Filter is expected to describe it. */
    stream = pdf_add_stream(ctx, doc, buf, NULL, 0);
    pdf_dict_put(ctx, page, PDF_NAME(Contents), stream);
  }
  fz_always(ctx) {
    if (journaled) pdf_end_operation(ctx, doc);
    /* The document and the page hold their own references by now; these drops release only the
       local ones. */
    pdf_drop_obj(ctx, stream);
    fz_drop_buffer(ctx, buf);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

/* Duplicates a stream under a new object number, so that vl_content_set_stream on the copy leaves
   other users of the source untouched. On failure num stays 0, which is no valid object number. */
int32_t vl_content_copy_stream(pdf_document* doc, pdf_obj* source, pdf_obj* inherited, int isForm, int* num) {
  VL_SEAM_CTX;
  if (!doc || !source || !num) return VL_HR_INVALIDARG;
  *num = 0;
  fz_buffer* volatile data = NULL;
  pdf_obj* volatile dict = NULL;
  pdf_obj* volatile ref = NULL;
  int volatile journaled = 0;
  fz_try(ctx) {
    /* Inside the open undo group, or as a step of its own once the document keeps a journal. */
    pdf_begin_operation(ctx, doc, "page content");
    journaled = 1;
    if (!pdf_is_stream(ctx, source)) fz_throw(ctx, FZ_ERROR_GENERIC, "not a stream");
    data = pdf_load_stream(ctx, source);
    dict = pdf_copy_dict(ctx, source);
    /* The loaded data is already decoded. Keeping the old filter, its parameters or the old length
       would make readers decode plain bytes or stop at the wrong place. */
    pdf_dict_del(ctx, dict, PDF_NAME(Filter));
    pdf_dict_del(ctx, dict, PDF_NAME(DecodeParms));
    pdf_dict_del(ctx, dict, PDF_NAME(Length));
    /* The dictionary copy is shallow and still shares /Resources with the source, so the entry is
       replaced by a copy that can take new names. */
    pdf_obj* res = pdf_dict_get(ctx, source, PDF_NAME(Resources));
    if (!res) res = inherited;
    /* Without resources of its own or given ones the copy draws with what the original inherits. */
    if (pdf_is_dict(ctx, res)) pdf_dict_put_drop(ctx, dict, PDF_NAME(Resources), copy_resources(ctx, doc, res));
    /* A direct /Group would otherwise be one object with two parents. */
    pdf_obj* group = pdf_dict_get(ctx, source, PDF_NAME(Group));
    if (pdf_is_dict(ctx, group) && !pdf_is_indirect(ctx, group))
      pdf_dict_put_drop(ctx, dict, PDF_NAME(Group), pdf_deep_copy_obj(ctx, group));
    if (isForm && !pdf_dict_get(ctx, dict, PDF_NAME(Subtype))) pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Form));
    ref = pdf_add_stream(ctx, doc, data, dict, 0);
    *num = pdf_to_num(ctx, ref);
  }
  fz_always(ctx) {
    if (journaled) pdf_end_operation(ctx, doc);
    pdf_drop_obj(ctx, ref);
    pdf_drop_obj(ctx, dict);
    fz_drop_buffer(ctx, data);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

/* Changes the object in place, so everything that refers to num shows the new data. For a stream
   with several users, make a copy with vl_content_copy_stream first and pass the number of that
   copy. */
int32_t vl_content_set_stream(pdf_document* doc, int num, const char* bytes, size_t length) {
  VL_SEAM_CTX;
  if (!doc || num <= 0 || (!bytes && length)) return VL_HR_INVALIDARG;
  fz_buffer* volatile buf = NULL;
  pdf_obj* volatile ref = NULL;
  int volatile journaled = 0;
  fz_try(ctx) {
    /* Inside the open undo group, or as a step of its own once the document keeps a journal. */
    pdf_begin_operation(ctx, doc, "page content");
    journaled = 1;
    buf = fz_new_buffer_from_copied_data(ctx, (const unsigned char*)(bytes ? bytes : ""), length);
    ref = pdf_new_indirect(ctx, doc, num, 0);
    pdf_update_stream(ctx, doc, ref, buf, 0);
  }
  fz_always(ctx) {
    if (journaled) pdf_end_operation(ctx, doc);
    pdf_drop_obj(ctx, ref);
    fz_drop_buffer(ctx, buf);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

int32_t vl_content_stream_resources(pdf_document* doc, int num, pdf_obj** resources) {
  VL_SEAM_CTX;
  if (!doc || !resources) return VL_HR_INVALIDARG;
  *resources = NULL;
  pdf_obj* volatile ref = NULL;
  fz_try(ctx) {
    ref = pdf_new_indirect(ctx, doc, num, 0);
    pdf_obj* r = pdf_dict_get(ctx, ref, PDF_NAME(Resources));
    /* The result has a reference of its own, so it outlives the temporary indirect reference
       dropped below. */
    if (pdf_is_dict(ctx, r)) *resources = pdf_keep_obj(ctx, r);
  }
  fz_always(ctx) { pdf_drop_obj(ctx, ref); }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

int32_t vl_content_register(pdf_document* doc, pdf_obj* resources, const char* category, int num, const char* prefix,
                            char* name, size_t capacity) {
  VL_SEAM_CTX;
  if (!doc || !resources || !category || !prefix || !name || capacity < 16 || num <= 0) return VL_HR_INVALIDARG;
  /* The empty name doubles as the "not found yet" flag of the search loop and of the test after
     it. */
  name[0] = 0;
  pdf_obj* volatile ref = NULL;
  int volatile journaled = 0;
  fz_try(ctx) {
    /* Inside the open undo group, or as a step of its own once the document keeps a journal. */
    pdf_begin_operation(ctx, doc, "page content");
    journaled = 1;
    pdf_obj* dict = pdf_dict_gets(ctx, resources, category);
    /* A category missing from the resources is created on the spot, inside the same operation, so
       undo removes it together with the entry. */
    if (!pdf_is_dict(ctx, dict)) dict = pdf_dict_puts_dict(ctx, resources, category, 4);
    int n = pdf_dict_len(ctx, dict);
    for (int i = 0; i < n && !name[0]; ++i) {
      pdf_obj* v = pdf_dict_get_val(ctx, dict, i);
      /* Only indirect entries can match, as a direct object has no number. Reusing the existing
         name keeps repeated registrations from filling the dictionary with duplicates. */
      if (pdf_is_indirect(ctx, v) && pdf_to_num(ctx, v) == num)
        fz_strlcpy(name, pdf_to_name(ctx, pdf_dict_get_key(ctx, dict, i)), capacity);
    }
    if (!name[0]) {
      /* Numbering starts at the entry count, which is often free at once: with 3 entries and
         prefix "Fm" the first try is Fm3, then Fm4 if that is taken. */
      int k = n;
      do fz_snprintf(name, capacity, "%s%d", prefix, k++);
      while (pdf_dict_gets(ctx, dict, name));
      ref = pdf_new_indirect(ctx, doc, num, 0);
      pdf_dict_puts(ctx, dict, name, ref);
    }
  }
  fz_always(ctx) {
    if (journaled) pdf_end_operation(ctx, doc);
    pdf_drop_obj(ctx, ref);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

int32_t vl_content_new_image(pdf_document* doc, const unsigned char* pixels, int width, int height, ptrdiff_t stride,
                             int* num) {
  VL_SEAM_CTX;
  /* A row needs at least 3 bytes per pixel: for width 10 the stride must be 30 or more, and 32
     means two padding bytes per row. Negative strides, as for bottom-up bitmaps, are rejected. */
  if (!doc || !pixels || width <= 0 || height <= 0 || stride < (ptrdiff_t)width * 3 || !num) return VL_HR_INVALIDARG;
  *num = 0;
  fz_pixmap* volatile pix = NULL;
  fz_image* volatile image = NULL;
  pdf_obj* volatile ref = NULL;
  int volatile journaled = 0;
  fz_try(ctx) {
    /* Inside the open undo group, or as a step of its own once the document keeps a journal. */
    pdf_begin_operation(ctx, doc, "page content");
    journaled = 1;
    pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), width, height, NULL, 0);
    for (int y = 0; y < height; ++y) {
      const unsigned char* s = pixels + (ptrdiff_t)y * stride;
      unsigned char* d = pix->samples + (ptrdiff_t)y * pix->stride;
      /* Source pixels are blue, green, red and the pixmap wants red, green, blue, so the outer two
         bytes swap places. Both strides are applied per row because either side may be padded. */
      for (int x = 0; x < width; ++x, s += 3, d += 3) d[0] = s[2], d[1] = s[1], d[2] = s[0];
    }
    image = fz_new_image_from_pixmap(ctx, pix, NULL);
    ref = pdf_add_image(ctx, doc, image);
    *num = pdf_to_num(ctx, ref);
  }
  fz_always(ctx) {
    if (journaled) pdf_end_operation(ctx, doc);
    pdf_drop_obj(ctx, ref);
    /* The image and the document object keep what they need by reference, so the local pixmap,
       image and reference all end here. */
    fz_drop_image(ctx, image);
    fz_drop_pixmap(ctx, pix);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

int32_t vl_content_set_crop(pdf_document* doc, pdf_obj* page, const double box[4]) {
  VL_SEAM_CTX;
  if (!doc || !page || !box) return VL_HR_INVALIDARG;
  int volatile journaled = 0;
  fz_try(ctx) {
    /* Inside the open undo group, or as a step of its own once the document keeps a journal. */
    pdf_begin_operation(ctx, doc, "page content");
    journaled = 1;
    /* The box is given as two corners: x0, y0, x1, y1. The values are narrowed to float, the
       precision of the engine's rectangles. */
    fz_rect r = fz_make_rect((float)box[0], (float)box[1], (float)box[2], (float)box[3]);
    pdf_dict_put_rect(ctx, page, PDF_NAME(CropBox), r);
  }
  fz_always(ctx) {
    if (journaled) pdf_end_operation(ctx, doc);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}
