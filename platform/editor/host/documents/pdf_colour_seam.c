/* The engine's device colour spaces, which its colour management backs with built-in profiles. */
#include "editor/host/documents/pdf_colour_seam.h"

#include "editor/host/documents/pdf_seam_internal.h"

#include <string.h>

/* Lists the engine's device colour spaces by index, giving a name and a category number for each
   index below the count. The table holds getters because a space can only be fetched once a
   context exists. */
typedef fz_colorspace* (*colour_space_getter)(fz_context*);

static const colour_space_getter k_spaces[] = {fz_device_gray, fz_device_rgb, fz_device_bgr, fz_device_cmyk,
                                               fz_device_lab};

int32_t vl_pdf_colour_space_count(void) { return (int32_t)(sizeof k_spaces / sizeof k_spaces[0]); }

int32_t vl_pdf_colour_space(int32_t i, char* name, size_t capacity, int32_t* category) {
  /* A capacity of 0 must stop here, since capacity - 1 below would wrap to a huge size. */
  if (i < 0 || i >= vl_pdf_colour_space_count() || !name || capacity == 0 || !category)
    return VL_HR_INVALIDARG;
  fz_context* const ctx = vl_pdf_ctx();
  if (!ctx) return VL_HR_OUTOFMEMORY;
  /* Neither call throws: the device spaces are made with the context. */
  fz_colorspace* cs = k_spaces[i](ctx);
  const char* text = fz_colorspace_name(ctx, cs);
  if (!text) text = "";
  /* strncpy leaves a longer name unterminated, so the next line ends it: capacity 4 keeps three
     characters. */
  strncpy(name, text, capacity - 1);
  name[capacity - 1] = '\0';
  switch (fz_colorspace_type(ctx, cs)) {
    case FZ_COLORSPACE_GRAY: *category = 0; break;
    case FZ_COLORSPACE_RGB:
    case FZ_COLORSPACE_BGR: *category = 1; break;
    case FZ_COLORSPACE_CMYK: *category = 2; break;
    /* Lab, index 4, lands here as 3. */
    default: *category = 3; break;
  }
  return VL_HR_OK;
}
