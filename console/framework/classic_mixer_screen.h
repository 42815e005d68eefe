#pragma once
// The consoles' mixer of the classic device model, one implementation: playback faders and a recording fader
// over the lines of the console's mixer, the last playback faders choosing their line, switch menus on the
// options drop-downs, and the chosen lines kept for the user. A style gives each console's fader count, ids,
// strings and registry key; a console adds its own controls around it.
#include <vector>

#include "console/framework/console_control_screen.h"
#include "console/framework/theme_engine_wp.h"
#include "platform/com/com_ref.h"
#include "console/framework/theme_util.h"
#include "console/framework/thm_button_combo.h"

class CMixer;
class ZonScrollBarWP;
struct IKVMixerAccess;
struct MixerCtrlInfo;
struct MixerLine;

// Does nothing: where a changed switch or another event asks for no reaction.
void NoOpCallback(DWORD, void*);

constexpr UINT kClassicMaxFaders = 7;

struct ClassicMixerStyle {
    UINT playbackFaders;  // the recording fader follows them
    // By fader (the recording fader last); 0: the fader has no such control.
    UINT sliders[kClassicMaxFaders];
    UINT names[kClassicMaxFaders];
    UINT mutes[kClassicMaxFaders];
    UINT choose[kClassicMaxFaders];
    UINT options[kClassicMaxFaders];
    // The two faders whose line the user chooses; their choices are kept as "Mixer1" and "Mixer2".
    UINT chosenFaders[2];
    // The line classes the faders take when no default names a line, in order.
    DWORD classOrder[4];
    // "MixerF1"... under the local machine and "Mixer1", "Mixer2" under the current user.
    const WCHAR* registryKey;
    UINT unitString;  // the decibel unit of the level texts
    BOOL idleTimer;   // the user's actions restart the idle timer
    // Disabled while the screen is hidden.
    const UINT* screenControls;
    size_t screenControlCount;
};

class CClassicMixerScreenBase : public CConsoleControlScreen {
public:
    CClassicMixerScreenBase(const ClassicMixerStyle& style, UINT templateId, CWnd* parent);
    ~CClassicMixerScreenBase() override;

    void GetScreenName(CString& name) override { name = u"Mixer"; }
    void OnScreenNotify(UINT code, LPARAM p1, LPARAM p2, LPARAM p3) override;

protected:
    static constexpr UINT kNoLine = 0xFFFFFFFF;
    static constexpr UINT kMixerLineChanged = 976;
    static constexpr UINT kMixerControlChanged = 977;

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnFaderChanging(WPARAM control, LPARAM);
    LRESULT OnFaderChanged(WPARAM control, LPARAM);
    DECLARE_MESSAGE_MAP()

    // A slider that is none of the faders' (a console's own); FALSE when not handled.
    virtual BOOL OnOtherSlider(ZonScrollBarWP&, bool /*changing*/) { return FALSE; }
    // The recording fader's further controls for its line (null item: no line).
    virtual void UpdateRecordExtras(UINT /*line*/, const MixerLine* /*item*/, BOOL /*redraw*/) {}

    // The console's mixer (control 35), both lists refreshed and the selected input read; FALSE without.
    BOOL AttachMixer();
    // The drop-downs of the options, caption not following.
    void InitOptionButtons();
    // Faders assigned and shown (one redraw), the other lines collected.
    void InitFaders();
    void EnableControls(BOOL disable);
    // Leaving: the chosen lines kept, the mixer's lists cleared, the access let go.
    void ReleaseMixer();
    void UserActed();
    CMixer* Mixer() const { return m_pMixer; }
    UINT RecordFader() const { return m_style.playbackFaders + 1; }

    const ClassicMixerStyle& m_style;
    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    ComRef<IKVMixerAccess> m_pAccess;
    UINT m_recordInput = 0;
    BOOL m_controlsEnabled = TRUE;

private:
    UINT KindOfFader(UINT fader) const;
    UINT FaderOfControl(const UINT (&ids)[kClassicMaxFaders], UINT id) const;
    void AssignFaders();
    void RestoreChosenLines();
    void CollectOtherLines();
    void UpdateAllFaders();
    void UpdateFader(UINT fader, UINT line, BOOL redraw);
    UINT LineOfFader(UINT fader) const;
    UINT FindLineByDisplayName(LPCWSTR name);
    UINT FindLineByClass(DWORD lineClass);
    UINT FindLineByKey(LPCWSTR key);
    UINT FindFaderOfLine(UINT line) const;
    UINT CountControlsOfType(UINT kind, UINT line, DWORD type);
    BOOL GetLineLevel(UINT kind, UINT line, float* level);
    CString LevelText(UINT kind, UINT line, int position, int maximum);
    void OnMuteButton(UINT fader);
    void OnChooseLine(UINT fader, UINT button);
    void OnChooseRecordInput(UINT button);
    void RunOptionsMenu(CThmButtonCombo& button, UINT kind, UINT line);
    LRESULT OnFader(WPARAM control, bool changing);
    void RefreshFaderVolume(UINT fader, const MixerCtrlInfo& control);
    void OnControlChange(UINT kind, UINT line, const MixerCtrlInfo& control);
    void SaveChosenLines();

    CMixer* m_pMixer = nullptr;
    std::vector<UINT> m_faders;
    std::vector<UINT> m_others;
    CThmButtonCombo m_optionButtons[kClassicMaxFaders];
};
