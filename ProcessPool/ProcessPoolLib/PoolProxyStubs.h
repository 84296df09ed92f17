// The pool interfaces' marshalling code (two proxy files of parameter descriptors) and its
// registration at run time, per apartment, undone at exit.
#pragma once

#include "com/apartment.h"
#include "com/marshal.h"

namespace pool {

// The program's proxy file descriptions: the six pool interfaces, then the two work interfaces
// and IWorkProgress.
extern const ProxyFileInfo kPoolProxyFile1;
extern const ProxyFileInfo kPoolProxyFile2;

// S_OK once the calling thread's apartment has the pool interfaces' proxy/stubs registered.
HRESULT RegisterProxyStubs();

// The exit callback: removes the IID mappings and revokes the class object; returns the revoke's
// result.
HRESULT UnregisterProxyStubs();

// Calls `callback(argument)` once at the thread's last CoUninitialize. Returns the 1-based place
// of its holder in the thread's list, 0 on failure.
using ApartmentCallback = void (*)(int argument);
int InstallApartmentSpy(ApartmentCallback callback, int argument);

// Allocates the proxy file list (calloc; tests stand in for an allocation that fails).
extern void* (*ProxyFileListAlloc)(size_t count, size_t size);

// The proxy/stub CLSID of the process (GUID_NULL before the first registration).
CLSID ProxyStubClsid();

}  // namespace pool
