/* Form fields and widgets over the PDF engine: AcroForm fields, widget dictionaries and their
   appearance streams. Objects handed out are kept for the caller (drop with vl_pdf_drop_object). */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pdf_document pdf_document;
typedef struct pdf_obj pdf_obj;

/* Terminal fields (those with a value of their own) in the order of the form's tree. */
int32_t vl_form_field_count(pdf_document* doc, int* count);
int32_t vl_form_field(pdf_document* doc, int index, pdf_obj** field);
/* Full name, malloc'd UTF-8. */
int32_t vl_form_field_name(pdf_obj* field, char** name);
/* 4 text, 3 check box, 2 radio, 7 signature, 0 other. */
int32_t vl_form_field_kind(pdf_obj* field, int* kind);
int32_t vl_form_widget_count(pdf_obj* field, int* count);
int32_t vl_form_widget(pdf_obj* field, int index, pdf_obj** widget);
/* -1 when the widget is on no page's /Annots. */
int32_t vl_form_widget_page(pdf_document* doc, pdf_obj* widget, int* page);
int32_t vl_form_widget_rect(pdf_obj* widget, float rect[4]);

/* A new field with one widget (not yet on its page); for kind 2 and a radio group of that name,
   a new widget of the group, which is returned. */
int32_t vl_form_create_field(pdf_document* doc, const char* name, int kind, int page, const float rect[4],
                             pdf_obj** field);
/* Sets the flags beside those that make the field's kind. */
int32_t vl_form_set_flags(pdf_obj* field, uint32_t flags);
int32_t vl_form_get_flags(pdf_obj* field, uint32_t* flags);
int32_t vl_form_set_max_length(pdf_obj* field, int length);
int32_t vl_form_set_alternate_name(pdf_obj* field, const char* name);
/* Widget appearance state: rotation (/MK /R), on-state name, and whether it shows on. */
int32_t vl_form_widget_get_state(pdf_obj* widget, int* rotation, int* on);
int32_t vl_form_widget_set_state(pdf_obj* widget, int rotation, int on);
int32_t vl_form_widget_set_on_name(pdf_obj* widget, const char* name);
/* Puts the widget on its page's /Annots (once) and writes its appearance streams. */
int32_t vl_form_add_widget(pdf_document* doc, pdf_obj* widget);

/* Test and tool helpers: a text field's value by full name (UTF-8), set through the engine's own
   form filling, and read back. */
int32_t vl_form_fill_text(pdf_document* doc, const char* name, const char* value);
int32_t vl_form_field_value(pdf_document* doc, const char* name, char** value);

#ifdef __cplusplus
}
#endif
