// The scripted recogniser: replays a described layout and events.
#include "kestrel/scripted.h"

#include "kestrel/languages.h"

namespace kr {
namespace {

// Replays a script in place of recognition: the pixels and requested languages are ignored, and of
// the image only yDpi counts, to decide whether the warnings fire. Warnings go out first, then the
// events, and the layout is copied out only if neither was cancelled and the scripted result is no
// failure. ScriptedLine makes paragraphs for such a layout.
class ScriptedRecognizer final : public Recognizer {
 public:
  explicit ScriptedRecognizer(ScriptedScript script) : script_(std::move(script)) {
    if (script_.languages.empty()) script_.languages.push_back(DescribeLanguage("eng"));
  }
  const std::vector<LanguageInfo>& Languages() const override { return script_.languages; }
  HRESULT Recognize(const PageImage& image, const std::string&, Monitor& monitor, PageLayout* layout,
                    ProcessedImage* processed) override {
    if (script_.warnAtDpi == 0 || script_.warnAtDpi == image.yDpi) {
      for (const std::u16string& w : script_.warnings)
        if (monitor.OnWarning(w)) return HRESULT_CANCELLED;
    }
    for (const ScriptedEvent& e : script_.events) {
      // Progress 0 is still a progress event; the default of -1 selects the warning.
      bool cancel = e.progress >= 0 ? monitor.OnProgress(e.progress) : monitor.OnWarning(e.warning);
      if (cancel) return HRESULT_CANCELLED;
    }
    if (FAILED(script_.result)) return script_.result;
    *layout = script_.layout;
    *processed = script_.processed;
    return S_OK;
  }

 private:
  ScriptedScript script_;
};

}  // namespace

HRESULT CreateScriptedEngine(ScriptedScript script, std::shared_ptr<CallLog> calls, IEngine** engine) {
  return CreateEngine(std::make_shared<ScriptedRecognizer>(std::move(script)), std::move(calls), engine);
}

// Spaces get boxes too, keeping chars parallel to text. For "ab cd" at left 100 with charWidth 10,
// the line spans 100 to 150 and 'c' starts at 130.
ParagraphInfo ScriptedLine(std::u16string_view text, LONG left, LONG top, LONG charWidth, LONG height) {
  ParagraphInfo p;
  p.text = std::u16string(text);
  LineInfo line{left, top, left + charWidth * static_cast<LONG>(text.size()), top + height, top + height, 0,
                static_cast<LONG>(text.size())};
  p.lines.push_back(line);
  for (size_t i = 0; i < text.size(); ++i) {
    // A word starts at a non-space that is first or follows a space, so "ab cd" gives 0 and 3, and
    // repeated spaces add none.
    if (text[i] != u' ' && (i == 0 || text[i - 1] == u' ')) p.wordStarts.push_back(static_cast<LONG>(i));
    CharInfo c;
    c.left = left + charWidth * static_cast<LONG>(i);
    c.right = c.left + charWidth;
    c.top = top;
    c.bottom = top + height;
    c.baseline = top + height;
    c.languageId = 1033;
    c.languageName = u"English";
    // In twentieths of a point, taking height as points whatever the resolution: 12 gives 240.
    c.fontSize = height * 20;
    p.chars.push_back(c);
  }
  return p;
}

}  // namespace kr
