// The engine's objects above the layout: processing parameters, languages, image documents,
// documents, pages and their processing events. Recognition itself is the Recognizer's.
#include "kestrel/backend.h"

#include "com/object.h"
#include "kestrel/bstr.h"
#include "kestrel/private.h"

#include <cstdio>
#include <map>

namespace kr {
namespace {

// Implements the engine's COM-style objects on top of a Recognizer. An engine opens pixels as an
// image document, a document makes one page for each image added, and Process runs the recogniser
// on the pages in order with the language chosen in the parameters. Each page keeps its own layout
// and passes progress and warnings to its connected sinks. The objects share one EngineState,
// which owns the recogniser, the optional call log and the log file. Parameters other than the
// language are only recorded. Images must be added before Process, and layouts read after it.
constexpr HRESULT CONNECT_E_NOCONNECTION = VL_HR(0x80040200);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = VL_HR(0x80040202);

// Passes the object's reference to the caller, who must release it. An empty pointer counts as a
// failed allocation and leaves *out untouched, which is why callers null it first.
template <class T>
HRESULT Hand(vl::ComPtr<T> object, T** out) {
  if (!object) return E_OUTOFMEMORY;
  *out = object.detach();
  return S_OK;
}

// Expands to two statements and may return, so it belongs at the top of a method and not under an
// if without braces. Nulling the output first means that later error returns leave no stale
// pointer behind.
#define KR_OUT(out)           \
  if (!(out)) return E_POINTER; \
  *(out) = nullptr

// Folds ASCII letters only; accented and other letters must match exactly.
char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }
bool SameNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// Shared by every object of one engine.
struct EngineState {
  // Kept alive by this state, so a language list or page can still use it after the caller has
  // dropped the engine.
  std::shared_ptr<Recognizer> recognizer;
  std::shared_ptr<CallLog> calls;  // null: nothing is recorded (the production engine)
  FILE* logFile = nullptr;

  // Runs when the last object sharing the state goes, which may be later than the engine's own
  // release.
  ~EngineState() {
    if (logFile) std::fclose(logFile);
  }
  void Record(std::string entry) {
    if (calls) calls->push_back(std::move(entry));
  }
  void Log(const std::string& line) {
    if (logFile) {
      std::fprintf(logFile, "%s\n", line.c_str());
      // Flushed after each line, so the lines up to a crash are already handed to the system.
      std::fflush(logFile);
    }
  }
};
using State = std::shared_ptr<EngineState>;

// A fixed choice of one or more languages, held twice: as codes for the recogniser and as names
// for the call log.
class TextLanguageObject : public vl::ComObject<ITextLanguage> {
 public:
  static constexpr IID kPrivateIid = VL_GUID("5E0B7C21-94D3-4F1A-8B62-C7D91E3A0F44");
  TextLanguageObject(std::string codes, std::string names) : codes_(std::move(codes)), names_(std::move(names)) {}
  const std::string& codes() const { return codes_; }
  const std::string& names() const { return names_; }

 protected:
  // Gives out the object itself, not an interface, so the pointer must be cast back to exactly
  // this class. That is how an interface pointer handed in by a caller is told apart from another
  // implementation's object.
  void* QueryExtra(REFIID iid) override { return iid == kPrivateIid ? this : nullptr; }

 private:
  std::string codes_;  // recogniser codes joined by "+"
  std::string names_;  // internal names joined by ","
};

HRESULT MakeTextLanguage(std::string codes, std::string names, ITextLanguage** out) {
  return Hand<ITextLanguage>(vl::MakeCom<TextLanguageObject>(std::move(codes), std::move(names)), out);
}

// Holds a copy of its LanguageInfo, so it does not depend on the recogniser's list.
class LanguageObject : public vl::ComObject<IKRLanguage> {
 public:
  explicit LanguageObject(LanguageInfo info) : info_(std::move(info)) {}
  HRESULT STDMETHODCALLTYPE get_TextLanguage(ITextLanguage** out) override {
    KR_OUT(out);
    return MakeTextLanguage(info_.code, Utf16ToUtf8(info_.internalName), out);
  }
  HRESULT STDMETHODCALLTYPE get_InternalName(BSTR* out) override { return ReturnBstr(info_.internalName, out); }
  HRESULT STDMETHODCALLTYPE get_DisplayName(BSTR* out) override { return ReturnBstr(info_.displayName, out); }
  HRESULT STDMETHODCALLTYPE get_Type(LONG* out) override {
    if (!out) return E_POINTER;
    *out = info_.type;
    return S_OK;
  }

 private:
  LanguageInfo info_;
};

// Keeps no list of its own: count and items are read from the recogniser on each call.
class LanguagesObject : public vl::ComObject<IKRLanguages> {
 public:
  explicit LanguagesObject(State state) : state_(std::move(state)) {}
  HRESULT STDMETHODCALLTYPE get_Count(LONG* out) override {
    if (!out) return E_POINTER;
    *out = static_cast<LONG>(state_->recognizer->Languages().size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Item(LONG index, IKRLanguage** out) override {
    KR_OUT(out);
    const auto& all = state_->recognizer->Languages();
    // Indexes run from 0; the negative check has to precede the cast to an unsigned size.
    if (index < 0 || index >= static_cast<LONG>(all.size())) return E_INVALIDARG;
    return Hand<IKRLanguage>(vl::MakeCom<LanguageObject>(all[static_cast<size_t>(index)]), out);
  }

 private:
  State state_;
};

class LanguageDatabaseObject : public vl::ComObject<ILanguageDatabase> {
 public:
  explicit LanguageDatabaseObject(State state) : state_(std::move(state)) {}
  // Turns a comma-separated list into one language object. With "eng" and "deu" installed as
  // English and German, " english, DEU" gives the codes "eng+deu" and the names "English,German".
  // Order and duplicates are kept as written.
  HRESULT STDMETHODCALLTYPE CreateCompoundTextLanguage(BSTR internalNames, ITextLanguage** out) override {
    KR_OUT(out);
    std::u16string_view text = BstrView(internalNames);
    std::string codes, names;
    size_t start = 0;
    // With <= an empty text still gets one pass. For "A,B" start goes 0, 2, 4, and 4 exceeds the
    // length 3, so the loop ends.
    while (start <= text.size()) {
      size_t end = text.find(u',', start);
      if (end == std::u16string_view::npos) end = text.size();
      std::u16string_view name = text.substr(start, end - start);
      while (!name.empty() && name.front() == u' ') name.remove_prefix(1);
      while (!name.empty() && name.back() == u' ') name.remove_suffix(1);
      // Blank pieces are skipped, so doubled or trailing commas do no harm.
      if (!name.empty()) {
        const LanguageInfo* found = nullptr;
        // The first language whose internal name or code matches wins; auxiliary languages cannot
        // be chosen this way.
        for (const LanguageInfo& l : state_->recognizer->Languages())
          if (l.type != KR_LANGUAGE_AUXILIARY && (SameNoCase(l.internalName, name) || SameNoCase(Utf8ToUtf16(l.code), name))) {
            found = &l;
            break;
          }
        // One unknown name fails the whole request, so the caller does not get a silently
        // shortened list.
        if (!found) return E_INVALIDARG;
        // Separators go before every piece but the first, and both strings grow together so their
        // entries stay in the same order.
        if (!codes.empty()) codes += '+', names += ',';
        codes += found->code;
        names += Utf16ToUtf8(found->internalName);
      }
      start = end + 1;
    }
    // Reached with no codes when the text was null, empty or only blanks and commas.
    if (codes.empty()) return E_INVALIDARG;
    return MakeTextLanguage(std::move(codes), std::move(names), out);
  }

 private:
  State state_;
};

// Processing parameters: one settings record per document-processing-parameters object.
struct Settings {
  State state;
  // Null until put_TextLanguage is called; Process then picks a default.
  vl::ComPtr<ITextLanguage> language;
  // Writes the value to the call log and keeps nothing else, so a setter that only calls this has
  // no effect on recognition.
  void Put(const char* itf, int slot, const std::string& value) {
    state->Record(std::string(itf) + "." + std::to_string(slot) + "=" + value);
  }
};
using SettingsPtr = std::shared_ptr<Settings>;

// VARIANT_BOOL values are promoted to this overload as well, so a true flag is recorded as -1.
std::string Text(LONG v) { return std::to_string(v); }
// %g keeps six significant digits and drops trailing zeros: 0.50 is recorded as "0.5".
std::string Text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Defines a setter that records "interface.slot=value" and accepts any value. The interface name
// is turned into text, so renaming an interface changes the log entries that readers may compare.
// The class using it must have a member s_.
#define KR_PUT(Itf, slot, Method, Type)                          \
  HRESULT STDMETHODCALLTYPE Method(Type value) override {        \
    s_->Put(#Itf, slot, Text(value));                            \
    return S_OK;                                                 \
  }

// Like the other parameter classes, a thin wrapper around the shared Settings; it has no state of
// its own.
class AnalysisParams : public vl::ComObject<IPageAnalysisParams> {
 public:
  explicit AnalysisParams(SettingsPtr s) : s_(std::move(s)) {}
  KR_PUT(IPageAnalysisParams, 28, put_Mode28, LONG)
  KR_PUT(IPageAnalysisParams, 30, put_Flag30, VARIANT_BOOL)
  KR_PUT(IPageAnalysisParams, 32, put_Flag32, VARIANT_BOOL)

 private:
  SettingsPtr s_;
};

class PreprocessingParams : public vl::ComObject<IPagePreprocessingParams> {
 public:
  explicit PreprocessingParams(SettingsPtr s) : s_(std::move(s)) {}
  // put_Flag11(-1), for example, records "IPagePreprocessingParams.11=-1".
  KR_PUT(IPagePreprocessingParams, 11, put_Flag11, VARIANT_BOOL)
  KR_PUT(IPagePreprocessingParams, 24, put_Mode24, LONG)
  KR_PUT(IPagePreprocessingParams, 32, put_Mode32, LONG)

 private:
  SettingsPtr s_;
};

class DetailParams : public vl::ComObject<IExtractionDetailParams> {
 public:
  explicit DetailParams(SettingsPtr s) : s_(std::move(s)) {}
  KR_PUT(IExtractionDetailParams, 9, put_Flags9, LONG)
  KR_PUT(IExtractionDetailParams, 28, put_Ratio28, double)

 private:
  SettingsPtr s_;
};

class ExtractionParams : public vl::ComObject<IObjectsExtractionParams> {
 public:
  explicit ExtractionParams(SettingsPtr s) : s_(std::move(s)) {}
  KR_PUT(IObjectsExtractionParams, 9, put_Flag9, VARIANT_BOOL)
  KR_PUT(IObjectsExtractionParams, 21, put_Flag21, VARIANT_BOOL)
  KR_PUT(IObjectsExtractionParams, 41, put_Flag41, VARIANT_BOOL)
  KR_PUT(IObjectsExtractionParams, 50, put_Flag50, VARIANT_BOOL)
  HRESULT STDMETHODCALLTYPE get_DetailParams(IExtractionDetailParams** out) override {
    // The nested object gets the same Settings, so its entries land in the same log in call order.
    KR_OUT(out);
    return Hand<IExtractionDetailParams>(vl::MakeCom<DetailParams>(s_), out);
  }

 private:
  SettingsPtr s_;
};

class RecognizerParams : public vl::ComObject<IRecognizerParams> {
 public:
  explicit RecognizerParams(SettingsPtr s) : s_(std::move(s)) {}
  HRESULT STDMETHODCALLTYPE put_TextLanguage(ITextLanguage* language) override {
    // Null is refused, so a language once set can be replaced but not cleared.
    if (!language) return E_POINTER;
    // Only languages made by this engine code pass, because Process needs their codes. Process
    // relies on this check and does not test for null again.
    TextLanguageObject* own = Recover<TextLanguageObject>(language);
    if (!own) return E_INVALIDARG;
    s_->language = vl::ComPtr<ITextLanguage>(language);
    // The log gets the names, not the codes, as in "IRecognizerParams.27=English,German".
    s_->Put("IRecognizerParams", 27, own->names());
    return S_OK;
  }
  KR_PUT(IRecognizerParams, 67, put_Mode67, LONG)

 private:
  SettingsPtr s_;
};

// Each getter makes a new wrapper on every call. They all share one Settings, so a language set
// through one wrapper counts for the whole parameter tree, whichever wrapper is released.
class PageProcessingParams : public vl::ComObject<IPageProcessingParams> {
 public:
  explicit PageProcessingParams(SettingsPtr s) : s_(std::move(s)) {}
  HRESULT STDMETHODCALLTYPE get_PageAnalysisParams(IPageAnalysisParams** out) override {
    KR_OUT(out);
    return Hand<IPageAnalysisParams>(vl::MakeCom<AnalysisParams>(s_), out);
  }
  HRESULT STDMETHODCALLTYPE get_RecognizerParams(IRecognizerParams** out) override {
    KR_OUT(out);
    return Hand<IRecognizerParams>(vl::MakeCom<RecognizerParams>(s_), out);
  }
  HRESULT STDMETHODCALLTYPE get_PagePreprocessingParams(IPagePreprocessingParams** out) override {
    KR_OUT(out);
    return Hand<IPagePreprocessingParams>(vl::MakeCom<PreprocessingParams>(s_), out);
  }
  HRESULT STDMETHODCALLTYPE get_ObjectsExtractionParams(IObjectsExtractionParams** out) override {
    KR_OUT(out);
    return Hand<IObjectsExtractionParams>(vl::MakeCom<ExtractionParams>(s_), out);
  }

 private:
  SettingsPtr s_;
};

// The root of the parameter tree and the only part that Process receives; it reads the language
// through settings().
class DocumentProcessingParams : public vl::ComObject<IDocumentProcessingParams> {
 public:
  static constexpr IID kPrivateIid = VL_GUID("A9D2E6F0-3C18-4B7E-9F05-6E4C2B1D8A37");
  explicit DocumentProcessingParams(SettingsPtr s) : s_(std::move(s)) {}
  HRESULT STDMETHODCALLTYPE get_PageProcessingParams(IPageProcessingParams** out) override {
    KR_OUT(out);
    return Hand<IPageProcessingParams>(vl::MakeCom<PageProcessingParams>(s_), out);
  }
  const Settings& settings() const { return *s_; }

 protected:
  void* QueryExtra(REFIID iid) override { return iid == kPrivateIid ? this : nullptr; }

 private:
  SettingsPtr s_;
};

// Its one option is recorded and not stored; OpenBitmapBits checks only that the object is of this
// class.
class BitmapOptions : public vl::ComObject<IBitmapOptions> {
 public:
  static constexpr IID kPrivateIid = VL_GUID("C4F81A5D-2E97-4D03-B6A8-51E0F3C97B12");
  explicit BitmapOptions(State state) : state_(std::move(state)) {}
  HRESULT STDMETHODCALLTYPE put_Option9(LONG value) override {
    state_->Record("IBitmapOptions.9=" + std::to_string(value));
    return S_OK;
  }

 protected:
  void* QueryExtra(REFIID iid) override { return iid == kPrivateIid ? this : nullptr; }

 private:
  State state_;
};

// A snapshot of size and resolution; a later put_Resolution on the image document does not reach
// it.
class ImageObject : public vl::ComObject<IKRImage> {
 public:
  ImageObject(LONG w, LONG h, LONG dpi) : w_(w), h_(h), dpi_(dpi) {}
  HRESULT STDMETHODCALLTYPE get_Width(LONG* out) override { return Get(w_, out); }
  HRESULT STDMETHODCALLTYPE get_Height(LONG* out) override { return Get(h_, out); }
  HRESULT STDMETHODCALLTYPE get_Resolution(LONG* out) override { return Get(dpi_, out); }

 private:
  static HRESULT Get(LONG v, LONG* out) {
    if (!out) return E_POINTER;
    *out = v;
    return S_OK;
  }
  LONG w_, h_, dpi_;
};

// The caller's pixels, not copied: they must stay valid while the image document lives.
class ImageDocumentObject : public vl::ComObject<IImageDocument> {
 public:
  static constexpr IID kPrivateIid = VL_GUID("7B3E9D14-6A2C-4F58-8E91-D05C4A7B2E63");
  explicit ImageDocumentObject(const PageImage& image) : image_(image) {}
  const PageImage& image() const { return image_; }
  // Called by the page after a successful run. Until then the getters report the defaults: no
  // rotation, no skew correction and angle 0.
  void SetProcessed(const ProcessedImage& p) { processed_ = p; }

  HRESULT STDMETHODCALLTYPE get_RotationType(LONG* out) override {
    if (!out) return E_POINTER;
    *out = processed_.rotationType;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_SkewCorrected(VARIANT_BOOL* out) override {
    // True is -1 in a VARIANT_BOOL, not 1.
    if (!out) return E_POINTER;
    *out = processed_.skewCorrected ? VARIANT_BOOL(-1) : VARIANT_BOOL(0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_SkewAngle(double* out) override {
    if (!out) return E_POINTER;
    *out = processed_.skewAngle;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Image(IKRImage** out) override {
    KR_OUT(out);
    // One resolution is reported, the vertical one: an image opened with 300 by 200 dpi says 200.
    return Hand<IKRImage>(vl::MakeCom<ImageObject>(image_.width, image_.height, image_.yDpi), out);
  }
  HRESULT STDMETHODCALLTYPE put_Resolution(LONG dpi) override {
    if (dpi <= 0) return E_INVALIDARG;
    // Overrides both directions. The page reads this same object when it runs, so the change
    // counts if made before Process.
    image_.xDpi = image_.yDpi = dpi;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Prepare(LONG, LONG) override { return S_OK; }

 protected:
  void* QueryExtra(REFIID iid) override { return iid == kPrivateIid ? this : nullptr; }

 private:
  PageImage image_;
  ProcessedImage processed_;
};

class PageObject;

// Holds the sinks of one page. The page owns this object, and the pointer back is not counted,
// since two counted references would keep both alive for good.
class ConnectionPointObject : public vl::ComObject<IConnectionPoint> {
 public:
  explicit ConnectionPointObject(IConnectionPointContainer* container) : container_(container) {}
  // The page calls this from its destructor. A caller may still hold the connection point then,
  // and asking it for its container gives E_UNEXPECTED instead of a dangling pointer.
  void Detach() { container_ = nullptr; }

  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
    if (!iid) return E_POINTER;
    *iid = __uuidof(IKRProcessingEvents);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** out) override {
    KR_OUT(out);
    if (!container_) return E_UNEXPECTED;
    container_->AddRef();
    *out = container_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    // The sink is stored through the events interface, and that reference is held until Unadvise
    // or the end of this object.
    vl::ComPtr<IKRProcessingEvents> events;
    if (FAILED(sink->QueryInterface(__uuidof(IKRProcessingEvents), events.put_void())) || !events)
      return CONNECT_E_CANNOTCONNECT;
    *cookie = ++lastCookie_;
    // Cookies count up from 1, leaving 0 for a failed Advise, and the map is ordered by them, so
    // sinks are called in the order they connected.
    sinks_[*cookie] = std::move(events);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
    // erase returns 0 for a cookie that is unknown or already removed.
    return sinks_.erase(cookie) ? S_OK : CONNECT_E_NOCONNECTION;
  }
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** out) override {
    KR_OUT(out);
    return E_NOTIMPL;
  }

  // Copies first: a sink may unadvise while it is called.
  std::vector<vl::ComPtr<IKRProcessingEvents>> Sinks() const {
    std::vector<vl::ComPtr<IKRProcessingEvents>> all;
    for (const auto& [cookie, sink] : sinks_) all.push_back(sink);
    return all;
  }

 private:
  IConnectionPointContainer* container_;  // the page; it detaches itself when it goes
  DWORD lastCookie_ = 0;
  std::map<DWORD, vl::ComPtr<IKRProcessingEvents>> sinks_;
};

// One image and its latest layout. The page is also the Monitor given to the recogniser, so events
// arrive here and go on to the sinks; the private base keeps that role out of the public
// interface.
class PageObject : public vl::ComObject<IKRPage, IConnectionPointContainer>, private Monitor {
 public:
  // image and own must be the same object: the counted image_ keeps the plain pointer own_ valid.
  PageObject(vl::ComPtr<IEngine> engine, State state, vl::ComPtr<IImageDocument> image, ImageDocumentObject* own)
      : engine_(std::move(engine)), state_(std::move(state)), image_(std::move(image)), own_(own) {
    point_ = vl::MakeCom<ConnectionPointObject>(static_cast<IConnectionPointContainer*>(this));
  }
  ~PageObject() override {
    if (point_) point_->Detach();
  }

  HRESULT STDMETHODCALLTYPE get_Engine(IEngine** out) override {
    // A copy of the pointer is made and detached, so the caller gets its own reference and the
    // page keeps its own.
    KR_OUT(out);
    *out = vl::ComPtr<IEngine>(engine_).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ImageDocument(IImageDocument** out) override {
    KR_OUT(out);
    *out = vl::ComPtr<IImageDocument>(image_).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Layout(IKRLayout** out) override {
    KR_OUT(out);
    // The layout is shared, not copied. A later run puts a new one in the page and leaves the one
    // handed out unchanged.
    return CreateLayout(layout_, out);
  }
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** out) override {
    KR_OUT(out);
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** out) override {
    KR_OUT(out);
    if (iid != __uuidof(IKRProcessingEvents)) return CONNECT_E_NOCONNECTION;
    if (!point_) return E_OUTOFMEMORY;
    *out = vl::ComPtr<IConnectionPoint>(point_).detach();
    return S_OK;
  }

  // Recognises the image and returns the recogniser's result unchanged; number is the page's
  // position from 1 and serves only the logs.
  HRESULT Run(const std::string& languages, int number) {
    const PageImage& image = own_->image();
    std::string entry = "Process page=" + std::to_string(number) + " dpi=" + std::to_string(image.yDpi) +
                        " languages=" + languages;
    // Recorded before the recogniser runs, so a failed or cancelled page appears in the call log
    // too.
    state_->Record(entry);
    auto layout = std::make_shared<PageLayout>();
    ProcessedImage processed;
    HRESULT hr = state_->recognizer->Recognize(image, languages, *this, layout.get(), &processed);
    char code[16];
    // The result is logged as eight hex digits; E_FAIL, for example, shows as 80004005.
    std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(hr));
    state_->Log(entry + " hr=" + code);
    // Only S_OK publishes the layout. Anything else, cancelling included, replaces an earlier
    // result with an empty layout, so partial output is not visible.
    layout_ = hr == S_OK ? std::shared_ptr<const PageLayout>(std::move(layout)) : std::make_shared<const PageLayout>();
    if (hr == S_OK) own_->SetProcessed(processed);
    return hr;
  }

 private:
  bool OnProgress(int percent) override {
    VARIANT_BOOL cancel = 0;
    // Works on a copy of the sink list, so a sink may disconnect during its own call. A nonzero
    // flag at the end asks the recogniser to cancel.
    for (auto& sink : Sinks()) sink->OnProgress(static_cast<IKRPage*>(this), percent, &cancel);
    return cancel != 0;
  }
  bool OnWarning(const std::u16string& text) override {
    // Written to the log file even when no sink is connected.
    state_->Log("Warning: " + Utf16ToUtf8(text));
    VARIANT_BOOL cancel = 0;
    for (auto& sink : Sinks()) {
      BSTR b = nullptr;
      // Each sink gets a string of its own, freed right after its call. If the allocation fails,
      // the remaining sinks are skipped and the answer so far is returned.
      if (FAILED(ReturnBstr(text, &b))) break;
      sink->OnWarning(static_cast<IKRPage*>(this), b, &cancel);
      FreeBstr(b);
    }
    return cancel != 0;
  }
  std::vector<vl::ComPtr<IKRProcessingEvents>> Sinks() const {
    return point_ ? point_->Sinks() : std::vector<vl::ComPtr<IKRProcessingEvents>>{};
  }

  // A counted reference: a page that is still held keeps its engine alive.
  vl::ComPtr<IEngine> engine_;
  State state_;
  vl::ComPtr<IImageDocument> image_;
  ImageDocumentObject* own_;  // image_ itself
  vl::ComPtr<ConnectionPointObject> point_;
  // Starts as an empty layout, so get_Layout has something to hand out before the first run.
  std::shared_ptr<const PageLayout> layout_ = std::make_shared<const PageLayout>();
};

// Holds its own copy of the page list, so pages added later do not appear in it and Close does not
// empty it.
class PagesObject : public vl::ComObject<IKRPages> {
 public:
  explicit PagesObject(std::vector<vl::ComPtr<PageObject>> pages) : pages_(std::move(pages)) {}
  HRESULT STDMETHODCALLTYPE Item(LONG index, IKRPage** out) override {
    KR_OUT(out);
    if (index < 0 || index >= static_cast<LONG>(pages_.size())) return E_INVALIDARG;
    *out = vl::ComPtr<IKRPage>(pages_[static_cast<size_t>(index)]).detach();
    return S_OK;
  }

 private:
  std::vector<vl::ComPtr<PageObject>> pages_;
};

class DocumentObject : public vl::ComObject<IKRDocument> {
 public:
  DocumentObject(vl::ComPtr<IEngine> engine, State state) : engine_(std::move(engine)), state_(std::move(state)) {}

  HRESULT STDMETHODCALLTYPE Process(IDocumentProcessingParams* params) override {
    if (!params) return E_POINTER;
    DocumentProcessingParams* own = Recover<DocumentProcessingParams>(params);
    if (!own) return E_INVALIDARG;
    std::string languages;
    if (own->settings().language) {
      // Needs no null check because put_TextLanguage lets in only objects of this class.
      languages = Recover<TextLanguageObject>(own->settings().language.get())->codes();
    } else {
      // The default is the first language that is not auxiliary, replaced by "eng" if that is
      // installed: deu, eng, fra gives eng, and deu, fra gives deu.
      for (const LanguageInfo& l : state_->recognizer->Languages())
        if (l.type != KR_LANGUAGE_AUXILIARY && (languages.empty() || l.code == "eng")) languages = l.code;
      if (languages.empty()) return E_FAIL;
    }
    // Exceptions must not cross the interface, so they are turned into result codes here.
    try {
      for (size_t i = 0; i < pages_.size(); ++i) {
        HRESULT hr = pages_[i]->Run(languages, static_cast<int>(i) + 1);
        // The first page that does not return S_OK ends the run. Earlier pages keep their new
        // layouts, and later pages keep what they had.
        if (hr != S_OK) return hr;
      }
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
  }
  HRESULT STDMETHODCALLTYPE AddImageDocument(IImageDocument* imageDocument) override {
    if (!imageDocument) return E_POINTER;
    ImageDocumentObject* own = Recover<ImageDocumentObject>(imageDocument);
    if (!own) return E_INVALIDARG;
    // The page takes a reference to the image document, but the pixels behind it still belong to
    // the caller and must last until Process is done.
    auto page = vl::MakeCom<PageObject>(engine_, state_, vl::ComPtr<IImageDocument>(imageDocument), own);
    if (!page) return E_OUTOFMEMORY;
    pages_.push_back(std::move(page));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Pages(IKRPages** out) override {
    KR_OUT(out);
    return Hand<IKRPages>(vl::MakeCom<PagesObject>(pages_), out);
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    // Drops only the document's own references; pages a caller still holds remain usable.
    pages_.clear();
    return S_OK;
  }

 private:
  vl::ComPtr<IEngine> engine_;
  State state_;
  std::vector<vl::ComPtr<PageObject>> pages_;
};

class EngineObject : public vl::ComObject<IEngine> {
 public:
  // Answered with the engine's call log (not an interface), and only when it keeps one. A plain
  // vector crosses modules safely; the engine's own class would not (its type is this module's).
  static constexpr IID kCallLogIid = VL_GUID("2D6F0B83-5C1E-4A97-B3D8-9E27A4C60F15");
  explicit EngineObject(State state) : state_(std::move(state)) {}

  HRESULT STDMETHODCALLTYPE get_Languages(IKRLanguages** out) override {
    KR_OUT(out);
    return Hand<IKRLanguages>(vl::MakeCom<LanguagesObject>(state_), out);
  }
  HRESULT STDMETHODCALLTYPE CreateDocumentProcessingParams(IDocumentProcessingParams** out) override {
    KR_OUT(out);
    // A fresh record for each call, so two parameter objects can carry different languages.
    auto settings = std::make_shared<Settings>();
    settings->state = state_;
    return Hand<IDocumentProcessingParams>(vl::MakeCom<DocumentProcessingParams>(std::move(settings)), out);
  }
  HRESULT STDMETHODCALLTYPE CreateBitmapOptions(IBitmapOptions** out) override {
    KR_OUT(out);
    return Hand<IBitmapOptions>(vl::MakeCom<BitmapOptions>(state_), out);
  }
  // The kr:: prefix is needed: without it the name would find this method itself.
  HRESULT STDMETHODCALLTYPE CreateCharParams(ICharParams** out) override { return kr::CreateCharParams(out); }
  HRESULT STDMETHODCALLTYPE CreateLanguageDatabase(ILanguageDatabase** out) override {
    KR_OUT(out);
    return Hand<ILanguageDatabase>(vl::MakeCom<LanguageDatabaseObject>(state_), out);
  }
  HRESULT STDMETHODCALLTYPE CreateKRDocument(IKRDocument** out) override {
    KR_OUT(out);
    // The document holds the engine, while the engine keeps no list of documents, so no reference
    // cycle arises.
    return Hand<IKRDocument>(vl::MakeCom<DocumentObject>(vl::ComPtr<IEngine>(this), state_), out);
  }
  // Checks the description of the caller's bitmap and wraps it without touching the pixels, whose
  // address arrives as an integer.
  HRESULT STDMETHODCALLTYPE OpenBitmapBits(LONG colorType, LONG width, LONG height, LONG bytesPerRow, LONG xDpi,
                                           LONG yDpi, LONGLONG pixels, IBitmapOptions* options,
                                           IImageDocument** out) override {
    KR_OUT(out);
    if (pixels == 0) return E_POINTER;
    // Only 8-bit grey and 24-bit BGR are taken; another type yields 0 and is refused below.
    LONG bytesPerPixel = colorType == KR_COLOR_GRAY8 ? 1 : colorType == KR_COLOR_BGR24 ? 3 : 0;
    if (bytesPerPixel == 0 || width <= 0 || height <= 0 || xDpi <= 0 || yDpi <= 0) return E_INVALIDARG;
    // A row may be padded but not short: 1000 BGR pixels need at least 3000 bytes. The 64-bit
    // product cannot overflow for a large width, and a negative row size fails here as well.
    if (static_cast<int64_t>(bytesPerRow) < static_cast<int64_t>(width) * bytesPerPixel) return E_INVALIDARG;
    if (options && !Recover<BitmapOptions>(options)) return E_INVALIDARG;
    PageImage image;
    image.pixels = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(pixels));
    image.colorType = colorType;
    image.width = width;
    image.height = height;
    image.bytesPerRow = bytesPerRow;
    image.xDpi = xDpi;
    image.yDpi = yDpi;
    return Hand<IImageDocument>(vl::MakeCom<ImageDocumentObject>(image), out);
  }
  HRESULT STDMETHODCALLTYPE StartLogging(BSTR path, VARIANT_BOOL append) override {
    std::string file = Utf16ToUtf8(BstrView(path));
    if (file.empty()) return E_INVALIDARG;
    for (char& c : file)
      if (c == '\\') c = '/';  // the caller builds Windows paths
    FILE* f = std::fopen(file.c_str(), append ? "a" : "w");
    if (!f) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    // The old log is closed only once the new file is open, so a path that cannot be opened leaves
    // logging as it was.
    if (state_->logFile) std::fclose(state_->logFile);
    state_->logFile = f;
    state_->Log("Logging started");
    return S_OK;
  }

 protected:
  // Null when no call log is kept, the same answer as for an unknown id.
  void* QueryExtra(REFIID iid) override { return iid == kCallLogIid ? state_->calls.get() : nullptr; }

 private:
  State state_;
};

}  // namespace

// The engine takes shared ownership of both the recogniser and the log. Without a recogniser no
// engine is made, and *engine stays null.
HRESULT CreateEngine(std::shared_ptr<Recognizer> recognizer, std::shared_ptr<CallLog> log, IEngine** engine) {
  if (!engine) return E_POINTER;
  *engine = nullptr;
  if (!recognizer) return E_INVALIDARG;
  auto state = std::make_shared<EngineState>();
  state->recognizer = std::move(recognizer);
  state->calls = std::move(log);
  return Hand<IEngine>(vl::MakeCom<EngineObject>(std::move(state)), engine);
}

const CallLog* EngineCallLog(IEngine* engine) {
  if (!engine) return nullptr;
  void* calls = nullptr;
  // An engine of another kind, or one without a log, ends here with null.
  if (FAILED(engine->QueryInterface(EngineObject::kCallLogIid, &calls)) || !calls) return nullptr;
  // Gives back the reference the query took, so the returned pointer is only borrowed and the
  // caller must keep the engine alive while reading it.
  engine->Release();  // the log lives as long as the engine
  return static_cast<const CallLog*>(calls);
}

}  // namespace kr
