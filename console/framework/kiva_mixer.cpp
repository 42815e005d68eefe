/*
 * Binds five wrappers to their card features: four name a lookup rule, an interface id and the
 * answer for a wrapper already attached, and leave the search to InitFeature, while CKIVAPN3D asks
 * a given object through its method slot.
 */
#include "console/framework/kiva_mixer.h"

BOOL CKIVAMixerFx::Init(IKVApi* device, IKVEndpoint* endpoint)
{
    return InitFeature(device, endpoint, FeatureRule::EndpointElseDevice, IID_IKVMixerFx, TRUE);
}

BOOL CKIVAMixerRegPath::Init(IKVApi* device, IKVEndpoint* endpoint)
{
    return InitFeature(device, endpoint, FeatureRule::AdapterOnly, IID_KIVAMixerRegPath, FALSE);
}

BOOL CAGC::Init(IKVApi* device, IKVEndpoint* endpoint)
{
    return InitFeature(device, endpoint, FeatureRule::EndpointElseDevice, IID_IKVAGC, FALSE);
}

BOOL CKIVAPdp::Init(IKVApi* device, IKVEndpoint* endpoint)
{
    return InitFeature(device, endpoint, FeatureRule::EndpointElseDevice, IID_IKVGlintizer, TRUE);
}

BOOL CKIVAPN3D::Attach(IUnknown* object)
{
    if (!object) return FALSE;
    if (m_pOwn) return TRUE;
    // GetFeature is method 9 of both a device and an endpoint.
    IUnknown* feature = nullptr;
    if (FAILED(CallMethod(object, 9, &IID_KIVAPN3D, reinterpret_cast<void**>(&feature))) || !feature) return FALSE;
    return AttachOwn(feature);
}

HRESULT CKIVAPN3D::ReadFlag(UINT slot, BOOL* on) const
{
    DWORD state = 0;
    const HRESULT hr = CallFeature(slot, &state);
    // Only S_OK itself counts: another success code leaves the caller's flag untouched, and a
    // state of 2 reads as off.
    if (hr == S_OK && on) *on = state == 1 ? TRUE : FALSE;
    return hr;
}
