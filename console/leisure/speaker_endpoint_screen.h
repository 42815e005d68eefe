#pragma once
// The Leisure console's speaker page of the endpoint model: the framework's speaker screen on the card's
// speaker endpoint (the configuration as a row of pictures and a menu to choose another, or a headphone
// switch when the list is not offered; the certified-audio console; the speakers' test tones), with the
// Leisure's own controls besides: the digital output's switch, the configuration read from the plugged
// jacks, and the ways to the bass and channel-level pages.
#include <memory>

#include "console/framework/speaker_screen.h"
#include "console/leisure/leisure_screens.h"

struct IAudioAutoGainControl;
class CTopologyPart;

// The name string of a speaker layout number in the menu and the label; 0 for one without a name.
UINT SpeakerLayoutNameString(int layout);
// The screen the bass button opens on a layout: the bass boost on stereo, quad, headphones and 4.0, the
// bass management on the others.
UINT SpeakerLayoutBassScreen(int layout);
// The test's idle time on a layout: two minutes and a second per channel.
UINT SpeakerTestIdleMilliseconds(int layout);

class CSpeakerEndpointScreen final : public CSpeakerScreenBase {
public:
    explicit CSpeakerEndpointScreen(CWnd* parent = nullptr);
    ~CSpeakerEndpointScreen() override;

    static constexpr UINT kId = 200;
    UINT GetScreenId() override { return kId; }
    void GetScreenName(CString& name) override { name = u"Speaker Endpoint"; }
    BOOL CreateScreen(CWnd* parent) override { return CreateScreenDialog104(this, parent); }

protected:
    void CreateMoreFeatures() override;
    void ReleaseMoreFeatures() override;
    void AdviseMoreFeatures(BOOL advise) override;
    void RefreshMoreControls() override;
    void OnAutoDetectButton();
    void OnBassButton();
    void OnChannelsButton();
    void OnDigitalOutCheck();
    void OnDigitalOutLabel();
    LRESULT OnPartControlChange(WPARAM partId, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    BOOL IsJackDetectionAvailable();
    void SetDigitalOut(BOOL on);

    std::unique_ptr<CTopologyPart> m_pDigitalOutPart;
    IAudioAutoGainControl* m_pDigitalOutSwitch = nullptr;
    UINT m_digitalOutPartId = 0;
};
