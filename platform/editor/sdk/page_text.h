// A page's text layer, the fonts it names, and the document's core objects behind them.
#pragma once

#include "editor/sdk/base.h"

struct IMemoryBuffer;

// One text line. Coordinates are page space (points, y upwards, before the page's rotation).
struct PageTextLine {
  // The line's text matrix: a b c d e f; e, f is the origin of its first character, f its baseline.
  double placement[6];
  float x0, y0, x1, y1;
  int32_t first;  // index of the line's first character in the page's text
  int32_t count;
  BYTE reserved[16];
};

struct PageTextCharInfo {
  int32_t fontId;  // 0 when the character has no font the document knows
  float size;      // font size in points
  int32_t reserved[2];
};

// Corners of a character cell: lower-left, lower-right, upper-right, upper-left in the
// character's own writing direction.
struct PageTextQuad {
  double x[4];
  double y[4];
};

struct IPageText : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetLineCount(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLine(LONG index, PageTextLine* line) = 0;
  // Characters first..first+count-1, one UTF-16 unit each.
  virtual HRESULT STDMETHODCALLTYPE GetString(LONG first, LONG count, BSTR* text) = 0;
  // box: x0, y0, x1, y1.
  virtual HRESULT STDMETHODCALLTYPE GetCharBox(LONG index, double* box) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCharInfo(LONG index, PageTextCharInfo* info) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCharQuad(LONG index, PageTextQuad* quad) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCharCount(LONG* count) = 0;
};
VL_DECLARE_IID(IPageText, "9A3C5E71-2B4D-4F60-8A1E-3C5B7D9F0B24");

// Kinds of ICoreObject::GetType.
enum CoreObjectType : LONG {
  kCoreNull = 0,
  kCoreBool = 1,
  kCoreInt = 2,
  kCoreReal = 3,
  kCoreString = 4,
  kCoreName = 5,
  kCoreDictionary = 6,
  kCoreArray = 7,
  kCoreStream = 8,
};

// A PDF object of a document (references are followed).
struct ICoreObject : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetType(LONG* type) = 0;
  // A name object's PDF name atom (0 for others).
  virtual HRESULT STDMETHODCALLTYPE GetName(EditorAtom* name) = 0;
  // A dictionary's entry; S_FALSE and null when the key is missing.
  virtual HRESULT STDMETHODCALLTYPE GetValue(LPCWSTR key, ICoreObject** value) = 0;
  // Entries of an array or a dictionary.
  virtual HRESULT STDMETHODCALLTYPE GetCount(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetItem(LONG index, ICoreObject** item) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInt(LONGLONG* value) = 0;
  // The key of a dictionary's entry `index` (the order of GetItem); reserved: -1.
  virtual HRESULT STDMETHODCALLTYPE GetKeyAt(LONG index, LONG reserved, BSTR* key) = 0;
  // Sets a dictionary's entry (length: the key's characters, -1 zero-terminated). A value of
  // another document is refused (E_INVALIDARG).
  virtual HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR key, ICoreObject* value, LONG length) = 0;
  // Makes this dictionary hold the entries of `source` (a dictionary or a stream's dictionary):
  // direct values are copied all the way down, references stay references to the same objects.
  virtual HRESULT STDMETHODCALLTYPE CopyFrom(ICoreObject* source) = 0;
  // A stream's data as stored, still encoded as its /Filter says, into `buffer` (resized to fit);
  // reserved: -2, -1. E_INVALIDARG for an object that is no stream.
  virtual HRESULT STDMETHODCALLTYPE GetStreamData(IMemoryBuffer* buffer, LONG reserved1, LONG reserved2) = 0;
  // Replaces a stream's data by the bytes of `buffer` as they are (encoded as the stream's /Filter
  // says); reserved: 0, 0, 0.
  virtual HRESULT STDMETHODCALLTYPE SetStreamData(IMemoryBuffer* buffer, LONG reserved1, LONG reserved2,
                                                  LONG reserved3) = 0;
  // Sets a dictionary's entry `key` (zero-terminated) to the PDF name of the atom `name`.
  virtual HRESULT STDMETHODCALLTYPE SetName(LPCWSTR key, EditorAtom name) = 0;
};
VL_DECLARE_IID(ICoreObject, "5D7F9B13-4E6A-4C82-9D0F-6A8C0E2B4D35");

struct IFontName : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetText(BSTR* text) = 0;
};
VL_DECLARE_IID(IFontName, "1E3A5C79-8B0D-4F2E-A46C-7E9B1D3F5A46");

struct IFontObject : public IUnknown {
  // The font's name as the font dictionary gives it (a subset keeps its "ABCDEF+" tag).
  virtual HRESULT STDMETHODCALLTYPE GetNameObject(IFontName** name) = 0;
  // The base font name without a subset tag.
  virtual HRESULT STDMETHODCALLTYPE GetFontName(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDictionary(ICoreObject** dictionary) = 0;
};
VL_DECLARE_IID(IFontObject, "7B9D1F35-6A2C-4E84-B0E8-2C4A6E8F0B57");

// What IDocumentLock::GetState answers, as the calling thread sees the lock.
enum DocumentLockState : LONG {
  kDocumentUnlocked = 0,
  kDocumentReadLocked = 1,       // readers only (the calling thread may be one of them)
  kDocumentWriteLockedHere = 2,  // the calling thread writes: EnterNested succeeds
  kDocumentWriteLockedElsewhere = 3,
};

// Queried from a document: many readers or one writer. Locks are held by threads and counted per
// thread, so a thread may lock again what it holds, and a writer may also read. A reader cannot
// become a writer (that would deadlock against another reader doing the same):
// HRESULT_FROM_WIN32(ERROR_POSSIBLE_DEADLOCK). Timeouts are milliseconds, -1 waits for good;
// HRESULT_FROM_WIN32(ERROR_TIMEOUT) when one passes. Unlocking what the thread does not hold gives
// HRESULT_FROM_WIN32(ERROR_NOT_OWNER).
struct IDocumentLock : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE LockRead(LONG timeout) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockRead() = 0;
  virtual HRESULT STDMETHODCALLTYPE LockWrite(LONG timeout) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockWrite() = 0;
  // A DocumentLockState.
  virtual LONG STDMETHODCALLTYPE GetState() = 0;
  // Joins the calling thread's write lock from a job that runs inside it: the entry holds the write
  // lock like one more LockWrite until LeaveNested gives it back. E_UNEXPECTED unless the thread
  // writes (state 2).
  virtual HRESULT STDMETHODCALLTYPE EnterNested() = 0;
  // Gives back `count` nested entries of the calling thread; -1 all of them.
  virtual HRESULT STDMETHODCALLTYPE LeaveNested(LONG count) = 0;
};
VL_DECLARE_IID(IDocumentLock, "3F5B7D91-0C2E-4A46-8E6A-9B1D3F5A7C68");
