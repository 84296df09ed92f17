// The Tesseract recogniser: the one place where Tesseract's results and errors become the engine's.
#pragma once

#include "kestrel/backend.h"

#include <utility>
#include <vector>

struct Pix;

namespace kr {

// dataFolder: the folder of *.traineddata; empty means TESSDATA_PREFIX, else the system's folder.
// No folder or no language data in it: HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
HRESULT CreateTesseractRecognizer(const std::string& dataFolder, std::shared_ptr<Recognizer>* out);

// The resolution check: the median text-line height in points at the given resolution must lie in
// [4, 40] (body text lines are about 12 points high). Otherwise the warning names the resolution at
// which that median would be 12 points, snapped to the nearest usual value (72 ... 1200 dpi).
// Returns the estimated dpi, or 0 when the resolution looks right or there are fewer than 3 lines.
int EstimateResolution(std::vector<int> lineHeights, int dpi);

// The text height of each line box (width, height in pixels). On a page turned a quarter, the lines
// the layout finds run down the page and the text height is their width: when most lines are taller
// than wide, every line's width is taken.
std::vector<int> TextLineHeights(const std::vector<std::pair<int, int>>& lineBoxes);

// A grey page of nothing but black and white (a bilevel scan handed over as grey) goes to the
// recogniser as the bilevel page it was: thresholding it finds the same pixels again at a cost,
// and its outlines would be measured as if their edges were grey. Returns that 1-bit image (black
// set; the caller destroys it), or null when a pixel is neither black nor white. Bytes past the
// width of a row are not read.
Pix* BilevelFromGrey(const PageImage& image);

}  // namespace kr
