/* The one font of painted dialogs and views: the engine's built-in sans serif. Plain C with nothing to
   unwind; engine errors become HRESULTs through vl_pdf_hr. */
#include "editor/host/painting/text_seam.h"

#include "editor/host/documents/pdf_seam_internal.h"

static fz_text* layout(fz_context* ctx, fz_font* font, float x, float baseline, float size, const char* utf8,
                       float* advance) {
  fz_text* text = fz_new_text(ctx);
  fz_try(ctx) {
    /* The vertical scale is negative because glyphs are drawn with y going up while the rows of
       the picture go down. */
    fz_matrix trm = fz_make_matrix(size, 0, 0, -size, x, baseline);
    fz_matrix end = fz_show_string(ctx, text, font, trm, utf8, 0, 0, FZ_BIDI_LTR, FZ_LANG_UNSET);
    if (advance) *advance = end.e - x;
  }
  fz_catch(ctx) {
    /* The caller has not yet received text when an error is thrown, so it must be dropped here
       before the error is passed on. */
    fz_drop_text(ctx, text);
    fz_rethrow(ctx);
  }
  return text;
}

int32_t vl_paint_text(uint8_t* pixels, int width, int height, int stride, float x, float baseline, float size,
                      const char* utf8, uint32_t argb, float* advance) {
  VL_SEAM_CTX;
  /* These are volatile because an engine error jumps out of fz_try, and plain locals changed
     inside it could lose their values. Starting at NULL lets the cleanup drop whatever was made
     before the error. */
  fz_pixmap* volatile pix = NULL;
  fz_device* volatile dev = NULL;
  fz_font* volatile font = NULL;
  fz_text* volatile text = NULL;
  if (advance) *advance = 0;
  /* Written as a condition that must hold, so a size that is not a number is refused as well. */
  if (!pixels || width <= 0 || height <= 0 || stride < width * 4 || !utf8 || !(size > 0 && size < 1000))
    return VL_HR_INVALIDARG;
  fz_try(ctx) {
    /* Wraps the caller's pixels without copying, so the text is drawn straight into them. They
       stay the caller's when the pixmap is dropped. */
    pix = fz_new_pixmap_with_data(ctx, fz_device_bgr(ctx), width, height, NULL, 1, stride, pixels);
    font = fz_new_base14_font(ctx, "Helvetica");
    text = layout(ctx, font, x, baseline, size, utf8, advance);
    dev = fz_new_draw_device(ctx, fz_identity, pix);
    const float colour[3] = {((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f};
    fz_fill_text(ctx, dev, text, fz_identity, fz_device_rgb(ctx), colour, ((argb >> 24) & 0xFF) / 255.0f,
                 fz_default_color_params);
    /* Closing finishes the drawing, so it must come before the device is dropped. */
    fz_close_device(ctx, dev);
  }
  fz_always(ctx) {
    fz_drop_device(ctx, dev);
    fz_drop_text(ctx, text);
    fz_drop_font(ctx, font);
    fz_drop_pixmap(ctx, pix);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}

/* Uses the same font and layout as vl_paint_text, so a text measured at one size takes up that
   width when painted. On bad input *advance is 0. */
int32_t vl_measure_text(float size, const char* utf8, float* advance) {
  VL_SEAM_CTX;
  fz_font* volatile font = NULL;
  fz_text* volatile text = NULL;
  if (!advance) return VL_HR_INVALIDARG;
  *advance = 0;
  if (!utf8 || !(size > 0 && size < 1000)) return VL_HR_INVALIDARG;
  fz_try(ctx) {
    font = fz_new_base14_font(ctx, "Helvetica");
    text = layout(ctx, font, 0, 0, size, utf8, advance);
  }
  fz_always(ctx) {
    fz_drop_text(ctx, text);
    fz_drop_font(ctx, font);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  return hr;
}
