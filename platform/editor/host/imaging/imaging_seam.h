/* Image decoding and PNG encoding over the PDF engine's codecs. Buffers handed out are the
   caller's to free(). */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Decodes an image file's bytes into blue, green, red, alpha rows of width * 4 bytes. An image
   with a side over max_side or more than max_bytes of pixels is refused (E_INVALIDARG) before
   its pixels are decoded. */
int32_t vl_img_decode(const unsigned char* data, size_t size, int max_side, unsigned long long max_bytes, int* width,
                      int* height, unsigned char** bgra);

/* PNG of rows of grey (components 1), red, green, blue (3) or red, green, blue, alpha (4). */
int32_t vl_img_encode_png(const unsigned char* samples, int width, int height, int components, ptrdiff_t stride,
                          unsigned char** png, size_t* size);

#ifdef __cplusplus
}
#endif
