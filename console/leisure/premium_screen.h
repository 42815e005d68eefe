#pragma once
// The Leisure Glintizer screen: the framework's, in dialog 104 with the Leisure skin, ids and strings, on the
// first endpoint of the speakers, the headphones or the digital output (else the device).
#include "console/framework/premium_screen.h"
#include "console/leisure/leisure_screens.h"

extern const PremiumStyle kLeisurePremiumStyle;

class CVYRPremiumScreen final : public CPremiumScreenBase {
public:
    explicit CVYRPremiumScreen(CWnd* parent = nullptr) : CPremiumScreenBase(kLeisurePremiumStyle, kScreenTemplate, parent) {}
    static constexpr UINT kId = 55;
    UINT GetScreenId() override { return kId; }
    BOOL CreateScreen(CWnd* parent) override { return CreateScreenDialog104(this, parent); }

protected:
    IKVEndpoint* FeatureEndpoint() override { return ScreenFeatureEndpoint(Manager()); }
};
