#pragma once
// The consoles' equaliser screen, one implementation: the on/off switch, a slider and a reset button per
// band, the pre-amp, and the presets the card keeps (a drop-down of them, save and delete), kept current by
// the equaliser's and the presets' events while the screen is shown. A style gives each console's skin,
// texts, scales, endpoint, preset scope and idle timer.
#include <memory>
#include <span>
#include <vector>

#include "console/framework/console_control_screen.h"
#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"
#include "console/framework/thm_button_combo.h"
#include "outside/devicecontrol/kiva_interfaces.h"

class CKIVAEQ;
class CKIVAEQPresetU;
class CPreset;

// TRUE when a '&' comes among the first n characters before the terminator.
BOOL EqPresetNameHasAmpersand(LPCWSTR text, size_t n);
// text's first n characters (up to the terminator) with every '&' doubled; FALSE when the output does not
// fit in outMax characters with its terminator.
BOOL EqPresetNameEscapeAmpersands(LPCWSTR text, size_t n, LPWSTR out, size_t outMax);

struct EqualizerLabelText {
    UINT id, text;
};

struct EqualizerStyle {
    const WCHAR* section;
    const WCHAR* fallbackSection;
    // The features on the manager's first endpoint, else on the speakers (else headphones, digital output).
    BOOL firstEndpoint;
    // The presets' mode; scopeWithoutModes: the list is scoped to it also on a card without device modes.
    const GUID* presetMode;
    BOOL scopeWithoutModes;
    BOOL idleTimer;
    // Posted to the main window (the grand-parent) with the on/off state; 0: none.
    UINT stateMessage;
    std::span<const EqualizerLabelText> labels;
    UINT bandScale[3];    // maximum, zero, minimum
    UINT preAmpScale[2];  // maximum, minimum; 0: none
    // Enabled with the equaliser, beside the preset buttons and the bands.
    std::span<const UINT> stateControls;
    // Disabled while the screen is hidden, beside the switch, presets, bands and pre-amp.
    std::span<const UINT> hiddenControls;
    UINT unitText, customText, captionText, promptText, invalidNameText, overwriteText, factoryNameText, deleteText;
    UINT dialogTemplate;
};

class CEqualizerScreenBase : public CConsoleControlScreen {
public:
    // The screen's band controls: ten bands, whatever more the card may report.
    static constexpr UINT kBands = 10;
    static constexpr UINT kId = 30;

    CEqualizerScreenBase(const EqualizerStyle& style, UINT templateId, CWnd* parent);
    ~CEqualizerScreenBase() override;

    UINT GetScreenId() override { return kId; }
    void GetScreenName(CString& name) override { name = u"Equalizer"; }
    BOOL Initialize(CConsoleMgrBase* manager) override;
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override { ReleaseFeatures(); }
    BOOL IsBusy() override { return m_bBusy; }
    LANGID Language() const { return m_language; }

    // Both features' callback (server thread): posts the equaliser's or the presets' event to the window.
    static HRESULT OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context);

    // Kinds first, then names by code unit; lists of every length are sorted.
    static bool PresetLess(const CPreset* a, const CPreset* b);
    // A name is 1 to 127 characters once trimmed (what a preset's name holds) with no \ / : * ? " < > | or tab.
    static BOOL IsValidPresetName(LPCWSTR name);

protected:
    BOOL OnInitDialog() override;
    void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    BOOL ApplySkin();
    void SetupControls();
    void AttachFeatures();
    IKVEndpoint* FeatureEndpoint() const;
    BOOL AttachEq();
    void AttachPresets();
    void ReleaseFeatures();
    void SuspendNotify();
    void ResumeNotify();
    void RefreshControls();
    void RefreshPresetControls(DWORD eqOn);
    void EnableEqControls(BOOL enable, BOOL noRedraw);
    void EnableControls(BOOL hidden);
    void EnablePresetControls(BOOL enable, BOOL redraw);
    void EnableOneControl(UINT id, BOOL enable);
    void ShowSlider(UINT id, float value, bool caption, bool valueText);
    void SetSliderText(UINT id, float value);
    void SetScaleLabel(UINT id, int value, const CString& unit);
    CString ValueText(float value) const;
    DWORD ReadEqState();
    // The on/off switch as the feature holds it, and every control in line with it.
    void ShowEqState(DWORD on);
    void PostState(DWORD on);
    void RestartIdle();
    void StopIdle();

    // Presets.
    BOOL EnumEQPresets(CKIVAEQPresetU* presets);
    void ClearPresetList();
    void SortPresets();
    BOOL FindCurrentPresetIndex(UINT* index);
    BOOL IsPresetNameUnused(LPCWSTR name, UINT* kind);
    BOOL IsUserPresetCurrent();
    BOOL IsWide() const;
    // "<Custom>" active after a change of the user's: the custom caption, save on, delete off.
    void ShowCustom();
    int BusyMessageBox(UINT textId, UINT flags);
    void SavePreset(const CString& name);

    void OnEnableButton();
    void OnEnableLabel();
    void OnPresetButton();
    void OnSavePreset();
    void OnDeletePreset();
    void OnResetBand(UINT id);
    LRESULT OnLevelChanging(WPARAM, LPARAM);
    LRESULT OnLevelChanged(WPARAM, LPARAM);
    LRESULT OnEqEvent(WPARAM, LPARAM);
    LRESULT OnPresetEvent(WPARAM, LPARAM);
    // Writes the slider's position to its band or the pre-amp; FALSE for another control.
    BOOL WriteLevel(WPARAM control, UINT* id, float* value);

    const EqualizerStyle& m_style;
    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    CThmButtonCombo m_presetButton;
    std::unique_ptr<CKIVAEQ> m_pEq;
    UINT m_eqCookie = 0;
    std::unique_ptr<CKIVAEQPresetU> m_pPresets;
    UINT m_presetsCookie = 0;
    std::vector<std::unique_ptr<CPreset>> m_presets;
    LANGID m_language = 1033;
    BOOL m_bBusy = FALSE;
    BOOL m_bControlsEnabled = TRUE;
};
