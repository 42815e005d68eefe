#pragma once
// The Leisure console's equaliser screen: the on/off switch, a slider and a reset button per band, the
// pre-amp, and the presets the card keeps (a drop-down of them, save and delete), kept current by the
// equaliser's and the presets' events while the screen is shown.
#include <memory>
#include <vector>

#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"
#include "console/framework/thm_button_combo.h"
#include "console/leisure/leisure_screens.h"
#include "outside/devicecontrol/kiva_interfaces.h"

class CKIVAEQ;
class CKIVAEQPresetU;
class CPreset;

// TRUE when a '&' comes among the first n characters before the terminator.
BOOL EqPresetNameHasAmpersand(LPCWSTR text, size_t n);
// text's first n characters (up to the terminator) with every '&' doubled; FALSE when the output does not
// fit in outMax characters with its terminator.
BOOL EqPresetNameEscapeAmpersands(LPCWSTR text, size_t n, LPWSTR out, size_t outMax);

class CEqualizerScreen final : public CLeisureScreen<30> {
public:
    // The screen's band controls: ten bands, whatever more the card may report.
    static constexpr UINT kBands = 10;

    explicit CEqualizerScreen(CWnd* parent = nullptr);
    ~CEqualizerScreen() override;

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
    CString ValueText(float value) const;
    DWORD ReadEqState();
    // The on/off switch as the feature holds it, and every control in line with it.
    void ShowEqState(DWORD on);

    // Presets.
    BOOL EnumEQPresets(CKIVAEQPresetU* presets);
    void ClearPresetList();
    void SortPresets();
    BOOL FindCurrentPresetIndex(UINT* index);
    BOOL IsPresetNameUnused(LPCWSTR name, UINT* kind);
    BOOL IsUserPresetCurrent();
    BOOL IsWide() const;
    // "<Custom>" active after a change of the user's: caption 42, save on, delete off.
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

    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    CThmButtonCombo m_presetButton;
    CKIVAEQ* m_pEq = nullptr;
    UINT m_eqCookie = 0;
    CKIVAEQPresetU* m_pPresets = nullptr;
    UINT m_presetsCookie = 0;
    std::vector<std::unique_ptr<CPreset>> m_presets;
    LANGID m_language = 1033;
    BOOL m_bBusy = FALSE;
    BOOL m_bControlsEnabled = TRUE;
};
