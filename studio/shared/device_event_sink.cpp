/*
 * Ties one forwarder at a time to the device's events, from Register until the next Register,
 * Unregister or destruction.
 */
#include "studio/shared/device_event_sink.h"

CDeviceEventSink::~CDeviceEventSink() { Unregister(); }

BOOL CDeviceEventSink::Register(HWND window, UINT_PTR, UINT_PTR cookie)
{
    if (!m_device) return FALSE;
    Unregister();
    m_forwarder = ComRef<CMessageForwarder>(new CMessageForwarder(window, cookie));
    GUID eventClass = GUID_NULL;
    ComRef<IKVEventClass> first;
    // If the device yields no event class at index 0, eventClass stays GUID_NULL and the
    // registration is still tried.
    if (SUCCEEDED(first.Received(m_device->GetEventClass(0, first.Out()))) && first) first->GetId(&eventClass);
    return SUCCEEDED(m_device->Register(eventClass, m_forwarder.Get())) ? TRUE : FALSE;
}

int CDeviceEventSink::Unregister()
{
    if (m_device && m_forwarder) {
        m_device->Unregister(m_forwarder.Get());
        m_forwarder.Reset();
    }
    return 0;
}
