// Naming and filtering of the candidates that become fields.
#include "formfinder/naming.h"

#include <cmath>
#include <cstdio>

#include "win32/string.h"

namespace fieldscout::formfinder {

namespace {

// Turns a found candidate into what its field is created with, and tells whether its place is
// already taken. MakeUniqueFieldName settles the name and PlanField then searches that name for a
// signature word, so naming comes first. FieldNames records each name it gives out by itself,
// while OccupiedAreas knows only the rectangles its caller adds, so a created field must be added
// before the next candidate is tested.
constexpr std::u16string_view kRemoved = u"\"()*,./:<>?\\|";

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == 0x00A0 || c == 0x3000; }

std::u16string DefaultBaseName(const FieldCandidate& c) {
  switch (c.kind) {
    case kKindText: return u"TextField";
    case kKindCheckBox: return u"CheckBox";
    // A radio candidate without members is a single button; one with members stands for the whole
    // group.
    case kKindRadio: return c.members.empty() ? u"Choice" : u"Group";
    default: return {};
  }
}

std::u16string Numbered(const std::u16string& base, const char* pattern, int i) {
  // Room for the longest int with its sign, one extra character of the pattern and the final zero:
  // 13 in all.
  char digits[16];
  std::snprintf(digits, sizeof digits, pattern, i);
  std::u16string out = base;
  for (const char* p = digits; *p; ++p) out += static_cast<char16_t>(*p);
  return out;
}

std::u16string Lower(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = vl::win32::ToLower(c);
  return out;
}

}  // namespace

std::u16string SanitizeFieldName(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text) {
    // "Name (last):" becomes "Name last"; a text made only of removed signs becomes empty.
    if (c < 32 || kRemoved.find(c) != std::u16string_view::npos) continue;
    out += c;
  }
  return out;
}

void FieldNames::MakeUniqueFieldName(FieldCandidate& c) {
  std::u16string name = SanitizeFieldName(c.name);
  // Trimmed after the signs are gone, since removing them can bare blanks: "( Date )" first
  // becomes " Date ".
  size_t b = 0, e = name.size();
  while (b < e && IsBlank(name[b])) ++b;
  while (e > b && IsBlank(name[e - 1])) --e;
  name = name.substr(b, e - b);
  // A sign alone names nothing: the field takes its kind's name, as one without a caption does.
  if (!Readable(name)) name = DefaultBaseName(c);
  std::u16string display = name;
  // Three fields labelled "Name" get the names "Name", "Name_1" and "Name_2" and are displayed as
  // "Name", "Name" and "Name [2]".
  int i = 0;
  std::u16string candidate = name;
  while (Contains(candidate)) candidate = Numbered(name, "_%d", ++i);
  c.name = candidate;
  // The second use keeps the plain display name; numbering shows from the third on.
  c.displayName = i > 1 ? display + Numbered(u" [", "%d]", i) : display;
  Add(candidate);
}

bool HasSignatureWord(std::u16string_view name) {
  static const std::vector<std::u16string> words = [] {
    const std::u16string_view table[] = {
        u"Nënshkrim", u"توقيع", u"Ստորագրություն", u"Sinadura", u"Подпіс", u"Potpis", u"Подпис",
        u"Signatura", u"签名", u"Potpis", u"Podpis", u"Underskrift", u"Handtekening", u"Allkiri",
        u"Allekirjoitus", u"Signature", u"ხელმოწერა", u"Unterschrift", u"Υπογραφή", u"Aláírás",
        u"Undirskrift", u"Síniú", u"Firma", u"署名", u"서명", u"Paraksts", u"Parašas", u"Потпис",
        u"Firma", u"Signatur", u"Podpis", u"Assinatura", u"Semnătură", u"Подпись", u"Потпис",
        u"Podpis", u"Podpis", u"Firma", u"Underskrift", u"İmza", u"Підпис", u"Llofnod"};
    std::vector<std::u16string> lowered;
    // The words go through the same Lower as the name, or the ordinal search below could miss
    // them.
    for (std::u16string_view w : table) lowered.push_back(Lower(w));
    return lowered;
  }();
  const std::u16string lowered = Lower(name);
  for (const std::u16string& w : words) {
    // A word counts anywhere in the name, so "Date of signature" matches too.
    if (lowered.find(w) != std::u16string::npos) return true;
  }
  return false;
}

bool OccupiedAreas::Overlaps(int32_t page, const Rect& c) const {
  auto it = byPage_.find(page);
  if (it == byPage_.end()) return false;
  const double areaC = Area(c);
  for (const Rect& r : it->second) {
    if (!Intersects(r, c)) continue;
    const double a = Area(Normalize(Intersect(r, c)));
    const double areaR = Area(r);
    // Either share is enough: a 10 by 10 widget inside a 100 by 100 candidate covers 1 % of it but
    // lies wholly within it, so they overlap. Shares of several widgets are not added up. The area
    // tests keep an empty rectangle from dividing by zero.
    if ((areaC > 0 && a / areaC > 0.51) || (areaR > 0 && a / areaR > 0.51)) return true;
  }
  return false;
}

FieldPlan PlanField(const FieldCandidate& c) {
  FieldPlan plan{c.kind, c.fieldFlags, c.maxLength};
  // Only text fields change kind; a check box named "Signature" stays a check box.
  if (c.kind == kKindText && HasSignatureWord(c.name)) plan.kind = kKindSignature;
  // Multiline only for tall text fields: the bit means nothing on buttons, and a comb
  // field cannot be multiline.
  if (plan.kind == kKindText && std::fabs(c.y1 - c.y0) >= 35 && !(plan.flags & kFlagComb)) {
    // A text field from y 100 to 135 is just tall enough; one turned into a signature above never
    // gets here.
    plan.flags |= kFlagMultiline;
  }
  return plan;
}

}  // namespace fieldscout::formfinder
