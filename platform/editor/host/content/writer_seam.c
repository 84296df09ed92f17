/* Engine calls for written content, fonts and document information. Plain C: the engine reports
   errors by longjmp, so nothing here has anything to unwind. */
#include "editor/host/content/writer_seam.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <stdlib.h>
#include <string.h>

/* Writes fonts, page content and document information through the engine, with each engine error
   turned into an HRESULT before the function returns. A font takes two steps:
   vl_pdf_new_font_object makes the indirect dictionary that vl_pdf_append_content can put into
   page resources, and a later set call fills that same object, so the pages need no change.
   Objects made on the way are dropped in fz_always whether or not the call succeeded, because the
   dictionaries and arrays they were put into hold references of their own. */
#define HR_OK 0
#define HR_FAIL ((int32_t)0x80004005)
#define HR_OUTOFMEMORY ((int32_t)0x8007000E)
#define HR_INVALIDARG ((int32_t)0x80070057)

/* The thread's engine context, shared with the document seam. */
fz_context* vl_pdf_thread_context(void);

/* Only for use inside fz_catch, where the engine still knows the error just caught. Every error
   other than lack of memory becomes HR_FAIL. */
static int32_t hr_of(fz_context* ctx) {
  return fz_caught(ctx) == FZ_ERROR_MEMORY ? HR_OUTOFMEMORY : HR_FAIL;
}

/* Declares ctx and hr in the calling function and returns from it when the thread has no context,
   so it must come before anything is acquired; out parameters are then left unwritten. hr is
   volatile because a plain local changed after setjmp has no defined value once longjmp has come
   back. */
#define SEAM_CTX                                  \
  fz_context* const ctx = vl_pdf_thread_context(); \
  if (!ctx) return HR_OUTOFMEMORY;                \
  int32_t volatile hr = HR_OK

int32_t vl_font_load(const char* path, int index, fz_font** font) {
  SEAM_CTX;
  *font = NULL;
  fz_try(ctx) { *font = fz_new_font_from_file(ctx, NULL, path, index, 0); }
  fz_catch(ctx) { hr = hr_of(ctx); }
  return hr;
}

void vl_font_drop(fz_font* font) {
  fz_context* ctx = vl_pdf_thread_context();
  if (ctx) fz_drop_font(ctx, font);
}

int32_t vl_font_metrics(fz_font* font, float* ascender, float* descender) {
  SEAM_CTX;
  fz_try(ctx) {
    *ascender = fz_font_ascender(ctx, font);
    *descender = fz_font_descender(ctx, font);
  }
  fz_catch(ctx) { hr = hr_of(ctx); }
  return hr;
}

/* A character the font lacks gives glyph 0, and the advance is then that of glyph 0, not zero. The
   last argument of fz_advance_glyph asks for the horizontal advance. */
int32_t vl_font_glyph(fz_font* font, int unicode, int* glyph, float* advance) {
  SEAM_CTX;
  *glyph = 0;
  *advance = 0;
  fz_try(ctx) {
    *glyph = fz_encode_character(ctx, font, unicode);
    *advance = fz_advance_glyph(ctx, font, *glyph, 0);
  }
  fz_catch(ctx) { hr = hr_of(ctx); }
  return hr;
}

int32_t vl_pdf_new_font_object(pdf_document* doc, pdf_obj** ref) {
  SEAM_CTX;
  *ref = NULL;
  fz_try(ctx) { *ref = pdf_add_new_dict(ctx, doc, 6); }
  fz_catch(ctx) { hr = hr_of(ctx); }
  return hr;
}

/* Deletes the first key until none is left, since each deletion changes the positions of the
   others. The dictionary object itself stays, and with it all references to it from page
   resources. */
static void clear_dict(fz_context* ctx, pdf_obj* dict) {
  while (pdf_dict_len(ctx, dict) > 0) pdf_dict_del(ctx, dict, pdf_dict_get_key(ctx, dict, 0));
}

/* The engine makes a font dictionary of its own, whose entries are then copied into font, because
   font is the object that pages already refer to. */
int32_t vl_pdf_set_whole_font(pdf_document* doc, pdf_obj* font, fz_font* whole) {
  SEAM_CTX;
  pdf_obj* volatile made = NULL;
  fz_try(ctx) {
    made = pdf_add_cid_font(ctx, doc, whole);
    /* A dictionary with entries was filled before, so the engine may hold a font loaded from it; a
       first filling skips the cost of emptying the store. */
    if (pdf_dict_len(ctx, font) > 0) fz_empty_store(ctx);
    clear_dict(ctx, font);
    for (int i = 0, n = pdf_dict_len(ctx, made); i < n; ++i)
      pdf_dict_put(ctx, font, pdf_dict_get_key(ctx, made, i), pdf_dict_get_val(ctx, made, i));
  }
  fz_always(ctx) { pdf_drop_obj(ctx, made); }
  fz_catch(ctx) { hr = hr_of(ctx); }
  return hr;
}

int32_t vl_pdf_set_font_program(pdf_document* doc, pdf_obj* font, const vl_font_program* p) {
  SEAM_CTX;
  /* These are volatile and start as NULL because fz_always reads them after a possible longjmp;
     the engine's drop functions accept NULL for whatever was not reached. */
  fz_buffer* volatile buf = NULL;
  pdf_obj* volatile file = NULL;
  pdf_obj* volatile cmap = NULL;
  pdf_obj* volatile descriptor = NULL;
  pdf_obj* volatile cid = NULL;
  fz_try(ctx) {
    buf = fz_new_buffer_from_copied_data(ctx, p->data, p->length);
    file = pdf_add_stream(ctx, doc, buf, NULL, 0);
    /* A FontFile3 stream must name its format in Subtype, while a TrueType FontFile2 stream needs
       Length1, the length of the uncompressed program. */
    if (p->cff) pdf_dict_put_name(ctx, file, PDF_NAME(Subtype), p->bareCff ? "CIDFontType0C" : "OpenType");
    else pdf_dict_put_int(ctx, file, PDF_NAME(Length1), (int64_t)p->length);
    fz_drop_buffer(ctx, buf);
    /* Cleared before the next allocation: if that one throws, fz_always would otherwise drop the
       first buffer a second time. */
    buf = NULL;
    buf = fz_new_buffer_from_copied_data(ctx, (const unsigned char*)p->toUnicode, p->toUnicodeLength);
    cmap = pdf_add_stream(ctx, doc, buf, NULL, 0);

    descriptor = pdf_add_new_dict(ctx, doc, 10);
    pdf_dict_put(ctx, descriptor, PDF_NAME(Type), PDF_NAME(FontDescriptor));
    pdf_dict_put_name(ctx, descriptor, PDF_NAME(FontName), p->baseName);
    pdf_dict_put_int(ctx, descriptor, PDF_NAME(Flags), p->flags);
    pdf_dict_put_rect(ctx, descriptor, PDF_NAME(FontBBox), fz_make_rect(p->bbox[0], p->bbox[1], p->bbox[2], p->bbox[3]));
    pdf_dict_put_real(ctx, descriptor, PDF_NAME(ItalicAngle), p->italicAngle);
    pdf_dict_put_real(ctx, descriptor, PDF_NAME(Ascent), p->ascent);
    pdf_dict_put_real(ctx, descriptor, PDF_NAME(Descent), p->descent);
    pdf_dict_put_real(ctx, descriptor, PDF_NAME(CapHeight), p->capHeight);
    pdf_dict_put_int(ctx, descriptor, PDF_NAME(StemV), 80);
    pdf_dict_put(ctx, descriptor, p->cff ? PDF_NAME(FontFile3) : PDF_NAME(FontFile2), file);

    cid = pdf_add_new_dict(ctx, doc, 8);
    pdf_dict_put(ctx, cid, PDF_NAME(Type), PDF_NAME(Font));
    pdf_dict_put(ctx, cid, PDF_NAME(Subtype), p->cff ? PDF_NAME(CIDFontType0) : PDF_NAME(CIDFontType2));
    pdf_dict_put_name(ctx, cid, PDF_NAME(BaseFont), p->baseName);
    pdf_obj* info = pdf_dict_put_dict(ctx, cid, PDF_NAME(CIDSystemInfo), 3);
    pdf_dict_put_string(ctx, info, PDF_NAME(Registry), "Adobe", 5);
    pdf_dict_put_string(ctx, info, PDF_NAME(Ordering), "Identity", 8);
    pdf_dict_put_int(ctx, info, PDF_NAME(Supplement), 0);
    pdf_dict_put(ctx, cid, PDF_NAME(FontDescriptor), descriptor);
    /* Only a CIDFontType2 font has this map. Identity makes the CID the glyph index in the
       TrueType program. */
    if (!p->cff) pdf_dict_put(ctx, cid, PDF_NAME(CIDToGIDMap), PDF_NAME(Identity));
    /* A glyph that W does not list gets width 0. */
    pdf_dict_put_int(ctx, cid, PDF_NAME(DW), 0);
    /* W: runs of consecutive glyph ids, each as `first [w ...]`. */
    pdf_obj* w = pdf_dict_put_array(ctx, cid, PDF_NAME(W), 2);
    /* Glyphs 3, 4, 5, 9 become 3 [w3 w4 w5] 9 [w9]. The inner loop takes one glyph before it tests
       anything, so i moves on in each round, and a repeated id just starts a new run. */
    for (int i = 0; i < p->glyphCount;) {
      pdf_array_push_int(ctx, w, p->glyphs[i]);
      pdf_obj* run = pdf_array_push_array(ctx, w, 4);
      int j = i;
      do {
        pdf_array_push_real(ctx, run, p->widths[j]);
        ++j;
      } while (j < p->glyphCount && p->glyphs[j] == p->glyphs[j - 1] + 1);
      i = j;
    }

    /* A font written before may be loaded and kept by the engine under its object number. */
    if (pdf_dict_len(ctx, font) > 0) fz_empty_store(ctx);
    /* Up to here only new objects were made, so an earlier error leaves the old entries of font in
       place. */
    clear_dict(ctx, font);
    pdf_dict_put(ctx, font, PDF_NAME(Type), PDF_NAME(Font));
    pdf_dict_put(ctx, font, PDF_NAME(Subtype), PDF_NAME(Type0));
    pdf_dict_put_name(ctx, font, PDF_NAME(BaseFont), p->baseName);
    pdf_dict_put(ctx, font, PDF_NAME(Encoding), PDF_NAME(Identity_H));
    pdf_obj* descendants = pdf_dict_put_array(ctx, font, PDF_NAME(DescendantFonts), 1);
    pdf_array_push(ctx, descendants, cid);
    pdf_dict_put(ctx, font, PDF_NAME(ToUnicode), cmap);
  }
  fz_always(ctx) {
    fz_drop_buffer(ctx, buf);
    pdf_drop_obj(ctx, cid);
    pdf_drop_obj(ctx, descriptor);
    pdf_drop_obj(ctx, cmap);
    pdf_drop_obj(ctx, file);
  }
  fz_catch(ctx) { hr = hr_of(ctx); }
  return hr;
}

/* Throws instead of returning an HRESULT, so it may only be called inside a caller's fz_try. The
   caller owns the returned reference; the bytes are copied. */
static pdf_obj* add_stream_of(fz_context* ctx, pdf_document* doc, const char* bytes, size_t length) {
  fz_buffer* volatile buf = NULL;
  pdf_obj* volatile ref = NULL;
  fz_try(ctx) {
    buf = fz_new_buffer_from_copied_data(ctx, (const unsigned char*)bytes, length);
    ref = pdf_add_stream(ctx, doc, buf, NULL, 0);
  }
  fz_always(ctx) { fz_drop_buffer(ctx, buf); }
  fz_catch(ctx) { fz_rethrow(ctx); }
  return ref;
}

int32_t vl_pdf_append_content(pdf_document* doc, pdf_obj* page, const char* bytes, size_t length,
                              const char* const* fontNames, pdf_obj* const* fonts, int fontCount) {
  SEAM_CTX;
  pdf_obj* volatile stream = NULL;
  pdf_obj* volatile open = NULL;
  pdf_obj* volatile close = NULL;
  pdf_obj* volatile list = NULL;
  fz_try(ctx) {
    pdf_obj* res = pdf_dict_get(ctx, page, PDF_NAME(Resources));
    if (!pdf_is_dict(ctx, res)) res = pdf_dict_put_dict(ctx, page, PDF_NAME(Resources), 2);
    pdf_obj* fontdict = pdf_dict_get(ctx, res, PDF_NAME(Font));
    if (!pdf_is_dict(ctx, fontdict)) fontdict = pdf_dict_put_dict(ctx, res, PDF_NAME(Font), fontCount + 1);
    /* A name already in the page's font dictionary is replaced, so the names must be unique among
       the fonts that its content uses. */
    for (int i = 0; i < fontCount; ++i) pdf_dict_puts(ctx, fontdict, fontNames[i], fonts[i]);

    stream = add_stream_of(ctx, doc, bytes, length);
    pdf_obj* old = pdf_dict_get(ctx, page, PDF_NAME(Contents));
    /* A fresh array is built and put in at the end, so an error on the way leaves the page's
       Contents as it was. Old contents a and b give [q a b Q new]. */
    list = pdf_new_array(ctx, doc, 4);
    int had = 0;
    if (pdf_is_array(ctx, old)) {
      for (int i = 0, n = pdf_array_len(ctx, old); i < n; ++i) pdf_array_push(ctx, list, pdf_array_get(ctx, old, i));
      had = pdf_array_len(ctx, old) > 0;
    } else if (pdf_is_stream(ctx, old)) {
      pdf_array_push(ctx, list, old);
      had = 1;
    }
    /* With no earlier content there is no state to shut in, and the new stream stands alone in the
       array. */
    if (had) {
      open = add_stream_of(ctx, doc, "q\n", 2);
      /* The leading newline keeps Q apart from the last token of the content before it. */
      close = add_stream_of(ctx, doc, "\nQ\n", 3);
      pdf_array_insert(ctx, list, open, 0);
      pdf_array_push(ctx, list, close);
    }
    pdf_array_push(ctx, list, stream);
    pdf_dict_put(ctx, page, PDF_NAME(Contents), list);
  }
  fz_always(ctx) {
    pdf_drop_obj(ctx, list);
    pdf_drop_obj(ctx, close);
    pdf_drop_obj(ctx, open);
    pdf_drop_obj(ctx, stream);
  }
  fz_catch(ctx) { hr = hr_of(ctx); }
  return hr;
}

/* Null is copied as an empty string, so a null result can only mean that memory ran out. The
   caller frees the copy. */
static char* copy_text(const char* s) {
  size_t n = s ? strlen(s) : 0;
  char* out = (char*)malloc(n + 1);
  if (out) {
    if (n) memcpy(out, s, n);
    out[n] = 0;
  }
  return out;
}

int32_t vl_pdf_get_info(pdf_document* doc, const char* key, char** text) {
  SEAM_CTX;
  *text = NULL;
  /* Points to text that belongs to the engine, so it is copied before the function returns. A
     missing Info dictionary or entry counts as success with empty text. */
  const char* volatile value = NULL;
  fz_try(ctx) {
    pdf_obj* info = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info));
    pdf_obj* entry = info ? pdf_dict_gets(ctx, info, key) : NULL;
    value = entry ? pdf_to_text_string(ctx, entry) : "";
  }
  fz_catch(ctx) { hr = hr_of(ctx); }
  if (hr == HR_OK) {
    *text = copy_text(value);
    if (!*text) hr = HR_OUTOFMEMORY;
  }
  return hr;
}

int32_t vl_pdf_set_info(pdf_document* doc, const char* key, const char* text) {
  SEAM_CTX;
  pdf_obj* volatile name = NULL;
  fz_try(ctx) {
    pdf_obj* trailer = pdf_trailer(ctx, doc);
    pdf_obj* info = pdf_dict_get(ctx, trailer, PDF_NAME(Info));
    if (!pdf_is_dict(ctx, info)) {
      info = pdf_add_new_dict(ctx, doc, 6);
      /* The trailer takes its own reference and ours is given up; info stays usable below because
         the trailer keeps it alive. */
      pdf_dict_put_drop(ctx, trailer, PDF_NAME(Info), info);
    }
    name = pdf_new_name(ctx, key);
    pdf_dict_put_text_string(ctx, info, name, text);
  }
  fz_always(ctx) { pdf_drop_obj(ctx, name); }
  fz_catch(ctx) { hr = hr_of(ctx); }
  return hr;
}
