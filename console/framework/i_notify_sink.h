#pragma once
// The device-event sink the device-control server calls, and the sink that hands each event to a plain
// callback (the base of the screens' notification handlers).
#include "outside/devicecontrol/kiva_interfaces.h"

using NotifyCallback = HRESULT (*)(ULONG event, ULONG parameter1, ULONG parameter2, void* context);

class CINotifySink : public INotifySink {
public:
    // A sink counts as an object of its library: a server that still holds one keeps the library loaded.
    CINotifySink();
    virtual ~CINotifySink();
    CINotifySink(const CINotifySink&) = delete;
    CINotifySink& operator=(const CINotifySink&) = delete;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // E_INVALIDARG while no callback is set; else the callback's result.
    HRESULT Notify(ULONG event, ULONG parameter1, ULONG parameter2, void* context) override;

    void SetCallback(NotifyCallback callback) { m_callback = callback; }

protected:
    volatile LONG m_refCount = 1;
    NotifyCallback m_callback = nullptr;
};
