#pragma once
// A console's binding to the card's 3D feature: through the device's 3D wrapper when the console has a
// device, else through the HOLO3 item of endpoint's up-mix list with a sink of its own.
#include "console/framework/i_notify_sink.h"
#include "console/framework/kiva_mixer.h"
#include "platform/com/com_ref.h"

class C3DFeatureHook {
public:
    C3DFeatureHook() = default;
    ~C3DFeatureHook() { Release(); }
    C3DFeatureHook(const C3DFeatureHook&) = delete;
    C3DFeatureHook& operator=(const C3DFeatureHook&) = delete;

    // Binds and advises the callback; FALSE when the feature cannot be had, or its wrapper not advised.
    // missing: the device's wrapper or the endpoint's up-mix list could not be had (an endpoint without a
    // HOLO3 item is not missing).
    BOOL Attach(IKVApi* device, IKVEndpoint* endpoint, NotifyCallback callback, void* context, BOOL* missing = nullptr);
    BOOL Attached() const { return m_p3D || m_pHolo3; }
    // The two state reads (enabled and mode, or HOLO3's states A and B); on when either succeeded with 1.
    // FALSE when nothing is bound.
    BOOL Read(HRESULT* first, HRESULT* second, BOOL* on) const;
    CKIVAPN3D* Wrapper() const { return m_p3D; }
    // Host requests: the advise is revoked and given back, the binding kept.
    void Unadvise();
    void Readvise();
    void Release();

private:
    CKIVAPN3D* m_p3D = nullptr;
    ComRef<IKVHOLO3> m_pHolo3;
    CINotifySink m_sink;
    UINT m_cookie = 0;
    NotifyCallback m_callback = nullptr;
    void* m_context = nullptr;
};
