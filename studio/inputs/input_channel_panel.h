#pragma once
// The strip of a recording input: its two channels apart (volume, pan, mute, solo, channel pairs and a
// meter each), a link that makes the right follow the left, and, for a selectable group (type 3), every
// input of the card's recording selector with the one that records shown.
#include <array>
#include <vector>

#include "studio/inputs/source_panel.h"

constexpr UINT kInputPanelTemplate = 516;

enum : UINT {
    kInputRightPanLabel = 22022,
    kInputRightPanDial = 22023,
    kInputRightVolumeLabel = 22024,
    kInputRightVolumeSlider = 22025,
    kInputRightMute = 22026,
    kInputRightSolo = 22027,
    kInputLink = 22095,
    kInputMeterLeft = 22096,
    kInputMeterRight = 22097,
};
// The right channel's pair switches, pair 0 to 4.
inline constexpr UINT kInputRightPairs[] = {22028, 22029, 22030, 24003, 24004};
// A meter's frames: 0 (the meter's minimum) to 7 (its maximum).
constexpr int kMeterTopFrame = 7;

// The meter frame of a value in the meter's range; 0 when the range is empty.
int MeterFrame(float value, float minimum, float maximum);

class CInputChannelPanel : public CSourcePanelDlg {
public:
    struct SourceEntry {
        ComRef<IUnknown> source;
        CString name;
        CString displayName;
        DWORD mixerId = 0;  // the mute of the mixer line of that name; 0 without mixer
    };
    UINT TemplateId() const override { return kInputPanelTemplate; }
    int SetMixer(CSourceMixer* mixer)
    {
        mixer_ = mixer;
        return 1;
    }
    // Takes an input into the group; FALSE when it is none or the mixer has no line for it.
    BOOL AddSource(IUnknown* object);
    // A change of a selector line: 1 when it made another input the recording one.
    int OnMixerControl(DWORD id);
    int ReleaseDevice() override;
    const std::vector<SourceEntry>& Entries() const { return entries_; }

    int GetSolo() const override { return solo_ + rightSolo_; }
    void ClearSolo() override;
    int SetMute(BOOL mute, int unused) override;
    void OnMute() override;
    void OnValueEdited(UINT id) override;
    void SetRightSolo(int on);
    int RightSolo() const { return rightSolo_; }
    int Link() const { return link_; }
    CThmValueLink& RightVolumeLink() { return rightVolume_; }
    CThmValueLink& RightPanLink() { return rightPan_; }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LPCWSTR SkinSection() const override;
    void WriteStateAttributes(IKVXMLTag* tag) override;
    void ReadStateAttributes(IKVXMLElement* found, BOOL apply) override;
    void ClearControls() override;
    void UpdateMuteButtons() override;
    void UpdatePairs() override;
    void UpdateVolumeBalance() override;
    void OnPanChanged() override { UpdateVolumeBalance(); }
    void OnVolumeMoved(int position) override;
    void OnSliderMoved(UINT id, int position) override;
    LRESULT OnInputSkinSetup(WPARAM, LPARAM);
    LRESULT OnInputRefresh(WPARAM, LPARAM);
    LRESULT OnInputKnob(WPARAM id, LPARAM request);
    void OnLButtonDown(UINT flags, POINT point);
    void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    // The entry of the source the strip shows, or null.
    const SourceEntry* Current() const;
    void SwitchTo(const SourceEntry& entry);
    void OnSourceMenu(UINT id);
    void ShowName();
    IKVChannelLevel* Level(int channel) const { return channel ? right_.Get() : left_.Get(); }
    CThmValueLink& VolumeOf(int channel) { return channel ? rightVolume_ : volume_; }
    CThmValueLink& PanOf(int channel) { return channel ? rightPan_ : balance_; }
    ZonButtonWP& MuteOf(int channel) { return channel ? rightMute_ : muteButton_; }
    ZonButtonWP& SoloOf(int channel) { return channel ? rightSoloButton_ : soloButton_; }
    ZonButtonWP& PairOf(int channel, UINT pair) { return channel ? rightPairs_[pair] : pairs_[pair]; }
    int SoloFlag(int channel) const { return channel ? rightSolo_ : solo_; }
    void SetChannelSolo(int channel, int on);
    void UpdateChannel(int channel);
    void UpdatePair(int channel, UINT pair);
    void OnChannelMute(int channel);
    void OnChannelSolo(int channel);
    void OnChannelPair(int channel, UINT pair);
    void OnLink();
    // The channel's volume written from its slider; with link the other side takes the same.
    void ApplyVolume(int channel);
    void ApplyPan(int channel);
    void UpdateMeters();

    CSourceMixer* mixer_ = nullptr;
    std::vector<SourceEntry> entries_;
    PopupMenuWP sourceMenu_;
    int rightSolo_ = 0;
    int link_ = 0;
    // A side copying itself onto the other through the link: the other side does not copy back.
    bool copying_ = false;
    bool leftRanged_ = false;
    std::array<ValueRange, 2> levelRanges_{};
    std::array<ValueRange, 2> panRanges_{};

    ZonButtonWP rightMute_, rightSoloButton_, linkButton_;
    std::array<ZonButtonWP, kStripPairs> rightPairs_;
    ZonLabelWP rightVolumeText_, rightPanText_;
    ZonScrollBarWP rightVolumeSlider_;
    ThmDialCtrlWP rightPanDial_;
    CThmValueLink rightVolume_, rightPan_;
    std::array<ThmPictureCtrlWP, 2> meters_;
    std::array<ThmPictureCtrlWP, 2> spare_;
};
