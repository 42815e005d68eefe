#pragma once
// The Leisure console's speaker screen of the classic device model: the framework's, in dialog 104 with the
// Leisure skin, ids and strings, and the Leisure's own controls besides: the headphone control's two
// switches, the digital output's mixer switch, and the ways to the bass and channel-level screens.
#include <memory>

#include "console/framework/speaker_screen.h"
#include "console/leisure/leisure_screens.h"

class CKIVAHeadphoneCtrl;
class CMixer;

class CSpeakerScreen final : public CSpeakerScreenBase {
public:
    explicit CSpeakerScreen(CWnd* parent = nullptr);
    ~CSpeakerScreen() override;

    BOOL CreateScreen(CWnd* parent) override { return CreateScreenDialog104(this, parent); }
    void OnScreenNotify(UINT code, LPARAM p1, LPARAM p2, LPARAM record) override;

protected:
    void CreateMoreFeatures() override;
    void ReleaseMoreFeatures() override;
    void AdviseMoreFeatures(BOOL advise) override;
    void RefreshMoreControls() override;
    void OnBassScreen();
    void OnChannelScreen();
    void OnDigitalOut();
    void OnDigitalOutLabel();
    void OnHeadphoneSwitch1();
    void OnHeadphoneSwitch1Label();
    void OnHeadphoneSwitch2();
    void OnHeadphoneSwitch2Label();
    LRESULT OnHeadphoneEvent(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void RefreshHeadphoneSwitches();
    void SetHeadphoneSwitch(UINT item, UINT check);

    std::unique_ptr<CKIVAHeadphoneCtrl> m_pHeadphoneCtrl;
    UINT m_headphoneCookie = 0;
    CMixer* m_pMixer = nullptr;
    DWORD m_digitalOutId = 0;
};
