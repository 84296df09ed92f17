// One run of the conversion operation: every input drawn as table pages into one new document,
// which is named after the last file read and becomes the operation's output.
#pragma once

#include "com/comptr.h"
#include "gridpress/operation_input.h"
#include "gridpress/render_table.h"

#include <functional>
#include <memory>
#include <string_view>

struct IHostApplication;
struct IOperation;
struct IProgress;
struct IUtilityServices;
struct IValueNode;

namespace gridpress {

class TableSettings;

// The run's new document as the run sees it; the editor-backed one sits over IPdfDocument.
class RunDocument : public TableDocument {
 public:
  virtual ~RunDocument() = default;
  // Inserts the document's first page, {0, 0, width, height}.
  virtual HRESULT InsertFirstPage(double width, double height) = 0;
  // Display and source names, and document information (file name, producer).
  virtual void SetDocumentInfo(std::u16string_view extension, std::u16string_view name,
                               std::u16string_view path) = 0;
  // The object handed out as the operation's output.
  virtual IUnknown* Object() = 0;
};

// Progress texts and naming of the run.
inline constexpr char16_t kProgressTitleKey[] = u"GridPress.ProgressTitle";
inline constexpr char16_t kProgressTextKey[] = u"GridPress.ProgressText";
inline constexpr char16_t kSourceSuffix[] = u".csv";
inline constexpr char16_t kDocumentExtension[] = u"pdf";
inline constexpr char16_t kProducer[] = u"GridPress Table 1.00";
// Progress flag set for the run, and the Do flags that keep the run from touching the progress.
constexpr LONG kProgressRunFlag = 16;
constexpr LONG kDoQuietMask = 0x1 | 0x2;

struct RunContext {
  IHostApplication* application = nullptr;
  IUtilityServices* utilities = nullptr;
  IOperation* operation = nullptr;
  IValueNode* options = nullptr;
  TableSettings* settings = nullptr;
  // The caller's progress or the one the run creates; kept for later runs.
  vl::ComPtr<IProgress>* progress = nullptr;
  // Names the file last read through a file item.
  const SourceFile* source = nullptr;
  std::function<HRESULT(std::unique_ptr<RunDocument>&)> newDocument;
  std::function<HRESULT(IUnknown*, std::u16string&)> readInput;
  std::function<LONG()> validateInputs;
};

// E_INVALIDARG for invalid options; S_FALSE without readable inputs (no document then).
HRESULT RunConversion(RunContext& run, LONG flags);

// The progress text with its first "%" and the character after it replaced by the name.
std::u16string ProgressText(std::u16string_view pattern, std::u16string_view name);

}  // namespace gridpress
