// Calls between processes: the proxy/stub interfaces, the proxy file descriptions that drive the
// generic proxy/stub engine, and NdrDllGetClassObject over them.
#pragma once

#include "com/hresults.h"
#include "com/unknown.h"

#include <cstdint>

constexpr HRESULT RPC_E_INVALIDMETHOD = VL_HR(0x80010104);
constexpr HRESULT RPC_X_NULL_REF_POINTER = VL_HR(0x800706F4);
constexpr HRESULT RPC_X_BAD_STUB_DATA = VL_HR(0x800706F7);
constexpr HRESULT RPC_S_INVALID_BOUND = VL_HR(0x800706C6);

namespace vl::com {
class WireReader;
class WireWriter;

// The longest a call between processes made on this thread waits without hearing from the other
// process (its reply, or any call or message of its own meanwhile). Past it the connection is closed,
// as to a peer that stopped, and the call fails with RPC_E_TIMEOUT. INFINITE (the default): the call
// waits as long as the peer lives.
void SetCallSilenceTimeout(DWORD milliseconds);
DWORD CallSilenceTimeout();
}  // namespace vl::com

// What a proxy or stub needs of the connection it runs on.
struct IRpcChannelBuffer : IUnknown {
  // Sends a call of `slot` of `iid` on the proxy's object and waits (serving incoming calls)
  // for its reply, whose body is left in `reply` after the HRESULT travelled.
  virtual HRESULT STDMETHODCALLTYPE SendReceive(REFIID iid, ULONG slot, vl::com::WireWriter* request,
                                                vl::com::WireReader* reply) = 0;
  // Writes a reference to `object` (as iid; null allowed) that the peer can unmarshal.
  virtual HRESULT STDMETHODCALLTYPE MarshalInterface(vl::com::WireWriter* out, REFIID iid, IUnknown* object) = 0;
  // Reads such a reference and gives a new reference to a proxy or the object itself.
  virtual HRESULT STDMETHODCALLTYPE UnmarshalInterface(vl::com::WireReader* in, REFIID iid, void** ppv) = 0;
};
VL_DECLARE_IID(IRpcChannelBuffer, "D5F56B60-593B-101A-B569-08002B2DBF7A");

struct IRpcProxyBuffer : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Connect(IRpcChannelBuffer* channel) = 0;
  virtual void STDMETHODCALLTYPE Disconnect() = 0;
};
VL_DECLARE_IID(IRpcProxyBuffer, "D5F56A34-593B-101A-B569-08002B2DBF7A");

struct IRpcStubBuffer : IUnknown {
  // Unmarshals the arguments of `slot`, calls the object and marshals the HRESULT and [out]s.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ULONG slot, vl::com::WireReader* request, vl::com::WireWriter* reply,
                                           IRpcChannelBuffer* channel) = 0;
};
VL_DECLARE_IID(IRpcStubBuffer, "D5F56AFC-593B-101A-B569-08002B2DBF7A");

struct IPSFactoryBuffer : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateProxy(IUnknown* outer, REFIID riid, IRpcProxyBuffer** proxy,
                                                void** ppv) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateStub(REFIID riid, IUnknown* server, IRpcStubBuffer** stub) = 0;
};
VL_DECLARE_IID(IPSFactoryBuffer, "D5F569D0-593B-101A-B569-08002B2DBF7A");

// How one parameter travels.
enum class NdrKind : uint8_t {
  Int32In,      // long, enum32
  UInt64In,     // UINT_PTR
  DoubleIn,     // double
  Int16In,      // VARIANT_BOOL
  Int32Out,     // long*, enum32*
  UInt64Out,    // UINT_PTR*
  Int16Out,     // VARIANT_BOOL*
  BstrIn,       // BSTR (null and empty kept apart)
  BstrOut,      // BSTR* (callee allocates, caller frees)
  WideStringIn, // [in, string] const WCHAR*
  GuidIn,       // REFGUID
  LongsOut,     // [out] structure of `count` longs
  BytesIn,      // [in, size_is(param[count])] const BYTE*
  InterfaceIn,  // [in] interface pointer of *iid
  InterfaceOut, // [out] interface pointer of *iid
};

struct NdrParam {
  NdrKind kind;
  uint16_t count;        // LongsOut: members; BytesIn: index of the length parameter
  const IID* iid = nullptr;  // InterfaceIn/Out
};

struct NdrMethod {
  const NdrParam* params;
  uint16_t paramCount;
  bool local;  // no marshalling code: fails through a proxy
};

// One interface's proxy table; it starts with its IID as every proxy table does. `methods` covers
// the slots from `firstSlot` on; lower slots (above IUnknown's) go to `base`'s code.
struct NdrInterface {
  const IID* iid;
  const NdrInterface* base;
  uint16_t firstSlot;
  uint16_t methodCount;
  const NdrMethod* methods;
  // The interface's C++ type information (typeid), placed before the proxy's vtable so that
  // checks of the dynamic type see the interface itself; may be null.
  const void* typeInfo = nullptr;
};

// A proxy file: a null-terminated list of its interfaces' tables.
struct ProxyFileInfo {
  const NdrInterface* const* interfaces;
};

// The 32 bytes a caller provides for the class factory's state (reference count among it).
constexpr size_t kPSFactoryBufferSize = 32;

extern "C" {
// Gives the proxy/stub class object (IPSFactoryBuffer, IUnknown) of the null-terminated proxy
// file list when rclsid is pclsid; its state lives in factoryBuffer (kPSFactoryBufferSize bytes,
// zeroed, kept by the caller for the process).
HRESULT NdrDllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv, const ProxyFileInfo* const* proxyFileList,
                             const CLSID* pclsid, void* factoryBuffer);
}
