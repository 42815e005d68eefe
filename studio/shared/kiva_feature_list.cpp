/*
 * Leaves the work to InitFeature, asking for the feature list's interface.
 */
#include "studio/shared/kiva_feature_list.h"

BOOL CKIVAFeatureList::Init(IKVApi* device, IKVEndpoint* endpoint)
{
    return InitFeature(device, endpoint, FeatureRule::AdapterOnly, IID_IKVFeatureList, TRUE);
}
