#pragma once
// The strip of one MIDI synthesizer channel: its title carries the channel's instrument; volume, mute and
// sends go through the channel's source control, and a button opens the popup that places the channel in
// space.
#include <memory>

#include "studio/inputs/midi_pan_dlg.h"
#include "studio/inputs/source_panel.h"

constexpr UINT kMidiPanelTemplate = 517;
constexpr UINT kMidiPanButton = 22080;
// The popup's width, kept inside the screen's right edge, and half its height.
constexpr int kMidiPanWidth = 552;
constexpr int kMidiPanHalfHeight = 242;

class CMidiChannelPanel : public CSourcePanelDlg {
public:
    UINT TemplateId() const override { return kMidiPanelTemplate; }
    // The instrument's name in front of the channel's; E_FAIL without source.
    HRESULT SetTitlePrefix(const CString& prefix);
    // The instrument names of the source's channels.
    HRESULT GetMidiInfo(KVMidiInfo* out);
    const CString& TitlePrefix() const { return prefix_; }

    int SetSource(IUnknown* object) override;
    int ReleaseDevice() override;
    BOOL DestroyWindow() override;
    int SetMute(BOOL mute, int unused) override;
    BOOL IsLevelMuted(int index) override;
    int SetLevelMute(int index, BOOL mute) override;
    void OnMute() override;
    void OnValueEdited(UINT id) override;
    CMidiPanDlg* PanPopup() const { return pan_.get(); }
    // Where the popup goes for a strip at that screen rectangle on a screen that wide.
    static POINT PopupCorner(const RECT& strip, int screenWidth);

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LPCWSTR SkinSection() const override;
    void CollectLevels() override;
    IKVChannelLevel* SendControl() const override { return control_.Get(); }
    void WriteSend(UINT i, int steps) override;
    void UpdateMuteButtons() override;
    void UpdatePairs() override {}
    void UpdateVolumeBalance() override;
    void OnVolumeMoved(int position) override;
    void OnPositionChanged(DWORD p2) override;
    LRESULT OnMidiSkinSetup(WPARAM, LPARAM);
    LRESULT OnMidiRefresh(WPARAM, LPARAM);
    LRESULT OnClosePan(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void OpenPan();
    void ClosePan();

    CString prefix_;
    ComRef<IKVSourceControl> control_;
    std::unique_ptr<CMidiPanDlg> pan_;
    std::unique_ptr<CMidiPanDlg> closingPan_;
    ZonButtonWP panButton_;
};
