#pragma once
// The Arcade console's settings dialog: the digital input/output (or jack-function) switch, the two headphone
// options, the decoders' mode with their shared output, and the Dolby and DTS option pages. The switch, the
// options, the mode and the output are written on OK; a page's options when the page closes with OK.
#include <array>
#include <memory>
#include <vector>

#include "console/framework/kiva_decoder.h"
#include "console/framework/kiva_jack.h"
#include "console/framework/kiva_speaker.h"
#include "console/framework/part_role.h"
#include "console/framework/topology_endpoint.h"
#include "platform/mfc/dialog.h"

class CConsoleMgrBase;
class CMixer;
struct MixerCtrlInfo;

// A page of option groups, each a value 0..2 with a radio button per value.
class CDecoderOptionPage : public CDialog {
public:
    // The buttons of one group by value (0, 1, 2).
    using Group = std::array<UINT, 3>;
    CDecoderOptionPage(UINT templateId, std::vector<Group> groups, std::vector<DWORD> defaults);

    DWORD Value(size_t group) const { return m_values[group]; }
    void SetValue(size_t group, DWORD value);
    // Selects the button of each stored value (while the page is open).
    void UpdateButtons();

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    std::vector<Group> m_groups;
    std::vector<DWORD> m_values;
};

// Dynamic range, Pro Logic, Digital EX.
class CDolbySettingDlg : public CDecoderOptionPage {
public:
    enum : size_t { kDynamicRange, kProLogic, kDigitalEx };
    CDolbySettingDlg();
};

class CDTSSettingDlg : public CDecoderOptionPage {
public:
    enum : size_t { kMode };
    CDTSSettingDlg();
};

class CSettingDlg : public CDialog {
public:
    CSettingDlg();
    ~CSettingDlg() override;

    void SetManager(CConsoleMgrBase* manager) { m_pManager = manager; }
    // Unbinds the switch, the features and the jack.
    void ReleaseFeatures();
    // A mixer control changed (the classic model): the switch follows its control.
    void OnMixerControl(const MixerCtrlInfo* record);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnDestroy();
    void OnSwitchWay(UINT id);
    void OnDecoderOn();
    void OnDecoderOff();
    void OnDolbyPage();
    void OnDtsPage();
    LRESULT OnSwitchPartChange(WPARAM part, LPARAM);
    LRESULT OnFeatureEvent(WPARAM event, LPARAM parameter);
    DECLARE_MESSAGE_MAP()

private:
    static HRESULT OnDeviceEvent(ULONG event, ULONG param1, ULONG param2, void* context);
    BOOL FindDigitalSwitch();
    BOOL FindJackSwitch();
    void ShowSwitchState(BOOL first);
    void ReadHeadphoneOptions();
    BOOL ReadDolby(UINT slot, DWORD* value);
    BOOL ReadDts(UINT slot, DWORD* value);
    void ReadDolbyOptions();
    // The decoder mode from the decoders' states, and the output group's enabling.
    void ShowDecoderMode();
    void SelectOutput(DWORD choice);
    void EnableOutputGroup(BOOL enable);
    BOOL Checked(UINT id) const;
    void Check(UINT id, BOOL on);
    void Show(UINT id, BOOL show);
    void Enable(UINT id, BOOL enable);
    void SetText(UINT id, UINT stringId);

    CConsoleMgrBase* m_pManager = nullptr;
    // The switch: a mixer control on the classic model, a topology part with its control, or the jack.
    CMixer* m_pMixer = nullptr;
    DWORD m_switchControlId = 0;
    RoleSwitch m_switch;
    std::unique_ptr<CKIVAJack> m_pJack;
    UINT m_jackCookie = 0;
    std::unique_ptr<CKIVAHeadphoneCtrl> m_pHeadphones;
    UINT m_headphoneCookie = 0;
    std::unique_ptr<CKIVADolby> m_pDolby;
    UINT m_dolbyCookie = 0;
    std::unique_ptr<CKIVADTS> m_pDts;
    UINT m_dtsCookie = 0;
    // The decoders' states and output choices as last read.
    DWORD m_dolbyState = 0, m_dtsState = 0;
    DWORD m_dolbyOutput = 1, m_dtsOutput = 1;
    // The output choice the combo shows unless the user changes it.
    DWORD m_shownOutput = 1;
    // The options as last written or read: the pages go back to them when cancelled.
    std::array<DWORD, 3> m_dolbyOptions{0, 2, 2};
    DWORD m_dtsMode = 2;
    CDolbySettingDlg m_dolbyPage;
    CDTSSettingDlg m_dtsPage;
};
