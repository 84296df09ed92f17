// Recogniser language codes and the engine's internal names. The internal names are the ones the
// engine's callers map to their language codes, so they are exact.
#include "kestrel/languages.h"

#include "kestrel/bstr.h"

namespace kr {
namespace {

// Looks up the names, type and Windows language id for one recogniser code. DescribeLanguage
// answers "osd" by itself, then scans the constant table from the top and copies the first row
// whose code matches. A code that matches nothing is not an error: it comes back under its own
// spelling. Nothing is cached or changed between calls, so calls do not depend on each other.
struct Row {
  const char* code;
  // Must be spelled exactly as callers expect it, even where it differs from the usual English
  // name; a friendlier spelling belongs in display.
  const char* internal;
  const char* display;  // null: the internal name
  // Zero marks a row that carries no Windows language id, such as "epo" or "lat".
  LONG lcid;
};

// Order has no effect on the result as long as each code appears once; with a duplicate, the upper
// row would win and the lower one would never be reached.
constexpr Row kRows[] = {
    {"afr", "Afrikaans", nullptr, 1078},       {"sqi", "Albanian", nullptr, 1052},
    {"ara", "Arabic", nullptr, 1025},          {"hye", "ArmenianEastern", "Armenian", 1067},
    {"aze", "AzeriLatin", "Azerbaijani", 1068}, {"aze_cyrl", "AzeriCyrillic", "Azerbaijani (Cyrillic)", 2092},
    {"eus", "Basque", nullptr, 1069},          {"bel", "Belarusian", nullptr, 1059},
    {"bre", "Breton", nullptr, 1150},          {"bul", "Bulgarian", nullptr, 1026},
    {"mya", "Burmese", nullptr, 1109},         {"cat", "Catalan", nullptr, 1027},
    {"ceb", "Visayan", "Cebuano", 0},          {"chi_sim", "ChinesePRC", "Chinese (Simplified)", 2052},
    {"chi_tra", "ChineseTaiwan", "Chinese (Traditional)", 1028}, {"cos", "Corsican", nullptr, 1155},
    {"hrv", "Croatian", nullptr, 1050},        {"ces", "Czech", nullptr, 1029},
    {"dan", "Danish", nullptr, 1030},          {"nld", "Dutch", nullptr, 1043},
    {"eng", "English", nullptr, 1033},         {"epo", "Esperanto", nullptr, 0},
    {"est", "Estonian", nullptr, 1061},        {"fao", "Faeroese", nullptr, 1080},
    {"fas", "Farsi", "Persian", 1065},         {"fin", "Finnish", nullptr, 1035},
    {"fra", "French", nullptr, 1036},          {"fry", "Frisian", nullptr, 1122},
    {"gla", "GaelicScottish", "Scottish Gaelic", 1169}, {"gle", "Irish", nullptr, 2108},
    {"glg", "Galician", nullptr, 1110},        {"kat", "Georgian", nullptr, 1079},
    {"deu", "German", nullptr, 1031},          {"ell", "Greek", nullptr, 1032},
    {"heb", "Hebrew", nullptr, 1037},          {"hun", "Hungarian", nullptr, 1038},
    {"isl", "Icelandic", nullptr, 1039},       {"ind", "Indonesian", nullptr, 1057},
    {"ita", "Italian", nullptr, 1040},         {"ita_old", "OldItalian", "Italian (Old)", 0},
    {"jpn", "Japanese", nullptr, 1041},        {"kaz", "Kazakh", nullptr, 1087},
    {"kir", "Kirgiz", "Kyrgyz", 1088},         {"kor", "Korean", nullptr, 1042},
    {"kmr", "Kurdish", nullptr, 0},            {"lat", "Latin", nullptr, 0},
    {"lav", "Latvian", nullptr, 1062},         {"lit", "Lithuanian", nullptr, 1063},
    {"ltz", "GermanLuxembourg", "Luxembourgish", 4103}, {"mkd", "Macedonian", nullptr, 1071},
    {"msa", "Malay", nullptr, 1086},           {"mlt", "Maltese", nullptr, 1082},
    {"mri", "Maori", nullptr, 1153},           {"mon", "Mongol", "Mongolian", 1104},
    {"nor", "Norwegian", nullptr, 1044},       {"oci", "Provencal", "Occitan", 1154},
    {"pol", "Polish", nullptr, 1045},          {"por", "PortugueseStandard", "Portuguese", 2070},
    {"que", "Quechua", nullptr, 1131},         {"ron", "Romanian", nullptr, 1048},
    {"rus", "Russian", nullptr, 1049},         {"srp", "SerbianCyrillic", "Serbian (Cyrillic)", 3098},
    {"srp_latn", "SerbianLatin", "Serbian (Latin)", 2074}, {"slk", "Slovak", nullptr, 1051},
    {"slv", "Slovenian", nullptr, 1060},       {"spa", "Spanish", nullptr, 3082},
    {"spa_old", "OldSpanish", "Spanish (Old)", 0}, {"sun", "Sunda", "Sundanese", 0},
    {"swa", "Swahili", nullptr, 1089},         {"swe", "Swedish", nullptr, 1053},
    {"tgk", "Tajik", nullptr, 1064},           {"tat", "Tatar", nullptr, 1092},
    {"tha", "Thai", nullptr, 1054},            {"ton", "Tongan", nullptr, 0},
    {"tur", "Turkish", nullptr, 1055},         {"ukr", "Ukrainian", nullptr, 1058},
    {"uzb", "UzbekLatin", "Uzbek", 1091},      {"uzb_cyrl", "UzbekCyrillic", "Uzbek (Cyrillic)", 2115},
    {"vie", "Vietnamese", nullptr, 1066},      {"cym", "Welsh", nullptr, 1106},
    {"yid", "Yiddish", nullptr, 1085},
};

}  // namespace

LanguageInfo DescribeLanguage(std::string_view code) {
  LanguageInfo info;
  info.code = std::string(code);
  // Tested before the table, which has no "osd" row; without this branch the code would fall
  // through and be reported as an ordinary language named "osd". This is also the one place where
  // type is set, so the other paths leave it at its default.
  if (code == "osd") {  // orientation and script detection data, no language
    info.internalName = u"OSD";
    info.displayName = u"Orientation and script detection";
    info.type = KR_LANGUAGE_AUXILIARY;
    return info;
  }
  for (const Row& row : kRows) {
    // Compares the whole string, case included: "uzb" does not match the "uzb_cyrl" row, and "ENG"
    // matches nothing.
    if (code == row.code) {
      info.internalName = Utf8ToUtf16(row.internal);
      // For "eng" display is null, so both names become "English"; for "ceb" the internal name is
      // "Visayan" and the display name "Cebuano".
      info.displayName = Utf8ToUtf16(row.display ? row.display : row.internal);
      info.lcid = row.lcid;
      return info;
    }
  }
  // No row matched, so both names repeat the code and the remaining fields keep their defaults. A
  // caller can therefore show a name for recogniser data this table has never heard of.
  info.internalName = info.displayName = Utf8ToUtf16(code);
  return info;
}

}  // namespace kr
