#pragma once
// The card's Studio features as one collection: the objects by index, the item list and the effect types.
#include "console/framework/kiva_base.h"

class CKIVAFeatureList : public CKIVABase {
public:
    ~CKIVAFeatureList() override { CKIVAFeatureList::Detach(); }
    // With an endpoint the list comes from its adapter only; TRUE at once when one is held.
    BOOL Init(IKVApi* device, IKVEndpoint* endpoint) override;
    void Detach() override { DetachFeature(); }

    IKVFeatureList* List() const { return Own<IKVFeatureList>(); }
};
