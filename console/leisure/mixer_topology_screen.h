#pragma once
// The Leisure console's playback mixer on the endpoint model (the framework's, in dialog 104 with the Leisure
// skin, ids and strings): six strips over the paths of the card's speaker topology, strips 4 and 5 showing
// any spare path, and a recording strip over one of the card's capture endpoints.
#include "console/framework/topology_mixer_screen.h"
#include "console/leisure/leisure_screens.h"

extern const TopologyMixerStyle kLeisureTopologyMixerStyle;

class CMixerTopologyScreen final : public CTopologyMixerScreenBase {
public:
    explicit CMixerTopologyScreen(CWnd* parent = nullptr);

    static constexpr UINT kId = 36;
    UINT GetScreenId() override { return kId; }
    void GetScreenName(CString& name) override { name = u"CMixerTopologyScreen"; }
    BOOL CreateScreen(CWnd* parent) override { return CreateScreenDialog104(this, parent); }
    BOOL Initialize(CConsoleMgrBase* manager) override { return ForwardScreenInitialize(this, manager); }

protected:
    BOOL OnInitDialog() override;

private:
    void SetLabels();
};
