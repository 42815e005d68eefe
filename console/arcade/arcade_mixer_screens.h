#pragma once
// The Arcade console's mixers: on the classic model the framework's classic mixer with four playback faders
// and a recording fader, on the endpoint model strips over the card's device topology; both with the
// microphone section.
#include "console/arcade/arcade_mixer_mic.h"
#include "console/arcade/arcade_screens.h"
#include "console/framework/classic_mixer_screen.h"

class CConsoleMgrBase;

namespace arcade {

// "SOFTWARE\...\Tavrin Arcade Mode Console\Mixer": the faders' defaults and the lines and endpoints chosen.
extern const WCHAR kArcadeMixerKey[];

// The mixers' skin: "Arcade\ArMixer", else "ArMixer", in the manager's language.
BOOL ApplyArcadeMixerSkin(CThemeUtil& theme, ThemeEngineWP& engine, CWnd* window, CConsoleMgrBase* manager);

class CMixerScreen final : public CClassicMixerScreenBase {
public:
    explicit CMixerScreen(CWnd* parent = nullptr);
    ~CMixerScreen() override;

    static constexpr UINT kId = 35;
    UINT GetScreenId() override { return kId; }
    BOOL CreateScreen(CWnd* parent) override { return CreateScreenDialog110(this, parent); }
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override { ReleaseFeatures(); }

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnOtherSlider(ZonScrollBarWP& slider, bool changing) override;
    void OnDestroy();
    LRESULT OnAGCEvent(WPARAM code, LPARAM value);
    LRESULT OnEnvironmentEvent(WPARAM code, LPARAM value);
    LRESULT OnMicMixEvent(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void AttachFeatures();
    void SetupControls();
    void ReleaseFeatures();

    CMixerMicSection m_mic{m_engine, m_theme};
};

}  // namespace arcade
