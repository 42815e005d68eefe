/*
 * Attaches wrappers to the Dolby, DTS and S/PDIF features and turns the S/PDIF feature's output or
 * input into a port object with a callback on it. A bind runs in a fixed order: a temporary S/PDIF
 * wrapper obtains the port, a new wrapper takes it, and the callback is advised last. The caller
 * owns the wrapper that comes back.
 */
#include "console/framework/kiva_decoder.h"

#include <memory>

namespace {

// Step 2 on: the feature's port (method 3 output, 4 input) taken by a new wrapper and advised.
template <class Port>
Port* BindSpdifPort(UINT slot, IKVApi* device, IKVEndpoint* endpoint, NotifyCallback callback, void* context)
{
    IUnknown* handed = nullptr;
    {
        // The inner scope ends this temporary wrapper before the port is attached; only the
        // reference in handed is carried on.
        CKIVASpdif spdif;
        if (!spdif.Init(device, endpoint)) return nullptr;
        if (FAILED(spdif.CallFeature(slot, UINT{0}, &handed)) || !handed) return nullptr;
    }
    auto port = std::make_unique<Port>();
    // A cookie of 0 counts as failure, so a port without a registered callback is not returned.
    if (!port->Attach(handed) || port->Advise(callback, context) == 0) {
        port->Detach();
        return nullptr;
    }
    return port.release();
}

}  // namespace

BOOL CKIVADolby::Init(IKVApi* device, IKVEndpoint* endpoint)
{
    return InitFeature(device, endpoint, FeatureRule::AdapterElseEndpointElseDevice, IID_KIVADolby, TRUE);
}

BOOL CKIVADTS::Init(IKVApi* device, IKVEndpoint* endpoint)
{
    return InitFeature(device, endpoint, FeatureRule::AdapterElseEndpointElseDevice, IID_KIVADTS, TRUE);
}

BOOL CKIVASpdif::Init(IKVApi* device, IKVEndpoint* endpoint)
{
    return InitFeature(device, endpoint, FeatureRule::AdapterElseEndpointElseDevice, IID_KIVASpdif, TRUE);
}

BOOL CKIVASpdifPort::Attach(IUnknown* port)
{
    if (m_pOwn) return FALSE;
    return AttachOwn(port);
}

CKIVASpdifOut* BindSpdifOutput(IKVApi* device, IKVEndpoint* endpoint, NotifyCallback callback, void* context)
{
    return BindSpdifPort<CKIVASpdifOut>(3, device, endpoint, callback, context);
}

CKIVASpdifIn* BindSpdifInput(IKVApi* device, IKVEndpoint* endpoint, NotifyCallback callback, void* context)
{
    return BindSpdifPort<CKIVASpdifIn>(4, device, endpoint, callback, context);
}
