/*
 * Creates components from a table entry under the COM class factory protocol. CreateInstance runs
 * the entry's creation function, then the component's Init, then the query for the requested
 * interface, and ends by giving up its own reference.
 */
#include "console/framework/kv_factory.h"

#include "platform/base/interlocked.h"

CKVFactory::CKVFactory(const ComponentTableEntry* entry) : m_refCount(1), m_entry(entry) {}

HRESULT CKVFactory::QueryInterface(REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) return GetInterface(this, object);
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CKVFactory::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refCount)); }

ULONG CKVFactory::Release()
{
    const LONG count = InterlockedDecrement(&m_refCount);
    if (count == 0) {
        delete this;
        return 0;
    }
    return static_cast<ULONG>(count);
}

HRESULT CKVFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    // COM lets an aggregating object ask for IUnknown only, since it needs the inner object's
    // non-delegating side.
    if (outer && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    INondelegatingUnknown* created = nullptr;
    HRESULT hr = m_entry->create(outer, &created);
    if (FAILED(hr)) return hr;
    // A creation function that reports success without an object is broken; do not call through NULL.
    if (!created) return E_OUTOFMEMORY;
    // The cast requires that the entry's creation function builds a class derived from CKVUnknown.
    auto* component = static_cast<CKVUnknown*>(created);
    hr = component->Init();
    if (FAILED(hr)) {
        component->NonDelegatingRelease();
        return hr;
    }
    hr = component->NonDelegatingQueryInterface(riid, object);
    // Runs whether or not the query succeeded: if it failed and nothing else holds a reference,
    // the count goes from 1 to 0 and the object is destroyed.
    component->NonDelegatingRelease();
    return hr;
}

HRESULT CKVFactory::LockServer(BOOL lock)
{
    if (lock) InterlockedIncrement(&ModuleLockCount);
    else InterlockedDecrement(&ModuleLockCount);
    return S_OK;
}
