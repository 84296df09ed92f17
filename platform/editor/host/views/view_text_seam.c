/* The view's text through the engine's draw device: a pixmap over the caller's rows, so the words
   blend into what is painted there already. */
#include "editor/host/views/view_text_seam.h"

#include "editor/host/pdf_seam_internal.h"

/* Glyph space is y up, the view's pixels y down. */
static fz_matrix text_matrix(float size, float x, float y) { return fz_make_matrix(size, 0, 0, -size, x, y); }

/* Lays the text out from the origin without painting; the x offset of the matrix that comes back
   is where the pen ended, hence the advance in pixels. */
int32_t vl_view_text_width(const char* utf8, float size, float* width) {
  VL_SEAM_CTX;
  if (!width) return VL_HR_INVALIDARG;
  *width = 0;
  /* Written as a negated range so that a NaN size is refused too. */
  if (!utf8 || !(size > 0 && size < 1000)) return VL_HR_INVALIDARG;
  fz_font* volatile font = NULL;
  fz_try(ctx) {
    font = fz_new_base14_font(ctx, "Helvetica");
    fz_matrix end = fz_measure_string(ctx, font, text_matrix(size, 0, 0), utf8, 0, 0, FZ_BIDI_LTR, FZ_LANG_UNSET);
    *width = end.e;
  }
  fz_always(ctx) { fz_drop_font(ctx, font); }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

int32_t vl_view_draw_text(uint8_t* bgra, int width, int height, int stride, float x, float y, float size,
                          const char* utf8, uint32_t argb) {
  VL_SEAM_CTX;
  if (!bgra || width <= 0 || height <= 0 || stride < width * 4 || !utf8 || !(size > 0 && size < 1000))
    return VL_HR_INVALIDARG;
  /* fz_try is built on setjmp, so locals assigned inside it must be volatile to be reliable in the
     always block after an error. */
  fz_font* volatile font = NULL;
  fz_text* volatile text = NULL;
  fz_pixmap* volatile pixmap = NULL;
  fz_device* volatile device = NULL;
  const float colour[3] = {((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f};
  fz_try(ctx) {
    font = fz_new_base14_font(ctx, "Helvetica");
    /* The pixmap wraps the caller's rows without copying, so drawing lands in bgra directly and
       dropping the pixmap leaves those rows allocated. */
    pixmap = fz_new_pixmap_with_data(ctx, fz_device_bgr(ctx), width, height, NULL, 1, stride, bgra);
    device = fz_new_draw_device(ctx, fz_identity, pixmap);
    text = fz_new_text(ctx);
    fz_show_string(ctx, text, font, text_matrix(size, x, y), utf8, 0, 0, FZ_BIDI_LTR, FZ_LANG_UNSET);
    fz_fill_text(ctx, device, text, fz_identity, fz_device_rgb(ctx), colour, ((argb >> 24) & 0xFF) / 255.0f,
                 fz_default_color_params);
    /* Closing finishes the device's pending work and has to come before the drop. */
    fz_close_device(ctx, device);
  }
  /* Runs on success and failure alike; the drop calls accept NULL, so objects not yet created need
     no check. */
  fz_always(ctx) {
    fz_drop_device(ctx, device);
    fz_drop_text(ctx, text);
    fz_drop_pixmap(ctx, pixmap);
    fz_drop_font(ctx, font);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}
