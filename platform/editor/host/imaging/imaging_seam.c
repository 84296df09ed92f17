/* Every call into the PDF engine's image codecs. */
#include "editor/host/imaging/imaging_seam.h"

#include "editor/host/documents/pdf_seam_internal.h"

#include <stdlib.h>
#include <string.h>

/* Turns image bytes into pixels and pixels into PNG bytes. Each function checks its arguments,
   does the engine work inside fz_try, drops the engine objects in fz_always and turns a thrown
   error into a result code in fz_catch. The output is copied into malloc memory, so it outlives
   those objects, and the out pointer is set only once all has succeeded; on failure it stays null. */
int32_t vl_img_decode(const unsigned char* data, size_t size, int max_side, unsigned long long max_bytes, int* width,
                      int* height, unsigned char** bgra) {
  VL_SEAM_CTX;
  /* Volatile because fz_try rests on setjmp: without it, values assigned inside the block could be
     lost when an error jumps to the cleanup. */
  fz_buffer* volatile buf = NULL;
  fz_image* volatile image = NULL;
  fz_pixmap* volatile pix = NULL;
  fz_pixmap* volatile rgb = NULL;
  unsigned char* volatile out = NULL;
  *bgra = NULL;
  *width = *height = 0;
  if (!data || size == 0) return VL_HR_INVALIDARG;
  fz_try(ctx) {
    buf = fz_new_buffer_from_copied_data(ctx, data, size);
    image = fz_new_image_from_buffer(ctx, buf);
    /* The factors are widened before multiplying: 40000 x 40000 x 4 is 6,400,000,000, beyond 32
       bits. */
    if (image->w <= 0 || image->h <= 0 || image->w > max_side || image->h > max_side ||
        (unsigned long long)image->w * (unsigned long long)image->h * 4ull > max_bytes) {
      hr = VL_HR_INVALIDARG;
    } else {
      pix = fz_get_pixmap_from_image(ctx, image, NULL, NULL, NULL, NULL);
      /* Grey or CMYK sources become RGB here, so the loop can count on three colour samples, plus
         alpha if kept. */
      rgb = fz_convert_pixmap(ctx, pix, fz_device_rgb(ctx), NULL, NULL, fz_default_color_params, 1);
      int w = rgb->w, h = rgb->h, n = rgb->n, has_alpha = rgb->alpha;
      out = malloc((size_t)w * (size_t)h * 4);
      if (!out) {
        hr = VL_HR_OUTOFMEMORY;
      } else {
        for (int y = 0; y < h; ++y) {
          /* Source rows are stepped by the pixmap's own stride, while output rows are packed at
             width * 4. */
          const unsigned char* s = rgb->samples + (size_t)y * (size_t)rgb->stride;
          unsigned char* d = out + (size_t)y * (size_t)w * 4;
          for (int x = 0; x < w; ++x, s += n, d += 4) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = has_alpha ? s[3] : 255;
          }
        }
        *width = w;
        *height = h;
      }
    }
  }
  fz_always(ctx) {
    fz_drop_pixmap(ctx, rgb);
    fz_drop_pixmap(ctx, pix);
    fz_drop_image(ctx, image);
    fz_drop_buffer(ctx, buf);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  if (hr != VL_HR_OK) {
    free(out);
    *width = *height = 0;
    /* VL_HR_FALSE is reported as an error, since no pixels are handed out. */
    return hr == VL_HR_FALSE ? VL_HR_INVALIDARG : hr;
  }
  *bgra = out;
  return hr;
}

int32_t vl_img_encode_png(const unsigned char* samples, int width, int height, int components, ptrdiff_t stride,
                          unsigned char** png, size_t* size) {
  VL_SEAM_CTX;
  fz_pixmap* volatile pix = NULL;
  fz_buffer* volatile buf = NULL;
  unsigned char* volatile out = NULL;
  size_t volatile length = 0;
  *png = NULL;
  *size = 0;
  if (!samples || width <= 0 || height <= 0 || (components != 1 && components != 3 && components != 4))
    return VL_HR_INVALIDARG;
  fz_try(ctx) {
    fz_colorspace* cs = components == 1 ? fz_device_gray(ctx) : fz_device_rgb(ctx);
    /* The pixmap borrows the caller's samples; dropping it does not free them. */
    pix = fz_new_pixmap_with_data(ctx, cs, width, height, NULL, components == 4, (int)stride, (unsigned char*)samples);
    buf = fz_new_buffer_from_pixmap_as_png(ctx, pix, fz_default_color_params);
    unsigned char* bytes = NULL;
    length = fz_buffer_storage(ctx, buf, &bytes);
    /* At least one byte is requested, because malloc(0) may return null and would pass for a lack
       of memory. */
    out = malloc(length ? length : 1);
    if (!out)
      hr = VL_HR_OUTOFMEMORY;
    else if (length)
      memcpy(out, bytes, length);
  }
  fz_always(ctx) {
    fz_drop_buffer(ctx, buf);
    fz_drop_pixmap(ctx, pix);
  }
  fz_catch(ctx) { hr = vl_pdf_hr(ctx); }
  if (hr != VL_HR_OK) {
    free(out);
    return hr;
  }
  *png = out;
  *size = length;
  return hr;
}
