#pragma once
// One strip of a source window: the source's name, its effect place (insert a type, open the editor), mute
// and solo, volume and balance, four effect sends and five channel-pair switches. The strip talks to the
// source's level controls and keeps no copy of their values.
#include <array>
#include <memory>
#include <vector>

#include "console/framework/kiva_base.h"
#include "console/framework/popup_menu_wp.h"
#include "console/framework/thm_control_wp.h"
#include "console/framework/zon_control_wp.h"
#include "platform/com/com_ref.h"
#include "platform/mfc/dialog.h"
#include "studio/shared/kvsd_plugin.h"
#include "studio/shared/source_levels.h"
#include "studio/shared/source_mixer.h"
#include "studio/shared/studio_device.h"
#include "studio/shared/theme_host.h"
#include "studio/shared/thm_value_link.h"
#include "studio/shared/xml_library.h"

constexpr UINT kSourcePanelTemplate = 519;
constexpr int kStripWidth = 106;

// Panel to itself: apply the skin (first show).
constexpr UINT WM_KVSD_SKINSETUP = WM_USER + 1;
// Panel to its window: wParam the position, lParam the new solo state. Window to panel: SetMute(wParam).
constexpr UINT WM_KVSD_SOLO = WM_USER + 3;
constexpr UINT WM_KVSD_SOLO2 = WM_USER + 4;
// Panel to its window: wParam the position, lParam the POINT* of the click (strip menu).
constexpr UINT WM_KVSD_STRIPMENU = WM_USER + 16;
// Panel to window to sources dialog: lParam the source's effect object.
constexpr UINT WM_KVSD_OPENEDITOR = WM_USER + 17;
constexpr UINT WM_KVSD_EFFECTBUTTON = WM_USER + 20;
// A device event handed over from the server's thread: wParam p1, lParam p2 (event 2079).
constexpr UINT WM_KVSD_PANELEVENT = WM_USER + 21;

// Control ids of a strip.
enum : UINT {
    kStripName = 22000,
    kStripInsert = 22001,
    kStripEdit = 22002,
    kStripSendLabel = 22003,  // .. 22006
    kStripSendDial = 22007,   // .. 22010
    kStripBalanceLabel = 22011,
    kStripBalanceDial = 22012,
    kStripVolumeLabel = 22013,
    kStripVolumeSlider = 22014,
    kStripMute = 22015,
    kStripSolo = 22016,
    kStripPair = 22017,  // .. 22021
    kStripSwitchName = 22055,
    kStripSwitchMenu = 22056,
    kStripSendCaption = 22091,  // .. 22094
    kStripPicture1 = 22099,
    kStripPicture2 = 22100,
};
constexpr UINT kStripSends = 4;
// The level meters' timer.
constexpr UINT kStripMeterTimer = 22100;

// A strip's device events: the feature-change class, its p2's low byte the source type (22 an effect
// slot), and p1 what changed.
constexpr UINT kEventFeatureChange = 2079;
constexpr UINT kPanelEventRate = 2068;
constexpr DWORD kSlotType = 22;
constexpr DWORD kTypeMask = 0xFF;
constexpr UINT kP1Effect = 0xC0000601;
constexpr UINT kP1EffectOn = 0xC0000602;
constexpr UINT kP1EffectOption = 0xC0000781;
constexpr UINT kP1Level = 0xC0000603;
constexpr UINT kP1Send = 0xC0000604;
constexpr UINT kP1Mute = 0xC0000605;
constexpr UINT kP1Pan = 0xC0000607;
constexpr UINT kP1Position = 0xC0000608;
constexpr UINT kP1ChannelMute = 0xC0000609;
constexpr UINT kP1RateChanged = 0x80000202;
constexpr UINT kStripPairs = 5;
// Effect menu: no effect, then type i.
constexpr UINT kEffectMenuNone = 40500;
constexpr UINT kEffectMenuFirst = 40501;
constexpr UINT kEffectMenuLast = 40599;

// What a strip asks of the window it stands in about the window's solo group.
class ISoloGroup {
public:
    virtual int GetSoloCount() = 0;
    virtual int ClearSolos() = 0;

protected:
    ~ISoloGroup() = default;
};

// Source type code of the sources skinned with the narrow section.
constexpr DWORD kNarrowSourceType = 21;

bool PointInside(const RECT& rect, POINT point);
// The 8-bit text of a FeatureInfo field, up to its NUL inside the field.
CString FieldText(const char* field, size_t capacity);

// A strip's own writes are not heard back.
class QuietWrite {
public:
    QuietWrite(CKIVADeviceApi& notify, UINT cookie) : notify_(notify), cookie_(cookie) { notify_.EnableNotify(FALSE, cookie_); }
    ~QuietWrite() { notify_.EnableNotify(TRUE, cookie_); }
    QuietWrite(const QuietWrite&) = delete;
    QuietWrite& operator=(const QuietWrite&) = delete;

private:
    CKIVADeviceApi& notify_;
    UINT cookie_;
};

// Hears only the send changes of an effect slot.
class CSlotSendWatch : public CKIVADeviceApi {
public:
    UINT WatchSends(NotifyCallback callback, void* context);
};

class CSourcePanelDlg : public CDialog {
public:
    enum Type : int { kLevel = 0, kGeneric = 1, kInputChannel = 2, kInputSelect = 3, kMcw = 4, kMidiChannel = 5, kAsio = 6 };
    static constexpr size_t kChannels = 18;
    static constexpr size_t kPairControls = 8;

    CSourcePanelDlg();
    ~CSourcePanelDlg() override;

    // The dialog template the strip is made from.
    virtual UINT TemplateId() const { return kSourcePanelTemplate; }
    virtual int SetNotifyWindow(HWND window);
    void SetSoloGroup(ISoloGroup* group) { group_ = group; }
    virtual int SetDevice(CStudioDevice* device, int position);
    // 0 while busy or binding; otherwise the source and its controls are released.
    virtual int ReleaseDevice();
    virtual int CanClose() { return notBusy_; }
    virtual int SetSource(IUnknown* object);
    virtual void GetDisplayName(CString* name);
    virtual void GetName(CString* name);
    virtual int GetFeatureId();
    virtual HRESULT GetState(KVSDSTATE* out);
    // apply: 1 for a host's document, 0 for the stored one.
    virtual HRESULT SetState(KVSDSTATE state, BOOL apply);
    virtual HRESULT OnDeviceEvent(UINT event, UINT p1, UINT p2);
    virtual int SetMute(BOOL mute, int unused);
    virtual BOOL IsSkinned() const { return skinned_; }
    virtual int GetSolo() const { return solo_; }
    virtual void ClearSolo();
    virtual BOOL IsLevelMuted(int index);
    virtual int SetLevelMute(int index, BOOL mute);
    virtual void SetDeviceEventsFlag(BOOL on) { deviceEvents_ = on; }
    virtual void OnMute();
    virtual void OnValueEdited(UINT id);

    virtual void SetSolo(int solo);
    int Position() const { return position_; }
    void SetPosition(int position) { position_ = position; }
    int PanelType() const { return type_; }
    void SetPanelType(int type) { type_ = type; }
    DWORD SourceType() const { return sourceType_; }
    IUnknown* Source() const { return source_.Get(); }
    CThmValueLink& SendLink(UINT i) { return sends_[i]; }
    CThmValueLink& VolumeLink() { return volume_; }
    CThmValueLink& BalanceLink() { return balance_; }

    // The callback the source and the effect slots are advised with; it only posts (server thread).
    static HRESULT DeviceEventCallback(ULONG event, ULONG p1, ULONG p2, void* context);

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    LRESULT OnSkinSetup(WPARAM, LPARAM);
    LRESULT OnRefresh(WPARAM, LPARAM);
    LRESULT OnSoloMessage(WPARAM mute, LPARAM value);
    LRESULT OnEditDone(WPARAM id, LPARAM);
    LRESULT OnEffectButton(WPARAM, LPARAM);
    LRESULT OnPanelEvent(WPARAM p1, LPARAM p2);
    LRESULT OnKnob(WPARAM id, LPARAM request);
    void OnShowWindow(BOOL show, UINT status);
    void OnLButtonDown(UINT flags, POINT point);
    void OnEffectMenu();
    void OnEditEffect();
    void OnSoloButton();
    void OnPair(UINT id);
    DECLARE_MESSAGE_MAP()

    // The skin section the strip is drawn from.
    virtual LPCWSTR SkinSection() const;
    // The strip's own attributes of its "S" element beyond name, place and solo, and reading them back
    // from the element found for it (the base reads "So").
    virtual void WriteStateAttributes(IKVXMLTag*) {}
    virtual void ReadStateAttributes(IKVXMLElement* found, BOOL apply);
    virtual void ClearControls();
    int UpdateEffectButton();
    virtual void UpdateMuteButtons();
    // The channel-pair switches; a strip of two channels has its own.
    virtual void UpdatePairs();
    void UpdateChannelMute(UINT pair);
    void UpdateChannelLevels(int only = -1);
    virtual void UpdateVolumeBalance();
    // A pan of the source changed (a strip that shows none ignores it).
    virtual void OnPanChanged() {}
    // The menu of a mixer line's switches below 22056, and a choice from it (TRUE when it was one).
    void OpenSelectMenu(CSourceMixer* mixer, const CString& line);
    BOOL OnSelectCommand(CSourceMixer* mixer, UINT id);
    void ApplyVolumeBalance();
    void ApplySend(UINT i);
    void ReleaseLevels();
    virtual void CollectLevels();
    // The control whose indexed values are the sends, and writing send i (in steps) to the source.
    virtual IKVChannelLevel* SendControl() const { return left_.Get(); }
    virtual void WriteSend(UINT i, int steps);
    // The source's place in space changed (p2 of the event).
    virtual void OnPositionChanged(DWORD) {}
    void AdviseSource();
    void UnadviseAll();
    UINT SlotCount() const;
    void ShowEditFor(UINT labelId);
    // The volume slider was moved to that position.
    virtual void OnVolumeMoved(int position);
    // A slider of the strip was moved (the base has only the volume).
    virtual void OnSliderMoved(UINT id, int position);

    int position_ = 0;
    int type_ = kGeneric;
    int solo_ = 0;
    DWORD sourceType_ = 0;
    ComRef<IUnknown> source_;
    CString name_;
    CString displayName_;

    ZonButtonWP nameButton_, insert_, edit_, soloButton_, muteButton_;
    ZonLabelWP balanceText_, volumeText_;
    ThmDialCtrlWP balanceDial_;
    ZonScrollBarWP volumeSlider_;
    CThmValueLink balance_, volume_;
    std::array<ZonLabelWP, kStripSends> sendText_, sendCaption_;
    std::array<ThmDialCtrlWP, kStripSends> sendDial_;
    std::array<CThmValueLink, kStripSends> sends_;
    std::array<ZonButtonWP, kStripPairs> pairs_;
    ThmPictureCtrlWP picture1_, picture2_;
    // A mixer line's name beside its switch menu; hidden on every other strip that shares the skin.
    ZonButtonWP switchName_, selectButton_;

    CStudioDevice* device_ = nullptr;
    std::array<ComRef<IKVChannelLevel>, kChannels> channels_{};
    std::array<ComRef<IUnknown>, kPairControls> pairControls_{};
    ComRef<IKVChannelLevel> left_;
    ComRef<IKVChannelLevel> right_;
    ValueRange volumeRange_{};
    ValueRange balanceRange_{};
    std::array<ValueRange, kStripSends> sendRanges_{};

    CKIVADeviceApi sourceNotify_;
    UINT sourceCookie_ = 0;
    std::array<CSlotSendWatch, kStripSends> slotNotify_;
    std::vector<EffectTypeEntry> effectTypes_;
    PopupMenuWP menu_;
    std::vector<DWORD> selectIds_;
    PopupMenuWP selectMenu_;

    HWND notifyWindow_ = nullptr;
    ISoloGroup* group_ = nullptr;
    std::unique_ptr<CThemeHost> theme_;
    BOOL skinned_ = FALSE;
    BOOL notBusy_ = TRUE;
    BOOL deviceEvents_ = TRUE;
    BOOL binding_ = FALSE;
    POINT rightClick_{};
};

// A master line of the card's mixer shown as a strip: its volume, balance and (in the Input window) mute
// and solo, all through the mixer's controls of the line's kind.
class CLevelPanel : public CSourcePanelDlg {
public:
    // The line record is copied; muteSupported: 1 in the Input window.
    void SetMixerLine(CSourceMixer* mixer, const MixerSourceInfo* line, int muteSupported);
    // A change of one of the mixer's controls: 1 when it is a master control of this strip's line.
    int OnMixerControl(DWORD id);
    // How many of the mixer's changes this strip handled.
    int MixerChangesHeard() const { return changesHeard_; }
    int OnMixerSource(DWORD value, DWORD lineId);
    int SetSource(IUnknown* object) override;
    void GetName(CString* name) override;
    int ReleaseDevice() override;
    int SetMute(BOOL mute, int unused) override;
    BOOL IsLevelMuted(int index) override;
    int SetLevelMute(int index, BOOL mute) override;
    void OnMute() override;
    void OnValueEdited(UINT id) override;
    void SetSolo(int solo) override;
    const CString& LineName() const { return lineName_; }
    // The text the name button shows once the line was read.
    const CString& Title() const { return title_; }
    BOOL MuteSupported() const { return muteSupported_; }
    BOOL MuteState() const { return muteState_; }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnVolumeMoved(int position) override;
    LPCWSTR SkinSection() const override;
    void WriteStateAttributes(IKVXMLTag* tag) override;
    void ReadStateAttributes(IKVXMLElement* found, BOOL apply) override;
    LRESULT OnLevelSkinSetup(WPARAM, LPARAM);
    LRESULT OnLevelRefresh(WPARAM, LPARAM);
    LRESULT OnLevelKnob(WPARAM id, LPARAM request);
    DECLARE_MESSAGE_MAP()

private:
    void ClearLevel();
    void RefreshMute();
    // After every volume change: a balance set while the volume was 0 is applied now.
    void KeepBalance(DWORD left);
    void ApplyBalance(int position);
    // The balance dial's position of a right value, and back (0 for an empty range).
    int BalanceOf(DWORD right) const;
    BOOL Range(DWORD* minimum, DWORD* maximum) const;

    CSourceMixer* mixer_ = nullptr;
    MixerSourceInfo line_{};
    BOOL haveLine_ = FALSE;
    BOOL muteSupported_ = FALSE;
    BOOL muteState_ = FALSE;
    bool balancePending_ = false;
    // The controls show the line (a refresh read it): until then they take no values and report no turns.
    bool levelsShown_ = false;
    int changesHeard_ = 0;
    CString lineName_;
    CString secondName_;
    CString title_;
};
