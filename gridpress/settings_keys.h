// Keys and fixed texts of GridPress's settings; resource 103 holds the same keys with defaults.
#pragma once

namespace gridpress {

inline constexpr char16_t kKeyTextStyle[] = u"TextStyle";
inline constexpr char16_t kKeyFontName[] = u"FontName";
inline constexpr char16_t kKeyFontSize[] = u"FontSize";
inline constexpr char16_t kKeyStyleA[] = u"UseTextOptions";
inline constexpr char16_t kKeyStyleB[] = u"StyleB";
inline constexpr char16_t kKeyOutlineWidth[] = u"OutlineWidth";
inline constexpr char16_t kKeyFillColor[] = u"FillColor";
inline constexpr char16_t kKeyStrokeColor[] = u"StrokeColor";
inline constexpr char16_t kKeyExtraMeasure[] = u"ExtraMeasure";
inline constexpr char16_t kKeyPage[] = u"Page";
inline constexpr char16_t kKeySizeMode[] = u"SizeMode";
inline constexpr char16_t kKeyLandscape[] = u"Landscape";
inline constexpr char16_t kKeyPaperIndex[] = u"PaperIndex";
inline constexpr char16_t kKeyWidth[] = u"Width";
inline constexpr char16_t kKeyHeight[] = u"Height";
inline constexpr char16_t kKeyMargins[] = u"Margins";
inline constexpr char16_t kKeyTop[] = u"Top";
inline constexpr char16_t kKeyBottom[] = u"Bottom";
inline constexpr char16_t kKeyLeft[] = u"Left";
inline constexpr char16_t kKeyRight[] = u"Right";
inline constexpr char16_t kKeyDelimiter[] = u"Delimiter";
inline constexpr char16_t kKeyQuote[] = u"Quote";
inline constexpr char16_t kKeyCellPadding[] = u"CellPadding";
inline constexpr char16_t kKeyFlags[] = u"Flags";
inline constexpr char16_t kKeyGridColor[] = u"GridColor";
inline constexpr char16_t kKeyWidths[] = u"Widths";

// The settings root (resource 103), its table-settings child, and the operation's options child.
inline constexpr char16_t kSettingsRoot[] = u"GridPressSettings";
inline constexpr char16_t kKeyTableSettings[] = u"Table";
inline constexpr char16_t kOperationRoot[] = u"GridPressOperationRoot";
inline constexpr char16_t kKeyOptions[] = u"Options";

inline constexpr char16_t kColorDefaultText[] = u"#FF000000";
// Reads back as a colour that reports none, so the text render mode survives a save and a load.
inline constexpr char16_t kNoColorText[] = u"none";
inline constexpr char16_t kQuoteDefaultText[] = u"\"";
constexpr double kVerticalMargin = 40;
constexpr double kHorizontalMargin = 20;

// The extension object that makes text-layout options.
inline constexpr char16_t kTextOptionsExtension[] = u"GridPress.TextOptions";

}  // namespace gridpress
