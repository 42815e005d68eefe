/*
 * Declares a dialog that owns its two features and holds a subscription cookie for each. A null
 * feature pointer means the feature is not attached, while a zero cookie beside a live pointer
 * means that events are suspended. The static callback receives the screen as its context, so
 * subscriptions must not outlast the object.
 */
#pragma once
// The Leisure effects screen: the card's environmental reverb switched on and off, its level, and up to
// eight of its environment presets on radio buttons beside one that switches the effect off.
#include <memory>
#include <vector>

#include "console/framework/feature_screen_messages.h"
#include "console/framework/preset.h"
#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"
#include "console/leisure/leisure_screens.h"

// Forward declarations suffice for the unique_ptr members because the constructor and destructor
// are defined in the source file, where the types are complete.
class CKIVAORBEnvironment;
class CKIVAORBPresetU;

constexpr UINT WM_SCREEN_ORBPRESET_EVENT = WM_APP + 730;

class CORBEffectScreen final : public CLeisureKeepingScreen<10, true, false> {
public:
    explicit CORBEffectScreen(CWnd* parent = nullptr);
    ~CORBEffectScreen() override;

    void GetScreenName(CString& name) override { name = u"ORB Effects"; }
    BOOL ShowScreen(BOOL show) override;
    // Can leave the window alive without features, which is why the message handlers test the
    // pointers.
    void Uninitialize() override { ReleaseFeatures(); }

    // Both features' callback (server thread): only posts.
    static HRESULT OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context);

protected:
    BOOL OnInitDialog() override;
    void OnDestroy();
    void OnEnableButton();
    void OnEnableLabel();
    void OnEffectOff();
    void OnEffectOffLabel();
    void OnPresetButton(UINT id);
    void OnPresetLabel(UINT id);
    LRESULT OnLevelChanging(WPARAM control, LPARAM);
    LRESULT OnLevelChanged(WPARAM control, LPARAM);
    LRESULT OnPresetEvent(WPARAM code, LPARAM);
    LRESULT OnOrbEvent(WPARAM code, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void AttachPresets();
    void AttachEnvironment();
    BOOL EnumORBPresets(CKIVAORBPresetU* presets);
    void ReleaseFeatures();
    void ResumeNotify();
    void SuspendNotify();
    BOOL ApplySkin();
    BOOL PresetsSwitchWithEffect() const;
    void SetupControls();
    void RefreshControls();
    BOOL FindCurrentPresetIndex(UINT* index);
    void CheckPresetRadio(UINT index);
    void ShowCurrentPreset();
    void ShowState(DWORD state);
    void EnableOrbControls(BOOL on);
    void EnablePresetControls(BOOL on);
    void ShowPresetControls(BOOL on, BOOL redraw);
    // TRUE disables the controls, unlike in the two methods above that take on.
    void EnableControls(BOOL hidden);
    CString LevelText(int position) const;
    void ShowLevel(int position, BOOL caption, BOOL valueText);
    void MoveLevel(WPARAM control, BOOL changing);

    // Declared before m_theme, which is built with its address, and therefore destroyed after it.
    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    std::unique_ptr<CKIVAORBPresetU> m_pPresets;
    UINT m_presetsCookie = 0;
    // Entry i belongs to radio i; the list may hold more than the eight that have one.
    std::vector<std::unique_ptr<CPreset>> m_presets;
    std::unique_ptr<CKIVAORBEnvironment> m_pEnvironment;
    UINT m_environmentCookie = 0;
    BOOL m_controlsEnabled = TRUE;
};
