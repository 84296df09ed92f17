// File times to calendar fields and to text by date and time pictures.
#include "lxcrt/filetime.h"

#include "lxcrt/src/time_internal.h"

#include <ctime>

namespace {

// Splits a count of 100-nanosecond ticks since the start of 1601 into calendar fields, and writes
// those fields as text under the control of a picture string. The date and time getters and the
// picture formatter all go through LXFileTimeToFields, which refuses negative times. The two
// public formatters differ in the flags they hand to FormatPicture: one takes date letters and the
// zone, the other just time letters. Day names, month names and AM/PM texts come from the locale
// passed in.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerDay = 864000000000;

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The number is formatted into a temporary string first; if that fails, nothing is appended.
void AppendNumber(LXString* out, const WCHAR* format, int value) {
  LXString n;
  if (n.Format(format, value)) out->Append(n.c_str(), n.length());
}

void AppendText(LXString* out, const LXString& text) { out->Append(text.c_str(), text.length()); }

// The system's current bias in minutes (UTC = local + bias), daylight saving included.
bool SystemBias(int32_t* bias) {
  const time_t now = time(nullptr);
  tm local{};
  // tm_gmtoff counts seconds east of UTC, hence the negated sign: two hours east is 7200 and gives
  // a bias of -120.
  if (!localtime_r(&now, &local)) return false;
  *bias = int32_t(-local.tm_gmtoff / 60);
  return true;
}

}  // namespace

// On false the fields are left untouched. The largest tick count falls in the year 30828, so the
// year fits its 16 bits.
bool LXFileTimeToFields(int64_t t, LXCalendarFields* f) {
  if (t < 0 || !f) return false;
  f->millisecond = uint16_t((t % kTicksPerSecond) / 10000);
  const int64_t secondsOfDay = (t / kTicksPerSecond) % 86400;
  f->hour = uint16_t(secondsOfDay / 3600);
  f->minute = uint16_t(secondsOfDay / 60 % 60);
  f->second = uint16_t(secondsOfDay % 60);
  int64_t d = t / kTicksPerDay;
  // Day 0, 1 January 1601, was a Monday, so adding 1 makes 0 stand for Sunday.
  f->dayOfWeek = uint16_t((d + 1) % 7);
  // 1601 starts a 400-year cycle of 146097 days.
  int64_t year = 1601 + 400 * (d / 146097);
  d %= 146097;
  int64_t centuries = d / 36524;
  // The fourth century of a cycle has one day more than 36524, so its last day divides to 4 and
  // must stay in century 3. Day 146096 leaves 36524, then 24 quads and 1460, and ends as 31
  // December 2000.
  if (centuries == 4) centuries = 3;
  d -= centuries * 36524;
  const int64_t quads = d / 1461;
  d %= 1461;
  int64_t years = d / 365;
  // The same correction for the leap day that ends a four-year group: 1460 / 365 is 4, yet the day
  // belongs to the fourth year.
  if (years == 4) years = 3;
  d -= years * 365;
  year += 100 * centuries + 4 * quads + years;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 0;
  // Stopping at 11 leaves December whatever days remain, so kDays is not read past its end.
  for (; month < 11; ++month) {
    const int64_t length = kDays[month] + (month == 1 && IsLeap(year) ? 1 : 0);
    if (d < length) break;
    d -= length;
  }
  f->year = uint16_t(year);
  f->month = uint16_t(month + 1);
  f->day = uint16_t(d + 1);
  return true;
}

// Each output pointer may be null; on false none of them is written.
bool LXFileTimeToDate(int64_t t, int* year, int* month, int* day, int* dayOfWeek) {
  LXCalendarFields f;
  if (!LXFileTimeToFields(t, &f)) return false;
  if (year) *year = f.year;
  if (month) *month = f.month;
  if (day) *day = f.day;
  if (dayOfWeek) *dayOfWeek = f.dayOfWeek;
  return true;
}

bool LXFileTimeToTime(int64_t t, int* hour, int* minute, int* second) {
  LXCalendarFields f;
  if (!LXFileTimeToFields(t, &f)) return false;
  if (hour) *hour = f.hour;
  if (minute) *minute = f.minute;
  if (second) *second = f.second;
  return true;
}

namespace lxcrt {

// The result points into out and holds until out changes; a null out yields an empty literal. Out
// is cleared before the other checks, so bad input leaves it empty and not with old text.
const WCHAR* FormatPicture(int64_t fileTime, const LXLocale* locale, const WCHAR* picture, LXString* out,
                           bool timeOnly, bool hasZone, int32_t bias) {
  if (!out) return u"";
  out->SetLength(0);
  LXCalendarFields f;
  if (!locale || !picture || !*picture || !LXFileTimeToFields(fileTime, &f)) return out->c_str();
  for (const WCHAR* p = picture; *p;) {
    const WCHAR c = *p;
    int run = 1;
    while (p[run] == c) ++run;
    const bool isTimeToken = c == u'H' || c == u'h' || c == u'm' || c == u's' || c == u't';
    if (c == u'\'') {
      // Quoted text; two quotes in a row give one quote.
      ++p;
      for (;;) {
        // A quote that is not closed runs to the end of the picture.
        if (!*p) break;
        if (*p == u'\'') {
          if (p[1] == u'\'') {
            out->Append(p, 1);
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        out->Append(p++, 1);
      }
      continue;
    }
    // Date letters are plain text in a time picture. This comes after the quote handling, so
    // quoting works in both modes.
    if (timeOnly && !isTimeToken) {
      out->Append(p++, 1);
      continue;
    }
    int used = 1;
    switch (c) {
      case u'd':
        // Longer runs are split: "ddddd" gives the full day name and then the day number.
        used = run < 4 ? run : 4;
        if (used == 1) AppendNumber(out, u"%d", f.day);
        else if (used == 2) AppendNumber(out, u"%02d", f.day);
        else AppendText(out, locale->DayName(f.dayOfWeek, used == 3));
        break;
      case u'M':
        used = run < 4 ? run : 4;
        if (used == 1) AppendNumber(out, u"%d", f.month);
        else if (used == 2) AppendNumber(out, u"%02d", f.month);
        else AppendText(out, locale->MonthName(f.month - 1, used == 3));
        break;
      case u'y':
        if (run >= 4) {
          used = run < 5 ? run : 5;
          AppendNumber(out, u"%04d", f.year);
        } else if (run >= 2) {
          used = 2;
          AppendNumber(out, u"%02d", f.year % 100);
        } else {
          AppendNumber(out, u"%d", f.year % 10);
        }
        break;
      case u'g':
        used = run < 2 ? run : 2;
        break;
      case u'H':
        used = run < 2 ? run : 2;
        AppendNumber(out, used == 1 ? u"%d" : u"%02d", f.hour);
        break;
      case u'h': {
        used = run < 2 ? run : 2;
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        const int h = f.hour % 12 == 0 ? 12 : f.hour % 12;
        AppendNumber(out, used == 1 ? u"%d" : u"%02d", h);
        break;
      }
      case u'm':
        used = run < 2 ? run : 2;
        AppendNumber(out, used == 1 ? u"%d" : u"%02d", f.minute);
        break;
      case u's':
        used = run < 2 ? run : 2;
        AppendNumber(out, used == 1 ? u"%d" : u"%02d", f.second);
        break;
      case u't': {
        used = run < 2 ? run : 2;
        const LXString designator = locale->AmPm(f.hour);
        out->Append(designator.c_str(), used == 1 && designator.length() > 0 ? 1 : designator.length());
        break;
      }
      case u'Z':
        // The bias is UTC minus local time, so a negative one prints a plus sign: -330 gives
        // +05'30'. With a bias of 0 or no known zone the letter is consumed and prints nothing.
        if (hasZone && bias != 0) {
          const int32_t magnitude = bias < 0 ? -bias : bias;
          LXString z;
          if (z.Format(u"%c%.2d'%.2d'", bias < 0 ? u'+' : u'-', magnitude / 60, magnitude % 60))
            AppendText(out, z);
        }
        break;
      default:
        out->Append(p, 1);
        break;
    }
    p += used;
  }
  return out->c_str();
}

}  // namespace lxcrt

// The bias affects just the text for Z; the other fields show fileTime unshifted.
const WCHAR* LXFormatDateTime(int64_t fileTime, const LXLocale* locale, const WCHAR* picture, LXString* out) {
  int32_t bias = 0;
  const bool hasZone = SystemBias(&bias);
  return lxcrt::FormatPicture(fileTime, locale, picture, out, false, hasZone, bias);
}

const WCHAR* LXFormatTime(int64_t fileTime, const LXLocale* locale, const WCHAR* picture, LXString* out) {
  return lxcrt::FormatPicture(fileTime, locale, picture, out, true, false, 0);
}
