// Serialisation of the recognition result and its string accessors.
#include "RecognitionResult.h"

#include "OcrBlockFormat.h"
#include "WorkerSystem.h"

#include <limits>

namespace ocr {

// Flattens the record arrays and string tables into one block, and hands out single table entries
// as BSTRs. Serialize sizes its buffer from SerializedSize and then fills it through a raw
// pointer, so the sum here and the sequence of writes there have to cover the same arrays and
// tables.
uint64_t RecognizeImage_Result::SerializedSize() const {
  return 88 + uint64_t(characters.bytes()) + fonts.bytes() + words.bytes() + lines.bytes() + blocks.bytes() +
         cells.bytes() + grid.bytes() + barcodes.bytes() + fontOrder.bytes() + fontNameOrder.bytes() +
         StringTableSize(fontNames) + StringTableSize(barcodeTexts);
}

HRESULT RecognizeImage_Result::Serialize(std::vector<uint8_t>* out) const {
  if (!out) return E_POINTER;
  const uint64_t total = SerializedSize();
  // The total is summed in 64 bits, so an oversized block is caught before the casts below could
  // cut it short.
  if (total > uint64_t(std::numeric_limits<int32_t>::max())) return E_OUTOFMEMORY;
  try {
    out->resize(size_t(total));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  BlockWriter w(out->data());
  w.U32(kTagOcr1);
  w.U32(uint32_t(total));
  w.Array(characters.data(), characters.bytes());
  w.Array(fonts.data(), fonts.bytes());
  w.Array(words.data(), words.bytes());
  w.Array(lines.data(), lines.bytes());
  w.Array(blocks.data(), blocks.bytes());
  w.Array(cells.data(), cells.bytes());
  w.Array(grid.data(), grid.bytes());
  w.Array(barcodes.data(), barcodes.bytes());
  w.Array(fontOrder.data(), fontOrder.bytes());
  w.Array(fontNameOrder.data(), fontNameOrder.bytes());
  w.StringTable(fontNames);
  w.StringTable(barcodeTexts);
  return S_OK;
}

HRESULT RecognizeImage_Result::String(const std::vector<std::u16string>& table, int index, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (index < 0 || size_t(index) >= table.size()) return E_INVALIDARG;
  // The copy ends at the first null character of the entry; the caller owns the string and frees
  // it.
  BSTR s = System().SysAllocString(table[size_t(index)].c_str());
  if (!s) return E_OUTOFMEMORY;
  *out = s;
  return S_OK;
}

}  // namespace ocr
