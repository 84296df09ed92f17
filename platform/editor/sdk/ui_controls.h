// The controls of a dialog and the container that holds them. A control's interface is found with
// IWindow::QueryControl on its window; ids are the atoms of the layout's id texts.
#pragma once

#include "editor/sdk/ui_window.h"

struct IColorValue;
struct IListControl;

// Answered by a dialog window.
struct IControlContainer : public IUnknown {
  // flags: 1 searches nested groups too (the stand-in always does). S_FALSE and null when absent.
  virtual HRESULT STDMETHODCALLTYPE FindChild(EditorAtom id, LONG flags, IWindow** window) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindControlByName(LPCWSTR name, IWindow** window) = 0;
  // The id atom of the control named name; S_FALSE and 0 when the dialog has no such control.
  virtual HRESULT STDMETHODCALLTYPE GetControlId(LPCWSTR name, EditorAtom* id) = 0;
  virtual HRESULT STDMETHODCALLTYPE ShowControl(EditorAtom id, LONG show) = 0;
  // S_OK when shown, S_FALSE when hidden or absent.
  virtual HRESULT STDMETHODCALLTYPE IsControlVisible(EditorAtom id) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnableControl(EditorAtom id, LONG enable) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnableControlByName(LPCWSTR name, LONG enable) = 0;
  // S_OK when enabled, S_FALSE when disabled or absent.
  virtual HRESULT STDMETHODCALLTYPE IsControlEnabled(EditorAtom id) = 0;
  // Sets a check box; sends no notification. redraw is accepted and ignored headless.
  virtual HRESULT STDMETHODCALLTYPE SetCheck(EditorAtom id, LONG value, LONG redraw) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCheckByName(LPCWSTR name, LONG value, LONG redraw) = 0;
  // 1 checked, 0 unchecked or absent.
  virtual LONG STDMETHODCALLTYPE GetCheck(EditorAtom id) = 0;
  virtual LONG STDMETHODCALLTYPE GetCheckByName(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE UpdateLayout(LONG flags) = 0;
};
VL_DECLARE_IID(IControlContainer, "2B3B9D95-3B15-4F6B-B3B2-776C4FB7BFB8");

// A combo box; with checkable items (layout attribute checkable="true") SetSelection checks items.
struct IComboBox : public IUnknown {
  // position -1 appends; index (may be null): where the item went.
  virtual HRESULT STDMETHODCALLTYPE AddItem(LONG position, LPCWSTR text, LPCWSTR data, LONG* index) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCount(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetItemText(LONG index, BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetItemData(LONG index, BSTR* data) = 0;
  // S_OK checked, S_FALSE unchecked.
  virtual HRESULT STDMETHODCALLTYPE GetItemChecked(LONG index) = 0;
  // Selects index (checkable: checks it when value is non-zero, unchecks it otherwise).
  virtual HRESULT STDMETHODCALLTYPE SetSelection(LONG index, LONG value) = 0;
  // -1 when nothing is selected.
  virtual HRESULT STDMETHODCALLTYPE GetSelectedIndex(LONG* index) = 0;
  // Selects the item shown as text; null clears the selection.
  virtual HRESULT STDMETHODCALLTYPE SetSelectedItem(LPCWSTR text) = 0;
  // The text the closed combo shows.
  virtual HRESULT STDMETHODCALLTYPE SetText(LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetText(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
};
VL_DECLARE_IID(IComboBox, "27F3CABC-31C1-4B29-A782-B68D4F4EA61A");

// A static text.
struct ITextLabel : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetText(LPCWSTR text) = 0;
  // The size the text takes when wrapped at maxWidth pixels.
  virtual HRESULT STDMETHODCALLTYPE MeasureText(LONG maxWidth, LONG* width, LONG* height) = 0;
};
VL_DECLARE_IID(ITextLabel, "3E8F6A21-5C7D-4B90-A1E2-7D4C9B0F6E35");

struct IEditControl : public IUnknown {
  // Sends kUiNotifyText to the dialog when the text changes.
  virtual HRESULT STDMETHODCALLTYPE SetText(LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetText(BSTR* text) = 0;
  // 0: no limit. A longer text is cut.
  virtual HRESULT STDMETHODCALLTYPE SetMaxLength(LONG length) = 0;
};
VL_DECLARE_IID(IEditControl, "9D038BB3-4747-4A16-BF97-86C204E7B7C1");

// A number field: its value is in points, shown in the unit it is bound to
// (IHostApplication::BindNumberField).
struct INumberField : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetWindow(IWindow** window) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetRange(double minimum, double maximum) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetValue(double* value) = 0;
  // Kept within the range.
  virtual HRESULT STDMETHODCALLTYPE SetValue(double value) = 0;
  // The value as shown: in the bound unit, with its unit text.
  virtual HRESULT STDMETHODCALLTYPE GetDisplayText(BSTR* text) = 0;
  // What one step up or down changes the value by; not negative.
  virtual HRESULT STDMETHODCALLTYPE SetStep(double step) = 0;
  // A text shown after the value in place of the bound unit's name, the value then shown as it
  // is (a percentage, say); null or empty: the unit's name again. Binding to a unit clears it.
  virtual HRESULT STDMETHODCALLTYPE SetUnitText(LPCWSTR text) = 0;
};
VL_DECLARE_IID(INumberField, "2DD9C813-429E-42C8-924A-7C960B16D9B7");

struct IColorPicker : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetColor(IColorValue* color) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetColor(IColorValue** color) = 0;
};
VL_DECLARE_IID(IColorPicker, "DDD40BC3-A295-4A8B-ABB2-1C1FED2929CD");

// Display units: 0 millimetres, 1 inches, 2 points, 3 centimetres, 4 picas
// (IHostApplication::GetUnitInfo gives names and factors).
enum UiUnit : LONG {
  kUnitMillimetre = 0,
  kUnitInch = 1,
  kUnitPoint = 2,
  kUnitCentimetre = 3,
  kUnitPica = 4,
};

// Binds a combo box of the dialog to the display unit. When the user picks another unit every
// control of the dialog is told with kUiNotifyUnit (sent by the combo box).
struct IUnitsControl : public IUnknown {
  // selector: the id of the combo box; label: the id of a label that shows the unit's name (0: none).
  virtual HRESULT STDMETHODCALLTYPE Bind(IControlContainer* container, LONG unit, LONG reserved,
                                         EditorAtom selector, EditorAtom label) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUnit(LONG* unit) = 0;
};
VL_DECLARE_IID(IUnitsControl, "EF269B9A-2106-406F-BA0F-2D68F1F0C733");

// Told when a control's value changes (the page-size control's listener).
struct IChangeListener : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnChanged(IUnknown* sender) = 0;
};
VL_DECLARE_IID(IChangeListener, "ECDC6C1D-446C-4BC0-A5A2-A8A5A13E9FEF");

// The page format: mode 1 a paper of the editor's list (IUtilityServices::GetPaperSize, portrait
// sizes; landscape swaps them), mode 2 a custom width and height. Sizes in points.
struct IPageSizeControl : public IUnknown {
  // The two texts name the mode's combo box and the paper's combo box in the layout; empty: the
  // page-size placeholder the control is attached to holds its own.
  virtual HRESULT STDMETHODCALLTYPE Bind(IControlContainer* container, LONG reserved1, LONG unit, LONG reserved2,
                                         LPCWSTR modeControl, LPCWSTR paperControl) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLandscape(LONG landscape) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLandscape(LONG* landscape) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMode(LONG mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMode(LONG* mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPaperIndex(LONG index) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPaperIndex(LONG* index) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHeight(double height) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHeight(double* height) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetWidth(double width) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWidth(double* width) = 0;
};
VL_DECLARE_IID(IPageSizeControl, "E6CC98C3-44D8-483F-AED5-0A31E7543A26");

struct IPageSizeControlHost : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetListener(IChangeListener* listener) = 0;
  // placeholder: the layout's page-size placeholder window.
  virtual HRESULT STDMETHODCALLTYPE Attach(IWindow* placeholder) = 0;
};
VL_DECLARE_IID(IPageSizeControlHost, "CE6F3814-AD41-4EDE-BD2E-9896CF8CD870");

// Display flags of IListItemProvider::GetItemText.
enum UiListTextFlags : LONG {
  kUiListTextRight = 0x4,
};

// The data source of a list control (rows and columns from 0).
struct IListItemProvider : public IUnknown {
  // flags: in/out display flags. S_FALSE and null text for a cell without text.
  virtual HRESULT STDMETHODCALLTYPE GetItemText(IListControl* list, LONG row, LONG column, BSTR* text,
                                                LONG* flags) = 0;
  // In-place editing starts on a cell: cell is a window over it (a number editor may be created on it
  // with IInteractionServices::CreateNumberField). S_OK opens the editor, S_FALSE refuses.
  virtual HRESULT STDMETHODCALLTYPE BeginEdit(IListControl* list, LONG row, LONG column, IWindow* cell) = 0;
  // S_OK accepts value, S_FALSE refuses it (the edit then stays open).
  virtual HRESULT STDMETHODCALLTYPE CheckEditValue(IListControl* list, LONG row, LONG column, double value) = 0;
  // The accepted value is in the editor the provider created in BeginEdit.
  virtual HRESULT STDMETHODCALLTYPE CommitEdit(IListControl* list, LONG row, LONG column) = 0;
  // The list's hint (a tip beside a cell) should go away.
  virtual HRESULT STDMETHODCALLTYPE OnHideHint(IListControl* list) = 0;
};
VL_DECLARE_IID(IListItemProvider, "B6A61910-47CE-43C4-AC26-85997B1DC23C");

// Where a list is scrolled to and what it has selected, saved around a rebuild.
struct UiListViewState {
  LONG selected;  // -1: none
  LONG scroll;    // first visible row
};

// A font as the editor draws it.
struct IFontMetrics : public IUnknown {
  // The height of one line of text at dpi dots per inch, pixels.
  virtual HRESULT STDMETHODCALLTYPE GetLineHeight(LONG dpi, LONG* height) = 0;
};
VL_DECLARE_IID(IFontMetrics, "3F6D2A90-7C1E-4B58-9E2D-5A8B0C4D7E16");

struct IListControl : public IUnknown {
  // null detaches the data source.
  virtual HRESULT STDMETHODCALLTYPE SetItemProvider(IListItemProvider* provider) = 0;
  // Removes rows and columns.
  virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
  virtual HRESULT STDMETHODCALLTYPE AddColumn(LPCWSTR header, LONG width, LONG flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetColumnHeader(LONG column, LPCWSTR header) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetColumnHeader(LONG column, BSTR* header) = 0;
  // Shares the client width among the columns in proportion to their widths.
  virtual HRESULT STDMETHODCALLTYPE FitColumns() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetItemCount(LONG reserved1, LONG count, LONG reserved2, LONG reserved3) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetItemCount(LONG* count) = 0;
  // Asks the provider for every cell text again.
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  virtual HRESULT STDMETHODCALLTYPE Redraw() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetViewState(UiListViewState* state) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetViewState(const UiListViewState* state) = 0;
  // The text shown in a cell, as the provider last gave it.
  virtual HRESULT STDMETHODCALLTYPE GetCellText(LONG row, LONG column, BSTR* text) = 0;

  // Rows one at a time, their check boxes and the selection (several rows may be selected).
  // The text shown while the list has no rows.
  virtual HRESULT STDMETHODCALLTYPE SetEmptyText(LPCWSTR text) = 0;
  // position -1 (or past the end): a new last row.
  virtual HRESULT STDMETHODCALLTYPE AddItem(LONG position, LONG reserved1, LONG reserved2) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteItem(LONG row, LONG reserved1, LONG reserved2) = 0;
  // Sets a row's check box; tells the provider nothing.
  virtual HRESULT STDMETHODCALLTYPE SetItemChecked(LONG row, LONG checked, LONG reserved) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetItemChecked(LONG row, LONG reserved, LONG* checked) = 0;
  // select 1: the row becomes the only selected one; 0: the row is deselected.
  virtual HRESULT STDMETHODCALLTYPE SelectItem(LONG row, LONG select, LONG reserved1, LONG reserved2,
                                               LONG reserved3) = 0;
  // -1 when nothing (more) is selected.
  virtual HRESULT STDMETHODCALLTYPE GetFirstSelected(LONG* row) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNextSelected(LONG after, LONG* row) = 0;
  // S_OK when more than one row is selected, S_FALSE otherwise.
  virtual HRESULT STDMETHODCALLTYPE HasMultipleSelection() = 0;
  // Scrolls the row into view.
  virtual HRESULT STDMETHODCALLTYPE EnsureVisible(LONG row, LONG reserved1, LONG reserved2, LONG reserved3,
                                                  LONG reserved4) = 0;
  // The font the rows' texts are drawn in.
  virtual HRESULT STDMETHODCALLTYPE GetFont(IFontMetrics** font) = 0;
  // The rows are measured again (the provider's text and picture boxes) when next drawn.
  virtual HRESULT STDMETHODCALLTYPE Refresh() = 0;
};
VL_DECLARE_IID(IListControl, "C8D5F404-EDB5-400C-92CD-4DD4180C13BB");

// Asked of a list's item provider: what the user did to the rows. A check box or a selection
// changed by the list's owner itself is not told.
struct IListItemEvents : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnItemCheckChanged(IListControl* list, LONG row) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnSelectionChanged(IListControl* list) = 0;
};
VL_DECLARE_IID(IListItemEvents, "5E1A6C0B-8F3D-4B27-9A41-C7D2E08B6F13");

// Asked of a list's item provider: a picture beside each row's text (thumbnails).
struct IListItemImages : public IUnknown {
  // The box of a row's text, pixels: a row is at least as tall as its text and its picture.
  virtual HRESULT STDMETHODCALLTYPE GetTextSize(LONG* width, LONG* height) = 0;
  // The box each row's picture is fitted into, pixels.
  virtual HRESULT STDMETHODCALLTYPE GetImageSize(LONG* width, LONG* height) = 0;
  // image: an IPixelBuffer (IInteractionServices::CreateDisplayImage); S_OK and null for a row
  // without a picture.
  virtual HRESULT STDMETHODCALLTYPE GetItemImage(IListControl* list, LONG row, IUnknown** image) = 0;
};
VL_DECLARE_IID(IListItemImages, "45E5DEC6-5C0C-4A22-A577-9126BA157B45");

// Answered by the editor's page-range control (IHostApplication::CreatePageRangeControl).
struct IDialogContext : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetPageRange(IPageRangeControl** range) = 0;
};
VL_DECLARE_IID(IDialogContext, "C9191844-AC78-4011-9288-6B705F627271");
