// TextTableConverter: the editor's converter for GridPress's text file type; the conversion
// operation and the settings dialog do the work.
#pragma once

#include "com/object.h"
#include "editor/sdk/converter.h"

#include <string>

namespace gridpress {

class GridPressPlugin;

// The three-letter extension of the files the converter takes, lower case.
inline constexpr char16_t kConverterExtension[] = u"csv";

// A module resource of GridPress's type, byte for byte; false (and empty) when it is missing.
bool LoadModuleResource(int id, std::string& bytes);

// GridPress's default settings (resource 103) as UTF-16 XML, the one form in which they are
// handed to the editor; empty when the resource is missing.
std::u16string DefaultSettingsText();
// Its length in bytes, as the editor's XML readers take it.
inline LONG ByteLength(const std::u16string& text) { return static_cast<LONG>(text.size() * sizeof(char16_t)); }

// Splits the entry's path into the base name (after the last "/", "\" or ":") and the text after
// the last dot; both are the whole path when it has no dot.
HRESULT SplitFileName(IUnknown* entry, std::u16string& base, std::u16string& extension);

class TextTableConverter final : public vl::ComObject<IDocumentConverter> {
 public:
  explicit TextTableConverter(GridPressPlugin* plugin) : plugin_(plugin) {}

  HRESULT STDMETHODCALLTYPE GetKind(LONG* kind) override;
  HRESULT STDMETHODCALLTYPE GetFixedText1(BSTR* text) override;
  HRESULT STDMETHODCALLTYPE GetFixedText2(BSTR* text) override;
  HRESULT STDMETHODCALLTYPE GetLocalizedText1(BSTR* text) override;
  HRESULT STDMETHODCALLTYPE GetFixedText3(BSTR* text) override;
  HRESULT STDMETHODCALLTYPE GetLocalizedText2(BSTR* text) override;
  HRESULT STDMETHODCALLTYPE GetFixedText4(BSTR* text) override;
  HRESULT STDMETHODCALLTYPE CanConvert(IUnknown*, IUnknown*, IUnknown* item, IUnknown*, LONG* answer) override;
  HRESULT STDMETHODCALLTYPE CanConvertEx(IUnknown* a, IUnknown* b, IUnknown* item, IUnknown*, IUnknown*, IUnknown*,
                                         LONG* answer) override;
  HRESULT STDMETHODCALLTYPE Convert(IUnknown*, IUnknown* item, LONG flags, IValueTree* params, IProgress* progress,
                                    IUnknown*, IUnknown*, IPdfDocument** document) override;
  HRESULT STDMETHODCALLTYPE ShowSettings(IUnknown*, IValueTree* params) override;
  HRESULT STDMETHODCALLTYPE GetParamsSchema(IUnknown*, IValueTree** schema) override;

 private:
  HRESULT LocalizedText(int id, const char16_t* fallback, BSTR* text);

  GridPressPlugin* plugin_;  // not counted: the plug-in holds the converter
  std::string layoutCache_;  // the settings dialog's layout, loaded on first use
};

}  // namespace gridpress
