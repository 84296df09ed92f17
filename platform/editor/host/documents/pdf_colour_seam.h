/* The engine's own colour spaces, as the host offers them in its resource list. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The number of colour spaces the engine provides. */
int32_t vl_pdf_colour_space_count(void);

/* The UTF-8 name of colour space i (cut to capacity, always ended) and its category: 0 grey,
   1 RGB, 2 CMYK, 3 any other. */
int32_t vl_pdf_colour_space(int32_t i, char* name, size_t capacity, int32_t* category);

#ifdef __cplusplus
}
#endif
