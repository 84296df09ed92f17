// Reading content streams into operators and objects, and writing operators back.
#include "editor/host/content/content_stream.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vl::editor::content {
namespace {

// Splits a PDF content stream into operators with their operands and, in the same pass, finds the
// objects they draw. The lexer returns one token at a time; ParseContentStream collects operands
// until an operator arrives, stores the pair, and follows the graphics state to describe paths,
// text, XObjects, shadings and inline images as index ranges over the stored operators. Operands
// stay as source text, so WriteOp can write an untouched operator back without rounding.
// MapTextOps rewrites the operators of a text object so that its runs follow a plane map.
bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
// strchr also finds the terminating zero of its list, so a NUL byte must be excluded here; it
// counts as white space instead.
bool IsDelimiter(char c) { return std::strchr("()<>[]{}/%", c) != nullptr && c != '\0'; }

// Operands that a malformed stream could pile up without an operator, and nesting of arrays.
constexpr size_t kMaxOperands = 4096;
// Bounds the recursion of SkipNested. Deeper nesting is treated like an unclosed array: the lexer
// reports the end and parsing stops there.
constexpr int kMaxDepth = 64;

// A cursor that only moves forward over a view of the bytes, which must outlive it. Strings,
// arrays and dictionaries come back as one token each, with their inner text untouched.
class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  // kEnd stands for the end of the data and also for a string, array or dictionary that is never
  // closed, since nothing after it can be read reliably.
  enum Kind { kEnd, kOperand, kOperator };

  // The first byte decides how far the token reaches. For "[(a) 2] TJ" the first call gives the
  // operand "[(a) 2]", the second the operator "TJ". At kEnd the token may still hold an older
  // value.
  Kind Next(std::string& token) {
    SkipSpace();
    if (p_ >= s_.size()) return kEnd;
    const size_t start = p_;
    const char c = s_[p_];
    if (c == '(') {
      if (!SkipString()) return kEnd;
    } else if (c == '<' && p_ + 1 < s_.size() && s_[p_ + 1] == '<') {
      if (!SkipNested('<', 0)) return kEnd;
    } else if (c == '<') {
      const size_t close = s_.find('>', p_);
      if (close == std::string_view::npos) return kEnd;
      p_ = close + 1;
    } else if (c == '[') {
      if (!SkipNested('[', 0)) return kEnd;
    } else if (c == '/') {
      ++p_;
      while (p_ < s_.size() && !IsSpace(s_[p_]) && !IsDelimiter(s_[p_])) ++p_;
    } else if (c == ')' || c == '>' || c == ']' || c == '{' || c == '}') {
      ++p_;  // stray delimiter: skipped
      return Next(token);
    } else {
      while (p_ < s_.size() && !IsSpace(s_[p_]) && !IsDelimiter(s_[p_])) ++p_;
      token.assign(s_.substr(start, p_ - start));
      // The token cannot be empty here: white space and comments were skipped, and each delimiter
      // was taken by a branch above.
      const char f = token[0];
      // Numbers are recognised by their first byte alone, so "-.5" is an operand. Whatever is left
      // is an operator, the quote operators ' and " included.
      if ((f >= '0' && f <= '9') || f == '+' || f == '-' || f == '.' || token == "true" || token == "false" ||
          token == "null")
        return kOperand;
      return kOperator;
    }
    token.assign(s_.substr(start, p_ - start));
    return kOperand;
  }

  // After "BI": the image's dictionary up to ID, its data and EI; false when EI is missing.
  bool InlineImage(size_t biStart, std::string& raw) {
    std::string token;
    for (;;) {
      Kind k = Next(token);
      if (k == kEnd) return false;
      if (k == kOperator && token == "ID") break;
    }
    if (p_ < s_.size()) ++p_;  // the single white-space byte after ID
    // Image data is binary and cannot be split into tokens, so the end is searched for byte by
    // byte. EI counts only with white space before it and white space, a delimiter or the end
    // after it, which passes over most chance matches such as "xEIy".
    for (size_t q = p_; q + 1 < s_.size(); ++q) {
      if (s_[q] == 'E' && s_[q + 1] == 'I' && (q == 0 || IsSpace(s_[q - 1])) &&
          (q + 2 >= s_.size() || IsSpace(s_[q + 2]) || IsDelimiter(s_[q + 2]))) {
        p_ = q + 2;
        // The raw text runs from BI through EI, so dictionary and data can be written back byte
        // for byte.
        raw.assign(s_.substr(biStart, p_ - biStart));
        return true;
      }
    }
    return false;
  }
  size_t position() const { return p_; }

 private:
  void SkipSpace() {
    while (p_ < s_.size()) {
      if (IsSpace(s_[p_])) {
        ++p_;
      } else if (s_[p_] == '%') {
        while (p_ < s_.size() && s_[p_] != '\n' && s_[p_] != '\r') ++p_;
      } else {
        break;
      }
    }
  }
  // Starts on the opening parenthesis and counts nested pairs. In "(a\)b(c))" the escaped
  // parenthesis is passed over, the depth goes 1, 2, 1, 0, and the string ends at the last byte.
  bool SkipString() {
    int depth = 0;
    while (p_ < s_.size()) {
      const char c = s_[p_++];
      if (c == '\\') {
        // After a backslash at the very end the position is one past the size; the comparisons
        // with size() here and in Next allow for that.
        ++p_;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        return true;
      }
    }
    return false;
  }
  // An array or dictionary with what it holds, strings included.
  bool SkipNested(char open, int depth) {
    if (depth > kMaxDepth) return false;
    // A dictionary closes with two '>' bytes, so the test below looks at the following byte as
    // well before it accepts the first.
    const char close = open == '[' ? ']' : '>';
    p_ += open == '[' ? 1 : 2;
    while (p_ < s_.size()) {
      const char c = s_[p_];
      if (c == '(') {
        // Strings are skipped as a whole, because a bracket inside one, as in "[(]) 1]", must not
        // close the array.
        if (!SkipString()) return false;
      } else if (c == '[') {
        if (!SkipNested('[', depth + 1)) return false;
      } else if (c == '<' && p_ + 1 < s_.size() && s_[p_ + 1] == '<') {
        if (!SkipNested('<', depth + 1)) return false;
      } else if (c == close && (close == ']' || (p_ + 1 < s_.size() && s_[p_ + 1] == '>'))) {
        p_ += close == ']' ? 1 : 2;
        return true;
      } else {
        ++p_;
      }
    }
    return false;
  }

  std::string_view s_;
  size_t p_ = 0;
};

double Number(const std::string& s) {
  double v = 0;
  const char* b = s.data();
  // from_chars does not accept a leading plus sign, though PDF numbers may have one.
  if (!s.empty() && s[0] == '+') ++b;
  auto r = std::from_chars(b, s.data() + s.size(), v);
  // Unreadable or infinite numbers count as 0, so no NaN or infinity enters the matrices.
  if (r.ec != std::errc() || !std::isfinite(v)) return 0;
  return v;
}

// Takes the last n operands, those next to the operator: "9 1 2 Td" with n = 2 gives 1 and 2. With
// too few operands it returns false and leaves out untouched.
bool Numbers(const Op& op, size_t n, double* out) {
  if (op.operands.size() < n) return false;
  for (size_t i = 0; i < n; ++i) out[i] = Number(op.operands[op.operands.size() - n + i]);
  return true;
}

bool IsPathConstruction(const std::string& o) {
  return o == "m" || o == "l" || o == "c" || o == "v" || o == "y" || o == "h" || o == "re";
}
bool IsPathPainting(const std::string& o) {
  return o == "S" || o == "s" || o == "f" || o == "F" || o == "f*" || o == "B" || o == "B*" || o == "b" ||
         o == "b*" || o == "n";
}

// Reads a size from the dictionary text of an inline image, where keys may be abbreviated. For "BI
// /W 16 /H 8 ID" the long key /Width is not found, then /W yields 16. Without either key the
// result is 0.
long InlineDimension(const std::string& raw, const char* shortKey, const char* longKey) {
  for (const char* key : {longKey, shortKey}) {
    const std::string k = std::string("/") + key;
    size_t at = 0;
    while ((at = raw.find(k, at)) != std::string::npos) {
      size_t q = at + k.size();
      // The byte after the key must end the name; otherwise /W would match the beginning of some
      // longer name.
      if (q < raw.size() && !IsSpace(raw[q]) && !IsDelimiter(raw[q])) {
        at = q;
        continue;
      }
      while (q < raw.size() && IsSpace(raw[q])) ++q;
      long v = 0;
      std::from_chars(raw.data() + q, raw.data() + raw.size(), v);
      return v;
    }
  }
  return 0;
}

// The part of the graphics state that object descriptions need. It is copied as a whole by q and
// put back by Q, so a field added here is saved and restored with the rest.
struct State {
  Matrix ctm;
  std::string font, size;
  std::string fillPattern, strokePattern;
  long renderMode = 0;
};

// Keeps the pattern a colour operator selects (a name operand of scn/SCN); any other colour
// choice paints without one.
void NoteColour(const Op& o, State& state) {
  const std::string& name = o.op;
  // Lower-case colour operators set the fill, upper-case ones the stroke; the two patterns are
  // tracked separately.
  const bool fill = name == "scn" || name == "sc" || name == "cs" || name == "g" || name == "rg" || name == "k";
  const bool stroke = name == "SCN" || name == "SC" || name == "CS" || name == "G" || name == "RG" || name == "K";
  if (!fill && !stroke) return;
  std::string pattern;
  // "/P1 scn" selects pattern P1, whereas "1 0 0 rg" leaves the name empty and so clears an
  // earlier pattern. The size test ignores a bare slash.
  if ((name == "scn" || name == "SCN") && !o.operands.empty() && o.operands.back().size() > 1 &&
      o.operands.back()[0] == '/')
    pattern = o.operands.back().substr(1);
  (fill ? state.fillPattern : state.strokePattern) = pattern;
}

// The result is a bit mask, 1 for fill and 2 for stroke: "B" gives 3, "n" gives 0.
long PathPaint(const std::string& o) {
  long paint = 0;
  if (o == "f" || o == "F" || o == "f*" || o == "B" || o == "B*" || o == "b" || o == "b*") paint |= 1;
  if (o == "S" || o == "s" || o == "B" || o == "B*" || o == "b" || o == "b*") paint |= 2;
  return paint;
}

// Text render modes 0-2 and 4-6 fill, stroke or both; 3 and 7 paint nothing.
long TextPaint(long mode) {
  // Modes 4 to 6 paint like 0 to 2 and add the glyphs to the clip, which does not matter here: 6 %
  // 4 is 2, fill and stroke.
  switch (mode % 4) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    default: return 0;
  }
}

}  // namespace

// The product applies x first and y second. Scaling by 2 and then moving by 10 sends 3 to 16; with
// the factors swapped it would give 26.
Matrix Multiply(const Matrix& x, const Matrix& y) {
  return {x.a * y.a + x.b * y.c,       x.a * y.b + x.b * y.d,       x.c * y.a + x.d * y.c,
          x.c * y.b + x.d * y.d,       x.e * y.a + x.f * y.c + y.e, x.e * y.b + x.f * y.d + y.f};
}

// Returns false for a matrix that flattens the plane and leaves r as it was. The negated
// comparison also catches a NaN determinant. r must not be the same object as m, because r.a is
// written before m.a is read.
bool Invert(const Matrix& m, Matrix& r) {
  const double det = m.a * m.d - m.b * m.c;
  if (!(std::fabs(det) > 1e-300) || !std::isfinite(det)) return false;
  r.a = m.d / det;
  r.b = -m.b / det;
  r.c = -m.c / det;
  r.d = m.a / det;
  r.e = -(m.e * r.a + m.f * r.c);
  r.f = -(m.e * r.b + m.f * r.d);
  return true;
}

// Never fails as a whole: damaged input ends the loop early, and the operators and objects found
// so far are returned. Object ranges are indexes into ops with an exclusive end, so inserting or
// erasing operators makes them stale.
ParsedStream ParseContentStream(std::string_view bytes) {
  ParsedStream out;
  Lexer lexer(bytes);
  std::vector<std::string> operands;
  std::vector<State> stack;
  State state;
  // -1 means that no path is open; otherwise this is the index of the operator that began it.
  long pathStart = -1;
  bool clip = false;
  long textStart = -1;
  Span text;
  std::string token;
  for (;;) {
    const size_t tokenStart = lexer.position();
    Lexer::Kind k = lexer.Next(token);
    if (k == Lexer::kEnd) break;
    if (k == Lexer::kOperand) {
      if (operands.size() < kMaxOperands) operands.push_back(token);
      continue;
    }
    Op op;
    op.op = token;
    op.operands = std::move(operands);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly before the next
    // operator collects its operands.
    operands.clear();
    if (token == "BI") {
      // The operator's own start: the lexer stands after it.
      size_t biStart = tokenStart;
      while (biStart < bytes.size() && IsSpace(bytes[biStart])) ++biStart;
      // Without an EI there is no telling where the image data stops, so parsing ends and the BI
      // is not stored.
      if (!lexer.InlineImage(biStart, op.raw)) break;
      // WriteOp writes an inline image from raw alone, so operands in front of BI have no place to
      // go.
      op.operands.clear();
    }
    const size_t index = out.ops.size();
    out.ops.push_back(std::move(op));
    const Op& o = out.ops.back();
    const std::string& name = o.op;

    // Colour and render mode are noted before the text branch, because they may change between BT
    // and ET, where the loop continues early.
    NoteColour(o, state);
    if (name == "Tr" && !o.operands.empty()) {
      // Modes are 0 to 7; any other number (a damaged stream) leaves the mode as it was.
      const double mode = Number(o.operands.back());
      if (mode >= 0 && mode <= 7) state.renderMode = static_cast<long>(mode);
    }
    if (textStart >= 0) {
      // The paint stays open until a show operator paints something: after invisible text in mode
      // 3 it is still 0, so a later run in mode 0 sets it to 1.
      if ((name == "Tj" || name == "TJ" || name == "'" || name == "\"") && !text.paint) {
        // What the first shown glyphs paint with.
        text.paint = TextPaint(state.renderMode < 0 ? 0 : state.renderMode);
        if (text.paint & 1) text.fillPattern = state.fillPattern;
        if (text.paint & 2) text.strokePattern = state.strokePattern;
      }
      if (name == "Tf" && o.operands.size() >= 2) {
        if (text.fonts.empty() && text.inheritedFont.empty()) text.inheritedFont.clear();
        text.fonts.push_back(o.operands[o.operands.size() - 2].substr(1));
        // The font outlives the text object, so the shared state is updated as well; a later BT
        // without a Tf of its own then finds it. For "/F1 12 Tf" the font is F1 and the size 12.
        state.font = text.fonts.back();
        state.size = o.operands.back();
      } else if ((name == "Tj" || name == "TJ" || name == "'" || name == "\"") && text.fonts.empty() &&
                 text.inheritedFont.empty() && !state.font.empty()) {
        // Text shown before any Tf in this object uses the font set earlier in the stream. It is
        // recorded so that the object can be understood without what precedes it.
        text.inheritedFont = state.font;
        text.inheritedSize = state.size;
      }
      if (name == "ET") {
        text.end = index + 1;
        // The inherited font was used first, so it goes to the front: F1 from outside followed by
        // a Tf for F2 gives F1, F2.
        if (!text.inheritedFont.empty()) text.fonts.insert(text.fonts.begin(), text.inheritedFont);
        out.objects.push_back(text);
        textStart = -1;
      }
      continue;
    }
    if (IsPathConstruction(name)) {
      if (pathStart < 0) {
        pathStart = static_cast<long>(index);
        clip = false;
      }
      continue;
    }
    if (name == "W" || name == "W*") {
      // A clip operator may come without path construction before it; it then opens the range
      // itself.
      if (pathStart < 0) pathStart = static_cast<long>(index);
      clip = true;
      continue;
    }
    if (IsPathPainting(name)) {
      Span span;
      // Kind 6 is a path that ends in "n" and paints nothing, usually a clip. With "re", "W", "n"
      // at indexes 4, 5 and 6 the span is 4 to 7 with clip set.
      span.kind = name == "n" ? 6 : 0;
      span.begin = pathStart >= 0 ? static_cast<size_t>(pathStart) : index;
      span.end = index + 1;
      span.ctm = state.ctm;
      span.clip = clip;
      span.paint = PathPaint(name);
      if (span.paint & 1) span.fillPattern = state.fillPattern;
      if (span.paint & 2) span.strokePattern = state.strokePattern;
      out.objects.push_back(span);
      pathStart = -1;
      clip = false;
      continue;
    }
    pathStart = -1;  // a path that was not painted draws nothing
    clip = false;
    if (name == "q") {
      if (stack.size() < 4096) stack.push_back(state);
    } else if (name == "Q") {
      // A Q without a matching q leaves the state alone.
      if (!stack.empty()) {
        state = stack.back();
        stack.pop_back();
      }
    } else if (name == "cm") {
      double v[6];
      // The new matrix goes on the left, so it acts before the current one. After a scale by 2, a
      // move by 5 shifts the page position by 10.
      if (Numbers(o, 6, v)) state.ctm = Multiply({v[0], v[1], v[2], v[3], v[4], v[5]}, state.ctm);
    } else if (name == "Tf") {
      if (o.operands.size() >= 2) {
        state.font = o.operands[o.operands.size() - 2].substr(1);
        state.size = o.operands.back();
      }
    } else if (name == "BT") {
      textStart = static_cast<long>(index);
      // Starts afresh, so that fonts, patterns and paint of the previous text object do not carry
      // over.
      text = Span();
      text.kind = 1;
      text.begin = index;
      text.ctm = state.ctm;
    } else if (name == "Do" || name == "sh" || name == "BI") {
      Span span;
      span.kind = name == "Do" ? 2 : name == "sh" ? 5 : 3;
      span.begin = index;
      span.end = index + 1;
      span.ctm = state.ctm;
      // The operand is a name such as /Im1, stored without its slash to match the resource name.
      // An inline image has no name.
      if (name != "BI" && !o.operands.empty()) span.name = o.operands.back().substr(1);
      if (name == "BI") {
        span.width = InlineDimension(o.raw, "W", "Width");
        span.height = InlineDimension(o.raw, "H", "Height");
      }
      out.objects.push_back(span);
    }
  }
  if (textStart >= 0) {  // an unterminated text object still counts
    text.end = out.ops.size();
    if (!text.inheritedFont.empty()) text.fonts.insert(text.fonts.begin(), text.inheritedFont);
    out.objects.push_back(text);
  }
  return out;
}

// Writes plain decimals, because PDF has no exponent notation. 12.5 becomes "12.500000" and is
// trimmed to "12.5"; 100 loses its zeros only down to the point and then the point, giving "100".
std::string FormatNumber(double v) {
  if (!std::isfinite(v)) v = 0;
  if (std::fabs(v) < 1e-9) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string WriteOp(const Op& op) {
  if (op.op == "BI") return op.raw + "\n";
  std::string s;
  for (const std::string& operand : op.operands) {
    s += operand;
    s += ' ';
  }
  s += op.op;
  s += '\n';
  return s;
}

namespace {

// The map at p and its derivative there: an affine map that agrees with it to first order.
Matrix LocalAffine(const double* h, double x, double y) {
  // h holds a 3x3 map for row vectors: x and y go to u / w and v / w. With h[2] and h[5] at 0 and
  // h[8] at 1 it is affine, and the result equals h itself.
  const double u = x * h[0] + y * h[3] + h[6];
  const double v = x * h[1] + y * h[4] + h[7];
  const double w = x * h[2] + y * h[5] + h[8];
  // Where w vanishes the point maps to infinity and has no derivative, so the default matrix is
  // returned.
  if (!(std::fabs(w) > 1e-12)) return {};
  const double X = u / w, Y = v / w;
  // d(u/w)/dx = (h0 - X h2) / w ...
  Matrix m;
  // Quotient rule. With h[0] = h[4] = h[8] = 1, h[2] = 0.001 and the rest 0, the point (1000, 0)
  // has w = 2 and X = 500, so m.a = (1 - 0.5) / 2 = 0.25.
  m.a = (h[0] - X * h[2]) / w;
  m.b = (h[1] - Y * h[2]) / w;
  m.c = (h[3] - X * h[5]) / w;
  m.d = (h[4] - Y * h[5]) / w;
  // The translation is chosen so that the point itself lands exactly on (X, Y); in the example 500
  // - 250 = 250.
  m.e = X - (x * m.a + y * m.c);
  m.f = Y - (x * m.b + y * m.d);
  return m;
}

Op MakeOp(const char* name, std::vector<std::string> operands) {
  Op op;
  op.op = name;
  op.operands = std::move(operands);
  return op;
}

}  // namespace

// Follows the text matrix through the moving operators, leaves those out, and puts one absolute Tm
// before each run that starts at a new position. Each run gets its own affine approximation of h,
// taken at its origin, because text can only be placed by an affine matrix.
std::vector<Op> MapTextOps(const std::vector<Op>& ops, const Matrix& ctm, const double* h) {
  std::vector<Op> out;
  Matrix tm, tlm, inverse;
  const bool invertible = Invert(ctm, inverse);
  // Without an inverse the mapped position cannot be expressed under ctm, so the operators are
  // returned unchanged.
  if (!invertible) return ops;
  double leading = 0;
  bool positioned = true;  // the next run starts at tm, not after the previous run
  for (const Op& o : ops) {
    const std::string& n = o.op;
    double v[6];
    if (n == "BT") {
      tm = tlm = Matrix();
      positioned = true;
      out.push_back(o);
    } else if (n == "Td" && Numbers(o, 2, v)) {
      tlm = Multiply({1, 0, 0, 1, v[0], v[1]}, tlm);
      tm = tlm;
      positioned = true;
    } else if (n == "TD" && Numbers(o, 2, v)) {
      // TD also sets the leading to minus its y operand: "0 -14 TD" means a leading of 14. As TD
      // itself is left out, a TL carries that setting on.
      leading = -v[1];
      tlm = Multiply({1, 0, 0, 1, v[0], v[1]}, tlm);
      tm = tlm;
      positioned = true;
      out.push_back(MakeOp("TL", {FormatNumber(leading)}));
    } else if (n == "Tm" && Numbers(o, 6, v)) {
      tm = tlm = {v[0], v[1], v[2], v[3], v[4], v[5]};
      positioned = true;
    } else if (n == "T*") {
      tlm = Multiply({1, 0, 0, 1, 0, -leading}, tlm);
      tm = tlm;
      positioned = true;
    } else if (n == "TL" && Numbers(o, 1, v)) {
      leading = v[0];
      out.push_back(o);
    } else if (n == "Tj" || n == "TJ" || n == "'" || n == "\"") {
      Op show = o;
      // The quote operators move to the next line and then show. They become a plain Tj, since
      // their built-in move would be applied on top of the Tm written here.
      if (n == "'" || n == "\"") {
        tlm = Multiply({1, 0, 0, 1, 0, -leading}, tlm);
        tm = tlm;
        positioned = true;
        // The double quote also sets word and character spacing, in that order, and both stay in
        // force afterwards, so they are written as operators of their own.
        if (n == "\"" && o.operands.size() >= 3) {
          out.push_back(MakeOp("Tw", {o.operands[0]}));
          out.push_back(MakeOp("Tc", {o.operands[1]}));
        }
        show = MakeOp("Tj", {o.operands.empty() ? std::string("()") : o.operands.back()});
      }
      if (positioned && invertible) {
        const Matrix page = Multiply(tm, ctm);
        const Matrix mapped = Multiply(page, LocalAffine(h, page.e, page.f));
        // ctm still applies when the stream is drawn, so its effect is divided out. With ctm
        // scaling by 2, a run at x = 10 lies at 20 on the page; moved by 6 to 26, it needs 13 in
        // Tm.
        const Matrix m = Multiply(mapped, inverse);
        out.push_back(MakeOp("Tm", {FormatNumber(m.a), FormatNumber(m.b), FormatNumber(m.c), FormatNumber(m.d),
                                    FormatNumber(m.e), FormatNumber(m.f)}));
      }
      // A following run without a move continues where this one ends. That point depends on glyph
      // widths, which are not known here, so no Tm is written and the viewer advances by itself.
      positioned = false;
      out.push_back(std::move(show));
    } else {
      out.push_back(o);
    }
  }
  return out;
}

}  // namespace vl::editor::content
