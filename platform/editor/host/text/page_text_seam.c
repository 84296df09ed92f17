/* Page text, matrices, fonts, core objects and page images over the PDF engine. Plain C with
   nothing to unwind; every engine error becomes an HRESULT through vl_pdf_hr. */
#include "editor/host/text/page_text_seam.h"

#include "editor/host/documents/pdf_seam_internal.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

/* fz_font of a loaded font dictionary → the dictionary's object number. */
typedef struct {
  fz_font* font;
  int num;
} font_entry;

typedef struct {
  font_entry* items;
  int count, cap;
} font_map;

/* The first number recorded for a font stays: a later dictionary that yields the same fz_font adds
   nothing. */
static void map_font(fz_context* ctx, font_map* map, fz_font* font, int num) {
  for (int i = 0; i < map->count; ++i)
    if (map->items[i].font == font) return;
  if (map->count == map->cap) {
    int cap = map->cap ? map->cap * 2 : 16;
    /* On failure this throws and leaves the old array in place, so cap is raised only once it has
       returned. The capacity runs 0, 16, 32, 64. */
    map->items = fz_realloc_array(ctx, map->items, cap, font_entry);
    map->cap = cap;
  }
  map->items[map->count].font = font;
  map->items[map->count].num = num;
  map->count++;
}

/* Its own function: a second fz_try in the caller's loop would let longjmp clobber the loop's
   counters. */
static void collect_font(fz_context* ctx, pdf_document* doc, pdf_obj* res, pdf_obj* dict, font_map* map) {
  /* volatile because it is set inside fz_try and read in fz_always, which a longjmp may reach. */
  pdf_font_desc* volatile desc = NULL;
  fz_try(ctx) {
    desc = pdf_load_font(ctx, doc, res, dict);
    if (desc && desc->font) map_font(ctx, map, desc->font, pdf_to_num(ctx, dict));
  }
  fz_always(ctx) { pdf_drop_font(ctx, desc); }
  fz_catch(ctx) { /* an unreadable font leaves its characters without a font id */ }
}

/* Loads every font of a resource dictionary and of its forms, so that the text device meets the
   same font objects (the engine caches loaded fonts by dictionary). */
static void collect_fonts(fz_context* ctx, pdf_document* doc, pdf_obj* res, font_map* map, int depth) {
  /* The mark stops a form whose resources lead back to a dictionary still being walked, and the
     depth limit stops long chains: the page is level 0 and forms are followed down to level 4. The
     test stands before fz_try so that a dictionary marked by an outer call is not unmarked here. */
  if (!res || depth > 4 || pdf_mark_obj(ctx, res)) return;
  fz_try(ctx) {
    pdf_obj* fonts = pdf_dict_get(ctx, res, PDF_NAME(Font));
    /* A missing Font or XObject dictionary has length 0, so its loop is skipped. */
    int n = pdf_dict_len(ctx, fonts);
    for (int i = 0; i < n; ++i) {
      pdf_obj* dict = pdf_dict_get_val(ctx, fonts, i);
      if (pdf_is_dict(ctx, dict)) collect_font(ctx, doc, res, dict, map);
    }
    pdf_obj* xobjects = pdf_dict_get(ctx, res, PDF_NAME(XObject));
    n = pdf_dict_len(ctx, xobjects);
    for (int i = 0; i < n; ++i) {
      pdf_obj* x = pdf_dict_get_val(ctx, xobjects, i);
      if (pdf_name_eq(ctx, pdf_dict_get(ctx, x, PDF_NAME(Subtype)), PDF_NAME(Form)))
        collect_fonts(ctx, doc, pdf_dict_get(ctx, x, PDF_NAME(Resources)), map, depth + 1);
    }
  }
  /* The mark lasts only for this walk. A dictionary shared by two sibling forms is therefore
     walked twice, and map_font drops the repeats. */
  fz_always(ctx) { pdf_unmark_obj(ctx, res); }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

static int font_num(fz_context* ctx, const font_map* map, fz_font* font) {
  /* 0 means unknown. A font dictionary written inline in the resources has no object number, so
     its characters report 0 too. */
  if (!font) return 0;
  for (int i = 0; i < map->count; ++i)
    if (map->items[i].font == font) return map->items[i].num;
  /* A font the cache let go of in between: the same name is the same font. */
  const char* name = fz_font_name(ctx, font);
  for (int i = 0; i < map->count; ++i)
    if (name && *name && strcmp(fz_font_name(ctx, map->items[i].font), name) == 0) return map->items[i].num;
  return 0;
}

static fz_point inv_point(fz_matrix inv, fz_point p) { return fz_transform_point(p, inv); }

/* Runs the page through the engine's structured text device and copies the result into two flat
   arrays, where each line names its range of characters. One pass over the blocks counts, a second
   fills. The output is zeroed first, so a failure leaves it empty; after success the caller
   releases it with vl_pdf_free_page_text. */
int32_t vl_pdf_page_text(pdf_document* doc, pdf_obj* pageobj, vl_page_text* out) {
  VL_SEAM_CTX;
  memset(out, 0, sizeof *out);
  pdf_page* volatile page = NULL;
  fz_stext_page* volatile stext = NULL;
  fz_device* volatile dev = NULL;
  font_map map = {NULL, 0, 0};
  font_map* volatile pmap = &map;
  vl_text_line* volatile lines = NULL;
  vl_text_char* volatile chars = NULL;
  fz_try(ctx) {
    int index = pdf_lookup_page_number(ctx, doc, pageobj);
    if (index < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "page is not in the document");
    page = pdf_load_page(ctx, doc, index);
    collect_fonts(ctx, doc, pdf_page_resources(ctx, page), pmap, 0);
    fz_matrix ctm;
    pdf_page_transform(ctx, page, NULL, &ctm);
    /* The device reports positions in the engine's page space, with the page's rotation and
       flipped y axis applied. The inverse of the page transform brings them back to PDF user
       space. */
    fz_matrix inv = fz_invert_matrix(ctm);
    fz_stext_options opts;
    memset(&opts, 0, sizeof opts);
    stext = fz_new_stext_page(ctx, fz_bound_page(ctx, (fz_page*)page));
    dev = fz_new_stext_device(ctx, stext, &opts);
    pdf_run_page(ctx, page, dev, fz_identity, NULL);
    /* Closing lets the device finish its pending output, so it must come before the blocks are
       read. */
    fz_close_device(ctx, dev);

    int nlines = 0, nchars = 0;
    /* This pass sizes the arrays and must agree with the filling pass below, or that one would
       write past their ends. Both skip blocks that are not text and lines without characters. A
       character takes two entries from U+10000 to U+10FFFF; a value above that becomes U+FFFD and
       takes one. */
    for (fz_stext_block* b = stext->first_block; b; b = b->next) {
      if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
      for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
        int n = 0;
        for (fz_stext_char* c = l->first_char; c; c = c->next) n += (c->c > 0xFFFF && c->c <= 0x10FFFF) ? 2 : 1;
        if (n == 0) continue;
        ++nlines;
        nchars += n;
      }
    }
    /* Plain calloc, as the arrays outlive this call and are released with free. At least one
       element is asked for because calloc may return NULL for zero, which the test below would
       take for lack of memory. */
    lines = calloc(nlines ? nlines : 1, sizeof(vl_text_line));
    chars = calloc(nchars ? nchars : 1, sizeof(vl_text_char));
    if (!lines || !chars) fz_throw(ctx, FZ_ERROR_MEMORY, "page text");
    int li = 0, ci = 0;
    for (fz_stext_block* b = stext->first_block; b; b = b->next) {
      if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
      for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
        if (!l->first_char) continue;
        vl_text_line* line = &lines[li++];
        line->first = ci;
        fz_rect box = fz_empty_rect;
        for (fz_stext_char* c = l->first_char; c; c = c->next) {
          vl_text_char* ch = &chars[ci++];
          /* The text is read as UTF-16: a character beyond U+FFFF takes two entries, its high and
             low surrogate, over the same glyph. */
          const int wide = c->c > 0x10FFFF ? 0xFFFD : c->c;
          fz_quad q = fz_transform_quad(c->quad, inv);
          /* Engine quads run ul, ur, ll, lr in device space; ours are ll, lr, ur, ul. */
          ch->quad[0] = q.ll.x, ch->quad[1] = q.ll.y;
          ch->quad[2] = q.lr.x, ch->quad[3] = q.lr.y;
          ch->quad[4] = q.ur.x, ch->quad[5] = q.ur.y;
          ch->quad[6] = q.ul.x, ch->quad[7] = q.ul.y;
          fz_point o = inv_point(inv, c->origin);
          ch->origin[0] = o.x, ch->origin[1] = o.y;
          /* A value above 0xFFFF gets a placeholder here, which the surrogate branch below
             overwrites in both entries. A negative value stays U+FFFD. */
          ch->code = (wide >= 0 && wide <= 0xFFFF) ? wide : 0xFFFD;
          ch->font = font_num(ctx, pmap, c->font);
          ch->size = c->size;
          if (wide > 0xFFFF) {
            vl_text_char* low = &chars[ci++];
            *low = *ch;
            /* Example: U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D give 0xD83D and its
               lower ten bits 0x200 give 0xDE00. */
            ch->code = 0xD800 + ((wide - 0x10000) >> 10);
            low->code = 0xDC00 + ((wide - 0x10000) & 0x3FF);
          }
          box = fz_union_rect(box, fz_rect_from_quad(q));
        }
        /* Counted in UTF-16 entries, so a surrogate pair counts as two. The ranges of successive
           lines follow each other without gaps. */
        line->count = ci - line->first;
        /* Transformed as a vector, so the translation plays no part. The matrix may scale, hence
           the division by the length; a direction of zero length falls back to (1, 0). */
        fz_point d = fz_transform_vector(l->dir, inv);
        float len = sqrtf(d.x * d.x + d.y * d.y);
        line->dir[0] = len > 0 ? d.x / len : 1, line->dir[1] = len > 0 ? d.y / len : 0;
        line->origin[0] = chars[line->first].origin[0];
        line->origin[1] = chars[line->first].origin[1];
        line->box[0] = box.x0, line->box[1] = box.y0, line->box[2] = box.x1, line->box[3] = box.y1;
      }
    }
    out->lines = lines;
    out->line_count = nlines;
    out->chars = chars;
    out->char_count = nchars;
    /* The arrays now belong to the output. Clearing the locals keeps fz_always from freeing them;
       after an error they are still set and are freed there. */
    lines = NULL;
    chars = NULL;
  }
  fz_always(ctx) {
    free(lines);
    free(chars);
    fz_drop_device(ctx, dev);
    fz_drop_stext_page(ctx, stext);
    fz_drop_page(ctx, (fz_page*)page);
    fz_free(ctx, pmap->items);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

void vl_pdf_free_page_text(vl_page_text* text) {
  /* free(NULL) does nothing and the struct is zeroed below, so the empty result of a failed read,
     or a second call, frees nothing. */
  free(text->lines);
  free(text->chars);
  memset(text, 0, sizeof *text);
}

int32_t vl_pdf_page_matrix(pdf_document* doc, pdf_obj* page, float m[6]) {
  VL_SEAM_CTX;
  (void)doc;
  fz_try(ctx) {
    /* Rotate may come from a parent node of the page tree; when it is absent the angle is 0 and
       the matrix is the identity. The angle is brought to 0, 90, 180 or 270: -90 becomes 270 and
       100 becomes 90, so the table index stays within 0 to 3. */
    int r = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Rotate))) % 360;
    if (r < 0) r += 360;
    r -= r % 90;
    /* Clockwise on the page as shown: 90 takes (x, y) to (y, -x). */
    static const float rot[4][4] = {{1, 0, 0, 1}, {0, -1, 1, 0}, {-1, 0, 0, -1}, {0, 1, -1, 0}};
    const float* k = rot[r / 90];
    /* There is no translation, so a turned page can land on negative coordinates: at 90 degrees
       (100, 200) goes to (200, -100). */
    m[0] = k[0], m[1] = k[1], m[2] = k[2], m[3] = k[3], m[4] = 0, m[5] = 0;
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

int32_t vl_pdf_font_by_id(pdf_document* doc, int32_t id, pdf_obj** font) {
  VL_SEAM_CTX;
  *font = NULL;
  pdf_obj* volatile obj = NULL;
  fz_try(ctx) {
    /* Takes the numbers that vl_text_char.font carries. 0, the unknown font, and numbers outside
       the cross-reference table are not looked up and end as VL_HR_FALSE below. */
    if (id > 0 && id < pdf_xref_len(ctx, doc)) {
      obj = pdf_load_object(ctx, doc, id);
      if (pdf_is_dict(ctx, obj) && pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(Font))) {
        *font = obj;
        /* The reference passes to the caller, who must drop it. An object that is no font stays in
           obj and is dropped in fz_always. */
        obj = NULL;
      }
    }
  }
  fz_always(ctx) { pdf_drop_obj(ctx, obj); }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  if (hr == VL_HR_OK && !*font) hr = VL_HR_FALSE;
  return hr;
}

char* vl_pdf_dict_text(pdf_obj* dict, const char* key) {
  fz_context* ctx = vl_pdf_ctx();
  if (!ctx) return NULL;
  char* volatile text = NULL;
  fz_try(ctx) {
    pdf_obj* v = pdf_dict_gets(ctx, dict, key);
    /* Other kinds of value, a missing key and an engine error all give NULL. The text belongs to
       the engine's object, so the caller gets a copy to release with free. */
    const char* s = pdf_is_name(ctx, v) ? pdf_to_name(ctx, v) : pdf_is_string(ctx, v) ? pdf_to_text_string(ctx, v) : NULL;
    if (s) text = strdup(s);
  }
  fz_catch(ctx) { text = NULL; }
  return text;
}

/* Core-object reads only look at objects in memory or load them from the file; a failure reads
   as an empty object. */
int vl_pdf_obj_type(pdf_obj* obj) {
  fz_context* ctx = vl_pdf_ctx();
  int volatile type = 0;
  if (!ctx) return 0;
  fz_try(ctx) {
    /* Streams are tested first because a stream also answers as a dictionary; the other order
       would report it as 6. Null and whatever matches no test stay 0. */
    if (pdf_is_stream(ctx, obj)) type = 8;
    else if (pdf_is_dict(ctx, obj)) type = 6;
    else if (pdf_is_array(ctx, obj)) type = 7;
    else if (pdf_is_name(ctx, obj)) type = 5;
    else if (pdf_is_string(ctx, obj)) type = 4;
    else if (pdf_is_real(ctx, obj)) type = 3;
    else if (pdf_is_int(ctx, obj)) type = 2;
    else if (pdf_is_bool(ctx, obj)) type = 1;
  }
  fz_catch(ctx) { type = 0; }
  return type;
}

/* The result is borrowed from the engine: it must not be freed, nor used once the object is gone.
   An object that is no name gives an empty string, not NULL. */
const char* vl_pdf_obj_name(pdf_obj* obj) {
  fz_context* ctx = vl_pdf_ctx();
  const char* volatile name = "";
  if (!ctx) return name;
  fz_try(ctx) { name = pdf_to_name(ctx, obj); }
  fz_catch(ctx) { name = ""; }
  return name;
}

pdf_obj* vl_pdf_obj_get(pdf_obj* dict, const char* key) {
  fz_context* ctx = vl_pdf_ctx();
  pdf_obj* volatile v = NULL;
  if (!ctx) return NULL;
  /* The dictionary lends its value, so a reference is added that the caller must drop. A missing
     key gives NULL. */
  fz_try(ctx) { v = pdf_keep_obj(ctx, pdf_dict_gets(ctx, dict, key)); }
  fz_catch(ctx) { v = NULL; }
  return v;
}

int vl_pdf_obj_count(pdf_obj* obj) {
  fz_context* ctx = vl_pdf_ctx();
  int volatile n = 0;
  if (!ctx) return 0;
  fz_try(ctx) { n = pdf_is_array(ctx, obj) ? pdf_array_len(ctx, obj) : pdf_dict_len(ctx, obj); }
  fz_catch(ctx) { n = 0; }
  return n;
}

pdf_obj* vl_pdf_obj_item(pdf_obj* obj, int index) {
  fz_context* ctx = vl_pdf_ctx();
  pdf_obj* volatile v = NULL;
  if (!ctx) return NULL;
  fz_try(ctx) {
    /* In a dictionary the index picks the value of the entry at that position; its key is not
       reported. The result carries its own reference for the caller to drop, and an index out of
       range gives NULL. */
    v = pdf_keep_obj(ctx, pdf_is_array(ctx, obj) ? pdf_array_get(ctx, obj, index) : pdf_dict_get_val(ctx, obj, index));
  }
  fz_catch(ctx) { v = NULL; }
  return v;
}

int64_t vl_pdf_obj_int(pdf_obj* obj) {
  fz_context* ctx = vl_pdf_ctx();
  int64_t volatile v = 0;
  if (!ctx) return 0;
  /* An object that is no number reads as 0, like a stored 0; vl_pdf_obj_type tells them apart. */
  fz_try(ctx) { v = pdf_to_int64(ctx, obj); }
  fz_catch(ctx) { v = 0; }
  return v;
}

pdf_obj* vl_pdf_keep(pdf_obj* obj) {
  fz_context* ctx = vl_pdf_ctx();
  return ctx ? pdf_keep_obj(ctx, obj) : NULL;
}

/* Appends a content stream to the page's /Contents. */
static void append_contents(fz_context* ctx, pdf_document* doc, pdf_obj* page, fz_buffer* buf) {
  /* Made before fz_try, as there is nothing to drop if it throws. Pushing it into the array adds a
     reference, so the one held here is dropped in fz_always. */
  pdf_obj* stream = pdf_add_stream(ctx, doc, buf, NULL, 0);
  fz_try(ctx) {
    pdf_obj* contents = pdf_dict_get(ctx, page, PDF_NAME(Contents));
    if (pdf_is_array(ctx, contents)) {
      pdf_array_push(ctx, contents, stream);
    } else {
      pdf_obj* array = pdf_dict_put_array(ctx, page, PDF_NAME(Contents), 2);
      if (contents) pdf_array_push(ctx, array, contents);
      pdf_array_push(ctx, array, stream);
    }
  }
  fz_always(ctx) { pdf_drop_obj(ctx, stream); }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

static pdf_obj* page_resources(fz_context* ctx, pdf_obj* page) {
  pdf_obj* res = pdf_dict_get(ctx, page, PDF_NAME(Resources));
  if (!res) res = pdf_dict_put_dict(ctx, page, PDF_NAME(Resources), 2);
  return res;
}

int32_t vl_pdf_add_page_image(pdf_document* doc, pdf_obj* page, const unsigned char* pixels, int width, int height,
                              int components, const float m[6]) {
  VL_SEAM_CTX;
  if ((components != 1 && components != 3) || width <= 0 || height <= 0) return VL_HR_INVALIDARG;
  fz_pixmap* volatile pix = NULL;
  fz_image* volatile image = NULL;
  pdf_obj* volatile ref = NULL;
  fz_buffer* volatile buf = NULL;
  fz_try(ctx) {
    pix = fz_new_pixmap(ctx, components == 1 ? fz_device_gray(ctx) : fz_device_rgb(ctx), width, height, NULL, 0);
    /* Copied row by row because the source rows are packed while the pixmap has its own stride.
       The casts to size_t come before the multiplications, which might overflow int on a large
       image. */
    for (int y = 0; y < height; ++y)
      memcpy(pix->samples + (size_t)y * pix->stride, pixels + (size_t)y * width * components, (size_t)width * components);
    image = fz_new_image_from_pixmap(ctx, pix, NULL);
    ref = pdf_add_image(ctx, doc, image);
    pdf_obj* xobjects = pdf_dict_get(ctx, page_resources(ctx, page), PDF_NAME(XObject));
    if (!xobjects) xobjects = pdf_dict_put_dict(ctx, page_resources(ctx, page), PDF_NAME(XObject), 1);
    char name[32];
    /* The search for a free name starts at the number of entries: with two entries it tries VlIm2
       first, then VlIm3 if that is taken. */
    int n = pdf_dict_len(ctx, xobjects);
    do fz_snprintf(name, sizeof name, "VlIm%d", n++);
    while (pdf_dict_gets(ctx, xobjects, name));
    pdf_dict_puts(ctx, xobjects, name, ref);
    buf = fz_new_buffer(ctx, 128);
    /* The image fills the unit square, which m maps to the page: {200, 0, 0, 100, 50, 60} draws it
       200 wide and 100 high with its corner at (50, 60). The q and Q confine the matrix to this
       image. */
    fz_append_printf(ctx, buf, "q %g %g %g %g %g %g cm /%s Do Q\n", m[0], m[1], m[2], m[3], m[4], m[5], name);
    append_contents(ctx, doc, page, buf);
  }
  fz_always(ctx) {
    fz_drop_buffer(ctx, buf);
    pdf_drop_obj(ctx, ref);
    fz_drop_image(ctx, image);
    fz_drop_pixmap(ctx, pix);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

/* WinAnsi code of a Unicode character for the built-in font, '?' for what it cannot show. */
static int winansi_of(int c) {
  if (c >= 32 && c < 127) return c;
  /* In these two ranges the WinAnsi code equals the Unicode value, so no table is needed. The
     codes between them do not, and 127 to 159 give '?'. */
  if (c >= 160 && c <= 255) return c;
  return '?';
}

int32_t vl_pdf_add_invisible_words(pdf_document* doc, pdf_obj* page, const char* const* words, const float* rects,
                                   int count) {
  VL_SEAM_CTX;
  if (count <= 0) return VL_HR_OK;
  fz_font* volatile font = NULL;
  fz_buffer* volatile buf = NULL;
  pdf_obj* volatile fontdict = NULL;
  fz_try(ctx) {
    /* Loaded only to measure the words. The page refers to Helvetica by name through the
       dictionary below, and no font file is embedded. */
    font = fz_new_base14_font(ctx, "Helvetica");
    pdf_obj* fonts = pdf_dict_get(ctx, page_resources(ctx, page), PDF_NAME(Font));
    if (!fonts) fonts = pdf_dict_put_dict(ctx, page_resources(ctx, page), PDF_NAME(Font), 1);
    /* A second call for the same page reuses the entry. fontdict then stays NULL and dropping it
       does nothing. */
    if (!pdf_dict_gets(ctx, fonts, "VlOcr")) {
      fontdict = pdf_add_new_dict(ctx, doc, 4);
      pdf_dict_put(ctx, fontdict, PDF_NAME(Type), PDF_NAME(Font));
      pdf_dict_put(ctx, fontdict, PDF_NAME(Subtype), PDF_NAME(Type1));
      pdf_dict_put_name(ctx, fontdict, PDF_NAME(BaseFont), "Helvetica");
      pdf_dict_put(ctx, fontdict, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
      pdf_dict_puts(ctx, fonts, "VlOcr", fontdict);
    }
    buf = fz_new_buffer(ctx, 256);
    fz_append_string(ctx, buf, "BT 3 Tr\n");
    for (int i = 0; i < count; ++i) {
      const float* r = rects + 4 * i;
      float w = r[2] - r[0], h = r[3] - r[1];
      /* Written as a negated test so that a NaN in the rectangle is skipped as well. Empty words
         are left out too. */
      if (!(w > 0 && h > 0) || !words[i] || !*words[i]) continue;
      float advance = 0;
      int codes[256];
      int n = 0;
      const char* s = words[i];
      /* At most 256 characters of a word are taken. The advance sums just these, in units of the
         font size, so whatever is kept is stretched over the full width. */
      while (*s && n < 256) {
        int c;
        s += fz_chartorune(&c, s);
        codes[n] = winansi_of(c);
        advance += fz_advance_glyph(ctx, font, fz_encode_character(ctx, font, codes[n]), 0);
        ++n;
      }
      if (advance <= 0) continue;
      /* The font's ascender to descender fills the box, as text extraction measures it. */
      float asc = fz_font_ascender(ctx, font), desc = fz_font_descender(ctx, font);
      if (!(asc - desc > 0)) asc = 0.9f, desc = -0.1f;
      /* Example: a box 12 high with ascender 0.9 and descender -0.1 gives size 12 and puts the
         baseline 1.2 above the lower edge. */
      float size = h / (asc - desc);
      /* The font size is 1 and the matrix does the scaling. For the box (100, 200, 130, 212) and
         an advance of 2.5 it is 12 0 0 12 100 201.2 with the metrics above. Tm sets the position
         anew, so no word depends on the one before. */
      fz_append_printf(ctx, buf, "/VlOcr 1 Tf %g 0 0 %g %g %g Tm <", w / advance, size, r[0], r[1] - desc * size);
      /* Hex digits need no escaping, unlike parentheses and backslashes in a literal string. Each
         code is at most 255 and so takes two digits. */
      for (int k = 0; k < n; ++k) fz_append_printf(ctx, buf, "%02x", codes[k]);
      fz_append_string(ctx, buf, "> Tj\n");
    }
    fz_append_string(ctx, buf, "ET\n");
    append_contents(ctx, doc, page, buf);
  }
  fz_always(ctx) {
    pdf_drop_obj(ctx, fontdict);
    fz_drop_buffer(ctx, buf);
    fz_drop_font(ctx, font);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}
