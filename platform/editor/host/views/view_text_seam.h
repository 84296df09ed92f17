/* Text painted into a view's pixels (the information bar's words and button labels) with the
   engine's sans-serif base font. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The advance of utf8 at size pixels. */
int32_t vl_view_text_width(const char* utf8, float size, float* width);

/* Paints utf8 in argb into a 32-bit BGRA area of width x height pixels (rows stride bytes apart),
   starting at x with its baseline at y, both relative to the area; nothing outside the area
   changes. */
int32_t vl_view_draw_text(uint8_t* bgra, int width, int height, int stride, float x, float y, float size,
                          const char* utf8, uint32_t argb);

#ifdef __cplusplus
}
#endif
