/* All calls into the PDF engine. The engine reports errors by longjmp, so these functions are
   plain C with nothing to unwind; each turns an engine error into an HRESULT through hr_of. */
#include "editor/host/documents/pdf_seam.h"
#include "editor/host/documents/pdf_open_seam.h"
#include "editor/host/documents/pdf_seam_internal.h"

#include <limits.h>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

/* Gives the host a flat C interface to PDF documents: opening and saving, pages and their boxes,
   drawing, permissions and undo. A typical call takes the calling thread's engine context, runs
   the engine inside fz_try and hands results back through out parameters. The contexts are clones
   of one base made on first use. Looks at the whole page tree share one bounded walk with a
   visitor, and drawing passes a filter device that asks the caller's hook. Undo rests on the
   document's journal, which the first group switches on. */
#define HR_OK 0
#define HR_FAIL ((int32_t)0x80004005)
#define HR_OUTOFMEMORY ((int32_t)0x8007000E)
#define HR_INVALIDARG ((int32_t)0x80070057)
#define HR_CANCELLED ((int32_t)0x800704C7)

static pthread_mutex_t g_locks[FZ_LOCK_MAX];
static fz_context* g_base;
static pthread_once_t g_once = PTHREAD_ONCE_INIT;
static pthread_key_t g_key;

static void lock_fn(void* user, int lock) {
  (void)user;
  pthread_mutex_lock(&g_locks[lock]);
}
static void unlock_fn(void* user, int lock) {
  (void)user;
  pthread_mutex_unlock(&g_locks[lock]);
}
static void drop_thread_context(void* ctx) { fz_drop_context((fz_context*)ctx); }

/* Runs once per process, through pthread_once. The mutexes come first because fz_new_context may
   already take them, and they are passed at all because fz_clone_context makes no clone of a
   context without locks. */
static void init_base(void) {
  static fz_locks_context locks = {NULL, lock_fn, unlock_fn};
  for (int i = 0; i < FZ_LOCK_MAX; ++i) pthread_mutex_init(&g_locks[i], NULL);
  g_base = fz_new_context(NULL, &locks, FZ_STORE_DEFAULT);
  if (g_base) {
    fz_set_warning_callback(g_base, NULL, NULL);
    fz_set_error_callback(g_base, NULL, NULL);
  }
  pthread_key_create(&g_key, drop_thread_context);
}

/* One engine context per thread, cloned from the process's base so that they share the store. */
__attribute__((noinline)) static fz_context* ctx_of_thread(void) {
  pthread_once(&g_once, init_base);
  if (!g_base) return NULL;
  fz_context* ctx = (fz_context*)pthread_getspecific(g_key);
  /* A context holds the error stack that fz_try uses, so threads must not share one. A failed
     clone is not stored, and the thread's next call tries again. */
  if (!ctx) {
    ctx = fz_clone_context(g_base);
    if (ctx) pthread_setspecific(g_key, ctx);
  }
  return ctx;
}

fz_context* vl_pdf_thread_context(void) { return ctx_of_thread(); }

/* To be called only inside fz_catch, where fz_caught still names the error just raised. */
static int32_t hr_of(fz_context* ctx) {
  switch (fz_caught(ctx)) {
    case FZ_ERROR_MEMORY: return HR_OUTOFMEMORY;
    case FZ_ERROR_ABORT: return HR_CANCELLED;
    default: return HR_FAIL;
  }
}

/* Returns from the function when there is no context, so it fits only functions that return
   int32_t. hr is volatile because it changes after setjmp: a plain local would have no certain
   value once the engine has jumped to fz_catch. */
#define SEAM_CTX                          \
  fz_context* const ctx = ctx_of_thread(); \
  if (!ctx) return HR_OUTOFMEMORY;        \
  int32_t volatile hr = HR_OK

int32_t vl_pdf_open(const char* path, pdf_document** doc) {
  SEAM_CTX;
  *doc = NULL;
  fz_try(ctx) { *doc = pdf_open_document(ctx, path); }
  fz_catch(ctx) { hr = hr_of(ctx); }
  return hr;
}

int32_t vl_pdf_open_with_password(const char* path, const char* password, pdf_document** doc) {
  SEAM_CTX;
  *doc = NULL;
  /* Held apart from *doc so that a locked document never reaches the caller; volatile because it
     is read after a possible longjmp. */
  pdf_document* volatile opened = NULL;
  fz_try(ctx) {
    opened = pdf_open_document(ctx, path);
    /* The engine is asked first, so a password given for a file that needs none is ignored. For a
       locked file a NULL or empty one is refused untried. */
    if (pdf_needs_password(ctx, opened) && !(password && *password && pdf_authenticate_password(ctx, opened, password)))
      hr = VL_PDF_PASSWORD_REQUIRED;
  }
  fz_catch(ctx) {
    /* Every error but lack of memory counts as damage, a path that cannot be opened included; a
       caller must tell a missing file apart itself. */
    hr = fz_caught(ctx) == FZ_ERROR_MEMORY ? HR_OUTOFMEMORY : VL_PDF_DAMAGED;
  }
  if (hr == HR_OK) {
    *doc = opened;
  } else if (opened) {
    /* Reached for a refused password and also when the engine failed after opening. */
    pdf_drop_document(ctx, opened);
  }
  return hr;
}

int32_t vl_pdf_new(pdf_document** doc) {
  SEAM_CTX;
  *doc = NULL;
  fz_try(ctx) { *doc = pdf_create_document(ctx); }
  fz_catch(ctx) { hr = hr_of(ctx); }
  return hr;
}

void vl_pdf_drop(pdf_document* doc) {
  fz_context* ctx = ctx_of_thread();
  if (ctx) pdf_drop_document(ctx, doc);
}

int32_t vl_pdf_save(pdf_document* doc, const char* path) {
  SEAM_CTX;
  pdf_write_options opts = pdf_default_write_options;
  opts.do_compress = 1;
  opts.do_garbage = 1;
  fz_try(ctx) { pdf_save_document(ctx, doc, path, &opts); }
  fz_catch(ctx) { hr = hr_of(ctx); }
  return hr;
}

int32_t vl_pdf_count_pages(pdf_document* doc, int* count) {
  SEAM_CTX;
  *count = 0;
  fz_try(ctx) { *count = pdf_count_pages(ctx, doc); }
  fz_catch(ctx) { hr = hr_of(ctx); }
  return hr;
}

int32_t vl_pdf_page_object(pdf_document* doc, int index, pdf_obj** page) {
  SEAM_CTX;
  *page = NULL;
  /* The lookup only lends the object; the extra reference makes it the caller's, to be given back
     with vl_pdf_drop_object. */
  fz_try(ctx) { *page = pdf_keep_obj(ctx, pdf_lookup_page_obj(ctx, doc, index)); }
  fz_catch(ctx) { hr = hr_of(ctx); }
  return hr;
}

/* Visits the kids under node in order (last first from the end); inner nodes are visited before
   their own kids are walked, and are not walked below depth 64. 1: the visitor stopped the walk,
   -2: the walk ran out of its budget (a tree that loops: left to the engine's own guards). */
static int walk_kids(fz_context* ctx, pdf_obj* node, int depth, int from_end, vl_pdf_page_visitor visit,
                     void* opaque, int* leaves, long* budget) {
  pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
  const int n = pdf_array_len(ctx, kids);
  for (int j = 0; j < n; ++j) {
    /* One counter serves the whole recursion. The depth limit alone would not contain a loop: a
       node that lists itself twice doubles the visits at each level. */
    if (--*budget < 0) return -2;
    pdf_obj* kid = pdf_array_get(ctx, kids, from_end ? n - 1 - j : j);
    pdf_obj* type = pdf_dict_get(ctx, kid, PDF_NAME(Type));
    /* The type decides when it is Pages or Page; otherwise a kid is inner if it has Kids. A null
       kid therefore counts as a leaf, which visit_missing_page relies on. */
    const int inner = pdf_name_eq(ctx, type, PDF_NAME(Pages)) ||
                      (!pdf_name_eq(ctx, type, PDF_NAME(Page)) && pdf_dict_get(ctx, kid, PDF_NAME(Kids)));
    /* The count is passed before it grows, so the first page visited gets 0; in a walk from the
       end that is the last page. */
    if (visit(ctx, node, kid, depth, inner ? -1 : *leaves, opaque)) return 1;
    if (!inner) {
      ++*leaves;
    } else if (depth < 64) {
      const int walked = walk_kids(ctx, kid, depth + 1, from_end, visit, opaque, leaves, budget);
      if (walked != 0) return walked;
    }
  }
  return 0;
}

/* One walk over the page tree serves every look at all pages: looking each page up instead would
   walk a flat tree once for each of its pages. The budget bounds a tree that loops. */
int vl_pdf_walk_page_tree(fz_context* ctx, pdf_document* doc, int from_end, vl_pdf_page_visitor visit, void* opaque,
                          int* leaves) {
  int seen = 0;
  /* The room above the page count is for inner nodes: 10 pages allow 1064 visits. pdf_count_pages
     may raise an engine error, so callers run the walk inside fz_try. */
  long budget = 4L * pdf_count_pages(ctx, doc) + 1024;
  const int walked =
      walk_kids(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages"), 0, from_end, visit, opaque, &seen,
                &budget);
  if (leaves) *leaves = seen;
  return walked;
}

/* Stops at the first page that is not a dictionary: the engine hands out a kid whose object is
   lost as the page itself, a null. */
static int visit_missing_page(fz_context* ctx, pdf_obj* node, pdf_obj* kid, int depth, int leaf, void* opaque) {
  (void)node, (void)depth;
  if (leaf < 0 || pdf_is_dict(ctx, kid)) return 0;
  *(int*)opaque = leaf;
  return 1;
}

int32_t vl_pdf_first_missing_page(pdf_document* doc, int* index) {
  SEAM_CTX;
  *index = -1;
  fz_try(ctx) {
    int seen = 0, missing = -1;
    /* count is what the tree claims, seen what the walk met. A claim of 5 with 3 good pages met
       gives 3; a null page 1 stops the walk and gives 1. A walk out of budget gives -1. */
    const int count = pdf_count_pages(ctx, doc);
    const int walked = vl_pdf_walk_page_tree(ctx, doc, 0, visit_missing_page, &missing, &seen);
    /* Pages the tree counts but does not hold are missing too. */
    if (walked == 0 && seen < count) *index = seen;
    else *index = walked == 1 && missing < count ? missing : -1;
  }
  /* A tree the engine cannot count or walk is reported as missing page 0, with HR_OK; only lack of
     memory fails the call. */
  fz_catch(ctx) {
    if (fz_caught(ctx) == FZ_ERROR_MEMORY) hr = HR_OUTOFMEMORY;
    else *index = 0;
  }
  return hr;
}

void vl_pdf_drop_object(pdf_obj* obj) {
  fz_context* ctx = ctx_of_thread();
  if (ctx) pdf_drop_obj(ctx, obj);
}

int vl_pdf_object_number(pdf_obj* obj) {
  fz_context* ctx = ctx_of_thread();
  return ctx ? pdf_to_num(ctx, obj) : 0;
}

int32_t vl_pdf_page_index(pdf_document* doc, pdf_obj* page, int* index) {
  SEAM_CTX;
  *index = -1;
  fz_try(ctx) { *index = pdf_lookup_page_number(ctx, doc, page); }
  fz_catch(ctx) {
    /* The engine reports a page that is no longer in the page tree as an error: it is no page. */
    *index = -1;
    if (fz_caught(ctx) == FZ_ERROR_MEMORY) hr = HR_OUTOFMEMORY;
  }
  return hr;
}

/* Kinds: 0 media, 1 crop, 2 bleed, 3 trim, 4 art. Crop is cut to media and the last three to crop:
   media 0 0 612 792 with crop 50 50 700 700 gives 50 50 612 700. */
static fz_rect box_of(fz_context* ctx, pdf_obj* page, int kind) {
  fz_rect media = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox)));
  /* A missing or empty media box falls back to US Letter, in points. */
  if (fz_is_empty_rect(media)) media = fz_make_rect(0, 0, 612, 792);
  if (kind == 0) return media;
  pdf_obj* crop_obj = pdf_dict_get_inheritable(ctx, page, PDF_NAME(CropBox));
  fz_rect crop = crop_obj ? fz_intersect_rect(pdf_to_rect(ctx, crop_obj), media) : media;
  if (kind == 1) return crop;
  /* These three are not inheritable, so only the page's own entry counts; without one the crop box
     stands in. */
  pdf_obj* name = kind == 2 ? PDF_NAME(BleedBox) : kind == 3 ? PDF_NAME(TrimBox) : PDF_NAME(ArtBox);
  pdf_obj* other = pdf_dict_get(ctx, page, name);
  return other ? fz_intersect_rect(pdf_to_rect(ctx, other), crop) : crop;
}

int32_t vl_pdf_page_box(pdf_document* doc, pdf_obj* page, int kind, float box[4]) {
  SEAM_CTX;
  (void)doc;
  if (kind < 0 || kind > 4) return HR_INVALIDARG;
  fz_try(ctx) {
    fz_rect r = box_of(ctx, page, kind);
    box[0] = r.x0, box[1] = r.y0, box[2] = r.x1, box[3] = r.y1;
  }
  fz_catch(ctx) { hr = hr_of(ctx); }
  return hr;
}

int32_t vl_pdf_page_rotation(pdf_document* doc, pdf_obj* page, int* degrees) {
  SEAM_CTX;
  (void)doc;
  *degrees = 0;
  fz_try(ctx) {
    /* The remainder keeps its sign in C, hence the next step: -90 becomes 270, 450 becomes 90, and
       135 is brought down to 90. */
    int r = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Rotate))) % 360;
    if (r < 0) r += 360;
    *degrees = r - r % 90;
  }
  fz_catch(ctx) { hr = hr_of(ctx); }
  return hr;
}

int32_t vl_pdf_set_page_rotation(pdf_document* doc, pdf_obj* page, int degrees) {
  SEAM_CTX;
  (void)doc;
  /* Written on the page itself, where it hides an inherited value, and as given:
     vl_pdf_page_rotation normalises on reading. With the journal on, the engine accepts the change
     only inside an open group. */
  fz_try(ctx) { pdf_dict_put_int(ctx, page, PDF_NAME(Rotate), degrees); }
  fz_catch(ctx) { hr = hr_of(ctx); }
  return hr;
}

int32_t vl_pdf_delete_page(pdf_document* doc, int index) {
  SEAM_CTX;
  fz_try(ctx) { pdf_delete_page(ctx, doc, index); }
  fz_catch(ctx) { hr = hr_of(ctx); }
  return hr;
}

typedef struct {
  pdf_obj* node; /* the node whose last kid the walk must visit next */
  pdf_obj* found;
} last_parent_walk;

/* Walked from the end, the first kid of each node visited is its last one: a page ends the walk
   at its node, a page node is walked into, anything else (or a node without kids, or one deeper
   than 63) leaves no node. */
static int visit_last_kid(fz_context* ctx, pdf_obj* node, pdf_obj* kid, int depth, int leaf, void* opaque) {
  (void)leaf;
  last_parent_walk* walk = (last_parent_walk*)opaque;
  /* When the node just stepped into has no kids, the walk returns to a sibling under the old node;
     the mismatch ends it there, before an earlier page's node is taken for the last. */
  if (node != walk->node || depth >= 64) return 1;
  pdf_obj* type = pdf_dict_get(ctx, kid, PDF_NAME(Type));
  if (pdf_name_eq(ctx, type, PDF_NAME(Page))) {
    walk->found = node;
    return 1;
  }
  if (!pdf_name_eq(ctx, type, PDF_NAME(Pages))) return 1;
  walk->node = kid;
  return 0;
}

/* The page-tree node that holds the last page, found down the last kids; NULL when the tree's
   end is not plain pages under page nodes. */
__attribute__((noinline)) static pdf_obj* last_page_parent(fz_context* ctx, pdf_document* doc) {
  last_parent_walk walk = {pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages"), NULL};
  vl_pdf_walk_page_tree(ctx, doc, 1, visit_last_kid, &walk, NULL);
  return walk.found;
}

/* The engine's own insertion finds the place by counting through every page before it, so that
   appending page after page to a long document took time in the square of its length. An
   appended page goes straight under the node of the last page. */
__attribute__((noinline)) static void append_page(fz_context* ctx, pdf_document* doc, pdf_obj* page) {
  /* With no pages, or an unusual end of the tree, the engine's own insertion does the work;
     INT_MAX makes it put the page last. */
  pdf_obj* parent = pdf_count_pages(ctx, doc) > 0 ? last_page_parent(ctx, doc) : NULL;
  if (!parent) {
    pdf_insert_page(ctx, doc, INT_MAX, page);
    return;
  }
  /* Makes the edits below one undo step; inside an open group the operation nests and becomes part
     of that group's step. */
  pdf_begin_operation(ctx, doc, "Insert page");
  fz_try(ctx) {
    pdf_array_push(ctx, pdf_dict_get(ctx, parent, PDF_NAME(Kids)), page);
    pdf_dict_put(ctx, page, PDF_NAME(Parent), parent);
    /* The new page counts in each node above it: a parent with 4 under a root with 10 become 5 and
       11. The depth bound stops Parent links that loop. */
    int depth = 0;
    for (pdf_obj* node = parent; node && depth < 64; node = pdf_dict_get(ctx, node, PDF_NAME(Parent)), ++depth)
      pdf_dict_put_int(ctx, node, PDF_NAME(Count), pdf_dict_get_int(ctx, node, PDF_NAME(Count)) + 1);
  }
  fz_always(ctx) { pdf_end_operation(ctx, doc); }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

int32_t vl_pdf_insert_page(pdf_document* doc, int index, const float box[4], pdf_obj** inserted) {
  SEAM_CTX;
  pdf_obj* volatile resources = NULL;
  pdf_obj* volatile page = NULL;
  fz_buffer* volatile contents = NULL;
  if (inserted) *inserted = NULL;
  fz_try(ctx) {
    resources = pdf_new_dict(ctx, doc, 1);
    contents = fz_new_buffer(ctx, 1);
    /* Makes the page object without hanging it in the tree, so the count below is still the old
       one: with 5 pages, 0 to 4 insert before that page, while 5 or -1 appends. */
    page = pdf_add_page(ctx, doc, fz_make_rect(box[0], box[1], box[2], box[3]), 0, resources, contents);
    if (index < 0 || index >= pdf_count_pages(ctx, doc))
      append_page(ctx, doc, page);
    else
      pdf_insert_page(ctx, doc, index, page);
    if (inserted) *inserted = pdf_keep_obj(ctx, page);
  }
  /* These are this function's own references. After an error those not yet made are NULL, and
     dropping them does nothing. */
  fz_always(ctx) {
    pdf_drop_obj(ctx, page);
    pdf_drop_obj(ctx, resources);
    fz_drop_buffer(ctx, contents);
  }
  fz_catch(ctx) { hr = hr_of(ctx); }
  return hr;
}

/* A device in front of the draw device: asks the hook once per drawn object and passes on what
   it keeps. Clips, groups, masks, tiles and layers always pass so that the state stays balanced. */
typedef struct {
  /* Must stay first: the engine hands callbacks the fz_device pointer, and keep and TARGET cast it
     back to the whole structure. */
  fz_device super;
  fz_device* target;
  vl_pdf_object_hook hook;
  void* opaque;
  fz_cookie* cookie;
} filter_device;

/* Says whether an object is passed on. The kinds are 0 path, 1 text, 2 image, 3 image mask and 5
   shading. After a negative answer the hook is not asked again and further objects are left out;
   without a hook all are drawn. */
static int keep(fz_device* dev, int kind) {
  filter_device* f = (filter_device*)dev;
  if (f->cookie->abort) return 0;
  int r = f->hook ? f->hook(f->opaque, kind) : 1;
  if (r < 0) {
    f->cookie->abort = 1;
    return 0;
  }
  return r != 0;
}
#define TARGET (((filter_device*)dev)->target)

static void f_fill_path(fz_context* ctx, fz_device* dev, const fz_path* p, int eo, fz_matrix m, fz_colorspace* cs,
                        const float* c, float a, fz_color_params cp) {
  if (keep(dev, 0)) fz_fill_path(ctx, TARGET, p, eo, m, cs, c, a, cp);
}
static void f_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* p, const fz_stroke_state* s, fz_matrix m,
                          fz_colorspace* cs, const float* c, float a, fz_color_params cp) {
  if (keep(dev, 0)) fz_stroke_path(ctx, TARGET, p, s, m, cs, c, a, cp);
}
static void f_clip_path(fz_context* ctx, fz_device* dev, const fz_path* p, int eo, fz_matrix m, fz_rect sc) {
  /* Not put to the hook: with a clip left out, its later pop_clip would remove some other clip. */
  fz_clip_path(ctx, TARGET, p, eo, m, sc);
}
static void f_clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* p, const fz_stroke_state* s,
                               fz_matrix m, fz_rect sc) {
  fz_clip_stroke_path(ctx, TARGET, p, s, m, sc);
}
static void f_fill_text(fz_context* ctx, fz_device* dev, const fz_text* t, fz_matrix m, fz_colorspace* cs,
                        const float* c, float a, fz_color_params cp) {
  if (keep(dev, 1)) fz_fill_text(ctx, TARGET, t, m, cs, c, a, cp);
}
static void f_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* t, const fz_stroke_state* s, fz_matrix m,
                          fz_colorspace* cs, const float* c, float a, fz_color_params cp) {
  if (keep(dev, 1)) fz_stroke_text(ctx, TARGET, t, s, m, cs, c, a, cp);
}
static void f_clip_text(fz_context* ctx, fz_device* dev, const fz_text* t, fz_matrix m, fz_rect sc) {
  fz_clip_text(ctx, TARGET, t, m, sc);
}
static void f_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* t, const fz_stroke_state* s,
                               fz_matrix m, fz_rect sc) {
  fz_clip_stroke_text(ctx, TARGET, t, s, m, sc);
}
static void f_ignore_text(fz_context* ctx, fz_device* dev, const fz_text* t, fz_matrix m) {
  /* Invisible text, such as a text layer over a scan, is asked for like visible text. */
  if (keep(dev, 1)) fz_ignore_text(ctx, TARGET, t, m);
}
static void f_fill_shade(fz_context* ctx, fz_device* dev, fz_shade* s, fz_matrix m, float a, fz_color_params cp) {
  if (keep(dev, 5)) fz_fill_shade(ctx, TARGET, s, m, a, cp);
}
static void f_fill_image(fz_context* ctx, fz_device* dev, fz_image* i, fz_matrix m, float a, fz_color_params cp) {
  if (keep(dev, 2)) fz_fill_image(ctx, TARGET, i, m, a, cp);
}
static void f_fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* i, fz_matrix m, fz_colorspace* cs,
                              const float* c, float a, fz_color_params cp) {
  if (keep(dev, 3)) fz_fill_image_mask(ctx, TARGET, i, m, cs, c, a, cp);
}
static void f_clip_image_mask(fz_context* ctx, fz_device* dev, fz_image* i, fz_matrix m, fz_rect sc) {
  fz_clip_image_mask(ctx, TARGET, i, m, sc);
}
static void f_pop_clip(fz_context* ctx, fz_device* dev) { fz_pop_clip(ctx, TARGET); }
static void f_begin_mask(fz_context* ctx, fz_device* dev, fz_rect r, int lum, fz_colorspace* cs, const float* bc,
                         fz_color_params cp) {
  fz_begin_mask(ctx, TARGET, r, lum, cs, bc, cp);
}
static void f_end_mask(fz_context* ctx, fz_device* dev) { fz_end_mask(ctx, TARGET); }
static void f_begin_group(fz_context* ctx, fz_device* dev, fz_rect r, fz_colorspace* cs, int iso, int ko, int bm,
                          float a) {
  fz_begin_group(ctx, TARGET, r, cs, iso, ko, bm, a);
}
static void f_end_group(fz_context* ctx, fz_device* dev) { fz_end_group(ctx, TARGET); }
static int f_begin_tile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xs, float ys, fz_matrix m,
                        int id) {
  /* The target's answer has to go back: nonzero tells the interpreter that the tile is already
     cached and its content need not be run. */
  return fz_begin_tile_id(ctx, TARGET, area, view, xs, ys, m, id);
}
static void f_end_tile(fz_context* ctx, fz_device* dev) { fz_end_tile(ctx, TARGET); }
static void f_render_flags(fz_context* ctx, fz_device* dev, int set, int clear) {
  fz_render_flags(ctx, TARGET, set, clear);
}
static void f_set_default_colorspaces(fz_context* ctx, fz_device* dev, fz_default_colorspaces* d) {
  fz_set_default_colorspaces(ctx, TARGET, d);
}
static void f_begin_layer(fz_context* ctx, fz_device* dev, const char* name) { fz_begin_layer(ctx, TARGET, name); }
static void f_end_layer(fz_context* ctx, fz_device* dev) { fz_end_layer(ctx, TARGET); }

static fz_device* new_filter_device(fz_context* ctx, fz_device* target, vl_pdf_object_hook hook, void* opaque,
                                    fz_cookie* cookie) {
  /* The engine allocates the device zeroed and passes over callbacks left NULL. No close or drop
     callback is set, so the filter never closes or frees its target; vl_pdf_draw does both. */
  filter_device* f = fz_new_derived_device(ctx, filter_device);
  f->target = target;
  f->hook = hook;
  f->opaque = opaque;
  f->cookie = cookie;
  f->super.fill_path = f_fill_path;
  f->super.stroke_path = f_stroke_path;
  f->super.clip_path = f_clip_path;
  f->super.clip_stroke_path = f_clip_stroke_path;
  f->super.fill_text = f_fill_text;
  f->super.stroke_text = f_stroke_text;
  f->super.clip_text = f_clip_text;
  f->super.clip_stroke_text = f_clip_stroke_text;
  f->super.ignore_text = f_ignore_text;
  f->super.fill_shade = f_fill_shade;
  f->super.fill_image = f_fill_image;
  f->super.fill_image_mask = f_fill_image_mask;
  f->super.clip_image_mask = f_clip_image_mask;
  f->super.pop_clip = f_pop_clip;
  f->super.begin_mask = f_begin_mask;
  f->super.end_mask = f_end_mask;
  f->super.begin_group = f_begin_group;
  f->super.end_group = f_end_group;
  f->super.begin_tile = f_begin_tile;
  f->super.end_tile = f_end_tile;
  f->super.render_flags = f_render_flags;
  f->super.set_default_colorspaces = f_set_default_colorspaces;
  f->super.begin_layer = f_begin_layer;
  f->super.end_layer = f_end_layer;
  return &f->super;
}

static fz_colorspace* colorspace_of(fz_context* ctx, int components) {
  return components == 1 ? fz_device_gray(ctx) : fz_device_bgr(ctx);
}

int32_t vl_pdf_draw(pdf_document* doc, pdf_obj* pageobj, const float matrix[6], const int rect[4], int components,
                    unsigned char* samples, ptrdiff_t stride, int antialias, vl_pdf_object_hook hook,
                    void* opaque) {
  SEAM_CTX;
  if (components != 1 && components != 3 && components != 4) return HR_INVALIDARG;
  int w = rect[2] - rect[0], h = rect[3] - rect[1];
  if (w <= 0 || h <= 0) return HR_OK;
  fz_cookie cookie;
  memset(&cookie, 0, sizeof cookie);
  pdf_page* volatile page = NULL;
  fz_pixmap* volatile pix = NULL;
  fz_device* volatile draw = NULL;
  fz_device* volatile filter = NULL;
  fz_try(ctx) {
    int index = pdf_lookup_page_number(ctx, doc, pageobj);
    if (index < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "page is not in the document");
    page = pdf_load_page(ctx, doc, index);
    fz_matrix page_ctm;
    pdf_page_transform(ctx, page, NULL, &page_ctm);
    fz_matrix m = fz_make_matrix(matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]);
    /* pdf_run_page applies page_ctm before the matrix it is given, so the inverse comes first here
       and cancels it. For an unrotated page 792 high, point (0, 0) goes to (0, 792), back to (0,
       0), then through m. */
    fz_matrix ctm = fz_concat(fz_invert_matrix(page_ctm), m);
    /* Wraps the caller's rows without copying or clearing them: the page is drawn over what they
       hold, and dropping the pixmap does not free them. */
    pix = fz_new_pixmap_with_data(ctx, colorspace_of(ctx, components), w, h, NULL, components == 4, (int)stride,
                                  samples);
    /* Puts the first sample at the rectangle's corner: a rect of 100, 200, 300, 400 has a 200 by
       200 buffer whose first pixel is device pixel (100, 200). */
    pix->x = rect[0];
    pix->y = rect[1];
    fz_set_aa_level(ctx, antialias);
    draw = fz_new_draw_device(ctx, fz_identity, pix);
    filter = new_filter_device(ctx, draw, hook, opaque, &cookie);
    pdf_run_page(ctx, page, filter, ctm, &cookie);
    fz_close_device(ctx, filter);
    fz_close_device(ctx, draw);
  }
  fz_always(ctx) {
    fz_drop_device(ctx, filter);
    fz_drop_device(ctx, draw);
    fz_drop_pixmap(ctx, pix);
    fz_drop_page(ctx, (fz_page*)page);
  }
  fz_catch(ctx) { hr = hr_of(ctx); }
  /* A stop through the cookie is no engine error, as the run simply returns, so it becomes a
     result here. The samples may then hold part of the page. */
  if (hr == HR_OK && cookie.abort) hr = HR_CANCELLED;
  return hr;
}

int32_t vl_pdf_write_png(const char* path, int width, int height, int components, const unsigned char* samples,
                         ptrdiff_t stride) {
  SEAM_CTX;
  fz_pixmap* volatile pix = NULL;
  fz_colorspace* cs = components == 1 ? fz_device_gray(ctx) : fz_device_rgb(ctx);
  fz_try(ctx) {
    pix = fz_new_pixmap_with_data(ctx, cs, width, height, NULL, components == 4, (int)stride, (unsigned char*)samples);
    fz_save_pixmap_as_png(ctx, pix, path);
  }
  fz_always(ctx) { fz_drop_pixmap(ctx, pix); }
  fz_catch(ctx) { hr = hr_of(ctx); }
  return hr;
}

int32_t vl_pdf_has_permissions(pdf_document* doc, const char* letters, int* allowed) {
  SEAM_CTX;
  int volatile ok = 1;
  fz_try(ctx) {
    /* The engine's permission values are the letters themselves, hence the cast. One refusal gives
       0; no letters at all give 1. */
    for (const char* c = letters; *c; ++c)
      if (!pdf_has_permission(ctx, doc, (fz_permission)*c)) ok = 0;
  }
  fz_catch(ctx) { hr = hr_of(ctx); }
  *allowed = ok;
  return hr;
}

int32_t vl_pdf_begin_group(pdf_document* doc, const char* title) {
  SEAM_CTX;
  fz_try(ctx) {
    /* The journal has to be on before the operation begins, or the group would not be recorded. */
    if (!doc->journal) pdf_enable_journal(ctx, doc);
    pdf_begin_operation(ctx, doc, title);
  }
  fz_catch(ctx) { hr = hr_of(ctx); }
  return hr;
}

int32_t vl_pdf_end_group(pdf_document* doc) {
  SEAM_CTX;
  fz_try(ctx) { pdf_end_operation(ctx, doc); }
  fz_catch(ctx) { hr = hr_of(ctx); }
  return hr;
}

int32_t vl_pdf_undo(pdf_document* doc, int* undone) {
  SEAM_CTX;
  int volatile done = 0;
  fz_try(ctx) {
    /* pdf_undo raises an error at the start of the history, so the engine is asked first; done is
       set only once the undo went through. */
    if (doc->journal && pdf_can_undo(ctx, doc)) {
      pdf_undo(ctx, doc);
      done = 1;
    }
  }
  fz_catch(ctx) { hr = hr_of(ctx); }
  *undone = done;
  return hr;
}

int32_t vl_pdf_history_position(pdf_document* doc, int* position) {
  SEAM_CTX;
  int volatile at = 0;
  fz_try(ctx) {
    int steps = 0;
    if (doc->journal) at = pdf_undoredo_state(ctx, doc, &steps);
  }
  fz_catch(ctx) { hr = hr_of(ctx); }
  *position = at;
  return hr;
}

int32_t vl_pdf_roll_back_group(pdf_document* doc, int position) {
  SEAM_CTX;
  fz_try(ctx) {
    /* The operation has to end first, since the engine does not undo while one is open. */
    pdf_end_operation(ctx, doc);
    /* From position 3, a group that changed something stands at 4 and one undo returns to 3; an
       empty one is at 3 already. pdf_can_undo ends the loop at the start of the history. */
    int steps = 0;
    while (doc->journal && pdf_undoredo_state(ctx, doc, &steps) > position && pdf_can_undo(ctx, doc)) pdf_undo(ctx, doc);
  }
  fz_catch(ctx) { hr = hr_of(ctx); }
  return hr;
}

/* For the host's other seam files (pdf_seam_internal.h). */
fz_context* vl_pdf_ctx(void) { return ctx_of_thread(); }
int32_t vl_pdf_hr(fz_context* ctx) { return hr_of(ctx); }
