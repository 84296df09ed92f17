// TableSettings: how a delimited text becomes a table, and the engine state that the tokenizer
// and the renderer leave in it (detected delimiter, column count, first row, widths).
#pragma once

#include "com/comptr.h"
#include "gridpress/render_progress.h"
#include "gridpress/table_codes.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct IHostApplication;
struct IUtilityServices;
struct ITextOptionsSource;
struct IValueNode;

namespace gridpress {

inline constexpr char16_t kDefaultFontName[] = u"Verdana";
constexpr double kDefaultFontSize = kEmptyRowHeight;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
constexpr uint32_t kDefaultPaperIndex = 4;  // A4 in the editor's paper list
constexpr double kA4Width = 595.2755905511812;
constexpr double kA4Height = 841.8897637795276;

// Table flags.
constexpr uint32_t kFlagBoldFirstRow = 1;
constexpr uint32_t kFlagRepeatFirstRow = 2;
constexpr uint32_t kFlagFixedWidths = 4;
constexpr uint32_t kFlagNoGrid = 8;

struct TableTextStyle {
  std::u16string fontName = kDefaultFontName;
  double fontSize = kDefaultFontSize;
  uint32_t fillColor = kOpaqueBlack;
  uint32_t strokeColor = kOpaqueBlack;
  int32_t switchA = 0;  // attach text options to every text call
  int32_t switchB = 0;  // kept for the settings' users; the engine does not read it
  double outlineWidth = 0;
  double extraMeasure = 0;
  int32_t renderMode = 0;  // PDF text rendering mode 0..3
};

struct TablePageFormat {
  int32_t sizeMode = 1;  // 1 standard paper, 2 custom width and height
  BOOL landscape = FALSE;
  uint32_t paperIndex = kDefaultPaperIndex;
  double width = kA4Width;
  double height = kA4Height;
};

// A standard paper's sides turned as the page is laid out: the longer one across in landscape,
// down in portrait, whichever way the editor's paper list gives them.
void OrientPaper(bool landscape, double* width, double* height);

class TableSettings {
 public:
  // Both may be null; the text-options source is asked for by name when there is an application.
  TableSettings(IHostApplication* application = nullptr, IUtilityServices* utilities = nullptr);
  TableSettings(const TableSettings&) = delete;
  TableSettings& operator=(const TableSettings&) = delete;

  ULONG AddRef() { return ++refs_; }
  ULONG Release() {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  // Reads every value from the node; false at the first invalid one (values read before it stay).
  bool Load(IValueNode* node, bool withWidths);
  void Save(IValueNode* node);

  // Largest number of fields in one row over the first 50 rows; detects the delimiter first
  // when it is 0. Returns the last tokenizer status read.
  HRESULT CountColumns(const WCHAR* text, int32_t length, int32_t* count);

  // Column widths; every access takes the widths mutex for just that access.
  HRESULT ResizeColumnWidths(size_t n);
  HRESULT SetColumnWidth(size_t index, double width);
  HRESULT AddColumnWidth(double width);
  double GetColumnWidth(size_t index) const;
  size_t ColumnWidthCount() const;
  void ClearColumnWidths();

  vl::ComPtr<IHostApplication> application;
  vl::ComPtr<IUtilityServices> utilities;
  vl::ComPtr<ITextOptionsSource> textOptionsSource;
  std::vector<std::u16string> firstRow;
  double availableWidth = 0;
  bool firstColumnIsKey = false;  // measured: bands of columns repeat the first
  TableTextStyle textStyle;
  TablePageFormat pageFormat;
  double leftMargin = 20;
  double bottomMargin = 40;
  double rightMargin = 20;
  double topMargin = 40;
  uint32_t flags = 0;
  double cellPadding = 0;
  uint32_t gridColor = kOpaqueBlack;
  WCHAR delimiter = 0;  // 0: detect from the text
  WCHAR quote = u'"';
  vl::ComPtr<RenderProgress> renderProgress;
  bool previewMode = false;
  int32_t columnCount = 0;  // below 1: not counted yet

 private:
  ~TableSettings();

  std::atomic<ULONG> refs_{0};
  std::vector<double> widths_;
  mutable std::mutex widthsMutex_;
};

}  // namespace gridpress
