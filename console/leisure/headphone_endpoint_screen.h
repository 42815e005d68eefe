#pragma once
// The Leisure console's headphone page of the endpoint model: plays test tones on the headphones' two
// channels (or one channel when its picture is clicked) while lighting the picture that sounds, switches
// the two options of the card's headphone control, and leads to the bass screen.
#include "console/framework/kiva_speaker.h"
#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"
#include "console/leisure/leisure_screens.h"
#include "console/framework/speaker_test_tones.h"

// The pictures of a whole-layout test in play order (the subwoofer only when noLfe is FALSE); the list is
// emptied first.
void BuildHeadphonePictureSequence(std::deque<UINT>& sequence, int layout, BOOL noLfe);

class CHeadphoneEndpointScreen final : public CLeisureScreen<201> {
public:
    explicit CHeadphoneEndpointScreen(CWnd* parent = nullptr);
    ~CHeadphoneEndpointScreen() override;

    void GetScreenName(CString& name) override { name = u"CHeadphoneEndpointScreen"; }
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override;

    // The headphone control's callback (server thread): posts the headphone event to the screen's window.
    static HRESULT OnHeadphoneEvent(ULONG event, ULONG param1, ULONG param2, void* context);

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnDestroy();
    void OnTimer(UINT_PTR id);
    void OnTestButton();
    void OnBassButton();
    void OnOption1();
    void OnOption1Label();
    void OnOption2();
    void OnOption2Label();
    LRESULT OnWaveDone(WPARAM, LPARAM);
    LRESULT OnHeadphoneChange(WPARAM code, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void InitHeadphoneCtrl();
    void ReleaseHeadphoneCtrl();
    void SetOption(UINT option, UINT check);
    BOOL ReadOptions();
    void ShowHeadphonePictures(BOOL redraw);
    void Refresh();
    void EnableAllControls(BOOL disable);
    void StartPictureTest(int channel);

    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    BOOL m_controlsEnabled = TRUE;
    CKIVAHeadphoneCtrl* m_pHeadphone = nullptr;
    UINT m_cookie = 0;
    CSpeakerTestTones m_tones;
};
