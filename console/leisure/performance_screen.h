#pragma once
// The Leisure console's performance screen: the card's playback sample rate and bit depth, each chosen from
// a drop-down of what the card offers, kept current by the card's performance events.
#include <functional>

#include "console/framework/i_notify_sink.h"
#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"
#include "console/framework/thm_button_combo.h"
#include "console/leisure/leisure_screens.h"
#include "outside/devicecontrol/kiva_interfaces.h"
#include "platform/com/com_ref.h"

// The text of a rate of hertz with its rate flag: string 181 with hertz / 1000 when the flag is FALSE; when
// TRUE, string 191 with the kilohertz as a double for 44100, else string 192 with hertz / 1000.
CString PerformanceRateText(UINT hertz, BOOL flag);
// A click on a drop-down button of rate codes: when its menu was open the click only closes it; else the menu
// of the codes codeAt gives from index 0 on (at most limit; command code + 1, text(code)) is dropped. The code
// chosen when it is not the button's selection, else -1.
LONG_PTR ChooseRateCode(CWnd* screen, CThmButtonCombo& button, UINT limit, const std::function<bool(UINT, DWORD*)>& codeAt,
                        const std::function<CString(DWORD)>& text);
// The digital output's current rate code on its drop-down button (caption and selection code + 1) when codeAt
// lists it; kNoSpdifRate, or a code not listed, leaves the button as it is.
constexpr DWORD kNoSpdifRate = 0xFFFF;
void ShowListedSpdifRate(CThmButtonCombo& button, DWORD current, const std::function<bool(UINT, DWORD*)>& codeAt);
// The text of a rate code of the digital output (SampleRateFromIndex): string 191 for 44.1 kHz, else 192.
CString SpdifRateText(DWORD code);

class CPerformanceScreen final : public CLeisureScreen<102> {
public:
    explicit CPerformanceScreen(CWnd* parent = nullptr);
    ~CPerformanceScreen() override;

    void GetScreenName(CString& name) override { name = u"Performance"; }
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override { ReleaseFeature(); }

    // The feature's callback (server thread): posts the performance event to the screen's window.
    static HRESULT OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context);

protected:
    BOOL OnInitDialog() override;
    void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    BOOL ApplySkin();
    BOOL AttachFeature();
    void SetupControls();
    void RefreshControls();
    void OnSampleRateButton();
    void OnBitDepthButton();
    LRESULT OnFeatureEvent(WPARAM, LPARAM);
    void SuspendNotify();
    BOOL ResumeNotify();
    void EnableControls(BOOL hidden);
    void ReleaseFeature();
    BOOL RateFlag(UINT code);
    CString RateText(UINT code);

    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    CThmButtonCombo m_rate;
    CThmButtonCombo m_depth;
    ComRef<IKVPerformance> m_pFeature;
    CINotifySink m_sink;
    UINT m_cookie = 0;
    BOOL m_bShown = TRUE;
};

// The endpoint model's performance page: drawn by its skin alone; it reads and changes nothing on the card.
class CPerformanceEndpointScreen final : public CLeisureScreen<285> {
public:
    explicit CPerformanceEndpointScreen(CWnd* parent = nullptr) : CLeisureScreen<285>(parent) {}

    void GetScreenName(CString& name) override { name = u"CPerformanceEndpointScreen"; }
    BOOL ShowScreen(BOOL show) override;

protected:
    BOOL OnInitDialog() override;
    void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    BOOL m_active = TRUE;
};
