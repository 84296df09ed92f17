/* Form-field widgets of a PDF, page by page. */
#include "fields_reader.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <stdio.h>

/* The message is reported to the caller, not printed. */
static void Quiet(void* user, const char* message) {
  (void)user;
  (void)message;
}

/* Calls visit for each widget in page order, with the page index counted from 0. A nonzero return
   from visit ends both loops and still counts as success, giving 0; an engine error gives -1 with
   its message in error. */
int vl_read_form_fields(const char* path, const char* password, vl_field_visitor visit, void* user, char* error,
                        size_t errorSize) {
  fz_context* ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
  if (!ctx) {
    snprintf(error, errorSize, "cannot start the PDF engine");
    return -1;
  }
  fz_set_error_callback(ctx, Quiet, NULL);
  fz_set_warning_callback(ctx, Quiet, NULL);
  pdf_document* doc = NULL;
  pdf_page* page = NULL;
  char* name = NULL;
  int result = 0;
  /* fz_try is built on setjmp, so locals changed inside it need fz_var to keep their values for
     the cleanup after an error. */
  fz_var(doc);
  fz_var(page);
  fz_var(name);
  fz_try(ctx) {
    doc = pdf_open_document(ctx, path);
    /* Without its password an encrypted document's strings stay encrypted. */
    if (pdf_needs_password(ctx, doc) && !pdf_authenticate_password(ctx, doc, password ? password : ""))
      fz_throw(ctx, FZ_ERROR_GENERIC, password && *password ? "not its password" : "the document is encrypted");
    int count = pdf_count_pages(ctx, doc);
    int stop = 0;
    for (int i = 0; i < count && !stop; ++i) {
      page = pdf_load_page(ctx, doc, i);
      for (pdf_annot* w = pdf_first_widget(ctx, page); w && !stop; w = pdf_next_widget(ctx, w)) {
        pdf_obj* obj = pdf_annot_obj(ctx, w);
        fz_rect r = pdf_dict_get_rect(ctx, obj, PDF_NAME(Rect));
        name = pdf_field_name(ctx, obj);
        /* The name is freed right after the call, so a visitor that keeps it must copy it. */
        stop = visit(user, i, pdf_field_type_string(ctx, obj), name ? name : "", r.x0, r.y0, r.x1, r.y1);
        fz_free(ctx, name);
        /* Cleared so that fz_always does not free the same name again; page is cleared below for
           the same reason. */
        name = NULL;
      }
      fz_drop_page(ctx, &page->super);
      page = NULL;
    }
  }
  fz_always(ctx) {
    fz_free(ctx, name);
    if (page) fz_drop_page(ctx, &page->super);
    pdf_drop_document(ctx, doc);
  }
  fz_catch(ctx) {
    /* The message belongs to the context, so it is copied out before the context is dropped. */
    snprintf(error, errorSize, "%s", fz_caught_message(ctx));
    result = -1;
  }
  fz_drop_context(ctx);
  return result;
}
