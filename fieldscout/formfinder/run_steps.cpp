// The page steps over the editor's objects: the editor's text, form and OCR are read through the
// adapters and handed to the field finder's steps.
#include "formfinder/run_steps.h"

#include "core/page_render.h"
#include "core/plugin.h"
#include "core/utilities.h"
#include "core/values.h"
#include "formfinder/editor_adapters.h"
#include "formfinder/ocr_params.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace fieldscout::formfinder {

// What the steps keep between calls of one operation object.
struct StepData {
  vl::ComPtr<IPdfDocument> document;  // of the current run, for its fonts
  std::unique_ptr<CheckBoxGlyphs> glyphs;
  std::unique_ptr<EditorFieldWriter> writer;
  std::unique_ptr<FieldCreation> creation;
  // The page space of the last OCR page, to the page as displayed (identity when the page was
  // rendered as displayed).
  AffineMatrix ocrToDisplayed;
  // Detector records whose outlines the next OCR page leaves out.
  std::vector<PSF_FORM_RECORD> ocrMask;
  // Page index → the page is read in its own space (ReadsInOwnSpace), for the run's document.
  std::map<LONG, bool> ownSpace;
};

namespace {

// How far above and below an element its caption may stand, in points, and how much further a cut
// between them and the rest of the page may move to fall between two lines of text.
constexpr double kFarAbovePt = 30;
constexpr double kFarBelowPt = 16;
constexpr double kLineGapSearchPt = 12;

// Whites out the strokes of an outline along one side: in the zone [x0, x1) x [y0, y1), the dark
// pixels of runs along the side (rows when `across`, else columns) at least `run` pixels long, gaps
// of noise up to two pixels bridged, and the short pieces a turned stroke leaves at its ends (flush
// with a long run beside them). Letters touching the outline have no such runs and stay whole. A
// run through a word of capitals set tight (their bars and stems less than the gap apart) is as
// long, but its letters' stems reach `reach` pixels across it on both sides, where a stroke has
// paper (or the other rule of a double outline, which is no stem).
void ClearStrokes(std::vector<BYTE>& pixels, LONG width, LONG height, LONG x0, LONG y0, LONG x1, LONG y1, bool across,
                  LONG run, LONG reach) {
  constexpr BYTE kDark = 215;  // below the noise of a scanner's paper, above a light scanned stroke
  constexpr LONG kGap = 2;
  x0 = std::clamp<LONG>(x0, 0, width), x1 = std::clamp<LONG>(x1, 0, width);
  y0 = std::clamp<LONG>(y0, 0, height), y1 = std::clamp<LONG>(y1, 0, height);
  const LONG lines0 = across ? y0 : x0, lines1 = across ? y1 : x1;
  const LONG along0 = across ? x0 : y0, along1 = across ? x1 : y1;
  if (lines1 <= lines0) return;
  auto at = [&](LONG l, LONG a) -> BYTE& { return across ? pixels[l * width + a] : pixels[a * width + l]; };
  struct Run {
    LONG first, last;
  };
  std::vector<std::vector<Run>> runs(static_cast<size_t>(lines1 - lines0));
  for (LONG l = lines0; l < lines1; ++l) {
    std::vector<Run>& found = runs[static_cast<size_t>(l - lines0)];
    LONG first = -1, last = -1;
    for (LONG a = along0; a < along1; ++a) {
      if (at(l, a) >= kDark) continue;
      if (first >= 0 && a - last > kGap + 1) found.push_back({first, last}), first = -1;
      if (first < 0) first = a;
      last = a;
    }
    if (first >= 0) found.push_back({first, last});
  }
  const LONG lines = across ? height : width;
  // Share of a run's pixels with ink `reach` lines before it and after it, at most, for a stroke.
  constexpr double kLetters = 0.3;
  // A letter's stem there has paper beside it; a second rule of a double outline has none.
  const LONG along = across ? width : height;
  auto stem = [&](LONG l, LONG a) {
    const bool paperBefore = a >= reach && at(l, a - reach) >= kDark;
    const bool paperAfter = a + reach < along && at(l, a + reach) >= kDark;
    return at(l, a) < kDark && (paperBefore || paperAfter);
  };
  auto throughLetters = [&](LONG l, const Run& r) {
    if (l - reach < 0 || l + reach >= lines) return false;
    LONG both = 0;
    for (LONG a = r.first; a <= r.last; ++a) both += stem(l - reach, a) && stem(l + reach, a);
    return both > kLetters * static_cast<double>(r.last - r.first + 1);
  };
  for (LONG l = lines0; l < lines1; ++l) {
    std::vector<Run>& found = runs[static_cast<size_t>(l - lines0)];
    found.erase(std::remove_if(found.begin(), found.end(),
                               [&](const Run& r) { return r.last - r.first + 1 >= run && throughLetters(l, r); }),
                found.end());
  }
  auto isLong = [&](const Run& r) { return r.last - r.first + 1 >= run; };
  auto flushBeside = [&](LONG l, const Run& r) {
    for (LONG n : {l - 1, l + 1}) {
      if (n < lines0 || n >= lines1) continue;
      for (const Run& o : runs[static_cast<size_t>(n - lines0)])
        if (isLong(o) && (std::abs(o.first - r.first) <= kGap + 1 || std::abs(o.last - r.last) <= kGap + 1)) return true;
    }
    return false;
  };
  for (LONG l = lines0; l < lines1; ++l)
    for (const Run& r : runs[static_cast<size_t>(l - lines0)])
      if (isLong(r) || flushBeside(l, r))
        for (LONG a = r.first; a <= r.last; ++a) at(l, a) = 255;
}

// Whites out the stroke of a fill-in line whose top edge lies near row `edge`. Piece by piece along
// the line, its stroke is the rows dark over most of the piece, a stroke's thickness at most (drawn
// whole, as dashes or as underscores), followed from piece to piece as a turned scan moves it. A
// caption set tight under the line keeps the tops of its letters, which a band cleared whole cut
// ("Middle" read as "Middie", "State" as "Siaie"); `clearLongRuns` clears the long runs of the
// zone [zoneTop, zoneBottom) as along a box's side, for a faint or broken stroke, but not under the
// stroke where it was found: the row along the tops of a caption's small letters runs as long.
void ClearFillLineStroke(std::vector<BYTE>& pixels, LONG width, LONG height, LONG xFrom, LONG xTo, LONG edge, LONG band,
                         double dpi, LONG zoneTop, LONG zoneBottom, const std::function<void()>& clearLongRuns) {
  constexpr BYTE kDark = 215;  // as for the strokes along a box's side
  constexpr double kStroke = 0.5, kRule = 0.85;
  const LONG piece = std::max(4L, std::lround(8 * dpi / 72));
  const LONG thickest = std::max(2L, std::lround(3 * dpi / 72));
  xFrom = std::clamp<LONG>(xFrom, 0, width), xTo = std::clamp<LONG>(xTo, 0, width);
  if (xTo <= xFrom || height <= 0) return;
  auto px = [&](LONG x, LONG y) -> BYTE& { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; };
  struct Rows {
    LONG top = -1, bottom = -1;  // the stroke's rows [top, bottom), top -1 when none was found
  };
  const LONG pieces = (xTo - xFrom + piece - 1) / piece;
  // The stroke's rows in piece k whose top lies in [lo, hi]: the run of dark rows starting nearest
  // to `near`.
  auto find = [&](LONG k, LONG lo, LONG hi, LONG near) {
    const LONG a = xFrom + k * piece, b = std::min(xTo, a + piece);
    auto dark = [&](LONG y) {
      if (y < 0 || y >= height) return false;
      LONG n = 0;
      for (LONG x = a; x < b; ++x) n += px(x, y) < kDark;
      return n >= kStroke * static_cast<double>(b - a);
    };
    Rows best;
    for (LONG y = lo; y <= hi; ++y) {
      if (!dark(y) || dark(y - 1)) continue;
      LONG end = y;
      while (end < height && end - y <= thickest && dark(end)) ++end;
      if (end - y > thickest) continue;  // a dark block, no stroke
      if (best.top < 0 || std::abs(y - near) < std::abs(best.top - near)) best = {y, end};
    }
    return best;
  };
  std::vector<Rows> rows(static_cast<size_t>(pieces));
  for (LONG k = 0; k < pieces; ++k) rows[static_cast<size_t>(k)] = find(k, edge - band, edge + band, edge);
  // Onwards from the pieces found, both ways, the stroke a row or two further each piece at most.
  for (int pass = 0; pass < 2; ++pass)
    for (LONG i = 0; i < pieces; ++i) {
      const LONG k = pass == 0 ? i : pieces - 1 - i, from = pass == 0 ? k - 1 : k + 1;
      if (from < 0 || from >= pieces || rows[static_cast<size_t>(k)].top >= 0) continue;
      const Rows& seen = rows[static_cast<size_t>(from)];
      if (seen.top >= 0) rows[static_cast<size_t>(k)] = find(k, seen.top - 2, seen.top + 2, seen.top);
    }
  // A letter set tight against the stroke (a "T"'s bar) darkens its piece's rows next to it: the
  // stroke is as thick as along most of the line, on the side where its neighbours' stroke lies.
  std::vector<LONG> thickness;
  for (const Rows& r : rows)
    if (r.top >= 0) thickness.push_back(r.bottom - r.top);
  if (!thickness.empty()) {
    std::nth_element(thickness.begin(), thickness.begin() + thickness.size() / 2, thickness.end());
    const LONG usual = thickness[thickness.size() / 2];
    for (LONG k = 0; k < pieces; ++k) {
      Rows& r = rows[static_cast<size_t>(k)];
      if (r.top < 0 || r.bottom - r.top <= usual + 1) continue;
      bool topKept = false;
      for (LONG n : {k - 1, k + 1})
        if (n >= 0 && n < pieces) {
          const Rows& o = rows[static_cast<size_t>(n)];
          topKept = topKept || (o.top >= 0 && o.bottom - o.top <= usual + 1 && std::abs(o.top - r.top) <= 1);
        }
      if (topKept) {
        r.bottom = r.top + usual;
      } else {
        r.top = r.bottom - usual;
      }
    }
  }
  zoneTop = std::clamp<LONG>(zoneTop, 0, height), zoneBottom = std::clamp<LONG>(zoneBottom, 0, height);
  std::vector<BYTE> before;
  for (LONG y = zoneTop; y < zoneBottom; ++y)
    before.insert(before.end(), pixels.begin() + y * width + xFrom, pixels.begin() + y * width + xTo);
  clearLongRuns();
  for (LONG k = 0; k < pieces; ++k) {
    const Rows& r = rows[static_cast<size_t>(k)];
    if (r.top < 0) continue;
    const LONG a = xFrom + k * piece, b = std::min(xTo, a + piece);
    for (LONG y = std::max(zoneTop, r.bottom + 1); y < zoneBottom; ++y) {
      const BYTE* was = before.data() + static_cast<size_t>((y - zoneTop) * (xTo - xFrom) + (a - xFrom));
      // A rule under the line (another element's side) is dark all along; letters leave gaps.
      if (std::count_if(was, was + (b - a), [](BYTE v) { return v < kDark; }) >= kRule * static_cast<double>(b - a))
        continue;
      std::copy(was, was + (b - a), pixels.begin() + y * width + a);
    }
  }
  auto paper = [&](LONG x, LONG y) { return y < 0 || y >= height || px(x, y) >= kDark; };
  for (LONG k = 0; k < pieces; ++k) {
    const Rows& r = rows[static_cast<size_t>(k)];
    const LONG a = xFrom + k * piece, b = std::min(xTo, a + piece);
    if (r.top < 0) {
      // Where the stroke ends inside a piece (too little of it to be found), its stub goes column by
      // column at the neighbour's rows, unless ink goes on beyond them (a letter). A line of dots
      // leaves no stroke to find: the band along its edge goes whole.
      bool stub = false;
      for (LONG from : {k - 1, k + 1}) {
        if (from < 0 || from >= pieces || rows[static_cast<size_t>(from)].top < 0) continue;
        stub = true;
        const Rows& n = rows[static_cast<size_t>(from)];
        for (LONG x = a; x < b; ++x)
          if (paper(x, n.top - 2) && paper(x, n.bottom + 1))
            for (LONG y = std::max<LONG>(0, n.top - 1); y <= std::min<LONG>(height - 1, n.bottom); ++y) px(x, y) = 255;
      }
      if (!stub)
        for (LONG y = std::max<LONG>(0, edge - band); y < std::min<LONG>(height, edge + 2 * band); ++y)
          for (LONG x = a; x < b; ++x) px(x, y) = 255;
      continue;
    }
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = a; x < b; ++x) px(x, y) = 255;
    // The softened rows either side are the stroke's where paper lies beyond them; a letter
    // touching the stroke goes on there and keeps them.
    for (LONG x = a; x < b; ++x) {
      if (r.top - 2 >= 0 && px(x, r.top - 2) >= kDark) px(x, r.top - 1) = 255;
      if (r.bottom + 1 < height && px(x, r.bottom + 1) >= kDark) px(x, r.bottom) = 255;
    }
  }
}

// Whites out what the recognizer would read as letters: the outline of a box or cell (its inside
// may hold a caption on a scan), the whole of a comb or button, the stroke under a fill-in line.
// A box's strokes are cleared, not the band they lie in: on a turned scan a long side runs askew
// across its box's edge, and captions set close to it keep their letters.
void WhiteOut(std::vector<BYTE>& pixels, LONG width, LONG height, const std::vector<PSF_FORM_RECORD>& records,
              double dpi) {
  const int band = std::max(2, static_cast<int>(std::lround(1.2 * dpi / 72)));
  const LONG reach = std::max(3L, std::lround(2 * dpi / 72));  // more than half a stroke, less than a letter
  // A side's runs are longer than a letter's: from twelve points (a tenth of a long side, up to
  // 24 points, where the side is long enough to show it), but never longer than most of the side.
  auto runOf = [&](LONG side) {
    const double pt = dpi / 72;
    return std::max(2L, std::lround(std::min(0.8 * side, std::clamp(0.1 * side, 12 * pt, 24 * pt))));
  };
  auto clear = [&](LONG x0, LONG y0, LONG x1, LONG y1) {
    x0 = std::clamp<LONG>(x0, 0, width), x1 = std::clamp<LONG>(x1, 0, width);
    y0 = std::clamp<LONG>(y0, 0, height), y1 = std::clamp<LONG>(y1, 0, height);
    for (LONG y = y0; y < y1; ++y) std::fill(pixels.begin() + y * width + x0, pixels.begin() + y * width + x1, BYTE{255});
  };
  for (const PSF_FORM_RECORD& r : records) {
    const LONG x0 = r.left, y0 = r.top, x1 = r.left + r.width, y1 = r.top + r.height;
    // How far a side may stray from the box's edge over its length: up to two degrees of turn, and
    // for the upright sides the inner rule of a double outline too, up to two points in from the
    // outer one (left standing, it is read as "|" or "I"). No letter is as tall as a side's runs.
    const LONG twice = std::lround(2 * dpi / 72);
    const LONG acrossSkew = band + std::lround(0.035 * r.width);
    const LONG downSkew = band + twice + std::lround(0.035 * r.height);
    if (r.kind != PSF_FORM_TEXT_FIELD || (r.flags & PSF_FORM_COMB)) {
      clear(x0 - band, y0 - band, x1 + band, y1 + band);
    } else if (r.flags & PSF_FORM_FILL_LINE) {
      const LONG zoneTop = y1 - acrossSkew, zoneBottom = y1 + band + acrossSkew;
      ClearFillLineStroke(pixels, width, height, x0 - band, x1 + band, y1, band, dpi, zoneTop, zoneBottom, [&] {
        ClearStrokes(pixels, width, height, x0 - band, zoneTop, x1 + band, zoneBottom, true, runOf(r.width), reach);
      });
    } else {
      const LONG across = runOf(r.width), down = runOf(r.height);
      ClearStrokes(pixels, width, height, x0 - band, y0 - acrossSkew, x1 + band, y0 + acrossSkew, true, across, reach);
      ClearStrokes(pixels, width, height, x0 - band, y1 - acrossSkew, x1 + band, y1 + acrossSkew, true, across, reach);
      ClearStrokes(pixels, width, height, x0 - downSkew, y0 - band, x0 + downSkew, y1 + band, false, down, reach);
      ClearStrokes(pixels, width, height, x1 - downSkew, y0 - band, x1 + downSkew, y1 + band, false, down, reach);
    }
  }
}

// Recognition costs by the line of text, and a scanned form's paragraphs of instructions cost more
// than its captions. Rows far above and far below every element hold no caption of one: they become
// paper. Each cut is moved outwards to the row with the least ink nearby (a gap between lines of
// text), so that no line is cut across and read as stray letters. `pixels` are upright rows.
void WhiteOutFarRows(std::vector<BYTE>& pixels, LONG width, LONG height, const std::vector<PSF_FORM_RECORD>& records,
                     double dpi) {
  const double pt = dpi / 72;
  const LONG above = std::lround(kFarAbovePt * pt), below = std::lround(kFarBelowPt * pt);
  const LONG slack = std::lround(kLineGapSearchPt * pt);
  constexpr BYTE kInk = 160;  // darker than a scanner's paper and its noise
  std::vector<LONG> ink(static_cast<size_t>(height), 0);
  std::array<size_t, 256> levels{};
  for (LONG y = 0; y < height; ++y) {
    const BYTE* row = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (LONG x = 0; x < width; ++x) ++levels[row[x]];
    ink[static_cast<size_t>(y)] = static_cast<LONG>(std::count_if(row, row + width, [](BYTE v) { return v < kInk; }));
  }
  // The rows left out become paper, not white: the recognizer cuts ink from paper by the page's
  // levels, and a page half of white would move that cut.
  BYTE paper = 255;
  for (size_t level = 0, seen = 0; level < levels.size(); ++level)
    if ((seen += levels[level]) * 2 >= pixels.size()) {
      paper = static_cast<BYTE>(level);
      break;
    }
  // The row with the least ink from `from` outwards by up to `slack` rows (the first such).
  auto gap = [&](LONG from, LONG step) {
    LONG best = std::clamp<LONG>(from, 0, height - 1);
    for (LONG k = 0, y = best; k <= slack && y >= 0 && y < height; ++k, y += step)
      if (ink[static_cast<size_t>(y)] < ink[static_cast<size_t>(best)]) best = y;
    return best;
  };
  std::vector<char> keep(static_cast<size_t>(height), 0);
  for (const PSF_FORM_RECORD& r : records) {
    const LONG y0 = gap(r.top - above, -1), y1 = gap(r.top + r.height + below, 1);
    std::fill(keep.begin() + y0, keep.begin() + std::max(y0, y1 + 1), char{1});
  }
  for (LONG y = 0; y < height; ++y)
    if (!keep[static_cast<size_t>(y)]) std::fill_n(pixels.begin() + static_cast<ptrdiff_t>(y) * width, width, paper);
}

// A dark panel (a banner down the side of a section, a shaded heading) carries its text light on
// dark: the recognizer reads it as one blot and glues the captions beside it into that word. Each
// panel at least `kPanelPt` points both ways and nearly solid is handed over as its negative, dark
// text on paper, the paper round it (the softened edge a scan gives it) left paper.
void InvertDarkPanels(std::vector<BYTE>& pixels, LONG width, LONG height, double dpi) {
  constexpr BYTE kDark = 128;
  constexpr LONG kBlock = 4;
  constexpr double kPanelPt = 8, kSolid = 0.8;
  const LONG bw = width / kBlock, bh = height / kBlock;
  if (bw <= 0 || bh <= 0) return;
  auto px = [&](LONG x, LONG y) -> BYTE& { return pixels[static_cast<size_t>(y) * width + x]; };
  // Blocks mostly dark; light letters leave some of a panel's blocks out.
  std::vector<char> dark(static_cast<size_t>(bw * bh), 0);
  for (LONG by = 0; by < bh; ++by)
    for (LONG bx = 0; bx < bw; ++bx) {
      int n = 0;
      for (LONG y = by * kBlock; y < (by + 1) * kBlock; ++y)
        for (LONG x = bx * kBlock; x < (bx + 1) * kBlock; ++x) n += px(x, y) < kDark;
      dark[static_cast<size_t>(by * bw + bx)] = n * 2 > kBlock * kBlock;
    }
  const LONG side = std::lround(kPanelPt * dpi / 72 / kBlock);
  std::vector<char> seen(dark.size(), 0);
  std::vector<LONG> stack;
  for (LONG start = 0; start < bw * bh; ++start) {
    if (!dark[static_cast<size_t>(start)] || seen[static_cast<size_t>(start)]) continue;
    LONG x0 = bw, y0 = bh, x1 = -1, y1 = -1, count = 0;
    stack.assign(1, start);
    seen[static_cast<size_t>(start)] = 1;
    while (!stack.empty()) {
      const LONG k = stack.back();
      stack.pop_back();
      const LONG bx = k % bw, by = k / bw;
      ++count, x0 = std::min(x0, bx), x1 = std::max(x1, bx), y0 = std::min(y0, by), y1 = std::max(y1, by);
      const LONG next[4][2] = {{bx - 1, by}, {bx + 1, by}, {bx, by - 1}, {bx, by + 1}};
      for (const auto& n : next) {
        if (n[0] < 0 || n[1] < 0 || n[0] >= bw || n[1] >= bh) continue;
        const LONG j = n[1] * bw + n[0];
        if (dark[static_cast<size_t>(j)] && !seen[static_cast<size_t>(j)]) seen[static_cast<size_t>(j)] = 1, stack.push_back(j);
      }
    }
    const LONG w = x1 - x0 + 1, h = y1 - y0 + 1;
    if (w < side || h < side || count < kSolid * w * h || 4 * w * h > bw * bh) continue;
    // The panel in pixels: the rows and columns near the blocks' box that are dark for half of it.
    const LONG px0 = x0 * kBlock, px1 = (x1 + 1) * kBlock, py0 = y0 * kBlock, py1 = (y1 + 1) * kBlock;
    LONG top = py1, bottom = py0, left = px1, right = px0;
    for (LONG y = std::max<LONG>(0, py0 - kBlock); y < std::min(height, py1 + kBlock); ++y) {
      LONG n = 0;
      for (LONG x = px0; x < px1; ++x) n += px(x, y) < kDark;
      if (2 * n >= px1 - px0) top = std::min(top, y), bottom = std::max(bottom, y + 1);
    }
    for (LONG x = std::max<LONG>(0, px0 - kBlock); x < std::min(width, px1 + kBlock); ++x) {
      LONG n = 0;
      for (LONG y = py0; y < py1; ++y) n += px(x, y) < kDark;
      if (2 * n >= py1 - py0) left = std::min(left, x), right = std::max(right, x + 1);
    }
    if (bottom <= top || right <= left) continue;
    // Light pixels reached from the panel's edge are the paper round it, not its letters.
    const LONG pw = right - left, ph = bottom - top;
    std::vector<char> paper(static_cast<size_t>(pw * ph), 0);
    std::vector<LONG> fill;
    auto seed = [&](LONG x, LONG y) {
      const size_t i = static_cast<size_t>((y - top) * pw + (x - left));
      if (!paper[i] && px(x, y) >= kDark) paper[i] = 1, fill.push_back(static_cast<LONG>(i));
    };
    for (LONG x = left; x < right; ++x) seed(x, top), seed(x, bottom - 1);
    for (LONG y = top; y < bottom; ++y) seed(left, y), seed(right - 1, y);
    while (!fill.empty()) {
      const LONG i = fill.back();
      fill.pop_back();
      const LONG x = left + i % pw, y = top + i / pw;
      if (x > left) seed(x - 1, y);
      if (x + 1 < right) seed(x + 1, y);
      if (y > top) seed(x, y - 1);
      if (y + 1 < bottom) seed(x, y + 1);
    }
    for (LONG y = top; y < bottom; ++y)
      for (LONG x = left; x < right; ++x)
        px(x, y) = paper[static_cast<size_t>((y - top) * pw + (x - left))] ? BYTE{255} : static_cast<BYTE>(255 - px(x, y));
  }
}

StepData& Data(FieldFinderRunState& run) {
  if (!run.stepData) run.stepData = std::make_shared<StepData>();
  return *run.stepData;
}

CheckBoxGlyphs& Glyphs(FieldFinderRunState& run) {
  StepData& data = Data(run);
  if (!data.glyphs) {
    // The lookup reads the run's document at the time of the call.
    StepData* d = &data;
    data.glyphs = std::make_unique<CheckBoxGlyphs>(
        [d](int32_t fontId) { return ReadFontFacts(d->document.get(), fontId); });
  }
  return *data.glyphs;
}

vl::ComPtr<IPageText> PageTextOf(FieldFinderRunState& run, IPdfPage* page, LONG index) {
  // Without a plug-in (the steps driven on their own) the editor's default options apply.
  vl::ComPtr<IPageTextOptions> options;
  if (run.plugin) Check<IPdfCoreServices>(CreatePageTextOptions(run.plugin, options));
  vl::ComPtr<IPageText> text;
  Check<IPdfPage>(page->GetText(options.get(), index, text.put()));
  return text;
}

// The run's page texts measure lines and characters with the editor's geometry.
IUtilityServices* Utilities(const FieldFinderRunState& run) { return run.plugin ? run.plugin->utilities() : nullptr; }

CheckBoxTest BoxTest(FieldFinderRunState& run, const EditorPageText& view) {
  CheckBoxGlyphs* glyphs = &Glyphs(run);
  return [glyphs, &view](uint32_t code, int32_t index) {
    return glyphs->IsCheckBoxGlyph(code, view.FontId(index));
  };
}

Rect BoxOf(IPdfPage* page, const double* rect) {
  double box[4];
  if (rect) {
    std::copy(rect, rect + 4, box);
  } else {
    Check<IPdfPage>(page->GetBox(1, box));
  }
  return {box[0], box[1], box[2], box[3]};
}

// A page shown turned whose text runs left to right in the page's own space was drawn upright and
// turned afterwards (by a reader's or a printer's setting): its captions and rules read as made
// only there. Most characters decide; a page without text (a scan) is read as displayed.
bool TextUprightInOwnSpace(const PageTextView& text, const AffineMatrix& pageMatrix) {
  int64_t own = 0, displayed = 0;
  for (int32_t i = 0; i < text.LineCount(); ++i) {
    const LineRecord line = text.Line(i);
    const double a = line.placement[0], b = line.placement[1];
    if (a > 2 * std::fabs(b)) own += line.count;
    const double da = a * pageMatrix.a + b * pageMatrix.c, db = a * pageMatrix.b + b * pageMatrix.d;
    if (da > 2 * std::fabs(db)) displayed += line.count;
  }
  return own > displayed;
}

bool ReadsInOwnSpace(FieldFinderRunState& run, IPdfPage* page) {
  LONG rotation = 0, index = 0;
  Check<IPdfPage>(page->GetRotation(&rotation));
  if (rotation % 360 == 0) return false;
  Check<IPdfPage>(page->GetIndex(&index));
  std::map<LONG, bool>& known = Data(run).ownSpace;
  if (auto it = known.find(index); it != known.end()) return it->second;
  bool own = false;
  if (vl::ComPtr<IPageText> text = PageTextOf(run, page, 0)) {
    EditorPageText view(text.get(), Utilities(run));
    own = TextUprightInOwnSpace(view, PageMatrixOf(page));
  }
  known[index] = own;
  return own;
}

// The space the page is read in: the page as displayed, or its own space (identity).
AffineMatrix ReadingMatrix(FieldFinderRunState& run, IPdfPage* page) {
  return ReadsInOwnSpace(run, page) ? AffineMatrix{} : PageMatrixOf(page);
}

Rect DisplayedBox(FieldFinderRunState& run, IPdfPage* page, const double* rect) {
  return TransformRectBounds(ReadingMatrix(run, page), BoxOf(page, rect));
}

// The render's pixels show the page as it is read when the request turned it by the reading
// rotation; a request that did not turn a page read turned shows the page's own space.
bool RenderedUnturned(FieldFinderRunState& run, const PageRenderRequest& request) {
  return ReadingRotation(run, request.page) != 0 && request.rotation == 0;
}

LabelSearch SearchOf(FieldFinderRunState& run) {
  // A word's first character is read in the font it was set in.
  CheckBoxGlyphs* glyphs = &Glyphs(run);
  return LabelSearch(run.textLines, run.labelOptions, [glyphs](const TextWord& w) {
    return !w.text.empty() && glyphs->IsCheckBoxGlyph(w.text[0], w.firstFontId);
  });
}

}  // namespace

void ResetCheckBoxCodes(FieldFinderRunState& run) { Glyphs(run).ResetCheckBoxCodes(); }

int32_t ReadingRotation(FieldFinderRunState& run, IPdfPage* page) {
  if (!page || ReadsInOwnSpace(run, page)) return 0;
  LONG rotation = 0;
  Check<IPdfPage>(page->GetRotation(&rotation));
  return ((rotation % 360) + 360) % 360;
}

HRESULT CollectExistingFields(FieldFinderRunState& run, IPdfDocument* document) {
  if (!document) return E_INVALIDARG;
  StepData& data = Data(run);
  data.document = vl::ComPtr<IPdfDocument>(document);
  data.ownSpace.clear();
  data.writer = std::make_unique<EditorFieldWriter>(run.application, document);
  data.creation = std::make_unique<FieldCreation>(*data.writer);
  data.creation->CollectExistingFields();
  return S_OK;
}

HRESULT CollectPageTextRuns(FieldFinderRunState& run, IPdfPage* page, IProgress* progress, const double* region) {
  if (!page) return E_INVALIDARG;
  vl::ComPtr<IPageText> text = PageTextOf(run, page, 0);
  if (!text) return S_FALSE;
  EditorPageText editorView(text.get(), Utilities(run));
  // Read as displayed (or upright in the page's own space); the fields are turned back into the
  // page's own space when they are made.
  const AffineMatrix pageMatrix = ReadingMatrix(run, page);
  DisplayedPageText view(editorView, pageMatrix);
  LONG index = 0;
  Check<IPdfPage>(page->GetIndex(&index));
  const Rect area =
      region ? TransformRectBounds(pageMatrix, Rect{region[0], region[1], region[2], region[3]}) : Rect{};
  run.narrowedLines = PrepareRegionLines(view, region ? &area : nullptr);
  const int32_t lines = view.LineCount();
  if (progress) progress->SetTotal(lines);
  const int32_t rotation = ReadingRotation(run, page);
  HRESULT status = S_FALSE;
  auto cancelled = [progress, &status]() {
    HRESULT hr = S_OK;
    if (progress && IsProgressCancelled(progress, &hr)) {
      status = hr;
      return true;
    }
    return false;
  };
  const int32_t found = fieldscout::formfinder::CollectPageTextRuns(
      view, run.narrowedLines, AffineMatrix{}, index, rotation, BoxTest(run, editorView), run.candidates, cancelled,
      [progress](int32_t done) {
        if (progress) progress->SetPosition(done);
      });
  if (progress) progress->SetPosition(lines);
  if (found == HRESULT_CANCELLED || status == HRESULT_CANCELLED) return HRESULT_CANCELLED;
  return found;
}

HRESULT AddDetectorCandidates(FieldFinderRunState& run, const PageRenderRequest& request,
                              IFormDetectionResult* result, const double* region) {
  if (!result || !request.page) return E_INVALIDARG;
  INT count = 0;
  if (HRESULT hr = result->GetCount(&count); FAILED(hr)) return hr;
  std::vector<DetectorRecord> records;
  for (INT k = 0; k < count; ++k) {
    PSF_FORM_RECORD r{};
    if (HRESULT hr = result->GetItem(k, &r); FAILED(hr)) return hr;
    records.push_back({r.kind, r.flags, r.combCells, r.left, r.top, r.width, r.height, r.rowId});
  }
  LONG index = 0;
  Check<IPdfPage>(request.page->GetIndex(&index));
  const size_t first = run.candidates.size();
  if (RenderedUnturned(run, request)) {
    // The records are in the page's own space: mapped to the page as displayed, where the text
    // candidates and labels are, and turned back when the fields are made.
    const Rect origin = BoxOf(request.page, region);
    fieldscout::formfinder::AddDetectorCandidates(run.candidates, records, origin.x0, origin.y0, request.height,
                                                  request.resolution, index, 0);
    const int32_t rotation = ReadingRotation(run, request.page);
    const AffineMatrix m = PageMatrixOf(request.page);
    for (size_t k = first; k < run.candidates.size(); ++k) {
      run.candidates[k].setRect(TransformRectBounds(m, run.candidates[k].rect()));
      run.candidates[k].rotation = rotation;
    }
  } else {
    // The detector saw the page (or region) as displayed; its lower-left corner is the origin.
    const Rect origin = DisplayedBox(run, request.page, region);
    fieldscout::formfinder::AddDetectorCandidates(run.candidates, records, origin.x0, origin.y0, request.height,
                                                  request.resolution, index, request.rotation);
  }
  return S_OK;
}

HRESULT SetOcrMask(FieldFinderRunState& run, IFormDetectionResult* result) {
  std::vector<PSF_FORM_RECORD>& mask = Data(run).ocrMask;
  mask.clear();
  if (!result) return S_OK;
  INT count = 0;
  if (HRESULT hr = result->GetCount(&count); FAILED(hr)) return hr;
  for (INT k = 0; k < count; ++k) {
    PSF_FORM_RECORD r{};
    if (HRESULT hr = result->GetItem(k, &r); FAILED(hr)) return hr;
    mask.push_back(r);
  }
  return S_OK;
}

HRESULT OcrPageViaPlugin(FieldFinderRunState& run, vl::ComPtr<IUnknown>& text, const PageRenderRequest* request,
                         IProgress* progress, IValueNode* options) {
  text.reset();
  const std::vector<PSF_FORM_RECORD> mask = std::move(Data(run).ocrMask);
  Data(run).ocrMask.clear();
  if (!request || !request->page) return E_INVALIDARG;
  IHostApplication* app = run.application;
  if (!app) return E_POINTER;
  EditorAtom id = 0;
  Check<IHostApplication>(app->RegisterAtom(u"op.document.OCRPages2", -1, &id));
  vl::ComPtr<IOperation> ocr;
  if (HRESULT hr = app->CreateOperation(id, ocr.put()); FAILED(hr) || !ocr) return FAILED(hr) ? hr : E_FAIL;
  vl::ComPtr<IValueTree> params;
  vl::ComPtr<IValueNode> root;
  Check<IOperation>(ocr->GetParams(params.put()));
  Check<IValueTree>(params->GetRoot(root.put()));

  vl::ComPtr<IPdfDocument> doc;
  Check<IHostApplication>(app->NewDocument(0, doc.put()));
  struct Closer {
    IPdfDocument* doc;
    ~Closer() { doc->Close(0); }
  } closer{doc.get()};
  vl::ComPtr<IPageList> pages;
  Check<IPdfDocument>(doc->GetPages(pages.put()));
  const bool unturned = RenderedUnturned(run, *request);
  const Rect box = unturned ? BoxOf(request->page, nullptr) : DisplayedBox(run, request->page, nullptr);
  Data(run).ocrToDisplayed = unturned ? PageMatrixOf(request->page) : AffineMatrix{};
  const double rect[4] = {box.x0, box.y0, box.x1, box.y1};
  vl::ComPtr<IPdfPage> page;
  Check<IPageList>(pages->InsertPage(-1, rect, page.put()));

  BYTE* data = nullptr;
  ULONG size = 0;
  if (!request->buffer) return E_INVALIDARG;
  Check<IMemoryBuffer>(request->buffer->GetData(&data));
  Check<IMemoryBuffer>(request->buffer->GetSize(&size));
  const double dpi = request->resolution > 0 ? request->resolution : 72;
  const double placement[6] = {request->width * 72.0 / dpi, 0, 0, request->height * 72.0 / dpi, box.x0, box.y0};
  std::vector<BYTE> masked;
  if (!mask.empty() && request->colourMode == 0 &&
      size >= static_cast<ULONG>(request->width) * static_cast<ULONG>(request->height)) {
    masked.assign(data, data + size);
    WhiteOut(masked, request->width, request->height, mask, dpi);
    // Rows of an unturned rendering of a turned page are not the rows its captions run along.
    if (!unturned) WhiteOutFarRows(masked, request->width, request->height, mask, dpi);
    InvertDarkPanels(masked, request->width, request->height, dpi);
    data = masked.data();
  }
  Check<IPdfPage>(page->AddImage(data, size, request->width, request->height, request->colourMode == 0 ? 1 : 2,
                                 placement));
  Check<IPdfPage>(page->AddContent(2));

  std::u16string languages;
  if (vl::ComPtr<IValueNode> node = GetChildByPath(options, u"Languages")) {
    if (BSTR s = GetValueString(node.get())) {
      languages.assign(s, SysStringLen(s));
      SysFreeString(s);
    }
  }
  if (HRESULT hr = FillOcrParameters(root.get(), doc.get(), languages, progress); FAILED(hr)) return hr;
  if (HRESULT hr = ocr->Do(4); FAILED(hr)) return hr;
  vl::ComPtr<IPageText> recognised = PageTextOf(run, page.get(), -1);
  if (!recognised) return E_FAIL;
  text = vl::ComPtr<IUnknown>(recognised.get());
  return S_OK;
}

HRESULT BuildPageTextLines(FieldFinderRunState& run, IPdfPage* page) {
  if (!page) return E_INVALIDARG;
  vl::ComPtr<IPageText> text = PageTextOf(run, page, 0);
  if (!text) return S_FALSE;
  EditorPageText editorView(text.get(), Utilities(run));
  DisplayedPageText view(editorView, ReadingMatrix(run, page));
  std::vector<TextLine> lines =
      BuildTextLines(view, run.narrowedLines, AffineMatrix{}, false, 0, 0, BoxTest(run, editorView));
  run.textLines.insert(run.textLines.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  return lines.empty() ? S_FALSE : S_OK;
}

HRESULT BuildOcrTextLines(FieldFinderRunState& run, IUnknown* ocrText, IPdfPage* page, const double* region) {
  if (!ocrText) return E_INVALIDARG;
  vl::ComPtr<IPageText> text = vl::ComPtr<IUnknown>(ocrText).query<IPageText>();
  if (!text) return E_NOINTERFACE;
  EditorPageText view(text.get(), Utilities(run));
  // The recognised page lies over the page as displayed (or as rendered), the rendered region at
  // its lower-left.
  const AffineMatrix toDisplayed = Data(run).ocrToDisplayed;
  const bool unturned = toDisplayed.a != 1 || toDisplayed.d != 1 || toDisplayed.b != 0 || toDisplayed.c != 0;
  double dx = 0, dy = 0;
  if (region && page) {
    const Rect whole = unturned ? BoxOf(page, nullptr) : DisplayedBox(run, page, nullptr);
    const Rect part = unturned ? BoxOf(page, region) : DisplayedBox(run, page, region);
    dx = part.x0 - whole.x0;
    dy = part.y0 - whole.y0;
  }
  LONG pageIndex = -1;
  if (page) Check<IPdfPage>(page->GetIndex(&pageIndex));
  // The recognised page's font ids are not the document's: only the Unicode boxes count.
  CheckBoxGlyphs* glyphs = &Glyphs(run);
  const CheckBoxTest isBox = [&, glyphs](uint32_t code, int32_t index) {
    if (glyphs->IsCheckBoxGlyph(code, 0)) return true;
    Rect r = QuadToRect(view.CharQuad(index));
    r = {r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy};
    return LiesOnButton(run.candidates, pageIndex, unturned ? TransformRectBounds(toDisplayed, r) : r);
  };
  std::vector<TextLine> lines = BuildTextLines(view, {}, AffineMatrix{}, true, dx, dy, isBox);
  if (unturned) {
    for (TextLine& line : lines) {
      Rect r = TransformRectBounds(toDisplayed, {line.x0, line.y0, line.x1, line.y1});
      line.x0 = r.x0, line.y0 = r.y0, line.x1 = r.x1, line.y1 = r.y1;
      line.middleY = (r.y0 + r.y1) / 2;
      for (TextWord& w : line.words) {
        r = TransformRectBounds(toDisplayed, w.rect());
        w.x0 = r.x0, w.y0 = r.y0, w.x1 = r.x1, w.y1 = r.y1;
      }
    }
  }
  run.textLines.insert(run.textLines.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  return lines.empty() ? S_FALSE : S_OK;
}

void SortTextLines(FieldFinderRunState& run) { SortTextLines(run.textLines); }

void FitCandidatesToText(FieldFinderRunState& run, size_t pageFirst, size_t firstDetected) {
  if (pageFirst >= run.candidates.size()) return;
  SplitBracketedCaptions(run.textLines);
  firstDetected -= DropRunsOnRules(run.candidates, pageFirst, firstDetected);
  RoomAboveSmallPrintRuns(run.candidates, pageFirst, firstDetected, run.textLines);
  // With ConsiderFieldsWithContent the label search itself takes the captions inside boxes and
  // shortens the fields around them; the captions under fill-in lines are split either way.
  FitCandidatesToText(run.candidates, pageFirst, run.textLines, !run.labelOptions.considerFieldsWithContent);
  AddFieldsAfterColonCaptions(run.candidates, pageFirst, run.textLines, !run.labelOptions.considerFieldsWithContent);
  JoinWritingBlocks(run.candidates, pageFirst, run.textLines);
  DropSectionRules(run.candidates, pageFirst, run.textLines);
  DropOfficeUseBlocks(run.candidates, pageFirst, run.textLines);
  DropNotaryBlocks(run.candidates, pageFirst, run.textLines);
  NameSignatureLines(run.candidates, pageFirst, run.textLines);
  RoomAboveLoneLines(run.candidates, pageFirst, run.textLines);
}

void GroupRadioButtons(FieldFinderRunState& run, size_t first, int32_t page) {
  LabelSearch search = SearchOf(run);
  search.GroupRadioButtons(run.candidates, first, page);
}

void MatchFieldLabels(FieldFinderRunState& run, size_t first, int32_t page) {
  LabelSearch search = SearchOf(run);
  search.MatchFieldLabels(run.candidates, first, page);
  NameBeyondSigns(run.candidates, first, run.textLines);
}

void EndRun(FieldFinderRunState& run) {
  if (!run.stepData) return;
  StepData& data = Data(run);
  data.creation.reset();
  data.writer.reset();
  data.document.reset();
  data.ocrMask.clear();
}

HRESULT CreateFormFields(FieldFinderRunState& run, IPdfDocument* document) {
  if (!document) return E_INVALIDARG;
  StepData& data = Data(run);
  if (!data.creation || data.document.get() != document) CollectExistingFields(run, document);
  return data.creation->CreateFormFields(run.candidates);
}

}  // namespace fieldscout::formfinder
