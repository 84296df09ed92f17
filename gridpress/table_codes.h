// GridPress's success-coded statuses and the layout constants that the tokenizer, the settings
// checks and the renderer share.
#pragma once

#include "win32/types.h"

namespace gridpress {

// Success-coded so that every failure test of an HRESULT lets them pass.
constexpr HRESULT kFieldEnd = 0x2320000;
constexpr HRESULT kRowEnd = 0x2320001;
constexpr HRESULT kNoData = 0x2320002;
constexpr HRESULT kRowDrawn = 0x2320003;
constexpr HRESULT kRowDoesNotFit = 0x2320004;

constexpr WCHAR kCR = 0x0D;
constexpr WCHAR kLF = 0x0A;

// Rows and lines looked at by column counting, measuring and delimiter detection.
constexpr int kScanRows = 50;

// Layout constants (points). kEmptyRowHeight doubles as the font size read when none is stored,
// kMinColumnWidth as the smallest page dimension a setting may hold.
constexpr double kPadShare = 0.5;          // H
constexpr double kLeftInset = 1.0;         // I0, also the fuzzy upper bound U
constexpr double kRightInset = 1.0;        // I1
constexpr double kEmptyRowHeight = 12.0;   // E
constexpr double kMinColumnWidth = 8.0;    // Wmin
constexpr double kMeasureWidth = 100000.0; // M: wide enough never to wrap
constexpr double kFuzzyScale = 1.0;        // S
constexpr double kFuzzyLower = -1.0;       // L
constexpr double kFloorDivisor = 2.0;      // F
constexpr double kMaxPageDimension = 14400.0;

}  // namespace gridpress
