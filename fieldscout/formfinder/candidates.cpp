// Candidates from detector records and from the fill-in characters of text lines.
#include "formfinder/candidates.h"

#include "core/geometry.h"
#include "formfinder/naming.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace fieldscout::formfinder {

void AddDetectorCandidates(std::vector<FieldCandidate>& out, const std::vector<DetectorRecord>& records,
                           double originX, double originY, int32_t imageHeight, double dpi, int32_t page,
                           int32_t rotation) {
  const double scale = dpi / 72.0;
  for (const DetectorRecord& r : records) {
    FieldCandidate c;
    c.x0 = r.left / scale + originX;
    c.y1 = (imageHeight - r.top) / scale + originY;
    c.x1 = c.x0 + r.width / scale;
    c.y0 = c.y1 - r.height / scale;
    c.kind = r.kind == 1 ? kKindCheckBox : r.kind == 2 ? kKindRadio : kKindText;
    if (r.flags & 1) {
      c.fieldFlags |= kFlagComb;
      c.maxLength = r.combCells;
    }
    c.sourceFlags = static_cast<uint32_t>(r.flags);
    c.rowId = r.rowId;
    c.page = page;
    c.rotation = rotation;
    out.push_back(std::move(c));
  }
}

namespace {

// Room a text field needs, in points.
constexpr double kMinFieldHeight = 8.0;
// The gap the label search leaves between a caption and the field it shortens.
constexpr double kCaptionGap = 0.2;

bool CentreInside(const TextWord& w, const FieldCandidate& c) {
  const double x = (w.x0 + w.x1) / 2, y = (w.y0 + w.y1) / 2;
  return c.x0 < x && x < c.x1 && c.y0 < y && y < c.y1;
}

bool HoldsWords(const FieldCandidate& c, const std::vector<TextLine>& lines) {
  for (const TextLine& line : lines)
    for (const TextWord& w : line.words)
      if (CentreInside(w, c)) return true;
  return false;
}

// The words whose middles lie in c, top first.
std::vector<TextWord*> WordsIn(const FieldCandidate& c, std::vector<TextLine>& lines) {
  std::vector<TextWord*> in;
  for (TextLine& line : lines)
    for (TextWord& w : line.words)
      if (CentreInside(w, c)) in.push_back(&w);
  std::stable_sort(in.begin(), in.end(), [](const TextWord* a, const TextWord* b) { return a->y1 > b->y1; });
  return in;
}

// The owner of words that are what a removed box holds: no caption of any field.
const FieldCandidate& ContentOwner() {
  static const FieldCandidate owner;
  return owner;
}

// Another candidate of c's page with its middle inside c, smaller than c: c frames it.
bool FramesOthers(const std::vector<FieldCandidate>& candidates, size_t first, const FieldCandidate& c) {
  for (size_t k = first; k < candidates.size(); ++k) {
    const FieldCandidate& o = candidates[k];
    if (&o == &c || o.page != c.page) continue;
    const double x = (o.x0 + o.x1) / 2, y = (o.y0 + o.y1) / 2;
    if (c.x0 < x && x < c.x1 && c.y0 < y && y < c.y1 && (o.x1 - o.x0) * (o.y1 - o.y0) < (c.x1 - c.x0) * (c.y1 - c.y0))
      return true;
  }
  return false;
}

// "MONTH  DAY  YEAR", "MM / DD / YYYY": the parts of one date, written in one field.
bool DateParts(const std::vector<TextWord*>& words) {
  static const std::u16string_view parts[] = {u"mm", u"dd", u"yy", u"yyyy", u"month", u"day", u"year", u"mo", u"yr"};
  for (const TextWord* w : words) {
    std::u16string token;
    auto isPart = [&] {
      return token.empty() || std::find(std::begin(parts), std::end(parts), token) != std::end(parts);
    };
    for (char16_t ch : w->text + u' ') {
      if ((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z')) {
        token += static_cast<char16_t>(ch | 0x20);
      } else if (ch == u' ' || ch == u'/' || ch == u'-' || ch == u'(' || ch == u')' || ch == u'.') {
        if (!isPart()) return false;
        token.clear();
      } else {
        return false;
      }
    }
  }
  return true;
}

// Where the words along a caption line name the parts of the field beside it ("FIRST   MIDDLE
// LAST", "Number  Street", "City  State  ZIP Code"): the words spread over [x0, x1] with room to
// write between each two, the first in the field's left quarter. The edges between the parts, or
// none. The parts of a date are no parts of a field, nor is a date's form after its caption.
std::vector<double> PartEdges(std::vector<TextWord*>& words, double x0, double x1) {
  if (words.size() < 2 || DateParts(words)) return {};
  std::sort(words.begin(), words.end(), [](const TextWord* a, const TextWord* b) { return a->x0 < b->x0; });
  // A caption and the form of the date it asks for after it ("Date   MM / DD / YYYY").
  if (DateParts({words.begin() + 1, words.end()})) return {};
  if (words.front()->x0 > x0 + (x1 - x0) / 4) return {};
  std::vector<double> edges;
  for (size_t k = 1; k < words.size(); ++k) {
    const TextWord &a = *words[k - 1], &b = *words[k];
    // Words of one caption phrase stand close; the parts' words leave room to write between them,
    // or stand each in its own brackets.
    const bool bracketed = a.text.ends_with(u')') && b.text.starts_with(u'(');
    if (b.x0 - a.x1 < 3 * (b.y1 - b.y0) && !bracketed) return {};
    edges.push_back(b.x0 - kCaptionGap);
  }
  return edges;
}

// Names a part after its caption word, as the label search takes a label: the word is c's and
// the search keeps it unless it finds a nearer one.
void TakeCaption(FieldCandidate& c, TextWord& w, double distance) {
  c.name = w.text;
  c.label = &w;
  c.labelDistance = distance;
  w.owner = &c;
}

// c cut at `edges` into parts left to right, each named after its word of `words` (sorted left to
// right, one per part); c keeps the first, the others are returned. `distance` gives a word's
// distance from its part.
std::vector<FieldCandidate> SplitAt(FieldCandidate& c, const std::vector<double>& edges,
                                    const std::vector<TextWord*>& words,
                                    const std::function<double(const FieldCandidate&, const TextWord&)>& distance) {
  std::vector<FieldCandidate> parts;
  if (edges.empty()) return parts;
  for (size_t k = 0; k < edges.size(); ++k) {
    FieldCandidate part = c;
    part.x0 = edges[k];
    part.x1 = k + 1 < edges.size() ? edges[k + 1] : c.x1;
    parts.push_back(std::move(part));
  }
  c.x1 = edges.front();
  TakeCaption(c, *words[0], distance(c, *words[0]));
  for (size_t k = 0; k < parts.size(); ++k) TakeCaption(parts[k], *words[k + 1], distance(parts[k], *words[k + 1]));
  return parts;
}

// A box whose caption stands at its top ("Plaintiff's name, address, and telephone no."): the
// words in its upper part, the rest empty. False when the box holds other text or no room is left.
// The caption's lowest line may name the box's parts. The parts after c are returned in `parts`.
bool CutBelowCaption(FieldCandidate& c, std::vector<TextLine>& lines, std::vector<FieldCandidate>& parts) {
  const std::vector<TextWord*> in = WordsIn(c, lines);
  if (in.empty()) return false;
  const double height = c.y1 - c.y0;
  double bottom = in.front()->y0;
  std::vector<TextWord*> lowest;
  for (TextWord* w : in) {
    const double h = w->y1 - w->y0;
    // More than a line's spacing under the caption: text of the box's own area (its content).
    if (w->y1 < bottom - 0.8 * h) return false;
    if (w->y1 < bottom + 0.5 * h) lowest.clear();  // a new, lower caption line
    bottom = std::min(bottom, w->y0);
    lowest.push_back(w);
  }
  // A caption at the top starts in the box's upper third and ends well above its middle; text that
  // straddles the middle (a value typed into the box) is not a caption.
  if (c.y1 - in.front()->y1 >= height / 3 || bottom <= c.y0 + 0.35 * height) return false;
  const double y1 = bottom - kCaptionGap;
  if (y1 - c.y0 < kMinFieldHeight) return false;
  c.y1 = y1;
  // As the label search measures a caption above.
  const std::vector<double> edges = PartEdges(lowest, c.x0, c.x1);
  parts = SplitAt(c, edges, lowest, [](const FieldCandidate& part, const TextWord& w) {
    return std::hypot(part.x0 - w.x0, w.y0 - part.y1);
  });
  return true;
}

// How far into a box the line of text set tight over or under it may reach, in word heights: the
// ascenders of the next line of a paragraph under a box in its sentence, the descenders of the line
// over it.
constexpr double kGrazingShare = 1.0 / 3;

// Words outside box c that reach over its top or bottom edge by a little (text set tight round a
// box in running text): the box is made to end clear of them, as long as room to write is left.
// Such words are no content of the box, and the label search would take any word that overlaps a
// box for what it holds.
void ClearGrazingWords(FieldCandidate& c, const std::vector<TextLine>& lines) {
  double y0 = c.y0, y1 = c.y1;
  for (const TextLine& line : lines)
    for (const TextWord& w : line.words) {
      if (w.x1 <= c.x0 || w.x0 >= c.x1 || w.y1 <= c.y0 || w.y0 >= c.y1 || CentreInside(w, c)) continue;
      const double reach = kGrazingShare * (w.y1 - w.y0);
      if (w.y0 < c.y0 && w.y1 - c.y0 <= reach) y0 = std::max(y0, w.y1 + kCaptionGap);
      else if (w.y1 > c.y1 && c.y1 - w.y0 <= reach) y1 = std::min(y1, w.y0 - kCaptionGap);
    }
  if (y1 - y0 < kMinFieldHeight) return;
  c.y0 = y0, c.y1 = y1;
}

// A caption that asks for its answer after it, on its row ("Name:").
bool EndsInColon(const std::u16string& text) { return text.ends_with(u':'); }

// Words joined one blank apart, in lower case, blanks not repeated.
std::u16string Squeezed(const std::vector<const TextWord*>& words) {
  std::u16string caption;
  for (const TextWord* w : words) {
    for (char16_t ch : w->text) caption += ch < 0x80 ? static_cast<char16_t>(std::tolower(ch)) : ch;
    caption += u' ';
  }
  std::u16string squeezed;
  for (char16_t ch : caption)
    if (ch != u' ' || (!squeezed.empty() && squeezed.back() != u' ')) squeezed += ch;
  return squeezed;
}

// A box whose caption keeps it for the office that handles the form ("DOCKET NO. (FOR COURT USE
// ONLY)", "For office use only"): the one who fills the form in writes nothing there.
bool ReservedForOffice(const FieldCandidate& c, std::vector<TextLine>& lines) {
  const std::vector<TextWord*> in = WordsIn(c, lines);
  return Squeezed({in.begin(), in.end()}).find(u"use only") != std::u16string::npos;
}

// How far apart the sides of two cells of one table column may be drawn, in points.
constexpr double kColumnSlack = 3.0;
// How many times wider than a row's label column the cell it labels is, at least.
constexpr double kLabelColumnShare = 4.0;

// A table cell that holds words and stands right over an empty cell of the same column: the
// heading of a column of data cells, which it names; no field of its own, whatever room its
// caption leaves under it.
bool HeadsEmptyCell(const std::vector<FieldCandidate>& candidates, size_t first, const FieldCandidate& c,
                    const std::vector<TextLine>& lines) {
  if (!(c.sourceFlags & kSourceRowMode) || !HoldsWords(c, lines)) return false;
  for (size_t k = first; k < candidates.size(); ++k) {
    const FieldCandidate& o = candidates[k];
    if (&o == &c || o.page != c.page || !(o.sourceFlags & kSourceRowMode) || o.kind != kKindText) continue;
    if (std::fabs(o.x0 - c.x0) > kColumnSlack || std::fabs(o.x1 - c.x1) > kColumnSlack) continue;
    if (std::fabs(o.y1 - c.y0) > kColumnSlack || HoldsWords(o, lines)) continue;
    return true;
  }
  return false;
}

// A table row's first cell that holds words, narrow beside a cell of its row at least four times
// as wide holding text that is more than a caption at its top (a section's text, a sentence with
// blanks in it): the row's label ("Section 3"), no field, whatever room its label leaves under it.
// A data cell beside another ("Date signed" beside the signature) is not that much narrower.
bool LabelsItsRow(const std::vector<FieldCandidate>& candidates, size_t first, const FieldCandidate& c,
                  std::vector<TextLine>& lines) {
  if (!(c.sourceFlags & kSourceRowMode) || !HoldsWords(c, lines)) return false;
  const FieldCandidate* next = nullptr;
  for (size_t k = first; k < candidates.size(); ++k) {
    const FieldCandidate& o = candidates[k];
    if (&o == &c || o.page != c.page || !(o.sourceFlags & kSourceRowMode) || o.rowId != c.rowId) continue;
    if (o.x1 <= c.x0 + kColumnSlack) return false;  // a cell before it: not the row's first
    if (std::fabs(o.x0 - c.x1) <= kColumnSlack) next = &o;
  }
  if (!next || next->x1 - next->x0 < kLabelColumnShare * (c.x1 - c.x0) || !HoldsWords(*next, lines)) return false;
  FieldCandidate content = *next;
  std::vector<FieldCandidate> parts;
  return !CutBelowCaption(content, lines, parts);
}

// A word under fill-in line c that stands on the row of another fill-in line lower than c and
// under it (a sentence with a blank in it), or under another such line nearer to it (lines stacked
// closer than the reach of staggered captions), is that line's text, no caption of c's parts.
bool TextOfAnotherLine(const std::vector<FieldCandidate>& candidates, size_t first, const FieldCandidate& c,
                       const TextWord& w) {
  const double h = w.y1 - w.y0;
  for (size_t k = first; k < candidates.size(); ++k) {
    const FieldCandidate& o = candidates[k];
    if (&o == &c || o.page != c.page || o.kind != kKindText || !(o.sourceFlags & kSourceFillIn)) continue;
    if (o.x1 <= c.x0 || o.x0 >= c.x1 || o.y0 >= c.y0 - 0.5 * h) continue;
    const bool sameRow = o.y0 < w.y1 && o.y1 > w.y0;
    const bool between = o.y0 >= w.y1 - 0.5 * h && o.x0 < w.x1 && o.x1 > w.x0;
    if (sameRow || between) return true;
  }
  return false;
}

// The words right under a fill-in line, within `reach` word heights of it.
std::vector<TextWord*> CaptionUnder(const FieldCandidate& c, std::vector<TextLine>& lines, double reach = 1.0) {
  std::vector<TextWord*> under;
  for (TextLine& line : lines)
    for (TextWord& w : line.words) {
      const double h = w.y1 - w.y0, x = (w.x0 + w.x1) / 2;
      if (h > 0 && c.x0 < x && x < c.x1 && w.y1 < c.y0 + 0.3 * h && w.y1 > c.y0 - reach * h) under.push_back(&w);
    }
  return under;
}

// The parts of fill-in line or box c that the captions right under it name, c keeping the first.
// Captions of parts may be set on two staggered rows ("MIDDLE  LAST" over "FIRST"); text reaching
// past c's ends (the sentence under a row of fields) is no caption of a part.
std::vector<FieldCandidate> SplitAtCaptionsUnder(const std::vector<FieldCandidate>& candidates, size_t first,
                                                 FieldCandidate& c, std::vector<TextLine>& lines) {
  std::vector<TextWord*> under = CaptionUnder(c, lines, 1.5);
  std::erase_if(under, [&](const TextWord* w) {
    const double h = w->y1 - w->y0;
    return w->x0 < c.x0 - h || w->x1 > c.x1 + h || TextOfAnotherLine(candidates, first, c, *w);
  });
  const std::vector<double> edges = PartEdges(under, c.x0, c.x1);
  // The caption under a part is the part's own: the heading over the line or the caption before it
  // names the whole row, so no word the label search finds later takes the part from it.
  return SplitAt(c, edges, under, [](const FieldCandidate&, const TextWord&) { return 0.0; });
}

// The tallest box that holds one answer's parts side by side, in points.
constexpr double kOneLineBox = 36.0;

// An empty box of one line's height (no table cell) with words right under it that stand nearer
// to it than to any field under them: they are its captions. Captions set over the boxes of the
// next row stand nearer to those.
bool EmptyBoxCaptionedUnder(const std::vector<FieldCandidate>& candidates, size_t first, const FieldCandidate& c,
                            std::vector<TextLine>& lines) {
  if (c.sourceFlags & (kSourceRowMode | kSourceFillIn) || c.y1 - c.y0 > kOneLineBox || HoldsWords(c, lines))
    return false;
  const std::vector<TextWord*> under = CaptionUnder(c, lines);
  if (under.empty()) return false;
  for (const TextWord* w : under)
    for (size_t k = first; k < candidates.size(); ++k) {
      const FieldCandidate& o = candidates[k];
      // A box under the word may reach up past the word's foot (its descenders' room).
      if (&o == &c || o.page != c.page || o.x1 <= w->x0 || o.x0 >= w->x1 || o.y1 >= w->y1 || o.y0 >= w->y0)
        continue;
      if (w->y0 - o.y1 <= c.y0 - w->y1) return false;
    }
  return true;
}

// A lone mark where a form says "sign here": "X", "x", a ballot or multiplication X.
bool SignHereMark(const std::u16string& text) {
  return text == u"X" || text == u"x" || text == u"\u2717" || text == u"\u2718" || text == u"\u00D7";
}

// Room a signature takes above its line: more than a line of typing.
constexpr double kSignatureRoom = 16.0;
// A rule across most of a page (over 5.5 inches) sets off a section, its heading under it; a line
// to sign on is shorter.
constexpr double kLongestSignatureLine = 400.0;

// A fill-in line with a caption under it that asks for a signature: the line is named after it. The
// caption names the line's purpose, so it outranks any word above or beside the line (distance 0);
// a sign-here mark on the line's left end is no writing space, and the field reaches up into the
// empty room above the line.
void TakeSignatureCaption(FieldCandidate& c, const std::vector<TextWord*>& under, std::vector<TextLine>& lines,
                          double ceiling) {
  TextWord* caption = nullptr;
  for (TextWord* w : under)
    if (HasSignatureWord(w->text) && (!caption || w->y1 > caption->y1)) caption = w;
  if (!caption) return;
  TakeCaption(c, *caption, 0.0);
  c.sourceFlags |= kSourceSignatureLine;
  for (TextLine& line : lines)
    for (TextWord& w : line.words) {
      // On the line's left end, or just before it: the mark is the line's, no caption of another.
      const double x = (w.x0 + w.x1) / 2;
      if (!SignHereMark(w.text) || x < c.x0 - 2 * (w.y1 - w.y0) || x > c.x0 + (c.x1 - c.x0) / 4) continue;
      if (w.y1 <= c.y0 || w.y0 >= c.y1) continue;
      if (x > c.x0) c.x0 = w.x1 + kCaptionGap;
      w.owner = &c;
    }
  double top = std::min(c.y0 + kSignatureRoom, ceiling);
  for (const TextLine& line : lines)
    for (const TextWord& w : line.words)
      if (w.x1 > c.x0 && w.x0 < c.x1 && w.y0 >= c.y1 - kCaptionGap) top = std::min(top, w.y0 - kCaptionGap);
  c.y1 = std::max(c.y1, top);
}

}  // namespace

void FitCandidatesToText(std::vector<FieldCandidate>& candidates, size_t first, std::vector<TextLine>& lines,
                         bool boxes) {
  for (size_t i = first; i < candidates.size(); ++i) {
    FieldCandidate& c = candidates[i];
    if (c.kind != kKindText || (c.fieldFlags & kFlagComb)) continue;
    if (!(c.sourceFlags & kSourceFillIn)) ClearGrazingWords(c, lines);
    if (!(c.sourceFlags & kSourceFillIn) && ReservedForOffice(c, lines)) {
      candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(i));
      --i;
      continue;
    }
    std::vector<FieldCandidate> parts;
    if (c.sourceFlags & kSourceFillIn) {
      parts = SplitAtCaptionsUnder(candidates, first, c, lines);
    } else if (EmptyBoxCaptionedUnder(candidates, first, c, lines)) {
      // The captions under an empty one-line box name its parts as they do under a line, whatever
      // ConsiderFieldsWithContent says of what a box holds.
      parts = SplitAtCaptionsUnder(candidates, first, c, lines);
    } else if (boxes &&
               (HeadsEmptyCell(candidates, first, c, lines) || LabelsItsRow(candidates, first, c, lines) ||
                (!CutBelowCaption(c, lines, parts) && HoldsWords(c, lines)))) {
      // A table cell that holds text and is no captioned box, that heads empty cells or labels
      // its row, is a heading: it names the column under it, and is no field. Any other box that
      // holds text and is no captioned box is a frame round other fields and their captions, a
      // banner or a box filled in: no field either, whichever field's caption its words are. The
      // words of a banner or a box filled in are its title or value, no other field's caption.
      if (!(c.sourceFlags & kSourceRowMode) && !FramesOthers(candidates, first, c))
        for (TextWord* w : WordsIn(c, lines))
          if (!w->owner) w->owner = &ContentOwner();
      candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(i));
      --i;
      continue;
    }
    // The parts follow their box, in reading order.
    candidates.insert(candidates.begin() + static_cast<std::ptrdiff_t>(i) + 1, parts.begin(), parts.end());
    i += parts.size();
  }
}

void NameSignatureLines(std::vector<FieldCandidate>& candidates, size_t first, std::vector<TextLine>& lines) {
  for (size_t i = first; i < candidates.size(); ++i) {
    FieldCandidate& c = candidates[i];
    if (c.kind != kKindText || !(c.sourceFlags & kSourceFillIn) || c.label) continue;
    if (c.x1 - c.x0 > kLongestSignatureLine) continue;
    // Not into another field above it.
    double ceiling = c.y0 + kSignatureRoom;
    for (size_t k = first; k < candidates.size(); ++k) {
      const FieldCandidate& o = candidates[k];
      if (k != i && o.page == c.page && o.x1 > c.x0 && o.x0 < c.x1 && o.y0 >= c.y1 - kCaptionGap)
        ceiling = std::min(ceiling, o.y0);
    }
    TakeSignatureCaption(c, CaptionUnder(c, lines), lines, ceiling);
  }
}

namespace {

// The height of most of the page's words: its body text.
double BodyTextHeight(const std::vector<TextLine>& lines) {
  std::vector<double> heights;
  for (const TextLine& line : lines)
    for (const TextWord& w : line.words)
      if (w.y1 > w.y0) heights.push_back(w.y1 - w.y0);
  if (heights.empty()) return 0;
  std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2), heights.end());
  return heights[heights.size() / 2];
}

// Words on c's row left of it, as far as a caption before a line stands ("Comments: ____").
bool CaptionBefore(const FieldCandidate& c, const std::vector<TextLine>& lines) {
  constexpr double kCaptionRoom = 72.0;
  for (const TextLine& line : lines)
    for (const TextWord& w : line.words)
      if (w.y1 > c.y0 && w.y0 < c.y1 && w.x1 <= c.x0 + 1 && w.x1 > c.x0 - kCaptionRoom) return true;
  return false;
}

}  // namespace

// How much taller than the body text a heading's words are, at least.
constexpr double kHeadingSize = 1.15;

void DropSectionRules(std::vector<FieldCandidate>& candidates, size_t first, std::vector<TextLine>& lines) {
  const double body = BodyTextHeight(lines);
  for (size_t i = first; i < candidates.size(); ++i) {
    const FieldCandidate& c = candidates[i];
    if (c.kind != kKindText || !(c.sourceFlags & kSourceFillIn) || (c.sourceFlags & kSourceSignatureLine)) continue;
    if (c.label || c.x1 - c.x0 <= kLongestSignatureLine || CaptionBefore(c, lines)) continue;
    const std::vector<TextWord*> under = CaptionUnder(c, lines);
    if (under.empty()) continue;
    // The words under a line that name it are small print, and the next item's text under a line
    // is body text; a heading is set larger than the text it heads, from the rule's start.
    const TextWord* start = *std::min_element(under.begin(), under.end(),
                                              [](const TextWord* a, const TextWord* b) { return a->x0 < b->x0; });
    const bool heading = std::all_of(under.begin(), under.end(), [&](const TextWord* w) {
      return w->y1 - w->y0 >= kHeadingSize * body;
    });
    if (!heading || start->x0 > c.x0 + (start->y1 - start->y0)) continue;
    candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(i));
    --i;
  }
}

namespace {

// The widest line of a caption set a word or two a line, in points.
constexpr double kStackedLineWidth = 80.0;

// The lines under `top` that go on a caption set a word or two a line in a column ("For", "USCIS",
// "Use", "Only"), `top` first: each narrow, centred on the first, at most half a line's height
// below the one before.
std::vector<const TextLine*> StackedCaption(const std::vector<TextLine>& lines, const TextLine& top) {
  std::vector<const TextLine*> stack{&top};
  const double centre = (top.x0 + top.x1) / 2;
  for (bool more = top.x1 - top.x0 <= kStackedLineWidth; more;) {
    const TextLine& last = *stack.back();
    const double h = last.y1 - last.y0;
    const TextLine* next = nullptr;
    for (const TextLine& l : lines) {
      if (&l == &last || l.y1 > last.y0 + 0.2 * h || l.y1 < last.y0 - 0.5 * h) continue;
      if (l.x1 - l.x0 > kStackedLineWidth || std::fabs((l.x0 + l.x1) / 2 - centre) > h) continue;
      if (!next || l.y1 > next->y1) next = &l;
    }
    more = next != nullptr;
    if (next) stack.push_back(next);
  }
  return stack;
}

}  // namespace

void DropOfficeUseBlocks(std::vector<FieldCandidate>& candidates, size_t first, const std::vector<TextLine>& lines) {
  for (const TextLine& top : lines) {
    const std::vector<const TextLine*> stack = StackedCaption(lines, top);
    std::vector<const TextWord*> words;
    Rect caption = {top.x0, top.y0, top.x1, top.y1};
    // The caption of the block is the stack from its first line to the one that ends it.
    for (size_t k = 0; k < stack.size() && words.size() <= 6; ++k) {
      for (const TextWord& w : stack[k]->words) words.push_back(&w);
      caption = Union(caption, {stack[k]->x0, stack[k]->y0, stack[k]->x1, stack[k]->y1});
      std::u16string text = Squeezed(words);
      while (!text.empty() && (text.back() == u' ' || text.back() == u'.' || text.back() == u')')) text.pop_back();
      const bool office = text.starts_with(u"for ") || text.find(u"office") != std::u16string::npos;
      if (k == 0 || !office || !text.ends_with(u"use only")) continue;
      // The caption may fill its column almost to the block's first boxes.
      const double reach = caption.y1 - caption.y0, right = (caption.x0 + caption.x1) / 2;
      auto inBlock = [&](const FieldCandidate& c) {
        const double middle = (c.y0 + c.y1) / 2;
        return c.x0 > right && middle >= caption.y0 - reach && middle <= caption.y1 + reach;
      };
      candidates.erase(
          std::remove_if(candidates.begin() + static_cast<std::ptrdiff_t>(first), candidates.end(), inBlock),
          candidates.end());
      break;
    }
  }
}

namespace {

// How far under its venue a notary's act starts, and how far under the act the notary's lines end,
// in points.
constexpr double kVenueToAct = 120.0;
constexpr double kActToEnd = 320.0;

std::u16string LineText(const TextLine& line) {
  std::vector<const TextWord*> words;
  for (const TextWord& w : line.words) words.push_back(&w);
  return Squeezed(words);
}

}  // namespace

void DropNotaryBlocks(std::vector<FieldCandidate>& candidates, size_t first, const std::vector<TextLine>& lines) {
  std::vector<std::u16string> texts;
  for (const TextLine& line : lines) texts.push_back(LineText(line));
  auto below = [&](size_t k, const TextLine& under, double within) {
    return lines[k].y1 <= under.y0 + 0.2 * (under.y1 - under.y0) && lines[k].y1 >= under.y0 - within;
  };
  for (size_t v = 0; v < lines.size(); ++v) {
    if (!texts[v].starts_with(u"state of")) continue;
    const TextLine& venue = lines[v];
    const double h = venue.y1 - venue.y0;
    const TextLine* act = nullptr;
    bool county = false;
    for (size_t k = 0; k < lines.size(); ++k) {
      if (k == v || !below(k, venue, kVenueToAct)) continue;
      county |= lines[k].y1 >= venue.y0 - 3 * h &&
                (texts[k].starts_with(u"county of") || texts[k].starts_with(u"parish of"));
      if (texts[k].find(u"before me") != std::u16string::npos && (!act || lines[k].y1 > act->y1)) act = &lines[k];
    }
    if (!county || !act) continue;
    const TextLine* end = nullptr;
    for (size_t k = 0; k < lines.size(); ++k) {
      if (!below(k, *act, kActToEnd)) continue;
      const bool notary = texts[k].find(u"notary") != std::u16string::npos ||
                          texts[k].find(u"commission expires") != std::u16string::npos;
      if (notary && (!end || lines[k].y0 < end->y0)) end = &lines[k];
    }
    if (!end) continue;
    // A fill-in line of the venue's row reaches a line's room above it.
    const double top = venue.y1 + h, bottom = end->y0;
    auto inBlock = [&](const FieldCandidate& c) {
      const double middle = (c.y0 + c.y1) / 2;
      return middle <= top && middle >= bottom;
    };
    candidates.erase(
        std::remove_if(candidates.begin() + static_cast<std::ptrdiff_t>(first), candidates.end(), inBlock),
        candidates.end());
  }
}

void SplitBracketedCaptions(std::vector<TextLine>& lines) {
  for (TextLine& line : lines) {
    std::vector<TextWord> words;
    for (TextWord& w : line.words) {
      // Where one bracketed caption ends and the next begins: ") (" or ")  (".
      const std::u16string& t = w.text;
      std::vector<std::pair<size_t, size_t>> pieces;  // [first, end) of each caption
      bool all = t.size() > 2 && t.front() == u'(' && t.back() == u')';
      int depth = 0;
      size_t start = 0;
      for (size_t k = 0; all && k < t.size(); ++k) {
        depth += t[k] == u'(' ? 1 : t[k] == u')' ? -1 : 0;
        if (depth < 0) all = false;
        if (depth != 0 || t[k] != u')' || k + 1 == t.size()) continue;
        // Each piece a bracketed caption of its own, no brackets left open ("(a (b) c)" is one).
        size_t next = k + 1;
        while (next < t.size() && next - k <= 2 && t[next] == u' ') ++next;
        if (next == k + 1 || next - k > 3 || t[next] != u'(') {
          all = false;
          continue;
        }
        pieces.emplace_back(start, k + 1);
        start = next;
        k = next - 1;
      }
      if (!all || pieces.empty() || depth != 0) {
        words.push_back(std::move(w));
        continue;
      }
      pieces.emplace_back(start, t.size());
      const bool measured = w.charSpans.size() == t.size();
      const double perChar = (w.x1 - w.x0) / static_cast<double>(t.size());
      // Where the piece of characters [first, end) starts and ends.
      auto begins = [&](size_t first) {
        if (first == 0) return w.x0;
        return measured ? w.charSpans[first].first : w.x0 + perChar * static_cast<double>(first);
      };
      auto ends = [&](size_t end) {
        if (end == t.size()) return w.x1;
        return measured ? w.charSpans[end - 1].second : w.x0 + perChar * static_cast<double>(end);
      };
      for (size_t p = 0; p < pieces.size(); ++p) {
        const auto [first, end] = pieces[p];
        TextWord piece = w;
        piece.text = t.substr(first, end - first);
        piece.x0 = begins(first);
        piece.x1 = ends(end);
        if (measured)
          piece.charSpans.assign(w.charSpans.begin() + static_cast<std::ptrdiff_t>(first),
                                 w.charSpans.begin() + static_cast<std::ptrdiff_t>(end));
        const double h = w.y1 - w.y0;
        piece.gapBefore = p == 0 ? w.gapBefore : (piece.x0 - ends(pieces[p - 1].second)) / h;
        piece.gapAfter = p + 1 == pieces.size() ? w.gapAfter : (begins(pieces[p + 1].first) - piece.x1) / h;
        words.push_back(std::move(piece));
      }
    }
    line.words = std::move(words);
  }
}

namespace {

// The label search drops a fill-in line this low; the room a ruled fill-in line gets above it.
constexpr double kSmallPrintRun = 9.0;
constexpr double kLineRoom = 16.0;

}  // namespace

size_t DropRunsOnRules(std::vector<FieldCandidate>& candidates, size_t first, size_t end) {
  end = std::min(end, candidates.size());
  const auto onRule = [&](const FieldCandidate& run) {
    if (run.kind != kKindText || !(run.sourceFlags & kSourceFillIn)) return false;
    const double h = run.y1 - run.y0;
    for (size_t k = end; k < candidates.size(); ++k) {
      const FieldCandidate& rule = candidates[k];
      if (rule.page != run.page || rule.kind != kKindText || !(rule.sourceFlags & kSourceFillIn)) continue;
      // The underscores' foot lies on the rule, within the rule's ends, and the rule reaches past them.
      if (std::fabs(run.y0 - rule.y0) < h / 2 && rule.x0 <= run.x0 + kCaptionGap && run.x1 <= rule.x1 + kCaptionGap &&
          rule.x1 - rule.x0 > run.x1 - run.x0 + h)
        return true;
    }
    return false;
  };
  const auto from = candidates.begin() + static_cast<std::ptrdiff_t>(std::min(first, end));
  const auto to = candidates.begin() + static_cast<std::ptrdiff_t>(end);
  const auto kept = std::remove_if(from, to, onRule);
  const size_t removed = static_cast<size_t>(to - kept);
  candidates.erase(kept, to);
  return removed;
}

void RoomAboveSmallPrintRuns(std::vector<FieldCandidate>& candidates, size_t first, size_t end,
                             const std::vector<TextLine>& lines) {
  end = std::min(end, candidates.size());
  for (size_t i = first; i < end; ++i) {
    FieldCandidate& c = candidates[i];
    if (c.kind != kKindText || !(c.sourceFlags & kSourceFillIn) || c.y1 - c.y0 > kSmallPrintRun) continue;
    const double middle = (c.y0 + c.y1) / 2;
    double top = c.y0 + kLineRoom;
    // Words and fields above it, over its width (the words beside it on its row are its captions).
    for (const TextLine& line : lines)
      for (const TextWord& w : line.words)
        if (w.x1 > c.x0 && w.x0 < c.x1 && w.y0 > middle) top = std::min(top, w.y0 - kCaptionGap);
    for (size_t k = 0; k < candidates.size(); ++k) {
      const FieldCandidate& o = candidates[k];
      if (k != i && o.page == c.page && o.x1 > c.x0 && o.x0 < c.x1 && o.y0 > middle) top = std::min(top, o.y0);
    }
    c.y1 = std::max(c.y1, top);
  }
}

namespace {

// The least empty room over a line that makes it the foot of a space to write in: three lines of
// writing.
constexpr double kFreeTextRoom = 3 * kLineRoom;
// The narrowest such space: two inches.
constexpr double kFreeTextWidth = 144.0;

}  // namespace

void RoomAboveLoneLines(std::vector<FieldCandidate>& candidates, size_t first, const std::vector<TextLine>& lines) {
  for (size_t i = first; i < candidates.size(); ++i) {
    FieldCandidate& c = candidates[i];
    if (c.kind != kKindText || !(c.sourceFlags & kSourceFillIn) || (c.sourceFlags & kSourceSignatureLine)) continue;
    if (c.x1 - c.x0 < kFreeTextWidth) continue;  // a short line in a column of figures
    double top = std::numeric_limits<double>::infinity();  // nothing over it: no room it ends
    bool captioned = false;
    for (const TextLine& line : lines)
      for (const TextWord& w : line.words) {
        const double h = w.y1 - w.y0;
        // A caption before it stands on it, close to its start, as does the rest of a sentence it
        // is a blank of, after it; a caption under it stands close under it and is shorter than it
        // (text under its whole width is the next paragraph's).
        const bool onIt = w.y0 < c.y0 + h && w.y1 > c.y0;
        captioned |= onIt && w.x1 <= c.x0 + 1 && w.x1 > c.x0 - 2 * h;
        captioned |= onIt && w.x0 >= c.x1 - 1 && w.x0 < c.x1 + 2 * h;
        if (w.x1 <= c.x0 || w.x0 >= c.x1) continue;
        captioned |= w.y1 <= c.y0 + 0.3 * h && w.y1 > c.y0 - 0.5 * h && w.x1 - w.x0 < 0.75 * (c.x1 - c.x0);
        if (w.y0 > c.y0) top = std::min(top, w.y0 - kCaptionGap);
      }
    for (size_t k = first; k < candidates.size(); ++k) {
      const FieldCandidate& o = candidates[k];
      if (k != i && o.page == c.page && o.x1 > c.x0 && o.x0 < c.x1 && o.y0 > c.y0) top = std::min(top, o.y0);
    }
    if (captioned || std::isinf(top) || top - c.y0 < kFreeTextRoom) continue;
    c.y1 = std::max(c.y1, top);
    // A writing area now, no line: the label search leaves it its height.
    c.sourceFlags &= ~kSourceFillIn;
  }
}

namespace {

// A block of lines to write on: as wide as a column of text, aligned at both ends, evenly spaced a
// line of handwriting apart. Lines set by hand in a word processor stray from their spacing by up
// to a fifth of it.
constexpr double kBlockLineWidth = 144.0;
constexpr double kBlockEndSlack = 3.0;
constexpr double kBlockPitchMin = 10.0, kBlockPitchMax = 30.0, kBlockPitchSlack = 2.0, kBlockPitchShare = 0.2;
// Room left of a line where its own caption would stand ("City ____").
constexpr double kBlockCaptionRoom = 72.0;

bool IsBlockLine(const FieldCandidate& c) {
  return c.kind == kKindText && (c.sourceFlags & kSourceFillIn) && !(c.sourceFlags & kSourceSignatureLine) &&
         !c.label && c.x1 - c.x0 >= kBlockLineWidth;
}

// Words between the line `below` and the line above it (from `below.y0` up to `aboveY0`) over the
// line's width, or on its row left of it: the lines are captioned fields of their own.
bool WordsAtOrOver(const FieldCandidate& below, double aboveY0, const std::vector<TextLine>& lines) {
  for (const TextLine& line : lines)
    for (const TextWord& w : line.words) {
      const double x = (w.x0 + w.x1) / 2, y = (w.y0 + w.y1) / 2;
      if (y > below.y0 && y < aboveY0 && x > below.x0 && x < below.x1) return true;
      if (w.y1 > below.y0 && w.y0 < below.y1 && w.x1 <= below.x0 + 1 && w.x1 > below.x0 - kBlockCaptionRoom)
        return true;
    }
  return false;
}

// Another field on the row of line k, beside it: the line is one of a row of fields (a table's
// columns of lines), not a line of a block.
bool FieldBeside(const std::vector<FieldCandidate>& candidates, size_t first, size_t k) {
  const FieldCandidate& c = candidates[k];
  for (size_t i = first; i < candidates.size(); ++i) {
    const FieldCandidate& o = candidates[i];
    if (i == k || o.page != c.page || o.y1 <= c.y0 || o.y0 >= c.y0 + kBlockPitchMin) continue;
    if (o.x1 <= c.x0 || o.x0 >= c.x1) return true;
  }
  return false;
}

}  // namespace

void JoinWritingBlocks(std::vector<FieldCandidate>& candidates, size_t first, const std::vector<TextLine>& lines) {
  std::vector<size_t> order;
  for (size_t i = first; i < candidates.size(); ++i)
    if (IsBlockLine(candidates[i])) order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return candidates[a].y0 > candidates[b].y0; });
  std::vector<bool> joined(candidates.size(), false);
  for (size_t k = 0; k < order.size(); ++k) {
    if (joined[order[k]]) continue;
    std::vector<size_t> block{order[k]};
    double pitch = 0;
    for (size_t m = k + 1; m < order.size(); ++m) {
      const FieldCandidate &last = candidates[block.back()], &next = candidates[order[m]];
      if (joined[order[m]] || next.page != last.page) continue;
      if (std::fabs(next.x0 - last.x0) > kBlockEndSlack || std::fabs(next.x1 - last.x1) > kBlockEndSlack) continue;
      const double step = last.y0 - next.y0;
      if (step < kBlockPitchMin) continue;
      if (step > kBlockPitchMax ||
          (pitch > 0 && std::fabs(step - pitch) > std::max(kBlockPitchSlack, kBlockPitchShare * pitch)))
        break;
      if (WordsAtOrOver(next, last.y0, lines) || FieldBeside(candidates, first, order[m])) break;
      if (pitch == 0) pitch = step;
      block.push_back(order[m]);
    }
    if (block.size() < 3) continue;
    FieldCandidate& top = candidates[block.front()];
    // A writing area now, no line: the label search leaves it its height, and would drop it for
    // any word in it. The room over the top line may reach into the text set close above it (the
    // question the lines answer): the block ends under that text.
    top.sourceFlags &= ~kSourceFillIn;
    for (const TextLine& line : lines)
      for (const TextWord& w : line.words)
        if (w.x1 > top.x0 && w.x0 < top.x1 && w.y0 > top.y0 && w.y0 < top.y1) top.y1 = w.y0 - kCaptionGap;
    for (size_t b = 1; b < block.size(); ++b) {
      const FieldCandidate& line = candidates[block[b]];
      top.x0 = std::min(top.x0, line.x0);
      top.x1 = std::max(top.x1, line.x1);
      top.y0 = std::min(top.y0, line.y0);
      joined[block[b]] = true;
    }
  }
  size_t out = first;
  for (size_t i = first; i < candidates.size(); ++i)
    if (!joined[i]) {
      if (out != i) candidates[out] = std::move(candidates[i]);
      ++out;
    }
  candidates.resize(out);
}

namespace {

// The least room after a colon caption that asks for an answer, in points; the most words of such
// a caption.
constexpr double kColonFieldRoom = 72.0;
constexpr size_t kColonCaptionWords = 7;
// How far under a colon the lines it introduces start, and how close over a caption its line
// before stands, in word heights.
constexpr double kColonIntroReach = 1.5;
constexpr double kCaptionLineGap = 0.35;

size_t WordCount(const std::u16string& text) {
  size_t n = 0;
  bool inWord = false;
  for (char16_t ch : text) {
    const bool blank = ch == u' ';
    if (!blank && !inWord) ++n;
    inWord = !blank;
  }
  return n;
}

}  // namespace

void AddFieldsAfterColonCaptions(std::vector<FieldCandidate>& candidates, size_t first,
                                 const std::vector<TextLine>& lines, bool boxes) {
  double margin = 0;
  for (const TextLine& line : lines)
    for (const TextWord& w : line.words) margin = std::max(margin, w.x1);
  const int32_t page = first < candidates.size() ? candidates[first].page : 0;
  const int32_t rotation = first < candidates.size() ? candidates[first].rotation : 0;
  const size_t end = candidates.size();
  std::vector<FieldCandidate> added;
  for (const TextLine& line : lines)
    for (const TextWord& w : line.words) {
      const double h = w.y1 - w.y0;
      if (h <= 0 || !EndsInColon(w.text) || WordCount(w.text) > kColonCaptionWords) continue;
      // The row's room after the caption: up to the next word or field on it.
      double right = margin;
      for (const TextLine& other : lines)
        for (const TextWord& o : other.words)
          if (o.x0 >= w.x1 && o.y0 < w.y1 && o.y1 > w.y0) right = std::min(right, o.x0 - 0.5 * h);
      const double x0 = w.x1 + kCaptionGap, y0 = w.y0 - 0.3 * h, y1 = w.y1 + 0.3 * h;
      bool inField = false;
      std::vector<const FieldCandidate*> under;
      for (size_t k = first; k < end; ++k) {
        const FieldCandidate& c = candidates[k];
        // A box still holding words when they do not count as its content is a frame the label
        // search drops, no field.
        const bool frame = boxes && c.kind == kKindText && !(c.sourceFlags & kSourceFillIn) && HoldsWords(c, lines);
        if (c.page != page || frame) continue;
        // A field over the caption or the room's start (a box cut under its caption reaches up
        // into the row) leaves it no room.
        inField |= Intersects(c.rect(), w.rect()) || Intersects(c.rect(), Rect{x0, y0, x0 + kColonFieldRoom, y1});
        if (c.x1 > x0 && c.y0 < y1 && c.y1 > y0) right = std::min(right, c.x0 - 0.5 * h);
        // A field close under the room: the one the caption introduces ("In re the marriage of:"
        // over the parties' lines).
        under.push_back(&c);
      }
      if (inField || right - x0 < kColonFieldRoom) continue;
      for (const FieldCandidate* c : under) {
        const double across = std::min(c->x1, right) - std::max(c->x0, x0);
        inField |= c->y1 <= y0 && c->y1 > w.y0 - kColonIntroReach * h && across > (right - x0) / 2;
      }
      if (inField) continue;
      // Text close under the room across half its width: the colon introduces the lines after it
      // ("To the best of my knowledge:"). A line close over the caption: the caption is the end of
      // a longer one or of a sentence.
      bool introduces = false;
      for (const TextLine& other : lines)
        for (const TextWord& o : other.words) {
          const double across = std::min(o.x1, right) - std::max(o.x0, x0);
          introduces |= o.y1 <= w.y0 && o.y1 > w.y0 - kColonIntroReach * h && across > (right - x0) / 2;
          introduces |= o.y0 >= w.y1 - 0.2 * h && o.y0 < w.y1 + kCaptionLineGap * h && o.x0 < w.x1 && o.x1 > w.x0;
        }
      if (introduces) continue;
      FieldCandidate c;
      c.setRect({x0, y0, right, y1});
      c.kind = kKindText;
      c.page = page;
      c.rotation = rotation;
      added.push_back(std::move(c));
    }
  candidates.insert(candidates.end(), added.begin(), added.end());
}

namespace {

// How far before a sign the caption it follows stands, at most, in points.
constexpr double kCaptionBeforeSign = 72.0;

}  // namespace

// Past Latin-1 the blocks of punctuation, currency, letterlike and other symbols up to the dingbats
// hold signs, not letters; so do the private-use area (a symbol font's glyphs) and the replacement
// character.
bool Readable(const std::u16string& text) {
  return std::any_of(text.begin(), text.end(), [](char16_t ch) {
    if ((ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z')) return true;
    if (ch < 0xC0 || ch == 0xD7 || ch == 0xF7 || ch == 0xFFFD) return false;
    if (ch >= 0xE000 && ch <= 0xF8FF) return false;
    return ch < 0x2000 || ch > 0x2BFF;
  });
}

void NameBeyondSigns(std::vector<FieldCandidate>& candidates, size_t first, std::vector<TextLine>& lines) {
  for (size_t i = first; i < candidates.size(); ++i) {
    FieldCandidate& c = candidates[i];
    const TextWord* sign = c.label;
    if (!sign || Readable(sign->text) || sign->x1 > c.x0 + kCaptionGap) continue;
    TextWord* caption = nullptr;
    for (TextLine& line : lines)
      for (TextWord& w : line.words) {
        if (w.owner || !Readable(w.text) || w.y1 <= sign->y0 || w.y0 >= sign->y1) continue;
        if (w.x1 > sign->x0 || w.x1 < sign->x0 - kCaptionBeforeSign) continue;
        if (!caption || w.x1 > caption->x1) caption = &w;
      }
    if (!caption) continue;
    c.name = caption->text;
    c.label = caption;
    caption->owner = &c;
  }
}

bool LiesOnButton(const std::vector<FieldCandidate>& candidates, int32_t page, const Rect& character) {
  const double x = (character.x0 + character.x1) / 2, y = (character.y0 + character.y1) / 2;
  return std::any_of(candidates.begin(), candidates.end(), [&](const FieldCandidate& c) {
    return c.page == page && (c.kind == kKindCheckBox || c.kind == kKindRadio) && c.x0 < x && x < c.x1 && c.y0 < y &&
           y < c.y1;
  });
}

std::vector<LineFinding> FindLineRuns(std::u16string_view s, const std::function<bool(int32_t)>& isCheckBox) {
  std::vector<LineFinding> found;
  char16_t r = 0;
  int32_t m = 0, n = 0, p = -1;
  const int32_t last = static_cast<int32_t>(s.size()) - 1;
  for (int32_t k = 0; k <= last; ++k) {
    const char16_t c = s[k];
    bool ends;
    if (k == last && n > 0) {
      if (c == r) ++n;
      ends = true;
    } else {
      ends = !(r != 0 && c == r);
    }
    // A run only ends when one is in progress: an empty run is never emitted.
    if (ends && n > 0 && n >= m) {
      found.push_back({LineFinding::kFillIn, p, n, r == u'.'});
      n = 0;
      p = -1;
      if (k == last && c == r) break;  // the line's last character closed the run
    }
    // The character that ends a run is still tested, so "____☐" keeps its box.
    if (c != u'.' && c != u'_' && isCheckBox && isCheckBox(k)) {
      found.push_back({LineFinding::kCheckBox, k, 1, false});
      n = 0;
      p = -1;
    }
    if (c == u'.' || c == u'_') {
      r = c;
      m = c == u'.' ? 6 : 3;
      ++n;
      if (p < 0) p = k;
    } else {
      r = 0, m = 0, n = 0, p = -1;
    }
  }
  return found;
}

FieldCandidate MakeFillInCandidate(const Rect& b1, const Rect& b2, bool fullStops, double baseline,
                                   const AffineMatrix& pageMatrix, int32_t page, int32_t rotation) {
  Rect r{b1.x0, std::min(b1.y0, b2.y0), b2.x1, std::max(b1.y1, b2.y1)};
  if (fullStops) {
    const double height = r.y1 - r.y0;
    r.y0 = baseline;
    r.y1 = baseline + height;
  }
  FieldCandidate c;
  c.setRect(TransformRectBounds(pageMatrix, r));
  c.kind = kKindText;
  c.page = page;
  c.sourceFlags = kSourceFillIn;
  c.rotation = rotation;
  return c;
}

std::u16string BlankFillIns(std::u16string_view line) {
  std::u16string out(line);
  size_t k = 0;
  while (k < out.size()) {
    const char16_t c = out[k];
    if (c != u'.' && c != u'_') {
      ++k;
      continue;
    }
    size_t e = k;
    while (e < out.size() && out[e] == c) ++e;
    if (e - k >= (c == u'.' ? 3u : 2u)) std::fill(out.begin() + k, out.begin() + e, u' ');
    k = e;
  }
  return out;
}

void SortTextLines(std::vector<TextLine>& lines) {
  std::stable_sort(lines.begin(), lines.end(),
                   [](const TextLine& a, const TextLine& b) { return a.middleY > b.middleY; });
}

}  // namespace fieldscout::formfinder
