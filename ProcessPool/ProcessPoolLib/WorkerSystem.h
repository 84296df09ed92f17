// The Win32 and COM calls PoolWorker's host makes, gathered in one table so that tests can stand in
// for the pool server's side (CoCreateInstance) and observe what the worker asks of the system.
// System() starts out pointing at the process's real services.
#pragma once

#include "com/unknown.h"
#include "win32/types.h"

#include "win32/module.h"

#include "PoolInterfaces.h"

struct WorkerSystem {
  HRESULT (*CoInitialize)(void* reserved);
  void (*CoUninitialize)();
  HRESULT (*CoCreateInstance)(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** ppv);
  ULONG (*CoAddRefServerProcess)();
  ULONG (*CoReleaseServerProcess)();
  HRESULT (*CLSIDFromString)(const WCHAR* text, CLSID* clsid);
  BSTR (*SysAllocString)(const WCHAR* text);
  void (*SysFreeString)(BSTR text);
  DWORD (*GetCurrentProcessId)();
  DWORD (*GetCurrentThreadId)();
  UINT (*SetErrorMode)(UINT mode);
  DWORD (*GetEnvironmentVariableW)(const WCHAR* name, WCHAR* buffer, DWORD size);
  void (*OutputDebugStringA)(const char* text);
  HMODULE (*GetModuleHandleW)(const WCHAR* name);
  HMODULE (*LoadLibraryW)(const WCHAR* name);
  HMODULE (*LoadLibraryExW)(const WCHAR* name, HANDLE reserved, DWORD flags);
  BOOL (*FreeLibrary)(HMODULE module);
  FARPROC (*GetProcAddress)(HMODULE module, const char* name);
  DWORD (*GetLastError)();
  void (*SetLastError)(DWORD code);
  DWORD (*GetFileAttributesW)(const WCHAR* path);
  DWORD (*GetTempPathW)(DWORD size, WCHAR* buffer);
  // Registers the pool interfaces' proxy/stubs for the calling thread's apartment.
  HRESULT (*RegisterProxyStubs)();
  // Full path of the running program's folder, ending in '/'.
  const char* (*ProgramFolder)();
  // GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME2): the user's three-letter
  // language code; returns the characters written including the terminator, 0 on failure.
  int (*GetUserLanguageIso3)(WCHAR* buffer, int size);
  // The native language name (LOCALE_SNATIVELANGNAME) of the first system locale whose
  // three-letter language code equals `iso3` ignoring case; 0 when none has one.
  int (*GetLocaleNativeLanguageName)(const WCHAR* iso3, WCHAR* buffer, int size);
};

WorkerSystem& System();
// The table as the process starts with it (tests restore from it).
const WorkerSystem& DefaultSystem();
