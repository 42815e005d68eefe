#pragma once
// The Leisure console's jack page of the endpoint model: the card's switchable jacks, each with the function
// the user picks (or the digital input's switch on a card without one), and the jacks that sense their plugs,
// each shown while plugged with the speakers it carries.
#include "console/framework/part_role.h"
#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"
#include "console/leisure/leisure_screens.h"
#include "console/framework/notify_handler.h"
#include "platform/com/com_ref.h"

struct IKVJack;
struct IKVJackEnum;
struct IKVJackFunction;

constexpr UINT WM_SCREEN_JACK_EVENT = WM_APP + 803;

// The speaker bits of a channel mask, one per list entry, in the page's order: front left and right, centre,
// subwoofer, side left and right, rear left and right, rear centre.
struct JackChannels {
    DWORD masks[16];
    UINT count;
};
void BuildJackChannels(DWORD mask, JackChannels* list);
// The name string of one speaker bit; 0 for any other value.
UINT JackSpeakerNameString(DWORD bit);
// The text of a jack function from its flags (and the jack's channel mask); FALSE, text untouched, when no
// flag names one.
BOOL JackFunctionText(DWORD flags, DWORD mask, CString& text);

class CJackConnectionScreen final : public CLeisureScreen<290> {
public:
    explicit CJackConnectionScreen(CWnd* parent = nullptr);
    ~CJackConnectionScreen() override;

    void GetScreenName(CString& name) override { name = u"CJackConnectionScreen"; }
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override { ReleaseFeatures(); }

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnDestroy();
    LRESULT OnJackEvent(WPARAM code, LPARAM);
    LRESULT OnPartControlChange(WPARAM partId, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    static constexpr int kSensors = 4;
    // The jacks' events (server thread): only posts.
    static HRESULT OnFeatureNotify(CJackConnectionScreen* screen, ULONG event, ULONG param1, ULONG param2, void* context);

    ComRef<IKVJackEnum> OpenJackList();
    BOOL CreateJackFunctions();
    void CreateJackSensors();
    BOOL FindDigitalIoSwitch();
    void ReleaseFeatures();
    void AdviseFeatures();
    void UnadviseFeatures();
    void EnableAllControls(BOOL disable);
    void RefreshJacks();
    void RefreshJackFunctions();
    void RefreshJackFunctionsOf(int jack);
    void RefreshSensors();
    void RefreshSensor(int i);
    void ShowSensorRow(int i, BOOL show);
    void ShowSensorChannels(int i);
    int SensorCount() const;
    void SetJackChecks(int jack, UINT function);
    void OnJackFunction(int jack, UINT function);

    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    BOOL m_active = TRUE;
    ComRef<IKVJackFunction> m_pJackFunction[2];
    UINT m_jackCookie[2] = {};
    CNotifyHandler<CJackConnectionScreen> m_notifyJack[2] = {{this, &CJackConnectionScreen::OnFeatureNotify},
                                                            {this, &CJackConnectionScreen::OnFeatureNotify}};
    BOOL m_hasThirdFunction[2] = {};
    ComRef<IKVJack> m_pSensor[kSensors];
    UINT m_sensorCookie[kSensors] = {};
    CNotifyHandler<CJackConnectionScreen> m_notifySensor{this, &CJackConnectionScreen::OnFeatureNotify};
    RoleSwitch m_digitalIo;  // the "Digital IO" part, its switch and its id
};
