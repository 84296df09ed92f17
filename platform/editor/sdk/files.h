// The editor's file items: an item reads its bytes; its parent is the folder entry that names it.
#pragma once

#include "editor/sdk/base.h"

// The name object a folder gives for an entry.
struct IFileName : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetText(BSTR* text) = 0;
};
VL_DECLARE_IID(IFileName, "5B1E7C3A-9D24-4F6B-8A10-2C7E4D9B6F13");

struct IFileItem : public IUnknown {
  // The item gives its folder entry; the entry, asked again, gives the IFileFolder.
  virtual HRESULT STDMETHODCALLTYPE GetParent(IUnknown** parent) = 0;
  // Reads up to `count` bytes from the current position; 0 bytes read at the end.
  virtual HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONGLONG* read, LONG reserved1,
                                         LONG reserved2) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSize(ULONGLONG* size, LONG reserved1, LONG reserved2) = 0;
};
VL_DECLARE_IID(IFileItem, "0E6A2D94-7C31-4B58-9F0E-A3D58B2C71E6");

struct IFileFolder : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetItemName(IUnknown* entry, LONG reserved1, LONG reserved2,
                                                IFileName** name) = 0;
  // The full path of the entry.
  virtual HRESULT STDMETHODCALLTYPE GetItemPath(IUnknown* entry, LONG reserved1, LONG reserved2, BSTR* path) = 0;
};
VL_DECLARE_IID(IFileFolder, "C47B19E2-3A6D-4E85-B0F1-6D29E8A4C35B");

// Kind of CreateItem that reads an object of the file-item source as a file item.
constexpr LONG kFileItemKindInput = 209;

struct IFileItemFactory : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateItem(IUnknown* object, LONG kind, LONG reserved1, LONG reserved2,
                                               IFileItem** item) = 0;
};
VL_DECLARE_IID(IFileItemFactory, "8F3D6A21-E4B7-49C0-92A5-1B7C0E6D84F9");

// The "GridPress.FileItems" extension: turns the objects that answer IFileItemInput into items.
struct IFileItemSource : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetItemFactory(IFileItemFactory** factory) = 0;
};
VL_DECLARE_IID(IFileItemSource, "2A94E6C8-51B3-4D7F-A06E-9C3B8D1F5E27");

// What an object of the file-item source answers; no methods of its own.
struct IFileItemInput : public IUnknown {};
VL_DECLARE_IID(IFileItemInput, "D6C0B83F-2E19-4A74-8B5D-F7A1C4E92063");

// An object that gives its whole content as one text.
struct ITextSource : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetText(BSTR* text) = 0;
};
VL_DECLARE_IID(ITextSource, "7E25A9D1-C83F-4B06-95E2-0A4D6B8F13C7");

// The entries an open-file dialog returns: each a file item of the chosen file.
struct IItemList : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCount(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetItem(LONG index, IUnknown** item) = 0;
};
VL_DECLARE_IID(IItemList, "0416CDE2-C2A3-442A-8601-67CB1B703108");

struct IFileDialogResult : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetItems(IItemList** items) = 0;
};
VL_DECLARE_IID(IFileDialogResult, "2D777896-0900-4658-B271-23D2D150B37C");
