#pragma once
// Registers a message forwarder on a card's device event interface, so that the card's events reach a
// window as posted messages (WM_KVSD_DEVICEEVENT).
#include "outside/devicecontrol/kiva_interfaces.h"
#include "platform/com/com_ref.h"
#include "studio/shared/message_forwarder.h"

class CDeviceEventSink {
public:
    CDeviceEventSink() = default;
    // The interface the sink registers with (a reference of its own); an owner without one holds an empty
    // sink whose destructor does nothing.
    explicit CDeviceEventSink(IKVDeviceEvents* device) : m_device(ComRef<IKVDeviceEvents>::Share(device)) {}
    virtual ~CDeviceEventSink();
    CDeviceEventSink(const CDeviceEventSink&) = delete;
    CDeviceEventSink& operator=(const CDeviceEventSink&) = delete;

    // Replaces a forwarder registered before with a new one posting to the window with the cookie as
    // wParam; FALSE without device interface or when the registration fails (the new forwarder is kept
    // until the next Register or Unregister). The second value is not used.
    BOOL Register(HWND window, UINT_PTR unused, UINT_PTR cookie);
    // Withdraws and releases the forwarder; no message is posted for events after it returns.
    int Unregister();

    IKVDeviceEvents* Device() const { return m_device.Get(); }
    BOOL HasForwarder() const { return m_forwarder ? TRUE : FALSE; }

private:
    ComRef<IKVDeviceEvents> m_device;
    ComRef<CMessageForwarder> m_forwarder;
};
