/*
 * Counts references to a notification sink and passes its events to the stored callback; the last
 * Release deletes the sink, so one using this Release must come from new.
 */
#include "console/framework/i_notify_sink.h"

#include "console/framework/kv_unknown.h"
#include "platform/base/interlocked.h"

CINotifySink::CINotifySink() { InterlockedIncrement(&ModuleObjectCount); }

CINotifySink::~CINotifySink() { InterlockedDecrement(&ModuleObjectCount); }

HRESULT CINotifySink::QueryInterface(REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_INotifySink)) {
        *object = static_cast<INotifySink*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CINotifySink::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refCount)); }

ULONG CINotifySink::Release()
{
    // The decrement's own result is tested, since another thread may change m_refCount right
    // afterwards.
    const LONG count = InterlockedDecrement(&m_refCount);
    if (count == 0) {
        delete this;
        return 0;
    }
    return static_cast<ULONG>(count);
}

HRESULT CINotifySink::Notify(ULONG event, ULONG parameter1, ULONG parameter2, void* context)
{
    // Copied once so that the test and the call use the same pointer.
    const NotifyCallback callback = m_callback;
    if (!callback) return E_INVALIDARG;
    return callback(event, parameter1, parameter2, context);
}
