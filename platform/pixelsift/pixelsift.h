// PixelSift.dll, the image-analysis library: its export and every interface, slots in vtable order.
// Slots named ReservedN exist for the layout only and answer E_NOTIMPL.
#pragma once

#include "com/bstr.h"
#include "com/unknown.h"
#include "win32/types.h"

struct IStream;

// Pixel formats of IPixelSiftImage.
enum : INT {
  PSF_FORMAT_BGR24 = 1,   // 3 bytes per pixel: blue, green, red
  PSF_FORMAT_BGRA32 = 4,  // 4 bytes per pixel: blue, green, red, alpha
  PSF_FORMAT_GREY8 = 5,   // 1 byte per pixel
  PSF_FORMAT_BGRX32 = 6,  // 4 bytes per pixel: blue, green, red, unused
};

// IFormDetector::Detect flag byte.
enum : BYTE {
  PSF_DETECT_RADIO_BUTTONS = 0x1,  // report circles as radio buttons
};

// Kinds of PSF_FORM_RECORD.
enum : INT {
  PSF_FORM_TEXT_FIELD = 0,
  PSF_FORM_CHECK_BOX = 1,
  PSF_FORM_RADIO_BUTTON = 2,
};

// Flags of PSF_FORM_RECORD.
enum : INT {
  PSF_FORM_COMB = 0x1,       // a box divided into cells; combCells holds their number
  PSF_FORM_FILL_LINE = 0x2,  // a bare horizontal fill-in line; the rectangle is the space above it
  PSF_FORM_TABLE_ROW = 0x4,  // a table cell; cells of one row share rowId
};

// One form element found on a page, in pixels of the image; top is counted from the top row.
struct PSF_FORM_RECORD {
  INT kind;
  INT flags;
  INT combCells;
  INT left;
  INT top;
  INT width;
  INT height;
  INT rowId;  // -1 outside a table
};
static_assert(sizeof(PSF_FORM_RECORD) == 32);

// Pixel coordinates, y downward.
struct PSF_POINTF {
  float x;
  float y;
};

struct IPixelSiftImage;
struct IGeometryEngine;
struct IFormDetector;
struct IFormDetectionResult;
struct ILogoMatcher;
struct ILogoSet;
struct ICameraManager;
struct ICameraList;
struct ICameraInfo;
struct ICamera;

struct IPixelSiftImage : IUnknown {
  // The first row; rows follow each other at GetStride bytes.
  virtual HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** pixels) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStride(INT* stride) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWidth(INT* width) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHeight(INT* height) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved1() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved2() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetResolution(INT dpi) = 0;
};
VL_DECLARE_IID(IPixelSiftImage, "1FF478ED-E1D6-43A6-A9AD-F79096F5A607");

struct IGeometryEngine : IUnknown {
  // S_OK with the sheet's corners (top left, top right, bottom right, bottom left); S_FALSE when
  // no sheet stands out from the background.
  virtual HRESULT STDMETHODCALLTYPE DetectQuad(IPixelSiftImage* image, PSF_POINTF corners[4]) = 0;
  // quad: four corners as x, y pairs; size receives four floats, the third and fourth the width
  // and height of the upright picture.
  virtual HRESULT STDMETHODCALLTYPE GetRectifiedSize(const float quad[8], INT flag, float size[4]) = 0;
  virtual HRESULT STDMETHODCALLTYPE WarpPerspective(IPixelSiftImage* image, const float sourceQuad[8],
                                                    const float targetQuad[8], INT option1, INT option2,
                                                    IPixelSiftImage** result) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved1() = 0;
  virtual HRESULT STDMETHODCALLTYPE AdjustRectifiedSize(const float size[4], float targetQuad[8]) = 0;
};
VL_DECLARE_IID(IGeometryEngine, "3B66178F-38F5-4E7A-80AF-B78DE1567095");

struct IFormDetectionResult : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetItem(INT index, PSF_FORM_RECORD* record) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCount(INT* count) = 0;
};
VL_DECLARE_IID(IFormDetectionResult, "F38EA53F-E770-4D72-B023-A6929819E6BE");

struct IFormDetector : IUnknown {
  // image: a rendering of the page without its text; flags: PSF_DETECT_*.
  virtual HRESULT STDMETHODCALLTYPE Detect(IPixelSiftImage* image, BYTE flags, IFormDetectionResult** result) = 0;
};
VL_DECLARE_IID(IFormDetector, "1710471C-1968-4923-9813-7CA4E64D995D");

// One logo that ILogoMatcher::Search found in a page image.
struct PSF_LOGO_REGION {
  INT logo;               // its index in the logo set, counted in the order AddLogo received the logos
  float score;            // share of the logo's matched key points that agree with the outline, 0 to 1
  PSF_POINTF corners[4];  // the logo picture's corners (top left, top right, bottom right, bottom left) in the page
};
static_assert(sizeof(PSF_LOGO_REGION) == 40);

// The regions object of ILogoMatcher::Search, in the order the logos were found.
struct ILogoRegions : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCount(INT* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRegion(INT index, PSF_LOGO_REGION* region) = 0;
};
VL_DECLARE_IID(ILogoRegions, "6E0C1F57-2B8A-4D43-9A31-5C7E2D94B1F8");

struct ILogoSet : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddLogo(IPixelSiftImage* image, const BYTE* keyPoints, UINT length) = 0;
};
VL_DECLARE_IID(ILogoSet, "B03EF47B-53B0-490D-A1CA-F53A1F80FEA4");

struct ILogoMatcher : IUnknown {
  // prepared: the picture trimmed to its drawn part, in the picture's format, and made smaller when
  // that is larger than the matcher needs (a few hundred pixels a side), its proportions kept.
  virtual HRESULT STDMETHODCALLTYPE PreparePicture(IPixelSiftImage* image, IPixelSiftImage** prepared) = 0;
  virtual HRESULT STDMETHODCALLTYPE ComputeKeyPoints(IPixelSiftImage* image, IStream** keyPoints) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateLogoSet(ILogoSet** set) = 0;
  // regions answers ILogoRegions: S_OK with every logo found, S_FALSE with none; a page or set that
  // cannot be searched fails and gives no regions.
  virtual HRESULT STDMETHODCALLTYPE Search(IPixelSiftImage* page, INT mode, ILogoSet* set, INT options,
                                           IUnknown** regions) = 0;
};
VL_DECLARE_IID(ILogoMatcher, "E53B5B75-EAD4-4DC8-BDA3-CBA5ACD0B49C");

struct ICameraInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetName(BSTR* name) = 0;
};
VL_DECLARE_IID(ICameraInfo, "A3F71960-ABEA-4AED-88AE-AF2A660FAF9C");

struct ICameraList : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCount(INT* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetItem(INT index, ICameraInfo** info) = 0;
};
VL_DECLARE_IID(ICameraList, "441BF776-9525-4862-8872-1636EB992487");

// Property ids of ICamera::SetProperty; the value 9999 asks for the largest the camera offers.
enum : INT {
  PSF_CAMERA_FRAME_WIDTH = 3,
  PSF_CAMERA_FRAME_HEIGHT = 4,
};

struct ICamera : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE GrabFrame(IPixelSiftImage** frame) = 0;
  // Non-zero when the camera's frame size can be chosen.
  virtual HRESULT STDMETHODCALLTYPE GetFlag(SHORT* flag) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved1() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetProperty(INT id, INT value) = 0;
};
VL_DECLARE_IID(ICamera, "B9B48F1F-FE05-43D0-B068-1408EE2B6251");

struct ICameraManager : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE ListCameras(INT flags, ICameraList** list) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenCamera(INT index, ICamera** camera) = 0;
};
VL_DECLARE_IID(ICameraManager, "C1A6359C-6716-4955-B18C-611EF4F8CC9D");

struct IPixelSiftInstance : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetGeometryEngine(IGeometryEngine** engine) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFormDetector(IFormDetector** detector) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved1() = 0;
  // An image with a buffer of its own; stride is at least width × bytes per pixel.
  virtual HRESULT STDMETHODCALLTYPE CreateImage(INT width, INT height, INT stride, INT format,
                                                IPixelSiftImage** image) = 0;
  // An image over the caller's pixels, which must outlive it; nothing is copied.
  virtual HRESULT STDMETHODCALLTYPE WrapImageBuffer(void* pixels, INT width, INT height, INT stride, INT format,
                                                    IPixelSiftImage** image) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCameraManager(ICameraManager** manager) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved2() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLogoMatcher(ILogoMatcher** matcher) = 0;
};
VL_DECLARE_IID(IPixelSiftInstance, "9BE4616B-D573-4FAA-83F1-810DA5781269");

// The module's one export: a root object, with one reference for the caller.
using PFN_PSF_GetInstance = HRESULT (*)(IPixelSiftInstance** instance);
inline constexpr char kPsfGetInstanceExport[] = "PSF_GetInstance";
