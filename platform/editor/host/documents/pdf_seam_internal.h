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

/* A page-tree walk's visitor, called for each kid of a page-tree node (`node`, at `depth` below
   the root): `leaf` is the number of pages visited before this one, or -1 for an inner node.
   Nonzero stops the walk. */
typedef int (*vl_pdf_page_visitor)(fz_context* ctx, pdf_obj* node, pdf_obj* kid, int depth, int leaf, void* opaque);
/* Walks Root/Pages in the engine's page order, or backwards from the last page; a bounded walk,
   also on a tree that loops. 1: stopped by the visitor, 0: every kid visited, -2: out of budget.
   *leaves (when asked) counts the pages visited. */
int vl_pdf_walk_page_tree(fz_context* ctx, pdf_document* doc, int from_end, vl_pdf_page_visitor visit, void* opaque,
                          int* leaves);
