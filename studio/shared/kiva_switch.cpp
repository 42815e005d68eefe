/*
 * Runs InitFeature with the interface id the derived class supplied.
 */
#include "studio/shared/kiva_switch.h"

BOOL CKIVASwitchFeature::Init(IKVApi* device, IKVEndpoint* endpoint)
{
    return InitFeature(device, endpoint, FeatureRule::AdapterElseEndpointElseDevice, m_iid, FALSE);
}
