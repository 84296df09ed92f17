/* Shared by the host's seam files: the thread's engine context and the one error translation. */
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <stdint.h>

fz_context* vl_pdf_ctx(void);
int32_t vl_pdf_hr(fz_context* ctx);

#define VL_HR_OK 0
#define VL_HR_FALSE 1
#define VL_HR_FAIL ((int32_t)0x80004005)
#define VL_HR_OUTOFMEMORY ((int32_t)0x8007000E)
#define VL_HR_INVALIDARG ((int32_t)0x80070057)

#define VL_SEAM_CTX                      \
  fz_context* const ctx = vl_pdf_ctx(); \
  if (!ctx) return VL_HR_OUTOFMEMORY;   \
  int32_t volatile hr = VL_HR_OK
