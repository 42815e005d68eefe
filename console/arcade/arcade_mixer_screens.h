#pragma once
// The Arcade console's mixers: on the classic model the framework's classic mixer with four playback faders
// and a recording fader, on the endpoint model strips over the card's device topology; both with the
// microphone section.
#include "console/arcade/arcade_mixer_mic.h"
#include "console/arcade/arcade_screens.h"
#include "console/framework/classic_mixer_screen.h"
#include "console/framework/topology_mixer_screen.h"

class CConsoleMgrBase;

namespace arcade {

// "SOFTWARE\...\Tavrin Arcade Mode Console\Mixer": the faders' defaults and the lines and endpoints chosen.
extern const WCHAR kArcadeMixerKey[];
// What the topology mixer passes with its writes: its own changes come back to no window of the console.
inline constexpr GUID kArcadeMixerEventContext{0x64D396A5, 0xD0F1, 0x4035, {0x92, 0x25, 0x2A, 0x55, 0x7B, 0xD3, 0xF2, 0xF9}};

// The mixers' skin: "Arcade\ArMixer", else "ArMixer", in the manager's language.
BOOL ApplyArcadeMixerSkin(CThemeUtil& theme, ThemeEngineWP& engine, CWnd* window, CConsoleMgrBase* manager);

// A mixer with the microphone section: its buttons, sliders and features' events go to the section first.
template <class Base>
class CMicSectionMixer : public Base {
public:
    using Base::Base;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        const UINT id = HIWORD(wParam) == 0 ? LOWORD(wParam) : 0;
        if (id && m_mic.OnCommand(id)) return TRUE;
        return Base::OnCommand(wParam, lParam);
    }
    BOOL OnOtherSlider(ZonScrollBarWP& slider, bool moving) override { return m_mic.OnSlider(slider, moving); }
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        if (message == WM_SCREEN_AGC_EVENT) m_mic.OnAGCEvent(wParam, lParam);
        else if (message == WM_SCREEN_ORB_EVENT) m_mic.OnEnvironmentEvent(wParam, lParam);
        else if (message == WM_SCREEN_MICMIX_EVENT) m_mic.OnMicMixEvent();
        else return Base::OnWndMsg(message, wParam, lParam, result);
        *result = 0;
        return TRUE;
    }

    CMixerMicSection m_mic{this->m_engine, this->m_theme};
};

class CMixerScreen final : public CMicSectionMixer<CClassicMixerScreenBase> {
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
    void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void AttachFeatures();
    void SetupControls();
    void ReleaseFeatures();
};

// The endpoint model's mixer: the framework's, with four playback strips over the paths of endpoint 0's
// topology (strips 2 and 3 choosing theirs), a recording strip, and the microphone section.
class CMixerTopologyScreen final : public CMicSectionMixer<CTopologyMixerScreenBase> {
public:
    explicit CMixerTopologyScreen(CWnd* parent = nullptr);
    ~CMixerTopologyScreen() override;

    static constexpr UINT kId = 36;
    UINT GetScreenId() override { return kId; }
    void GetScreenName(CString& name) override { name = u"Mixer Topology"; }
    BOOL CreateScreen(CWnd* parent) override { return CreateScreenDialog110(this, parent); }
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override;

protected:
    BOOL OnInitDialog() override;
    void OnDestroy();
    DECLARE_MESSAGE_MAP()
};

}  // namespace arcade
