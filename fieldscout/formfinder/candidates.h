// Field candidates of one identify run: what the page text and the form detector propose, before
// labels, filtering and naming.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/geometry.h"

namespace fieldscout::formfinder {

enum FieldKind : int32_t { kKindNone = 9, kKindText = 4, kKindCheckBox = 3, kKindRadio = 2, kKindSignature = 7 };

constexpr uint32_t kFlagComb = 0x1000000;
constexpr uint32_t kFlagMultiline = 0x1000;
constexpr uint32_t kSourceFillIn = 0x2;
constexpr uint32_t kSourceRowMode = 0x4;
// Not a detector bit: a fill-in line captioned as a place to sign. It keeps the room above it (a
// signature is taller than typed text) and the caption under it as its name.
constexpr uint32_t kSourceSignatureLine = 0x100;

struct TextWord;

struct FieldCandidate {
  std::u16string name;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int32_t kind = kKindNone;
  uint32_t fieldFlags = 0;
  int32_t page = 0;
  int32_t rowId = -1;
  int32_t maxLength = 0;
  uint32_t sourceFlags = 0;
  int32_t rotation = 0;
  TextWord* label = nullptr;
  double labelDistance = 10000.0;
  std::vector<FieldCandidate> pieces;
  std::u16string displayName;
  std::vector<FieldCandidate> members;
  const FieldCandidate* groupLink = nullptr;
  bool dropMark = false;
  // New sides from the label search; only values above the smallest normal double apply.
  double newX0 = -10000.0, newY0 = 0, newX1 = 0, newY1 = 0;

  Rect rect() const { return {x0, y0, x1, y1}; }
  void setRect(const Rect& r) { x0 = r.x0, y0 = r.y0, x1 = r.x1, y1 = r.y1; }
};

struct TextWord {
  std::u16string text;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int32_t firstFontId = 0;  // the font of the first character in the document's text (0: none)
  // Where each character of `text` starts and ends along the line, when the text layer tells
  // (else empty).
  std::vector<std::pair<double, double>> charSpans;
  Rect rect() const { return {x0, y0, x1, y1}; }
  const FieldCandidate* owner = nullptr;
  double gapBefore = 0, gapAfter = 0;
};

struct TextLine {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double middleY = 0;
  std::vector<TextWord> words;
};

// One record of the form detector, in pixels of the rendered page (top from the image's top row).
struct DetectorRecord {
  int32_t kind, flags, combCells, left, top, width, height, rowId;
};

// Maps detector records into page space: `origin` is the lower-left corner of the region or page
// box (as displayed), `imageHeight` and `dpi` those of the rendered image.
void AddDetectorCandidates(std::vector<FieldCandidate>& out, const std::vector<DetectorRecord>& records,
                           double originX, double originY, int32_t imageHeight, double dpi, int32_t page,
                           int32_t rotation);

// The render the detector sees leaves the page's text out, so a ruled box that holds its caption
// comes back whole. Each text-field candidate from `first` on (not a comb) that holds a caption at
// its top and room under it is cut to the part under the caption (its label search then finds the
// caption above it); when the caption's lowest line names parts spread along the box ("FIRST
// MIDDLE   LAST"), the box is split at those words, each part named after its word (the words may
// stand on lines of their own, where the label search sees only one of them); the parts of a date
// ("MONTH  DAY  YEAR") are one field. A fill-in line, or an empty box of one line's height (no
// table cell), whose caption under it names parts the same way is split likewise, with or without
// `boxes` (text under it that belongs to a lower fill-in line, on its row or under it, is no such
// caption; nor are words under a box that stand nearer to a field under them). A table cell (row mode) that holds other text is a
// heading, which names the column under it: it is removed; so is a table cell with words right
// over an empty cell of the same column (a heading row over rows of data cells). A box that holds other text (a value
// typed into it) is left whole for the label search to drop. A box whose caption keeps it for the
// office's use ("for court use only") is removed, whatever `boxes` says. Without `boxes` only
// fill-in lines are split.
void FitCandidatesToText(std::vector<FieldCandidate>& candidates, size_t first, std::vector<TextLine>& lines,
                         bool boxes = true);

// Each fill-in line from `first` on (from the text or the detector, at most 400 points long: a
// longer one is a section's rule) not named yet whose caption
// right under it asks for a signature ("Signature of Petitioner", "(Signature of attorney)") is
// named after that caption, whatever stands above or beside it; it starts right of a sign-here mark
// ("X") at its left end and reaches up to 16 points into the empty room above it.
void NameSignatureLines(std::vector<FieldCandidate>& candidates, size_t first, std::vector<TextLine>& lines);

// A rule across most of the page (a fill-in line from `first` on over 400 points long, no caption
// before it) with a heading under it, set from its start larger than the page's body text (by
// 15 %), sets off the section the heading opens: it is no line to write on and is removed. The
// captions that name a line are smaller, the next item's text under a line no larger.
void DropSectionRules(std::vector<FieldCandidate>& candidates, size_t first, std::vector<TextLine>& lines);

// A block kept for the office that handles the form, its caption set a word or two a line in a
// column at the block's left ("For / USCIS / Use / Only"): the one who fills the form in writes
// nothing there. Every candidate from `first` on that starts right of the caption's middle and with its middle between
// a caption's height above it and as much below it is removed. A caption in one line is the boxes'
// own (FitCandidatesToText).
void DropOfficeUseBlocks(std::vector<FieldCandidate>& candidates, size_t first, const std::vector<TextLine>& lines);

// A notary's certificate under the signer's lines: its venue ("STATE OF ____ ) ss" over "COUNTY OF
// ____"), the act a few lines under it ("On this ___ day of ___, before me ..."), then the notary's
// lines down to the last one naming the notary or the commission ("Notary Public", "My commission
// expires ____"). The notary fills it in, not the one who fills the form in: every candidate from
// `first` on with its middle from the venue down to that last line is removed. A venue far above
// the act (an affidavit's heading over its whole text) opens no certificate.
void DropNotaryBlocks(std::vector<FieldCandidate>& candidates, size_t first, const std::vector<TextLine>& lines);

// A word that is several captions each in its own brackets, one or two blanks apart ("(Middle Name)
// (Last Name)": the text layer joins words that close), becomes one word per caption, its box cut
// where its characters start and end (shared out by characters where the word does not tell). Run before
// anything points at the lines' words.
void SplitBracketedCaptions(std::vector<TextLine>& lines);

// A fill-in run of the text (from `first` up to `end`) set on a longer ruled line that the detector
// found (from `end` on) is part of that line: the form drew the rule and typed underscores over a
// stretch of it. The run goes, so that the rule is the field, named after its caption. Returns the
// number of runs removed (the detector's candidates move down by as many).
size_t DropRunsOnRules(std::vector<FieldCandidate>& candidates, size_t first, size_t end);

// A fill-in run of the text set in small print (at most 9 points high) leaves no room to write as
// it stands, yet it is drawn to be written on: each fill-in line from `first` up to `end` that low
// reaches up into the empty room above it, as far as a ruled line's room (16 points), stopping
// under the words and other fields above it. One that still has no room is dropped later.
void RoomAboveSmallPrintRuns(std::vector<FieldCandidate>& candidates, size_t first, size_t end,
                             const std::vector<TextLine>& lines);

// A short caption ending in a colon ("Name:", "E-Mail, to this e-mail address:", at most seven
// words) with no line or box after it and at least an inch of its row empty: the room after it, up
// to the next word or field on its row or else the right end of the page's text, becomes a text
// field of a line's height. No field where the lines of a paragraph go on under that room (the
// colon introduces what follows) or where the caption stands in a field. With `boxes` (words in a
// box are no content of it) a box holding words is a frame, no field. Added after `first`.
void AddFieldsAfterColonCaptions(std::vector<FieldCandidate>& candidates, size_t first,
                                 const std::vector<TextLine>& lines, bool boxes = true);

// A fill-in line from `first` on, at least two inches long, with no caption under or before it, no
// blank of a sentence, and at least three lines of writing (48 points) empty over its width above it
// is the foot of a space to write in ("describe it in the space below"): its field takes that room,
// up to the words and fields over it, and is no line any more. Signature lines keep theirs.
void RoomAboveLoneLines(std::vector<FieldCandidate>& candidates, size_t first, const std::vector<TextLine>& lines);

// A block of ruled lines to write on (at least three fill-in lines from `first` on, at least two
// inches long, aligned at both ends and evenly spaced 10-30 points apart, with no caption under,
// over or before any but the top one) is one field: the top line takes in the lines under it, which
// are removed. Lines that each carry a caption stay fields of their own.
void JoinWritingBlocks(std::vector<FieldCandidate>& candidates, size_t first, const std::vector<TextLine>& lines);

// A word someone reads as a caption: a letter or a digit in it. A sign alone (";", "$", "►") is no
// caption.
bool Readable(const std::u16string& text);

// A field from `first` on whose label is a sign with no letter or digit in it, standing left of it
// on its row (a currency sign, "#", a glyph the text layer could not map: "Checking account  $"):
// the sign is the field's unit, not its caption; the nearest word before the sign on its row that
// no field has taken, within an inch of it, names the field instead. Run after the label search.
void NameBeyondSigns(std::vector<FieldCandidate>& candidates, size_t first, std::vector<TextLine>& lines);

// OCR reads the outline of a check box or radio button as a character ("O", "[_]", "©"): a
// recognised character whose middle lies inside such a candidate of the page is that element, not
// part of a word (glued to the caption beside it, it would hide the caption and drop the element).
bool LiesOnButton(const std::vector<FieldCandidate>& candidates, int32_t page, const Rect& character);

// What a line's characters propose: a run of fill-in characters or one check-box character.
struct LineFinding {
  enum Type { kFillIn, kCheckBox } type;
  int32_t first;    // position in the line string
  int32_t count;    // characters (1 for a check box)
  bool fullStops;   // a fill-in run whose last kind was '.'
};

// Walks a line for runs of at least 6 '.' or 3 '_' (a mixed run takes the last kind's minimum) and
// for check-box characters; `isCheckBox` gets the position in the line.
std::vector<LineFinding> FindLineRuns(std::u16string_view line, const std::function<bool(int32_t)>& isCheckBox);

// The candidate of a fill-in run from its first and last character boxes; a run of full stops is
// moved up so that it sits on the line's baseline.
FieldCandidate MakeFillInCandidate(const Rect& first, const Rect& last, bool fullStops, double baseline,
                                   const AffineMatrix& pageMatrix, int32_t page, int32_t rotation);

// Blanks runs of at least 3 '.' or 2 '_' so that fill-in lines never become words.
std::u16string BlankFillIns(std::u16string_view line);

// Orders text lines top first.
void SortTextLines(std::vector<TextLine>& lines);

}  // namespace fieldscout::formfinder
