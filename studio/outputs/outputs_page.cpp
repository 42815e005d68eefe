/*
 * Binds a page to a device that has the page's feature; the feature is obtained only as a test,
 * and a failed Attach leaves the page without device.
 */
#include "studio/outputs/outputs_page.h"

#include "console/framework/kiva_base.h"
#include "platform/com/com_ref.h"
#include "studio/shared/studio_device.h"

BOOL CFeaturePage::Attach(CStudioDevice* device)
{
    Detach();
    if (!device) return FALSE;
    ComRef<IUnknown> feature;
    if (!ObtainFeature(FeatureRule::EndpointElseDevice, device->GetDevice(), device->GetEndpoint(), featureId_,
                       feature.OutVoid()))
        return FALSE;
    device_ = device;
    return TRUE;
}

BOOL CFeaturePage::Detach()
{
    device_ = nullptr;
    return TRUE;
}
