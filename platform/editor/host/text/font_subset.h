// Font programs cut down to the glyphs in use, for embedding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vl::editor {

struct SubsetFont {
  std::string bytes;  // one OpenType face, also when the file is a collection
  bool cff = false;   // CFF outlines (else TrueType outlines)
  // Only the CFF table of a CID-keyed font, its glyphs found by CID (the old glyph ids) through
  // its charset; else a whole OpenType face with the old glyph ids.
  bool bareCff = false;
  std::string postscriptName;
  // In 1000 units per unit size.
  float ascent = 0, descent = 0, capHeight = 0, italicAngle = 0;
  float bbox[4] = {0, 0, 0, 0};
};

// The face `index` of an OpenType font file with only `glyphs` (and the glyphs of `unicodes`)
// left, every glyph at its old id. False when the file is no OpenType font or cannot be cut.
bool SubsetFontFile(const std::string& file, int index, const std::vector<int>& glyphs,
                    const std::vector<uint32_t>& unicodes, SubsetFont& out);

}  // namespace vl::editor
