/* Text painted into 32-bit blue, green, red, alpha rows, in one plain font, over the PDF engine. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* utf8 drawn from (x, baseline) at size pixels in argb over opaque rows; width (may be null): how far
   the text reaches to the right. Returns an HRESULT. */
int32_t vl_paint_text(uint8_t* pixels, int width, int height, int stride, float x, float baseline, float size,
                      const char* utf8, uint32_t argb, float* advance);
/* How far utf8 reaches at size pixels, drawing nothing. */
int32_t vl_measure_text(float size, const char* utf8, float* advance);

#ifdef __cplusplus
}
#endif
