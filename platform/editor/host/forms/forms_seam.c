/* Form fields and widgets over the PDF engine. Plain C with nothing to unwind; every engine
   error becomes an HRESULT through vl_pdf_hr. */
#include "editor/host/forms/forms_seam.h"

#include "editor/host/documents/pdf_seam_internal.h"

#include <stdlib.h>
#include <string.h>

/* Reads and builds AcroForm fields straight on the engine's dictionaries. Lookups by index number
   the terminal fields of the form tree first and then the fields found only through page widgets,
   so an index holds only while the form is unchanged. Building goes in steps: vl_form_create_field
   makes the dictionaries, the setters adjust flags, on-state name, rotation and state, and
   vl_form_add_widget draws the appearances and puts the widget on its page. The on-state name
   travels between those steps in the widget under the key VlOn. Filling and reading a text value
   go by full name and search the form tree alone. */
#define FF_NO_TOGGLE_TO_OFF 0x4000u
#define FF_RADIO 0x8000u
#define FF_PUSHBUTTON 0x10000u

/* A field node with a value of its own: no kids, or kids that are all bare widgets (no /T). */
static int is_terminal(fz_context* ctx, pdf_obj* field) {
  pdf_obj* kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
  int n = pdf_array_len(ctx, kids);
  for (int i = 0; i < n; ++i)
    if (pdf_dict_get(ctx, pdf_array_get(ctx, kids, i), PDF_NAME(T))) return 0;
  return 1;
}

/* Object numbers, in the order they were added. */
typedef struct {
  int* nums;
  int count, capacity;
} num_list;

/* Linear search, for a list that is still growing and so cannot be kept sorted for num_sorted_in. */
static int num_listed(const num_list* list, int num) {
  for (int i = 0; i < list->count; ++i)
    if (list->nums[i] == num) return 1;
  return 0;
}

/* Compares instead of subtracting, because x - y can overflow an int; 7 and 3 give 1 - 0 = 1. */
static int compare_nums(const void* a, const void* b) {
  const int x = *(const int*)a, y = *(const int*)b;
  return (x > y) - (x < y);
}

/* For a list sorted by sort_nums. */
static int num_sorted_in(const num_list* list, int num) {
  /* An empty list still has a null array, which must not reach bsearch. */
  return list->count && bsearch(&num, list->nums, (size_t)list->count, sizeof(int), compare_nums) != NULL;
}

static void sort_nums(num_list* list) {
  if (list->count) qsort(list->nums, (size_t)list->count, sizeof(int), compare_nums);
}

/* Throws when memory runs out. The list is then unchanged, since both nums and capacity are
   assigned only after the reallocation succeeded, and its owner can still free it. */
static void add_num(fz_context* ctx, num_list* list, int num) {
  if (list->count == list->capacity) {
    /* Capacity goes 64, 128, 256 and so on, which keeps the number of reallocations small for
       large forms. */
    const int capacity = list->capacity ? 2 * list->capacity : 64;
    list->nums = fz_realloc_array(ctx, list->nums, capacity, int);
    list->capacity = capacity;
  }
  list->nums[list->count++] = num;
}

/* Visits terminal fields in tree order; stops at `want` (>= 0) and returns it kept in *found.
   Each terminal's object number goes into `reached` when one is given. */
static int walk_fields(fz_context* ctx, pdf_obj* fields, int* seen, int want, pdf_obj** found, int depth,
                       num_list* reached) {
  int n = pdf_array_len(ctx, fields);
  /* Depth runs from 0 to 31; kids below that are not visited, which bounds the C stack on deeply
     nested trees. */
  for (int i = 0; i < n && depth < 32; ++i) {
    pdf_obj* f = pdf_array_get(ctx, fields, i);
    /* The mark catches cycles: a node that is already being walked higher up is skipped, where it
       would otherwise recurse into itself. */
    if (!pdf_is_dict(ctx, f) || pdf_mark_obj(ctx, f)) continue;
    /* Volatile because it is set inside fz_try and read after it, and the engine's exceptions use
       longjmp. */
    int volatile done = 0;
    fz_try(ctx) {
      if (is_terminal(ctx, f)) {
        if (*seen == want) {
          *found = pdf_keep_obj(ctx, f);
          done = 1;
        }
        ++*seen;
        /* Number 0 means a direct object, which has no identity to compare with later, so it is
           left out of the list. */
        if (reached && pdf_to_num(ctx, f)) add_num(ctx, reached, pdf_to_num(ctx, f));
      } else {
        done = walk_fields(ctx, pdf_dict_get(ctx, f, PDF_NAME(Kids)), seen, want, found, depth + 1, reached);
      }
    }
    /* Marks must come off on the error path too, or the next walk would take this node for a cycle
       and skip it. */
    fz_always(ctx) { pdf_unmark_obj(ctx, f); }
    fz_catch(ctx) { fz_rethrow(ctx); }
    if (done) return 1;
  }
  return 0;
}

/* Borrowed, and null when the document has no form. The dictionary getters accept null, so callers
   chain on it and end up with an empty field list. */
static pdf_obj* acroform(fz_context* ctx, pdf_document* doc) {
  return pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm");
}

/* The field a page's widget belongs to: its parent, unless the widget is a field itself. */
static pdf_obj* field_of_widget(fz_context* ctx, pdf_obj* widget) {
  pdf_obj* parent = pdf_dict_get(ctx, widget, PDF_NAME(Parent));
  return pdf_dict_get(ctx, widget, PDF_NAME(T)) || !pdf_is_dict(ctx, parent) ? widget : parent;
}

/* State of the page pass in walk_form. The counter seen continues from the tree pass: with 5
   fields in the tree, the first field found only on a page gets index 5. reached must be sorted
   before the pass begins, while unlisted stays in the order of discovery. */
typedef struct {
  num_list reached, unlisted;
  int seen, want;
  pdf_obj* found;
} unlisted_walk;

/* Runs for each node of the page tree. It counts the fields that the tree pass did not reach and
   keeps the one whose index is wanted. */
static int visit_page_widgets(fz_context* ctx, pdf_obj* node, pdf_obj* page, int depth, int leaf, void* opaque) {
  (void)node, (void)depth;
  unlisted_walk* walk = (unlisted_walk*)opaque;
  /* A negative leaf is an inner node of the page tree, which has no annotations to look at. */
  if (leaf < 0) return 0;
  pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
  const int n = pdf_array_len(ctx, annots);
  for (int i = 0; i < n; ++i) {
    pdf_obj* annot = pdf_array_get(ctx, annots, i);
    if (!pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Widget))) continue;
    pdf_obj* field = field_of_widget(ctx, annot);
    const int num = pdf_to_num(ctx, field);
    /* Skips fields counted in the tree, and those already met through another widget, so a field
       with three widgets on the pages counts once. Direct objects have number 0 and cannot be
       matched, so each occurrence counts. */
    if (num && (num_sorted_in(&walk->reached, num) || num_listed(&walk->unlisted, num))) continue;
    if (num) add_num(ctx, &walk->unlisted, num);
    /* The index is compared before it is incremented, as in walk_fields, so both passes number
       fields alike. */
    if (walk->seen++ == walk->want) {
      walk->found = pdf_keep_obj(ctx, field);
      return 1;
    }
  }
  return 0;
}

/* Terminal fields in the form's field tree, then the fields of widgets on the pages that the tree
   does not reach (writers that merge documents or add widgets page by page leave them out of it,
   and the pages still show them). Stops at `want` (>= 0), kept in *found; *count is how many were
   visited. */
static void walk_form(fz_context* ctx, pdf_document* doc, int want, pdf_obj** found, int* count) {
  unlisted_walk walk = {{NULL, 0, 0}, {NULL, 0, 0}, 0, want, NULL};
  /* Keeps the struct out of registers, so that the cleanup below sees the current pointers after
     an engine error. */
  fz_var(walk);
  fz_try(ctx) {
    /* The page pass runs only if the tree did not hold the wanted field. It relies on the first
       pass having collected the numbers of the tree's terminals. */
    if (!walk_fields(ctx, pdf_dict_get(ctx, acroform(ctx, doc), PDF_NAME(Fields)), &walk.seen, want, &walk.found, 0,
                     &walk.reached)) {
      sort_nums(&walk.reached);
      vl_pdf_walk_page_tree(ctx, doc, 0, visit_page_widgets, &walk, NULL);
    }
  }
  fz_always(ctx) {
    fz_free(ctx, walk.reached.nums);
    fz_free(ctx, walk.unlisted.nums);
  }
  /* The found field is kept before later steps that can throw, so its reference has to be given
     back here; the outputs are then not written. */
  fz_catch(ctx) {
    pdf_drop_obj(ctx, walk.found);
    fz_rethrow(ctx);
  }
  *found = walk.found;
  *count = walk.seen;
}

/* Passes -1 as the wanted index, which no field has, so both passes run to the end and the counter
   is the total. */
int32_t vl_form_field_count(pdf_document* doc, int* count) {
  VL_SEAM_CTX;
  *count = 0;
  fz_try(ctx) {
    pdf_obj* found = NULL;
    walk_form(ctx, doc, -1, &found, count);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

/* Repeats the walk from the start for each call, so a loop over all indexes costs quadratic time
   on large forms. The caller owns the returned reference. */
int32_t vl_form_field(pdf_document* doc, int index, pdf_obj** field) {
  VL_SEAM_CTX;
  *field = NULL;
  /* Must be refused here, as walk_form takes a negative index to mean visit everything. */
  if (index < 0) return VL_HR_INVALIDARG;
  fz_try(ctx) {
    int seen = 0;
    walk_form(ctx, doc, index, field, &seen);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  /* The walk ended without reaching the index, so it is past the last field. */
  if (hr == VL_HR_OK && !*field) hr = VL_HR_INVALIDARG;
  return hr;
}

/* The engine's string belongs to its own allocator, so the caller gets a malloc'd copy and the
   engine's one is freed on both paths. A field without a name yields an empty string and not null. */
int32_t vl_form_field_name(pdf_obj* field, char** name) {
  VL_SEAM_CTX;
  *name = NULL;
  char* volatile full = NULL;
  fz_try(ctx) {
    full = pdf_field_name(ctx, field);
    *name = strdup(full ? full : "");
    if (!*name) fz_throw(ctx, FZ_ERROR_MEMORY, "name");
  }
  fz_always(ctx) { fz_free(ctx, full); }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

/* Type and flags are looked up through the parents, since a field may inherit both. */
int32_t vl_form_field_kind(pdf_obj* field, int* kind) {
  VL_SEAM_CTX;
  *kind = 0;
  fz_try(ctx) {
    pdf_obj* ft = pdf_dict_get_inheritable(ctx, field, PDF_NAME(FT));
    int ff = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, field, PDF_NAME(Ff)));
    if (pdf_name_eq(ctx, ft, PDF_NAME(Tx))) *kind = 4;
    else if (pdf_name_eq(ctx, ft, PDF_NAME(Sig))) *kind = 7;
    else if (pdf_name_eq(ctx, ft, PDF_NAME(Btn)) && !(ff & FF_PUSHBUTTON)) *kind = (ff & FF_RADIO) ? 2 : 3;
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

/* Works with the same two layouts as vl_form_widget: kids when there is a /Kids array, else the
   field itself when it is also a widget. The two must stay in step, so that each index below the
   count is valid. */
int32_t vl_form_widget_count(pdf_obj* field, int* count) {
  VL_SEAM_CTX;
  *count = 0;
  fz_try(ctx) {
    pdf_obj* kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
    if (kids) *count = pdf_array_len(ctx, kids);
    else if (pdf_name_eq(ctx, pdf_dict_get(ctx, field, PDF_NAME(Subtype)), PDF_NAME(Widget))) *count = 1;
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

int32_t vl_form_widget(pdf_obj* field, int index, pdf_obj** widget) {
  VL_SEAM_CTX;
  *widget = NULL;
  fz_try(ctx) {
    pdf_obj* kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
    if (kids) {
      /* An index outside the kids leaves the output null, which becomes the invalid argument
         result below. */
      if (index >= 0 && index < pdf_array_len(ctx, kids)) *widget = pdf_keep_obj(ctx, pdf_array_get(ctx, kids, index));
    } else if (index == 0 && pdf_name_eq(ctx, pdf_dict_get(ctx, field, PDF_NAME(Subtype)), PDF_NAME(Widget))) {
      *widget = pdf_keep_obj(ctx, field);
    }
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  if (hr == VL_HR_OK && !*widget) hr = VL_HR_INVALIDARG;
  return hr;
}

/* The comparison is by pdf_objcmp and not by pointer, because two references to one object are
   separate values in memory. */
static int in_annots(fz_context* ctx, pdf_obj* page, pdf_obj* widget) {
  pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
  int n = pdf_array_len(ctx, annots);
  for (int i = 0; i < n; ++i)
    if (pdf_objcmp(ctx, pdf_array_get(ctx, annots, i), widget) == 0) return 1;
  return 0;
}

/* Carries the widget into the page walk and the page index out of it; -1 stands until a page holds
   the widget. */
typedef struct {
  pdf_obj* widget;
  int page;
} widget_page_walk;

static int visit_widget_page(fz_context* ctx, pdf_obj* node, pdf_obj* page, int depth, int leaf, void* opaque) {
  (void)node, (void)depth;
  widget_page_walk* walk = (widget_page_walk*)opaque;
  if (leaf < 0 || !in_annots(ctx, page, walk->widget)) return 0;
  walk->page = leaf;
  return 1;
}

/* Tries the widget's own /P first and trusts it only if that page lists the widget. A missing or
   outdated /P falls back to the walk. Being on no page is a success with -1, not an error. */
int32_t vl_form_widget_page(pdf_document* doc, pdf_obj* widget, int* page) {
  VL_SEAM_CTX;
  *page = -1;
  fz_try(ctx) {
    pdf_obj* p = pdf_dict_get(ctx, widget, PDF_NAME(P));
    if (p && in_annots(ctx, p, widget)) {
      *page = pdf_lookup_page_number(ctx, doc, p);
    } else {
      /* Widgets of other writers may lack /P: the page whose annotations hold it, found in one
         walk (a lookup of each page would walk a flat tree once per page, for every widget). */
      widget_page_walk walk = {widget, -1};
      vl_pdf_walk_page_tree(ctx, doc, 0, visit_widget_page, &walk, NULL);
      *page = walk.page;
    }
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

int32_t vl_form_widget_rect(pdf_obj* widget, float rect[4]) {
  VL_SEAM_CTX;
  fz_try(ctx) {
    fz_rect r = pdf_dict_get_rect(ctx, widget, PDF_NAME(Rect));
    rect[0] = r.x0, rect[1] = r.y0, rect[2] = r.x1, rect[3] = r.y1;
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

/* The form's default appearance: Helvetica as /Helv, black, auto size. */
static pdf_obj* ensure_acroform(fz_context* ctx, pdf_document* doc) {
  pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
  pdf_obj* form = pdf_dict_get(ctx, root, PDF_NAME(AcroForm));
  if (!form) form = pdf_dict_put_dict(ctx, root, PDF_NAME(AcroForm), 4);
  if (!pdf_dict_get(ctx, form, PDF_NAME(Fields))) pdf_dict_put_array(ctx, form, PDF_NAME(Fields), 8);
  if (!pdf_dict_get(ctx, form, PDF_NAME(DA))) pdf_dict_put_string(ctx, form, PDF_NAME(DA), "/Helv 0 Tf 0 g", 14);
  pdf_obj* dr = pdf_dict_get(ctx, form, PDF_NAME(DR));
  if (!dr) dr = pdf_dict_put_dict(ctx, form, PDF_NAME(DR), 1);
  pdf_obj* fonts = pdf_dict_get(ctx, dr, PDF_NAME(Font));
  if (!fonts) fonts = pdf_dict_put_dict(ctx, dr, PDF_NAME(Font), 2);
  if (!pdf_dict_get(ctx, fonts, PDF_NAME(Helv))) {
    pdf_obj* helv = pdf_add_new_dict(ctx, doc, 4);
    fz_try(ctx) {
      pdf_dict_put(ctx, helv, PDF_NAME(Type), PDF_NAME(Font));
      pdf_dict_put(ctx, helv, PDF_NAME(Subtype), PDF_NAME(Type1));
      pdf_dict_put_name(ctx, helv, PDF_NAME(BaseFont), "Helvetica");
      pdf_dict_put(ctx, helv, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
      pdf_dict_put(ctx, fonts, PDF_NAME(Helv), helv);
    }
    /* The font dictionary holds its own reference by now, so the local one is dropped on success
       as well as on failure. */
    fz_always(ctx) { pdf_drop_obj(ctx, helv); }
    fz_catch(ctx) { fz_rethrow(ctx); }
  }
  return form;
}

/* Looks at the top level of the field list only and compares /T itself, not the full dotted name.
   Type, radio bit and /Kids must all be present, so a check box of the same name is not taken for
   a group. The result is borrowed. */
static pdf_obj* find_radio_group(fz_context* ctx, pdf_obj* fields, const char* name) {
  int n = pdf_array_len(ctx, fields);
  for (int i = 0; i < n; ++i) {
    pdf_obj* f = pdf_array_get(ctx, fields, i);
    const char* t = pdf_to_text_string(ctx, pdf_dict_get(ctx, f, PDF_NAME(T)));
    int ff = pdf_dict_get_int(ctx, f, PDF_NAME(Ff));
    if (strcmp(t, name) == 0 && pdf_name_eq(ctx, pdf_dict_get(ctx, f, PDF_NAME(FT)), PDF_NAME(Btn)) &&
        (ff & FF_RADIO) && pdf_dict_get(ctx, f, PDF_NAME(Kids)))
      return f;
  }
  return NULL;
}

/* Returns a reference that the caller must drop. The widget knows its page through /P, but the
   page does not list it until vl_form_add_widget. */
static pdf_obj* new_widget(fz_context* ctx, pdf_document* doc, pdf_obj* page, const float rect[4]) {
  pdf_obj* w = pdf_add_new_dict(ctx, doc, 8);
  fz_try(ctx) {
    pdf_dict_put(ctx, w, PDF_NAME(Type), PDF_NAME(Annot));
    pdf_dict_put(ctx, w, PDF_NAME(Subtype), PDF_NAME(Widget));
    pdf_dict_put_rect(ctx, w, PDF_NAME(Rect), fz_make_rect(rect[0], rect[1], rect[2], rect[3]));
    pdf_dict_put_int(ctx, w, PDF_NAME(F), 4); /* printed */
    pdf_dict_put(ctx, w, PDF_NAME(P), page);
    /* Made up front, as the rotation and the check box caption are stored in it later. */
    pdf_dict_put_dict(ctx, w, PDF_NAME(MK), 2);
  }
  fz_catch(ctx) {
    pdf_drop_obj(ctx, w);
    fz_rethrow(ctx);
  }
  return w;
}

/* For kinds 3, 4 and 7 one dictionary is both field and widget. For kind 2 the group is the field
   and each call adds one widget to its kids, so two calls with the name "size" give one group with
   two buttons. The new button is the last kid of the returned group. */
int32_t vl_form_create_field(pdf_document* doc, const char* name, int kind, int page_index, const float rect[4],
                             pdf_obj** field) {
  VL_SEAM_CTX;
  *field = NULL;
  if (!name || !*name || (kind != 2 && kind != 3 && kind != 4 && kind != 7)) return VL_HR_INVALIDARG;
  /* Written as a negated test so that NaN coordinates fail too. A rectangle of 10, 10, 10, 30 has
     no width and is refused. */
  if (!(rect[2] > rect[0] && rect[3] > rect[1])) return VL_HR_INVALIDARG;
  pdf_obj* volatile widget = NULL;
  pdf_obj* volatile group = NULL;
  fz_try(ctx) {
    /* Checked before anything is created, so a bad page index leaves the document without a new
       form or widget. */
    if (page_index < 0 || page_index >= pdf_count_pages(ctx, doc)) fz_throw(ctx, FZ_ERROR_GENERIC, "no such page");
    pdf_obj* page = pdf_lookup_page_obj(ctx, doc, page_index);
    pdf_obj* form = ensure_acroform(ctx, doc);
    pdf_obj* fields = pdf_dict_get(ctx, form, PDF_NAME(Fields));
    widget = new_widget(ctx, doc, page, rect);
    if (kind == 2) {
      /* Takes a reference of its own, so that a group found and a group just made are released or
         handed over in the same way. */
      group = pdf_keep_obj(ctx, find_radio_group(ctx, fields, name));
      if (!group) {
        group = pdf_add_new_dict(ctx, doc, 5);
        pdf_dict_put(ctx, group, PDF_NAME(FT), PDF_NAME(Btn));
        pdf_dict_put_text_string(ctx, group, PDF_NAME(T), name);
        pdf_dict_put_int(ctx, group, PDF_NAME(Ff), FF_RADIO | FF_NO_TOGGLE_TO_OFF);
        pdf_dict_put(ctx, group, PDF_NAME(V), PDF_NAME(Off));
        pdf_dict_put_array(ctx, group, PDF_NAME(Kids), 4);
        pdf_array_push(ctx, fields, group);
      }
      pdf_dict_put(ctx, widget, PDF_NAME(Parent), group);
      pdf_dict_put(ctx, widget, PDF_NAME(AS), PDF_NAME(Off));
      pdf_array_push(ctx, pdf_dict_get(ctx, group, PDF_NAME(Kids)), widget);
      *field = group;
      /* Clearing the local hands its reference to the caller; otherwise the cleanup below would
         drop it. The widget stays set, because the kids array holds its own reference. */
      group = NULL;
    } else {
      pdf_dict_put_text_string(ctx, widget, PDF_NAME(T), name);
      if (kind == 4) {
        pdf_dict_put(ctx, widget, PDF_NAME(FT), PDF_NAME(Tx));
        pdf_dict_put_string(ctx, widget, PDF_NAME(DA), "/Helv 0 Tf 0 g", 14);
      } else if (kind == 3) {
        pdf_dict_put(ctx, widget, PDF_NAME(FT), PDF_NAME(Btn));
        pdf_dict_put(ctx, widget, PDF_NAME(V), PDF_NAME(Off));
        pdf_dict_put(ctx, widget, PDF_NAME(AS), PDF_NAME(Off));
      } else {
        pdf_dict_put(ctx, widget, PDF_NAME(FT), PDF_NAME(Sig));
      }
      pdf_array_push(ctx, fields, widget);
      *field = widget;
      widget = NULL;
    }
  }
  fz_always(ctx) {
    pdf_drop_obj(ctx, widget);
    pdf_drop_obj(ctx, group);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

/* These bits decide whether a /Btn field is a check box, a radio group or a push button, so a
   change of flags must carry them over. */
static uint32_t kind_flags(fz_context* ctx, pdf_obj* field) {
  return (uint32_t)pdf_dict_get_int(ctx, field, PDF_NAME(Ff)) & (FF_RADIO | FF_NO_TOGGLE_TO_OFF | FF_PUSHBUTTON);
}

/* Replaces the other flags but keeps the kind bits that are set. For a radio group with 0xC000,
   setting 0x2 stores 0xC002, and setting 0 leaves 0xC000. */
int32_t vl_form_set_flags(pdf_obj* field, uint32_t flags) {
  VL_SEAM_CTX;
  fz_try(ctx) { pdf_dict_put_int(ctx, field, PDF_NAME(Ff), (int64_t)(flags | kind_flags(ctx, field))); }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

/* Reads the field's own /Ff with the kind bits included, and gives 0 when there is none, even if a
   parent sets one. */
int32_t vl_form_get_flags(pdf_obj* field, uint32_t* flags) {
  VL_SEAM_CTX;
  *flags = 0;
  fz_try(ctx) { *flags = (uint32_t)pdf_dict_get_int(ctx, field, PDF_NAME(Ff)); }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

int32_t vl_form_set_max_length(pdf_obj* field, int length) {
  VL_SEAM_CTX;
  fz_try(ctx) { pdf_dict_put_int(ctx, field, PDF_NAME(MaxLen), length); }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

int32_t vl_form_set_alternate_name(pdf_obj* field, const char* name) {
  VL_SEAM_CTX;
  fz_try(ctx) { pdf_dict_put_text_string(ctx, field, PDF_NAME(TU), name); }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

/* A widget without /MK reads as rotation 0, and one without /AS as not on. Any state name but Off
   counts as on, whatever the on-state is called. */
int32_t vl_form_widget_get_state(pdf_obj* widget, int* rotation, int* on) {
  VL_SEAM_CTX;
  *rotation = 0;
  *on = 0;
  fz_try(ctx) {
    *rotation = pdf_dict_get_int(ctx, pdf_dict_get(ctx, widget, PDF_NAME(MK)), PDF_NAME(R));
    pdf_obj* as = pdf_dict_get(ctx, widget, PDF_NAME(AS));
    *on = as && !pdf_name_eq(ctx, as, PDF_NAME(Off));
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

/* The widget's on-state name, "Yes" until one is set. */
static const char* on_name(fz_context* ctx, pdf_obj* widget) {
  pdf_obj* on = pdf_dict_gets(ctx, widget, "VlOn");
  return on ? pdf_to_name(ctx, on) : "Yes";
}

/* For buttons, call this after vl_form_widget_set_on_name: the on-state is written by name here,
   and write_appearance turns a state it does not recognise back to Off. */
int32_t vl_form_widget_set_state(pdf_obj* widget, int rotation, int on) {
  VL_SEAM_CTX;
  if (rotation % 90 != 0) return VL_HR_INVALIDARG;
  fz_try(ctx) {
    pdf_obj* mk = pdf_dict_get(ctx, widget, PDF_NAME(MK));
    if (!mk) mk = pdf_dict_put_dict(ctx, widget, PDF_NAME(MK), 1);
    /* Brings the angle into 0 to 270, also for negative input: -90 gives -90 + 360 = 270, and 450
       gives 90 + 360 = 450, then 90. */
    int r = ((rotation % 360) + 360) % 360;
    if (r) pdf_dict_put_int(ctx, mk, PDF_NAME(R), r);
    else pdf_dict_del(ctx, mk, PDF_NAME(R));
    pdf_obj* ft = pdf_dict_get_inheritable(ctx, widget, PDF_NAME(FT));
    /* Only buttons have named appearance states; for text and signature fields just the rotation
       is stored. */
    if (pdf_name_eq(ctx, ft, PDF_NAME(Btn))) pdf_dict_put_name(ctx, widget, PDF_NAME(AS), on ? on_name(ctx, widget) : "Off");
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

/* Off is refused because it names the other state, and both streams would land on the same key. */
int32_t vl_form_widget_set_on_name(pdf_obj* widget, const char* name) {
  VL_SEAM_CTX;
  if (!name || !*name || strcmp(name, "Off") == 0) return VL_HR_INVALIDARG;
  fz_try(ctx) {
    /* Kept under a private key until the appearance streams are written with it. */
    pdf_dict_puts_drop(ctx, widget, "VlOn", pdf_new_name(ctx, name));
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

/* Bézier circle of radius r around (cx, cy). */
static void append_circle(fz_context* ctx, fz_buffer* b, float cx, float cy, float r) {
  const float k = 0.5523f * r;
  fz_append_printf(ctx, b, "%g %g m ", cx + r, cy);
  fz_append_printf(ctx, b, "%g %g %g %g %g %g c ", cx + r, cy + k, cx + k, cy + r, cx, cy + r);
  fz_append_printf(ctx, b, "%g %g %g %g %g %g c ", cx - k, cy + r, cx - r, cy + k, cx - r, cy);
  fz_append_printf(ctx, b, "%g %g %g %g %g %g c ", cx - r, cy - k, cx - k, cy - r, cx, cy - r);
  fz_append_printf(ctx, b, "%g %g %g %g %g %g c h ", cx + k, cy - r, cx + r, cy - k, cx + r, cy);
}

/* One appearance stream of w x h (the box as the widget's content sees it, after /MK /R). */
static pdf_obj* appearance(fz_context* ctx, pdf_document* doc, int kind, int on, float w, float h, int rotation) {
  fz_buffer* b = fz_new_buffer(ctx, 256);
  pdf_obj* x = NULL;
  fz_try(ctx) {
    float s = w < h ? w : h;
    if (kind == 2) {
      fz_append_string(ctx, b, "q 0.5 w 0 G ");
      /* The radius is half the shorter side less 0.5, so the line stays inside the box. In a 12 by
         12 box the ring has radius 5.5 and the dot radius 3. */
      append_circle(ctx, b, w / 2, h / 2, s / 2 - 0.5f);
      fz_append_string(ctx, b, "S ");
      if (on) {
        fz_append_string(ctx, b, "0 g ");
        append_circle(ctx, b, w / 2, h / 2, s / 4);
        fz_append_string(ctx, b, "f ");
      }
      fz_append_string(ctx, b, "Q\n");
    } else if (kind == 3) {
      /* The line is 0.5 wide and centred 0.25 inside the edge, so its outer side meets the box
         exactly and is not clipped. */
      fz_append_printf(ctx, b, "q 0.5 w 0 G 0.25 0.25 %g %g re S ", w - 0.5f, h - 0.5f);
      if (on)
        fz_append_printf(ctx, b, "1.5 w %g %g m %g %g l %g %g l S ", w * 0.2f, h * 0.5f, w * 0.42f, h * 0.22f,
                         w * 0.8f, h * 0.8f);
      fz_append_string(ctx, b, "Q\n");
    } else {
      /* Text and signature fields: an empty frame; readers draw the value (NeedAppearances). */
      fz_append_printf(ctx, b, "/Tx BMC q 0.5 w 0 G 0.25 0.25 %g %g re S Q EMC\n", w - 0.5f, h - 0.5f);
    }
    fz_matrix m = fz_identity;
    /* Each matrix turns the box and shifts it back to the origin. With w = 100, h = 20 and 90
       degrees, a point (x, y) goes to (20 - y, x), so the result is 20 wide and 100 high, like the
       widget's rectangle. */
    if (rotation == 90) m = fz_make_matrix(0, 1, -1, 0, h, 0);
    if (rotation == 180) m = fz_make_matrix(-1, 0, 0, -1, w, h);
    if (rotation == 270) m = fz_make_matrix(0, -1, 1, 0, 0, w);
    x = pdf_new_xobject(ctx, doc, fz_make_rect(0, 0, w, h), m, NULL, b);
  }
  fz_always(ctx) { fz_drop_buffer(ctx, b); }
  fz_catch(ctx) { fz_rethrow(ctx); }
  return x;
}

/* Replaces the widget's /AP. Buttons get a dictionary with one stream for each state under /N,
   while other fields get a single stream there. */
static void write_appearance(fz_context* ctx, pdf_document* doc, pdf_obj* widget) {
  int volatile kind = 0; /* read after the fz_try below */
  pdf_obj* ft = pdf_dict_get_inheritable(ctx, widget, PDF_NAME(FT));
  int ff = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, widget, PDF_NAME(Ff)));
  if (pdf_name_eq(ctx, ft, PDF_NAME(Btn))) kind = (ff & FF_RADIO) ? 2 : 3;
  fz_rect r = pdf_dict_get_rect(ctx, widget, PDF_NAME(Rect));
  int const rotation = pdf_dict_get_int(ctx, pdf_dict_get(ctx, widget, PDF_NAME(MK)), PDF_NAME(R));
  int const sideways = rotation == 90 || rotation == 270;
  /* For a quarter turn the content sees the sides swapped: a rectangle 20 wide and 100 high is
     drawn as 100 by 20. */
  float const w = sideways ? r.y1 - r.y0 : r.x1 - r.x0, h = sideways ? r.x1 - r.x0 : r.y1 - r.y0;
  pdf_obj* const ap = pdf_dict_put_dict(ctx, widget, PDF_NAME(AP), 2);
  pdf_obj* on = NULL;
  pdf_obj* off = NULL;
  fz_var(on);
  fz_var(off);
  fz_try(ctx) {
    if (kind == 0) {
      on = appearance(ctx, doc, 4, 0, w, h, rotation);
      pdf_dict_put(ctx, ap, PDF_NAME(N), on);
    } else {
      const char* name = on_name(ctx, widget);
      pdf_obj* n = pdf_dict_put_dict(ctx, ap, PDF_NAME(N), 2);
      on = appearance(ctx, doc, kind, 1, w, h, rotation);
      off = appearance(ctx, doc, kind, 0, w, h, rotation);
      pdf_dict_puts(ctx, n, name, on);
      pdf_dict_put(ctx, n, PDF_NAME(Off), off);
      if (kind == 3) pdf_dict_put_string(ctx, pdf_dict_get(ctx, widget, PDF_NAME(MK)), PDF_NAME(CA), "4", 1);
      pdf_obj* as = pdf_dict_get(ctx, widget, PDF_NAME(AS));
      /* /AS has to name one of the two streams just written, or the reader has nothing to show; a
         missing or different name becomes Off. */
      if (!as || (!pdf_name_eq(ctx, as, PDF_NAME(Off)) && strcmp(pdf_to_name(ctx, as), name) != 0))
        pdf_dict_put(ctx, widget, PDF_NAME(AS), PDF_NAME(Off));
      /* Comes last, because name may point into the object that this removes. */
      pdf_dict_dels(ctx, widget, "VlOn");
    }
  }
  fz_always(ctx) {
    pdf_drop_obj(ctx, on);
    pdf_drop_obj(ctx, off);
  }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

/* Needs the /P that new_widget sets. A second call redraws the appearance but does not list the
   widget twice, so it can also be used after a change of rotation or state. */
int32_t vl_form_add_widget(pdf_document* doc, pdf_obj* widget) {
  VL_SEAM_CTX;
  fz_try(ctx) {
    pdf_obj* page = pdf_dict_get(ctx, widget, PDF_NAME(P));
    /* Tested before the first change, so a widget whose page is not in this document is left as it
       was. */
    if (!page || pdf_lookup_page_number(ctx, doc, page) < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "widget has no page");
    write_appearance(ctx, doc, widget);
    if (!in_annots(ctx, page, widget)) {
      pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
      if (!annots) annots = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), 4);
      pdf_array_push(ctx, annots, widget);
    }
    /* Text values are drawn by the reader that fills them. */
    pdf_dict_puts(ctx, ensure_acroform(ctx, doc), "NeedAppearances", PDF_TRUE);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

/* Walks the pages because the engine sets values through a widget of a loaded page. Widget and
   field are matched by object number, so the field has to be its own widget, as the text fields of
   vl_form_create_field are. */
int32_t vl_form_fill_text(pdf_document* doc, const char* name, const char* value) {
  VL_SEAM_CTX;
  pdf_page* volatile page = NULL;
  fz_try(ctx) {
    pdf_obj* field = pdf_lookup_field(ctx, pdf_dict_get(ctx, acroform(ctx, doc), PDF_NAME(Fields)), name);
    if (!field) fz_throw(ctx, FZ_ERROR_GENERIC, "no such field");
    int done = 0;
    int n = pdf_count_pages(ctx, doc);
    for (int i = 0; i < n && !done; ++i) {
      page = pdf_load_page(ctx, doc, i);
      for (pdf_annot* w = pdf_first_widget(ctx, page); w && !done; w = pdf_next_widget(ctx, w)) {
        if (pdf_to_num(ctx, pdf_annot_obj(ctx, w)) != pdf_to_num(ctx, field)) continue;
        pdf_set_text_field_value(ctx, w, value);
        /* Rebuilds the widget's appearance from the new value while its page is still loaded. */
        pdf_update_annot(ctx, w);
        done = 1;
      }
      fz_drop_page(ctx, (fz_page*)page);
      /* Cleared after the drop, or the cleanup below would release the same page twice. */
      page = NULL;
    }
    if (!done) fz_throw(ctx, FZ_ERROR_GENERIC, "field has no widget on a page");
  }
  fz_always(ctx) { fz_drop_page(ctx, (fz_page*)page); }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

/* The engine's string is borrowed from the document, so the caller gets a malloc'd copy. A field
   without a value reads as an empty string, while an unknown name is an error. */
int32_t vl_form_field_value(pdf_document* doc, const char* name, char** value) {
  VL_SEAM_CTX;
  *value = NULL;
  fz_try(ctx) {
    pdf_obj* field = pdf_lookup_field(ctx, pdf_dict_get(ctx, acroform(ctx, doc), PDF_NAME(Fields)), name);
    if (!field) fz_throw(ctx, FZ_ERROR_GENERIC, "no such field");
    const char* v = pdf_field_value(ctx, field);
    *value = strdup(v ? v : "");
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}
