#pragma once
// The auxiliary plug-in hosted in the console's place (the Studio pane fixture), and what its tests read of
// the pane's controls and of the other client's returns.
#include "studio/aux/aux_effect_slot.h"
#include "studio/aux/aux_plugin.h"
#include "studio/shared/testing/studio_pane_fixture.h"

class AuxPaneFixture : public StudioPaneFixture {
protected:
    void SetUp() override
    {
        clsid_ = CLSID_StudioAux;
        paneWidth_ = 300;
        paneHeight_ = 215;
        StartPane(true, {STUDIOSIDE_PATH}, 320, 240);
    }

    SkinControlData* Control(UINT id) { return driver_.Control(pane_, id); }
    SkinWindowData* Dial(UINT id) { return driver_.WindowControl(pane_, id); }
    bool Visible(UINT id) { return Control(id) && (Control(id)->state & ZON_STATE_VISIBLE); }
    bool Enabled(UINT id) { return Control(id) && (Control(id)->state & ZON_STATE_ENABLED); }
    bool Checked(UINT id) { return Control(id) && Control(id)->checked; }
    bool DialShown(UINT id) { return Dial(id) && IsWindowVisible(Dial(id)->window); }

    // The other client's left and right return levels of a slot, in dB.
    std::pair<float, float> OtherLevels(int index)
    {
        ComRef<IKVChannelLevel> left, right;
        EXPECT_TRUE(GetStereoLevels(other_.EffectSlots()[static_cast<size_t>(index)].Get(), &left, &right));
        float l = 0, r = 0;
        if (left) left->GetLevel(&l);
        if (right) right->GetLevel(&r);
        return {l, r};
    }
};
