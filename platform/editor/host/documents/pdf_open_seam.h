/* Opening a PDF file through the engine, with its password and a reason for each failure. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pdf_document pdf_document;

/* Result codes beside the seam's usual ones. */
#define VL_PDF_DAMAGED ((int32_t)0x80070570)           /* HRESULT_FROM_WIN32(ERROR_FILE_CORRUPT) */
#define VL_PDF_PASSWORD_REQUIRED ((int32_t)0x80070056) /* HRESULT_FROM_WIN32(ERROR_INVALID_PASSWORD) */

/* Opens the file; an encrypted one is unlocked with password (NULL or "": none). An engine that
   cannot read the file, even by repairing it, gives VL_PDF_DAMAGED; an encrypted file whose
   password is missing or wrong gives VL_PDF_PASSWORD_REQUIRED and no document. */
int32_t vl_pdf_open_with_password(const char* path, const char* password, pdf_document** doc);

#ifdef __cplusplus
}
#endif
