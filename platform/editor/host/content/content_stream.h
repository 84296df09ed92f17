// Content streams as operators with their operands, grouped into the objects a page is drawn
// from. No engine calls: the bytes come from the content seam, and what is written back goes to it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vl::editor::content {

// a b c d e f; points are row vectors: (x, y, 1) x M.
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};
// x first, then y.
Matrix Multiply(const Matrix& x, const Matrix& y);
bool Invert(const Matrix& m, Matrix& inverse);

struct Op {
  std::string op;                     // the operator; "BI" holds a whole inline image in `raw`
  std::vector<std::string> operands;  // as written
  std::string raw;
};

// One object of the content: the operators [begin, end) of the stream.
struct Span {
  long kind = 0;  // PageContentKind: 0 path, 1 text, 2 image XObject (or form/other, resolved
                  // by the resources), 3 inline image, 5 shading, 6 clip-only path
  size_t begin = 0, end = 0;
  Matrix ctm;                      // the state's matrix where the object starts
  bool clip = false;               // a path that also clips (W or W*)
  std::string name;                // the XObject a Do draws
  std::vector<std::string> fonts;  // the fonts a text object shows (the inherited one first)
  std::string inheritedFont;       // the font in effect at BT when the text sets none before its first show
  std::string inheritedSize;
  long width = 0, height = 0;      // an inline image's pixels
  // Paths and text: which of fill (0x1) and stroke (0x2) they paint, and the patterns (names in
  // /Pattern) those paint with, empty for a plain colour.
  long paint = 0;
  std::string fillPattern, strokePattern;
};

struct ParsedStream {
  std::vector<Op> ops;
  std::vector<Span> objects;
};

// Never fails: what cannot be read ends the stream there.
ParsedStream ParseContentStream(std::string_view bytes);

std::string WriteOp(const Op& op);
std::string FormatNumber(double value);

// A text object's operators with each positioned run of glyphs started by an explicit Tm that the
// projective map (3x3 row-major, of the space the text's `ctm` maps to) gives it there.
std::vector<Op> MapTextOps(const std::vector<Op>& ops, const Matrix& ctm, const double* projective);

}  // namespace vl::editor::content
