#pragma once
// The Leisure mixer of the classic device model: six playback faders and a recording fader over the lines of
// the console's mixer, faders 5 and 6 and the recording fader choosing their line, switch menus, and the
// playback redirection of a recording input.
#include <vector>

#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"
#include "console/framework/thm_button_combo.h"
#include "console/leisure/leisure_screens.h"

class CMixer;
struct IKVMixerAccess;
struct MixerCtrlInfo;

// Does nothing: where a changed switch or another event asks for no reaction.
void NoOpCallback(DWORD, void*);
// A fader default of the local machine ("MixerF1" to "MixerF6") into the buffer (chars characters); FALSE,
// the empty text, when it is absent.
BOOL ReadMixerDefault(LPCWSTR name, LPWSTR buffer, UINT chars);
// The current user's kept line of a fader ("Mixer1", "Mixer2").
BOOL WriteMixerChoice(LPCWSTR name, LPCWSTR keyName);

class CMixerScreen final : public CLeisureScreen<35> {
public:
    explicit CMixerScreen(CWnd* parent = nullptr);
    ~CMixerScreen() override;

    void GetScreenName(CString& name) override { name = u"Mixer"; }
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override { ReleaseDevice(); }
    void OnScreenNotify(UINT code, LPARAM p1, LPARAM p2, LPARAM p3) override;

protected:
    BOOL OnInitDialog() override;
    void OnDestroy();
    void OnMuteButton(UINT id);
    void OnChooseLine(UINT id);
    void OnChooseRecordInput();
    void OnLineOptions(UINT id);
    void OnRecordOptions();
    void OnRedirectButton();
    LRESULT OnFaderChanging(WPARAM control, LPARAM);
    LRESULT OnFaderChanged(WPARAM control, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    static constexpr UINT kNoLine = 0xFFFFFFFF;

    BOOL AttachMixer();
    void AttachMixerAccess();
    BOOL IsRedirectCapable();
    void SetupControls();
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
    BOOL IsRedirectableInput(UINT kind, UINT line);
    BOOL ReadSessionOn(BOOL* on);
    void SetRedirection(BOOL on);
    void RunOptionsMenu(CThmButtonCombo& button, UINT kind, UINT line);
    LRESULT OnFader(WPARAM control, bool changing);
    void RefreshFaderVolume(UINT fader, const MixerCtrlInfo& control);
    void OnControlChange(UINT kind, UINT line, const MixerCtrlInfo& control);
    void EnableControls(BOOL disable);
    void SaveChosenLines();
    void ReleaseDevice();

    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    IKVMixerAccess* m_pAccess = nullptr;
    CMixer* m_pMixer = nullptr;
    std::vector<UINT> m_faders;
    std::vector<UINT> m_others;
    UINT m_recordInput = 0;
    BOOL m_redirectCapable = FALSE;
    CThmButtonCombo m_options[5];
    BOOL m_controlsEnabled = TRUE;
};
