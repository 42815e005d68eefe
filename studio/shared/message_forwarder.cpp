/*
 * Passes device events on to a window through its message queue, and lives by COM reference
 * counting: the count starts at 1 and the last Release deletes the object.
 */
#include "studio/shared/message_forwarder.h"

#include "platform/win32/user32/message_queue.h"

HRESULT CMessageForwarder::QueryInterface(REFIID iid, void** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IKVDeviceEventSink) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IKVDeviceEventSink*>(this);
    return S_OK;
}

ULONG CMessageForwarder::AddRef() { return ++m_refs; }

ULONG CMessageForwarder::Release()
{
    // The count is kept in a local because m_refs no longer exists once delete has run.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

HRESULT CMessageForwarder::OnEvent(DWORD value, DWORD parameter)
{
    auto record = std::make_unique<DeviceEventRecord>(DeviceEventRecord{value, parameter});
    if (PostMessageW(m_target, WM_KVSD_DEVICEEVENT, static_cast<WPARAM>(m_cookie),
                     reinterpret_cast<LPARAM>(record.get())))
        record.release();  // the receiver's now
    return S_OK;
}
