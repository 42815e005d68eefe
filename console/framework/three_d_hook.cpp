/*
 * Ties one callback to the card's 3D state through one of two sources, a wrapper around the device
 * or a HOLO3 interface found in the endpoint's up-mix list. Attach drops an earlier binding and
 * picks the source; Read, Unadvise and Readvise then act on whichever pointer is set. m_cookie
 * stands for the current advise, so the advise can end and return while the binding stays.
 */
#include "console/framework/three_d_hook.h"

#include "console/framework/kiva_advise.h"

BOOL C3DFeatureHook::Attach(IKVApi* device, IKVEndpoint* endpoint, NotifyCallback callback, void* context, BOOL* missing)
{
    Release();
    if (missing) *missing = FALSE;
    m_callback = callback;
    m_context = context;
    if (device) {
        m_p3D = AttachWrapper<CKIVAPN3D>([&](CKIVAPN3D& w) { return w.Attach(device); }, callback, context, &m_cookie);
        // A device that gives no wrapper ends the attempt here; the endpoint is not tried as a
        // second choice.
        if (!m_p3D && missing) *missing = TRUE;
        return m_p3D ? TRUE : FALSE;
    }
    if (!endpoint) return FALSE;
    ComRef<IKVUpmixList> list;
    if (FAILED(list.Received(endpoint->GetFeature(IID_KIVAUpmixList, list.OutVoid()))) || !list) {
        if (missing) *missing = TRUE;
        return FALSE;
    }
    ComRef<IUnknown> item;
    // Ends at the first HOLO3 interface obtained, or when GetItem fails or yields nothing.
    for (UINT index = 0; !m_pHolo3 && SUCCEEDED(item.Received(list->GetItem(index, item.Out()))) && item; ++index) {
        DWORD type = 0;
        if (SUCCEEDED(static_cast<IKVUpmixItem*>(item.Get())->GetType(&type)) && type == KIVASPI_HOLOTYPE_HOLO3) {
            ComRef<IKVHOLO3> holo;
            if (SUCCEEDED(item.QueryInto(IID_KIVAHOLO3, holo))) m_pHolo3 = std::move(holo);
        }
        item.Reset();
    }
    list.Reset();
    if (!m_pHolo3) return FALSE;
    // Set before the advise, so that a notification arriving at once finds its callback.
    m_sink.SetCallback(callback);
    // A source that refuses the sink still leaves the states readable.
    m_cookie = KivaAdvise(m_pHolo3.Get(), &m_sink, context);
    return TRUE;
}

BOOL C3DFeatureHook::Read(HRESULT* first, HRESULT* second, BOOL* on) const
{
    *first = *second = E_FAIL;
    *on = FALSE;
    if (m_p3D) {
        BOOL enabled = FALSE, mode = FALSE;
        *first = m_p3D->IsEnabled(&enabled);
        *second = m_p3D->GetMode12(&mode);
        *on = (SUCCEEDED(*first) && enabled) || (SUCCEEDED(*second) && mode);
        return TRUE;
    }
    // Only the value 1 counts as on here: a = 2 with b = 0 gives FALSE, whereas a nonzero flag
    // read from the wrapper gives TRUE.
    if (m_pHolo3) {
        DWORD a = 0, b = 0;
        *first = m_pHolo3->GetStateA(&a);
        *second = m_pHolo3->GetStateB(&b);
        *on = (SUCCEEDED(*first) && a == 1) || (SUCCEEDED(*second) && b == 1);
        return TRUE;
    }
    return FALSE;
}

void C3DFeatureHook::Unadvise()
{
    if (m_p3D && m_cookie) {
        m_p3D->Unadvise(m_cookie);
        m_cookie = 0;
    }
    if (m_pHolo3) KivaUnadvise(m_pHolo3.Get(), &m_cookie);
}

void C3DFeatureHook::Readvise()
{
    if (m_cookie) return;
    if (m_p3D) m_cookie = m_p3D->Advise(m_callback, m_context);
    else if (m_pHolo3) m_cookie = KivaAdvise(m_pHolo3.Get(), &m_sink, m_context);
}

void C3DFeatureHook::Release()
{
    if (m_p3D) {
        ReleaseWrapper(m_p3D, m_cookie);
    } else if (m_pHolo3) {
        KivaUnadvise(m_pHolo3.Get(), &m_cookie);
        m_pHolo3.Reset();
    }
    m_cookie = 0;
}
