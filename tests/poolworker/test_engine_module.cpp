// An engine library for the executor tests: its engine lists English and German.
#include "kestrel/kestrel.h"

#include "com/bstr.h"
#include "com/object.h"

namespace {

class TextLanguage : public vl::ComObject<ITextLanguage> {};

class Language : public vl::ComObject<IKRLanguage> {
 public:
  explicit Language(const char16_t* name) : name_(name) {}
  HRESULT STDMETHODCALLTYPE get_TextLanguage(ITextLanguage** language) override {
    *language = vl::MakeCom<TextLanguage>().detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_InternalName(BSTR* name) override {
    *name = SysAllocString(name_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DisplayName(BSTR* name) override {
    *name = SysAllocString(name_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Type(LONG* type) override {
    *type = KR_LANGUAGE_TEXT;
    return S_OK;
  }

 private:
  const char16_t* name_;
};

class Languages : public vl::ComObject<IKRLanguages> {
 public:
  HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override {
    *count = 2;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Item(LONG index, IKRLanguage** language) override {
    if (index < 0 || index > 1) return E_INVALIDARG;
    *language = vl::MakeCom<Language>(index == 0 ? u"German" : u"English").detach();
    return S_OK;
  }
};

class Engine : public vl::ComObject<IEngine> {
 public:
  HRESULT STDMETHODCALLTYPE get_Languages(IKRLanguages** languages) override {
    *languages = vl::MakeCom<Languages>().detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateDocumentProcessingParams(IDocumentProcessingParams**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateBitmapOptions(IBitmapOptions**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateCharParams(ICharParams**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateLanguageDatabase(ILanguageDatabase**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateKRDocument(IKRDocument**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenBitmapBits(LONG, LONG, LONG, LONG, LONG, LONG, LONGLONG, IBitmapOptions*,
                                           IImageDocument**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE StartLogging(BSTR, VARIANT_BOOL) override { return S_OK; }
};

}  // namespace

extern "C" VL_EXPORT HRESULT InitializeEngine(LPCWSTR, LPCWSTR, LPCWSTR, BSTR, BSTR, SHORT, IEngine** engine) {
  if (!engine) return E_POINTER;
  *engine = vl::MakeCom<Engine>().detach();
  return S_OK;
}

extern "C" VL_EXPORT HRESULT DeinitializeEngine() { return S_OK; }
