/*
 * Attaches the bass, subwoofer, speaker and headphone wrappers to their features. Some features
 * are got directly through InitFeature. The subwoofer gain and the speaker items are inner
 * interfaces: InnerFeature obtains an outer feature and queries it, or AttachInterface queries an
 * object the caller already has.
 */
#include "console/framework/kiva_speaker.h"

IUnknown* QueryFeatureInterface(IUnknown* object, REFIID iid)
{
    // A pointer returned here carries a reference that the caller must take over; null stands for
    // a null object as well as a refused query.
    IUnknown* found = nullptr;
    if (!object || FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&found)))) return nullptr;
    return found;
}

namespace {

// The feature of outerIid from the endpoint, else the device, asked for innerIid; the outer one let go.
IUnknown* InnerFeature(IKVApi* device, IKVEndpoint* endpoint, REFIID outerIid, REFIID innerIid)
{
    IUnknown* obtained = nullptr;
    if (!ObtainFeature(FeatureRule::EndpointElseDevice, device, endpoint, outerIid, reinterpret_cast<void**>(&obtained)))
        return nullptr;
    // Takes over the outer reference and releases it on return; the inner interface lives on
    // through the reference its own query added.
    const ComRef<IUnknown> outer(obtained);
    return QueryFeatureInterface(outer.Get(), innerIid);
}

}  // namespace

// ---- CKIVABassBoost ----

BOOL CKIVABassBoost::Init(IKVApi* device, IKVEndpoint* endpoint)
{
    return InitFeature(device, endpoint, FeatureRule::EndpointElseDevice, IID_IKVBassBoost, TRUE);
}

HRESULT CKIVABassBoost::GetStep(float* step) const
{
    if (!m_pFeature) return E_FAIL;
    // Reports the second step, m_step2, and accepts a null pointer, unlike
    // CKIVASubWooferGain::GetStep, which reports m_step and gives E_INVALIDARG.
    if (step) *step = m_step2;
    return S_OK;
}

// ---- CKIVABassManagement ----

BOOL CKIVABassManagement::Init(IKVApi* device, IKVEndpoint* endpoint)
{
    return InitFeature(device, endpoint, FeatureRule::EndpointElseDevice, IID_IKVBassManagement, TRUE);
}

// ---- CKIVASubWooferGain ----

BOOL CKIVASubWooferGain::Init(IKVApi* device, IKVEndpoint* endpoint)
{
    if (!device && !endpoint) return FALSE;
    if (m_pOwn) return TRUE;
    return AttachOwn(InnerFeature(device, endpoint, IID_IKVBassManagement, IID_IKVSubWooferGain));
}

BOOL CKIVASubWooferGain::AttachInterface(IUnknown* object)
{
    // An attached wrapper keeps what it holds.
    if (m_pOwn) return FALSE;
    return AttachOwn(QueryFeatureInterface(object, IID_IKVSubWooferGain));
}

HRESULT CKIVASubWooferGain::IsEnabled(BOOL* on) const
{
    DWORD state = 0;
    const HRESULT hr = CallFeature(6, &state);
    // Written even when the call fails, as FALSE, so the caller must look at the result to tell
    // off from unreadable.
    if (on) *on = SUCCEEDED(hr) && state == 1 ? TRUE : FALSE;
    return hr;
}

HRESULT CKIVASubWooferGain::GetStep(float* step) const
{
    if (!m_pFeature) return E_FAIL;
    if (!step) return E_INVALIDARG;
    *step = m_step;
    return S_OK;
}

// ---- CKIVASpeakerCtrl ----

BOOL CKIVASpeakerCtrl::Init(IKVApi* device, IKVEndpoint* endpoint)
{
    if (!device && !endpoint) return FALSE;
    // A second Init answers FALSE here, where CKIVASubWooferGain::Init answers TRUE; what is held
    // stays in both.
    if (m_pOwn) return FALSE;
    return AttachOwn(InnerFeature(device, endpoint, IID_KIVASpeakerCtrl, IID_IKVSpeakerItems));
}

BOOL CKIVASpeakerCtrl::AttachInterface(IUnknown* object)
{
    if (m_pOwn) return FALSE;
    return AttachOwn(QueryFeatureInterface(object, IID_IKVSpeakerItems));
}

// ---- CKIVAHeadphoneCtrl ----

BOOL CKIVAHeadphoneCtrl::Init(IKVApi* device, IKVEndpoint* endpoint)
{
    return InitFeature(device, endpoint, FeatureRule::EndpointElseDevice, IID_IKVHeadphoneCtrl, FALSE);
}
