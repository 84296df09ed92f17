/* Reads the widgets of a PDF's form fields with the PDF engine (C, so that its error jumps
   cross no C++ frame). */
#ifndef VELLORA_FIELDS_READER_H
#define VELLORA_FIELDS_READER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One widget: page index, field type ("text", "checkbox", "radiobutton", "signature", ...), full
   name (UTF-8) and /Rect in PDF user space. Returns non-zero to stop. */
typedef int (*vl_field_visitor)(void* user, int page, const char* type, const char* name, double x0, double y0,
                                double x1, double y1);

/* password (NULL: none) opens an encrypted document, whose names are then read decrypted. 0 on
   success; otherwise -1 with a message in error. */
int vl_read_form_fields(const char* path, const char* password, vl_field_visitor visit, void* user, char* error,
                        size_t errorSize);

#ifdef __cplusplus
}
#endif

#endif
