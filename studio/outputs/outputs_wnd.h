#pragma once
// The mixer pane of the Studio console: the master Play strip (volume dial and mute of the device's render
// endpoint), the Rec strip's controls, the speaker-configuration menu, the bit-accurate switch, the
// certified-audio console and headphone-volume buttons, and a tab per feature of the card (MONITOR first).
// It owns the recorder and hears device events, endpoint notifications and winmm mixer changes.
#include <array>
#include <atomic>
#include <ctime>
#include <memory>

#include "console/framework/kiva_base.h"
#include "console/framework/popup_menu_wp.h"
#include "console/framework/spk_config.h"
#include "console/framework/thm_control_wp.h"
#include "console/framework/zon_control_wp.h"
#include "platform/com/com_ref.h"
#include "platform/coreaudio/mmdeviceapi.h"
#include "platform/mfc/dialog.h"
#include "studio/outputs/outputs_page.h"
#include "studio/outputs/record_input.h"
#include "studio/outputs/record_settings.h"
#include "studio/shared/endpoint_master_volume.h"
#include "studio/shared/kiva_switch.h"
#include "studio/shared/kvsd_plugin.h"
#include "studio/shared/media_playback.h"
#include "studio/shared/theme_host.h"
#include "studio/shared/weft_loader_wrapper.h"

class CHeadphoneVolumeDlg;
class CMonitorTabPage;
class CPlaylistDlg;
struct IKVRec;

constexpr UINT kOutputsPaneTemplate = 503;
constexpr UINT kOutputsPages = 5;
inline constexpr WCHAR kOutputsSkinSection[] = u"Studio\\AccUI";

// Control ids of the pane.
enum : UINT {
    kPlayCaptionId = 23000,
    kSpeakerButtonId = 23001,
    kTabControlId = 23002,
    kRecordCaptionId = 23003,
    kEndpointCaptionId = 23004,
    kRecordInputId = 23005,
    kRecordFormatId = 23006,
    kRecordVolumeId = 23007,
    kBitAccurateId = 23008,
    kBitAccurateLabelId = 23009,
    kElapsedId = 23010,
    kPlaylistButtonId = 23011,
    kMuteButtonId = 23012,
    kVolumeDialId = 23013,
    kCertconsoleId = 23020,
    kHeadphonePopupButtonId = 23021,
    kSpeakerNameId = 23022,
    kSpeakerExtraId = 23023,
    kPlayId = 3001,
    kRecordId = 3003,
    kStopId = 3004,
};

// Posted to the pane.
constexpr UINT WM_KVSD_SKINSETUP = WM_USER + 1;
constexpr UINT WM_KVSD_CREATETABS = WM_USER + 11;
constexpr UINT WM_KVSD_SPEAKERCONFIG = WM_USER + 13;
constexpr UINT WM_KVSD_RECFORMATSTATE = WM_USER + 14;
constexpr UINT WM_KVSD_RECORDINPUT = WM_USER + 37;
// wParam the source path, lParam the destination path (both read during the call).
constexpr UINT WM_KVSD_RECORDINGMOVED = WM_USER + 33;
// The recorder's events, posted from its thread: wParam the code (elapsed seconds, error), lParam the value;
// levels with the range (low, high) in wParam and the first two levels in lParam, 32 bits each.
constexpr UINT WM_KVSD_RECORDEREVENT = WM_USER + 40;
constexpr UINT WM_KVSD_RECORDERLEVELS = WM_USER + 41;
// Core-audio notifications: wParam a copy of the endpoint id (u16string*), which the pane frees.
constexpr UINT WM_KVSD_MMDEFAULTCHANGED = 11024;
constexpr UINT WM_KVSD_MMDEVICEADDED = 11025;
constexpr UINT WM_KVSD_MMDEVICEREMOVED = 11026;
constexpr UINT WM_KVSD_MMDEVICESTATE = 11027;
// lParam a copy of the key (PROPERTYKEY*), freed by the pane too.
constexpr UINT WM_KVSD_MMPROPERTY = 11028;

// The master volume's event context: changes the pane makes itself.
inline constexpr GUID kOutputsVolumeContext{0x9DD873AA, 0xA177, 0x495C, {0xA4, 0xD6, 0xA9, 0xC7, 0x07, 0x58, 0xC2, 0x53}};
// The record strip's event context.
inline constexpr GUID kOutputsRecordContext{0x218A5397, 0xA4FD, 0x49B8, {0xBE, 0xB3, 0x8F, 0x31, 0x07, 0x3D, 0x30, 0xE3}};
constexpr UINT kSpeakerMenuFirst = 40200;
constexpr UINT kRecordInputMenuFirst = 40150;

class COutputsWnd : public CDialog {
public:
    COutputsWnd();
    ~COutputsWnd() override;

    // The plug-in's calls.
    int AttachRecorder(CStudioDevice* device);
    BOOL ReleaseDevice();
    BOOL CanRelease();
    void OnStop();
    void OnRecord();
    // Moves the finished recording to where the user named it; the system's text when that fails.
    LRESULT OnRecordingMoved(LPCWSTR source, LPCWSTR destination);
    int SetVolumeSync(UINT_PTR value);
    void SetDeviceEvents(UINT_PTR value) { deviceEvents_.store(value ? TRUE : FALSE); }
    BOOL DestroyWindow() override;
    BOOL OnInitDialog() override;

    // The pane's settings as the "Mixer" document, and back.
    HRESULT GetState(KVSDSTATE* out);
    HRESULT SetState(const KVSDSTATE& state);
    // The recording format words in the property store.
    BOOL LoadRecordingSettings();
    BOOL SaveRecordingSettings();
    // The words' text; MP3 without its encoder reads as WMA, and the pane's format becomes WMA.
    CString FormatRecordFormatText(DWORD format, DWORD channel, DWORD type, DWORD quality);
    const RecordSettings& RecordWords() const { return recordWords_; }

    // What the pane holds, for those who look.
    COutputsPage* Page(UINT index) const { return index < kOutputsPages ? pages_[index].get() : nullptr; }
    CMonitorTabPage* MonitorPage() const;
    CHeadphoneVolumeDlg* HeadphonePopup() const { return headphone_.get(); }
    IKVRec* Recorder() const { return recorder_.Get(); }
    CRecordInput& RecordInput() { return input_; }
    CPlaylistDlg* Playlist() const { return playlistDlg_.get(); }
    BOOL VolumeSync() const { return volumeSync_; }
    BOOL DeviceEvents() const { return deviceEvents_.load(); }
    BOOL IsSkinBound() const { return skinBound_; }
    // The speaker configuration's name for its info.
    static CString SpeakerConfigName(const SpeakerConfigInfo& info);

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnShowWindow(BOOL show, UINT status);
    void OnBitAccurateButton();
    void OnBitAccurateLabel();
    void OnSpeakerMenu();
    void OnMuteButton();
    void OnCertconsole();
    void OnHeadphonePopup();
    void OnRecordSourceMenu();
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnRecordFormat();
    LRESULT OnSkinSetup(WPARAM, LPARAM);
    LRESULT OnRefresh(WPARAM, LPARAM);
    LRESULT OnCreateTabs(WPARAM, LPARAM);
    LRESULT OnSpeakerConfigChanged(WPARAM code, LPARAM);
    LRESULT OnSetMonitor(WPARAM, LPARAM);
    LRESULT OnRecordFormatState(WPARAM, LPARAM);
    LRESULT OnRecordInput(WPARAM, LPARAM);
    LRESULT OnRecordingMovedMessage(WPARAM source, LPARAM destination);
    LRESULT OnRecorderEvent(WPARAM code, LPARAM value);
    LRESULT OnRecorderLevels(WPARAM range, LPARAM levels);
    void OnShowPlaylist();
    void OnPlay();
    // lParam 1: the selected entry (else the newest) is loaded without playing.
    LRESULT OnPlayItem(WPARAM, LPARAM loadOnly);
    LRESULT OnGraphEvent(WPARAM, LPARAM);
    LRESULT OnRecordingAdded(WPARAM, LPARAM);
    LRESULT OnAnswerZero(WPARAM, LPARAM);
    LRESULT OnModeMessage(WPARAM code, LPARAM);
    LRESULT OnDefaultChanged(WPARAM, LPARAM);
    LRESULT OnEndpointChanged(WPARAM id, LPARAM);
    LRESULT OnEndpointPropertyChanged(WPARAM id, LPARAM key);
    LRESULT OnEndpointVolume(WPARAM data, LPARAM cookie);
    LRESULT OnMixerControlChange(WPARAM mixer, LPARAM control);
    LRESULT OnMixerLineChange(WPARAM, LPARAM);
    LRESULT OnDialScroll(WPARAM id, LPARAM request);
    void OnDialToolTip(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    class CMMNotify;
    static HRESULT OnDeviceEvent(UINT event, UINT wParam, UINT lParam, void* context);
    // Registered with the recorder, the window handle as its user value.
    static DWORD OnRecorderCallback(DWORD code, DWORD value, void* data, ULONG_PTR user);
    BOOL IsRecording() const;
    // The selected record input's name, as the input button shows it.
    CString RecordInputName();
    // The input button follows the input's selected name, the bit-accurate switch its S/PDIF status.
    void RefreshRecordSource();
    void RefreshRecordVolume();
    // "50%", with the line's level in dB when the card tells it.
    CString RecordVolumeText(int position);
    void OnRecordInputChosen(UINT index);
    // The selected input is the card's what-you-hear line, by the part name its mixer key gives it.
    BOOL RecordsWhatYouHear();
    // The first input the card's mixer key names the what-you-hear line becomes the selected one.
    void SelectWhatYouHear();
    UINT RecordChannelCount();
    DWORD RecordChannelMask();
    // A message box with the Studio's caption; the pane counts as in a dialog meanwhile.
    int Inform(const CString& text, UINT type);
    // The save dialog over the finished recording, then the move.
    void OfferSave();
    void ShowRecorderError(DWORD code);
    void ShowElapsed(std::time_t seconds);
    void OnModeEvent(UINT_PTR code);
    int DisableControls();
    void RecreateMonitorPage();
    // A page of the table made, bound and put in the tab at position; FALSE when its feature is missing.
    BOOL MakePage(UINT index, CWnd* container, int position);
    void GiveMonitorSpeakers();
    void ApplyBitAccurate(BOOL apply);
    void ShowVolume();
    void DeletePage(UINT index);
    // Frees the copies that core-audio messages still queued for the pane carry.
    void DiscardEndpointMessages();
    // The format button's caption and tooltip: the words' text.
    void ShowRecordFormat();
    // The playlist above its button, the transport following it, its newest entry loaded.
    void PlacePlaylist();
    int PlaylistCount() const;
    // Playback stopped; when a graph was loaded it goes, and the transport shows it.
    void StopPlayback();

    enum LabelIndex { kPlayCaption, kRecordCaption, kEndpointCaption, kBitAccurateLabel, kElapsed, kSpeakerName, kSpeakerExtra };
    std::array<ZonLabelWP, 7> labels_;
    ZonButtonWP speakerButton_, recordInput_, recordFormat_, bitAccurate_, record_, stop_, play_, playlist_, mute_,
        certconsole_, headphoneButton_;
    ZonScrollBarWP recordVolume_;
    ThmTabCtrlWP tabs_;
    ThmDialCtrlWP dial_;

    CEndpointMasterVolume volume_;
    CSpkConfig2 speakers_;
    CKIVAToggle toggle_;
    CKIVABitAccurate bitAccurateFeature_;
    CKIVADeviceApi deviceApi_;
    CWeftLoaderWrapper loader_;
    std::array<std::unique_ptr<COutputsPage>, kOutputsPages> pages_;
    std::unique_ptr<CHeadphoneVolumeDlg> headphone_;
    std::unique_ptr<CPlaylistDlg> playlistDlg_;
    CMediaPlayback playback_;

    CThemeHost theme_;
    PopupMenuWP inputMenu_;
    PopupMenuWP speakerMenu_;
    ComRef<IKVRec> recorder_;
    CStudioDevice* device_ = nullptr;
    BOOL skinBound_ = FALSE;
    BOOL volumeSync_ = FALSE;
    // Read by the device-event callback on the server's thread.
    std::atomic<BOOL> deviceEvents_{TRUE};
    BOOL notInDialog_ = TRUE;
    RecordSettings recordWords_;
    CRecordInput input_;
    // The S/PDIF status of the record input, when it is a digital one.
    ComRef<IUnknown> inputStatus_;
    CString recordPath_;
    ComRef<IMMDeviceEnumerator> enumerator_;
    ComRef<CMMNotify> notify_;
};
