/*
 * Runs the mixer pane: it binds the skin's controls, follows one device and keeps the tab pages,
 * volume dial, speaker menu and popups in step with it. AttachRecorder stores the device and posts
 * WM_KVSD_REFRESH, and OnRefresh then opens the volume, the tabs and the speaker features. Device
 * and endpoint callbacks may come on other threads, so they post messages and leave the work to
 * the pane's thread. The flags skinBound_, volumeSync_, deviceEvents_ and notInDialog_ decide what
 * may be touched at a given moment. DestroyWindow undoes this in order, callbacks first and the
 * window last.
 */
#include "studio/outputs/outputs_wnd.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "console/framework/ci_unknown_t.h"
#include "outside/linkbase/linkbase.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_runtime.h"
#include "platform/ks/ks_guids.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/module_state.h"
#include "platform/winmm/mmsystem.h"
#include "studio/outputs/headphone_volume_dlg.h"
#include "studio/outputs/eq_tab_page.h"
#include "studio/outputs/monitor_tab_page.h"
#include "studio/outputs/playlist_dlg.h"
#include "studio/outputs/switch_tab_pages.h"
#include "studio/recorder/kv_rec.h"
#include "studio/shared/component_settings.h"
#include "studio/shared/studio_device.h"

namespace {

// WM_USER is 1024, so this is message 1062; OnAnswerZero replies to it.
constexpr UINT kMessage1062 = WM_USER + 38;
// The pages are plain child windows of the dialog class.
constexpr WCHAR kPageClass[] = u"#32770";
// The mode event, handed from the server's thread to the pane's.
constexpr UINT kModeEventMessage = WM_USER + 60;
// These event numbers are turned into window messages by OnDeviceEvent.
constexpr UINT kEventMode = 2057;
constexpr UINT kEventSpeakers = 2059;
constexpr UINT kEventFeatures = 2082;
constexpr UINT kEventRecordFormat = 2083;
constexpr UINT kModeActivated = 0xC0001103;
// A reconfiguration the server ends this way too.
constexpr UINT kModeReconfigured = 0xC0001101;
// OnSpeakerConfigChanged returns without doing anything for these two codes.
constexpr UINT kSpeakerCodeA = 0xC0002602;
constexpr UINT kSpeakerCodeB = 0xC0002603;
constexpr UINT kRecordVolumeStep = 5;
constexpr DWORD kSkinFlags = 2;
// The short 8.3 name is tried first and the full name second, both when looking for the program
// and when starting it.
constexpr WCHAR kCertconsoleShort[] = u"CERTCO~1.EXE";
constexpr WCHAR kCertconsoleFull[] = u"Certconsole.exe";

// Holds what MakePage needs for one tab: the window name, the child id, the string of the tab's
// text and the feature the page works on.
struct PageRow {
    const char16_t* name;
    UINT id;
    UINT tabString;
    const GUID* feature;
};
// The row number is also the slot in pages_ and the case in MakePage's switch, so a change of
// order must be made in all three places. Row 0 has to stay the monitor page, because MonitorPage
// casts that slot.
const PageRow kPages[kOutputsPages] = {
    {u"MONITOR", kMonitorPageId, 70, &GUID_NULL},
    {u"ORB", 532, 97, &IID_IKVORBEnvironment},
    {u"Glintizer", 506, 100, &IID_IKVGlintizer},
    {u"RLA", 507, 110, &IID_IKVAGC},
    {u"EQ", 505, 90, &IID_IKVEQ},
};

struct LabelRow {
    UINT id;
    UINT string;
};
// The rows follow the label indexes used with labels_, such as kElapsed and kSpeakerName, since
// OnSkinSetup attaches label i from row i.
const LabelRow kLabels[7] = {{kPlayCaptionId, 60},   {kRecordCaptionId, 120}, {kEndpointCaptionId, 121}, {kBitAccurateLabelId, 124},
                             {kElapsedId, 0},        {kSpeakerNameId, 0},     {kSpeakerExtraId, 0}};

CString LoadText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

// Returns an empty path when neither name is registered, which OnRefresh takes as the program not
// being installed.
CString AppPathOfCertconsole()
{
    CString path = CComponentSettings::GetAppPath(kCertconsoleShort);
    if (path.IsEmpty()) path = CComponentSettings::GetAppPath(kCertconsoleFull);
    return path;
}

void FreeEndpointMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The test relies on the five endpoint messages having consecutive numbers with these two at
    // the ends.
    if (message < WM_KVSD_MMDEFAULTCHANGED || message > WM_KVSD_MMPROPERTY) return;
    delete reinterpret_cast<std::u16string*>(wParam);
    // Only the property message carries a pointer in lParam. The others carry plain numbers there,
    // which must not be deleted.
    if (message == WM_KVSD_MMPROPERTY) delete reinterpret_cast<PROPERTYKEY*>(lParam);
}

}  // namespace

// The core-audio client of the pane: each notification posts its own copies of the id and key, which the
// pane frees once handled (the client frees them when the post fails), so no burst can free what the pane
// has still to read.
class COutputsWnd::CMMNotify final : public CIUnknownT<IMMNotificationClient> {
public:
    explicit CMMNotify(HWND window) : window_(window) {}
    // From here on, a notification that still arrives frees its copies instead of posting them.
    void Forget() { window_.store(nullptr); }

    HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) override
    {
        return Post(WM_KVSD_MMDEFAULTCHANGED, id, static_cast<LPARAM>(flow) | static_cast<LPARAM>(role));
    }
    HRESULT OnDeviceAdded(LPCWSTR id) override { return Post(WM_KVSD_MMDEVICEADDED, id, 0); }
    HRESULT OnDeviceRemoved(LPCWSTR id) override { return Post(WM_KVSD_MMDEVICEREMOVED, id, 0); }
    HRESULT OnDeviceStateChanged(LPCWSTR id, DWORD state) override { return Post(WM_KVSD_MMDEVICESTATE, id, static_cast<LPARAM>(state)); }
    HRESULT OnPropertyValueChanged(LPCWSTR id, const PROPERTYKEY key) override
    {
        return Post(WM_KVSD_MMPROPERTY, id, reinterpret_cast<LPARAM>(new PROPERTYKEY(key)));
    }

private:
    HRESULT Post(UINT message, LPCWSTR id, LPARAM lParam)
    {
        // A null id is posted as an empty string, so the handlers get a string object in either
        // case.
        auto* copy = new std::u16string(id ? id : u"");
        const HWND window = window_.load();
        if (!window || !::PostMessageW(window, message, reinterpret_cast<WPARAM>(copy), lParam))
            FreeEndpointMessage(message, reinterpret_cast<WPARAM>(copy), lParam);
        return S_OK;
    }
    // Atomic because Windows calls the client on its own threads while the pane's thread may be
    // clearing the handle.
    std::atomic<HWND> window_;
};

// The command ids of the input and speaker menus are missing here because their number changes at
// run time; OnCommand handles them before the map is searched. The messages for an added, a
// removed and a changed endpoint share one handler.
BEGIN_MESSAGE_MAP(COutputsWnd, CDialog)
    ON_WM_SHOWWINDOW()
    ON_COMMAND(kRecordFormatId, OnRecordFormat)
    ON_COMMAND(kRecordInputId, OnRecordSourceMenu)
    ON_COMMAND(kBitAccurateId, OnBitAccurateButton)
    ON_COMMAND(kBitAccurateLabelId, OnBitAccurateLabel)
    ON_COMMAND(kSpeakerButtonId, OnSpeakerMenu)
    ON_COMMAND(kPlaylistButtonId, OnShowPlaylist)
    ON_COMMAND(kPlayId, OnPlay)
    ON_COMMAND(kRecordId, OnRecord)
    ON_COMMAND(kStopId, OnStop)
    ON_COMMAND(kMuteButtonId, OnMuteButton)
    ON_COMMAND(kCertconsoleId, OnCertconsole)
    ON_COMMAND(kHeadphonePopupButtonId, OnHeadphonePopup)
    ON_MESSAGE(MM_MIXM_CONTROL_CHANGE, OnMixerControlChange)
    ON_MESSAGE(MM_MIXM_LINE_CHANGE, OnMixerLineChange)
    ON_MESSAGE(WM_KVSD_SKINSETUP, OnSkinSetup)
    ON_MESSAGE(WM_KVSD_REFRESH, OnRefresh)
    ON_MESSAGE(WM_KVSD_SETMONITOR, OnSetMonitor)
    ON_MESSAGE(WM_KVSD_CREATETABS, OnCreateTabs)
    ON_MESSAGE(WM_KVSD_RECFORMATSTATE, OnRecordFormatState)
    ON_MESSAGE(kMessage1062, OnAnswerZero)
    ON_MESSAGE(kModeEventMessage, OnModeMessage)
    ON_MESSAGE(WM_KVSD_MMDEFAULTCHANGED, OnDefaultChanged)
    ON_MESSAGE(WM_KVSD_MMDEVICEADDED, OnEndpointChanged)
    ON_MESSAGE(WM_KVSD_MMDEVICEREMOVED, OnEndpointChanged)
    ON_MESSAGE(WM_KVSD_MMDEVICESTATE, OnEndpointChanged)
    ON_MESSAGE(WM_KVSD_MMPROPERTY, OnEndpointPropertyChanged)
    ON_MESSAGE(KVWM_ENDPOINTVOLUME, OnEndpointVolume)
    ON_MESSAGE(WM_KVSD_RECORDINGMOVED, OnRecordingMovedMessage)
    ON_MESSAGE(WM_KVSD_RECORDEREVENT, OnRecorderEvent)
    ON_MESSAGE(WM_KVSD_RECORDERLEVELS, OnRecorderLevels)
    ON_MESSAGE(WM_KVSD_RECORDINPUT, OnRecordInput)
    ON_MESSAGE(WM_KVSD_PLAYITEM, OnPlayItem)
    ON_MESSAGE(WM_KVSD_GRAPHEVENT, OnGraphEvent)
    ON_MESSAGE(WM_KVSD_PLAYLISTCHANGED, OnRecordingAdded)
    ON_MESSAGE(WM_KVSD_SPEAKERCONFIG, OnSpeakerConfigChanged)
    ON_REGISTERED_MESSAGE(g_msgKnobCtrlScroll, OnDialScroll)
    ON_NOTIFY(TTN_GETDISPINFOW, 0, OnDialToolTip)
END_MESSAGE_MAP()

COutputsWnd::COutputsWnd() = default;

COutputsWnd::~COutputsWnd()
{
    // Advises go before the window they post to.
    toggle_.Detach();
    speakers_.Detach();
    deviceApi_.Detach();
    bitAccurateFeature_.Detach();
}

// Null until the monitor page has been made, so callers test the slot or run right after it was
// filled.
CMonitorTabPage* COutputsWnd::MonitorPage() const { return static_cast<CMonitorTabPage*>(pages_[0].get()); }

// The playlist is created hidden, and the endpoint client is registered last, when the window it
// posts to is ready. If the playlist or the enumerator cannot be created, the member stays null
// and the pane works without it.
BOOL COutputsWnd::OnInitDialog()
{
    CDialog::OnInitDialog();
    loader_.LoadWeftSystem();
    OnSkinSetup(0, 0);
    auto playlist = std::make_unique<CPlaylistDlg>(this);
    if (playlist->Create(kPlaylistTemplate, this)) {
        playlist->ShowWindow(SW_HIDE);
        playlistDlg_ = std::move(playlist);
    }
    if (!enumerator_ &&
        SUCCEEDED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, enumerator_.OutVoid()))) {
        notify_ = ComRef<CMMNotify>(new CMMNotify(m_hWnd));
        enumerator_->RegisterEndpointNotificationCallback(notify_.Get());
    }
    return TRUE;
}

void COutputsWnd::OnShowWindow(BOOL show, UINT status)
{
    CDialog::OnShowWindow(show, status);
    // Gives the skin a second chance when it could not be bound in OnInitDialog.
    if (show && !skinBound_) {
        OnSkinSetup(0, 0);
        PostMessage(WM_KVSD_REFRESH, 0, 0);
    }
}

// Ties the wrapper members to the controls of the skin. The other methods test skinBound_ before
// they use the wrappers, so it is set at the very end.
LRESULT COutputsWnd::OnSkinSetup(WPARAM, LPARAM)
{
    const CString folder = CComponentSettings::GetModuleFolder(AfxGetInstanceHandle());
    const CString path(folder.Str() + u"\\Studiodesk.crl");
    // A skin that cannot be applied leaves the pane unbound: it shows nothing and stays disabled.
    if (!theme_.LoadTheme(this, path, kOutputsSkinSection, kSkinFlags)) return 0;
    for (UINT i = 0; i < labels_.size(); ++i) theme_.AttachLabel(&labels_[i], kLabels[i].id, kLabels[i].string);
    theme_.AttachButton(&speakerButton_, kSpeakerButtonId);
    theme_.AttachButton(&recordInput_, kRecordInputId);
    theme_.AttachButton(&recordFormat_, kRecordFormatId);
    theme_.AttachButton(&bitAccurate_, kBitAccurateId);
    theme_.AttachButton(&record_, kRecordId);
    theme_.AttachButton(&stop_, kStopId);
    theme_.AttachButton(&play_, kPlayId);
    theme_.AttachButton(&playlist_, kPlaylistButtonId);
    theme_.AttachButton(&mute_, kMuteButtonId);
    theme_.AttachButton(&certconsole_, kCertconsoleId);
    theme_.AttachButton(&headphoneButton_, kHeadphonePopupButtonId);
    theme_.AttachScrollBar(&recordVolume_, kRecordVolumeId);
    recordVolume_.SetStep(kRecordVolumeStep);
    LONG_PTR object = 0;
    // The theme hands the control back as an integer that holds a pointer to its window object.
    theme_.GetControlObject(&object, kVolumeDialId);
    dial_.Assign(reinterpret_cast<CWnd*>(object));
    dial_.SetMode80(1);
    object = 0;
    theme_.GetControlObject(&object, kTabControlId);
    tabs_.Attach(reinterpret_cast<CWnd*>(object));

    const CString playlistTip = LoadText(140);
    playlist_.SetText30(playlistTip);
    certconsole_.SetText30(LoadText(26));
    labels_[kBitAccurateLabel].SetStateFlag1(FALSE, TRUE);
    // The bit-accurate switch and its label stay off until RefreshRecordSource finds a digital
    // input.
    bitAccurate_.SetStateFlag1(FALSE, TRUE);
    labels_[kSpeakerName].SetStateFlag1(FALSE, TRUE);
    labels_[kSpeakerExtra].SetStateFlag1(FALSE, TRUE);
    ShowElapsed(0);
    skinBound_ = TRUE;
    return 1;
}

void COutputsWnd::ShowElapsed(std::time_t seconds)
{
    char text[16] = {};
    std::tm utc{};
    // The seconds are a duration, not a time of day, so they are split as UTC. In local time the
    // zone's offset would be added; this way 3725 seconds shows as 01:02:05.
    gmtime_r(&seconds, &utc);
    std::strftime(text, sizeof text, "%H:%M:%S", &utc);
    labels_[kElapsed].SetText(CString(Utf8ToUtf16Lossy(text).c_str()), TRUE);
}

// The old device has to be released first; if that is refused, 0 comes back and the pane keeps it.
// The recorder is created once and reused for later devices.
int COutputsWnd::AttachRecorder(CStudioDevice* device)
{
    if (!ReleaseDevice()) return 0;
    device_ = device;
    if (recorder_) {
        RecreateMonitorPage();
    } else if (void* created = nullptr;
               KVCreateInstance(CLSID_KVRecorder, nullptr, 0, IID_IKVRec, &created) == KVINTRFC_OK && created) {
        recorder_ = ComRef<IKVRec>(static_cast<IKVRec*>(created));
        // The window handle travels as the user value and comes back in OnRecorderCallback.
        // RemoveCallback must be given the same pair.
        recorder_->AddCallback(OnRecorderCallback, reinterpret_cast<ULONG_PTR>(m_hWnd));
        RecreateMonitorPage();
    }
    // Posted, so the controls are rebuilt after the caller has returned.
    PostMessage(WM_KVSD_REFRESH, 0, 0);
    return 1;
}

void COutputsWnd::DeletePage(UINT index)
{
    // The slot is emptied before the window goes, so code that runs during the destruction finds
    // no page there. The object itself is deleted when this method returns.
    std::unique_ptr<COutputsPage> page = std::move(pages_[index]);
    if (page && page->m_hWnd) page->DestroyWindow();
}

// Drops the pages that can be released and puts a new monitor page first. OnRefresh makes the
// remaining tabs later.
void COutputsWnd::RecreateMonitorPage()
{
    // Runs from the end because deleting a tab moves the ones behind it forward.
    for (int i = kOutputsPages - 1; i >= 0; --i) {
        if (!pages_[i] || !pages_[i]->CanRelease()) continue;
        tabs_.DeleteItem(i, TRUE);
        DeletePage(static_cast<UINT>(i));
    }
    CWnd* container = theme_.GetContainerWindow();
    // A monitor page that could not be released is still in its slot and stays in use.
    if (pages_[0] || !container) return;
    auto page = std::make_unique<CMonitorTabPage>();
    if (!page->Create(kPageClass, kPages[0].name, WS_CHILD, RECT{0, 0, 0, 0}, container, kPages[0].id)) return;
    page->SetNotifyWindow(m_hWnd);
    page->Attach(device_);
    tabs_.InsertItem(0, LoadText(kPages[0].tabString), page.get(), 0, 0, 0);
    pages_[0] = std::move(page);
}

// Stops recording and playback, then takes the device away from everything that uses it; device_
// is cleared last. FALSE means that a dialog or a page objected and nothing was detached.
BOOL COutputsWnd::ReleaseDevice()
{
    OnStop();
    if (!CanRelease()) return FALSE;
    for (auto& page : pages_)
        if (page) page->Detach();
    speakers_.Detach();
    toggle_.Detach();
    deviceApi_.Detach();
    if (headphone_) headphone_->ReleaseFeature();
    volume_.Close();
    input_.Close();
    inputStatus_ = {};
    device_ = nullptr;
    return TRUE;
}

// The modal dialog flag is checked first, and then one page that refuses is enough to turn the
// answer into FALSE.
BOOL COutputsWnd::CanRelease()
{
    BOOL can = notInDialog_;
    for (auto& page : pages_)
        if (page && !page->CanRelease()) can = FALSE;
    return can;
}

BOOL COutputsWnd::DestroyWindow()
{
    // Cleared first, so the stop that ReleaseDevice makes leaves the button states alone.
    skinBound_ = FALSE;
    // A refusal ends the call before anything is torn down, and the window stays.
    if (!ReleaseDevice()) return FALSE;
    SaveRecordingSettings();
    for (UINT i = 0; i < kOutputsPages; ++i) DeletePage(i);
    if (headphone_) {
        headphone_->DestroyWindow();
        headphone_.reset();
    }
    playback_.Stop();
    playback_.ReleaseAll();
    if (playlistDlg_) {
        playlistDlg_->DestroyWindow();
        playlistDlg_.reset();
    }
    if (recorder_) {
        recorder_->StopRecording();
        recorder_->SetMonitorState(0, nullptr);
        // Removed by the handle it was registered with: nothing more is posted to this window by the recorder.
        recorder_->RemoveCallback(OnRecorderCallback, reinterpret_cast<ULONG_PTR>(m_hWnd));
        recorder_.Reset();
    }
    loader_.UnloadWeftSystem();
    if (notify_) {
        // Unregistered before Forget and Reset, so Windows no longer holds the client when the
        // pane drops its reference.
        if (enumerator_) enumerator_->UnregisterEndpointNotificationCallback(notify_.Get());
        notify_->Forget();
        notify_.Reset();
    }
    enumerator_.Reset();
    // Done after the client is unregistered and before the window goes: queued messages own heap
    // copies that would otherwise be lost with the queue.
    DiscardEndpointMessages();
    CEndpointVolumeNotify::DiscardPending(m_hWnd);
    return CDialog::DestroyWindow();
}

void COutputsWnd::DiscardEndpointMessages()
{
    if (!m_hWnd) return;
    MSG msg;
    while (::PeekMessageW(&msg, m_hWnd, WM_KVSD_MMDEFAULTCHANGED, WM_KVSD_MMPROPERTY, PM_REMOVE))
        FreeEndpointMessage(msg.message, msg.wParam, msg.lParam);
}

// Greys out the controls when there is no device to show. The other pages are dropped if they
// agree, but the monitor page is only reset, so the loop stops at 1.
int COutputsWnd::DisableControls()
{
    if (!skinBound_) return 0;
    dial_.Enable(FALSE, FALSE);
    speakerButton_.SetStateFlag4(FALSE, FALSE);
    labels_[kSpeakerName].SetStateFlag4(FALSE, FALSE);
    for (ZonButtonWP* button : {&recordInput_, &recordFormat_, &bitAccurate_, &record_, &stop_, &play_, &playlist_, &certconsole_,
                                &headphoneButton_, &mute_})
        button->SetStateFlag4(FALSE, FALSE);
    labels_[kElapsed].SetStateFlag4(FALSE, TRUE);
    recordVolume_.SetStateFlag4(FALSE, TRUE);
    for (int i = kOutputsPages - 1; i >= 1; --i) {
        if (!pages_[i] || !pages_[i]->CanRelease()) continue;
        tabs_.DeleteItem(i, TRUE);
        DeletePage(static_cast<UINT>(i));
    }
    if (pages_[0]) pages_[0]->Reset();
    tabs_.Command10();
    return 1;
}

// Builds the pane anew from the current device. Each feature is detached before it is attached
// again, so a repeated refresh does not leave an old advise behind.
LRESULT COutputsWnd::OnRefresh(WPARAM, LPARAM)
{
    if (!skinBound_ || !device_) {
        DisableControls();
        return 0;
    }
    device_->RebindEndpoint();
    std::u16string id = device_->GetEndpointId();
    if (!id.empty()) {
        CString caption = LoadText(28);
        // String 28 is the caption, and string 27 takes its place when 28 is empty.
        if (caption.IsEmpty()) caption = LoadText(27);
        labels_[kEndpointCaption].SetText(caption, TRUE);
        GUID type{};
        device_->GetEndpointGuid(&type);
        // Only a speaker endpoint is the Play strip's; otherwise the default render endpoint is.
        if (type != KSNODETYPE_SPEAKER) id.clear();
    }
    // An empty id here means that the default render endpoint is wanted.
    if (volume_.Open(m_hWnd, device_->GetIdOrName().c_str(), id.c_str())) {
        volume_.eventContext = kOutputsVolumeContext;
        dial_.Enable(TRUE, FALSE);
        mute_.SetStateFlag4(TRUE, TRUE);
        ShowVolume();
    } else {
        dial_.Enable(FALSE, FALSE);
        mute_.SetStateFlag4(FALSE, TRUE);
    }
    const CString certconsole = AppPathOfCertconsole();
    if (!certconsole.IsEmpty()) {
        certconsole_.SetText30(LoadText(61));
        certconsole_.SetStateFlag1(TRUE, TRUE);
    } else {
        certconsole_.SetStateFlag1(FALSE, TRUE);
    }
    LoadRecordingSettings();
    // Posted, so the record strip is opened after the rest of the refresh and uses the format
    // words loaded just above.
    PostMessage(WM_KVSD_RECORDINPUT, 0, 0);
    toggle_.Detach();
    // Comes before OnCreateTabs, which reads the state of this feature to decide whether to
    // rebuild the pages.
    if (toggle_.Init(device_->GetDevice(), device_->GetEndpoint())) toggle_.Advise(OnDeviceEvent, this);
    OnCreateTabs(0, 0);
    speakers_.Detach();
    if (speakers_.Init(device_->GetDevice(), device_->GetEndpoint())) {
        speakers_.Advise(OnDeviceEvent, this);
        // The pages were made before the speaker feature was attached again, so this call gives
        // the monitor page the current configuration.
        OnSpeakerConfigChanged(0, 0);
    } else {
        speakerButton_.SetStateFlag4(FALSE, TRUE);
        labels_[kPlayCaption].SetStateFlag4(FALSE, TRUE);
        labels_[kSpeakerName].SetStateFlag4(FALSE, TRUE);
        labels_[kSpeakerExtra].SetStateFlag1(FALSE, TRUE);
    }
    // The popup belongs to the device it was initialised with, so it is made again instead of
    // being moved to the new one.
    if (headphone_) {
        headphone_->DestroyWindow();
        headphone_.reset();
    }
    auto popup = std::make_unique<CHeadphoneVolumeDlg>(this);
    if (popup->Create(kHeadphoneTemplate, this)) {
        headphoneButton_.SetStateFlag1(popup->Init(device_) ? TRUE : FALSE, TRUE);
        headphone_ = std::move(popup);
    } else {
        headphoneButton_.SetStateFlag1(FALSE, TRUE);
    }
    deviceApi_.Detach();
    if (deviceApi_.Init(device_->GetDevice(), device_->GetEndpoint())) deviceApi_.Advise(OnDeviceEvent, this);
    return 1;
}

// The range is set before the position, since the position only has meaning within it. A volume or
// mute state that cannot be read leaves its control as it was.
void COutputsWnd::ShowVolume()
{
    DWORD low = 0, high = 100, value = 0;
    volume_.GetRange(&low, &high);
    dial_.SetRange(static_cast<int>(low), static_cast<int>(high), FALSE);
    if (volume_.GetVolume(&value)) dial_.SetPos(static_cast<int>(value), FALSE);
    BOOL muted = FALSE;
    if (volume_.GetMute(&muted)) mute_.SetCheck(muted);
}

// Creates page index and gives it a tab at position, which can be lower than the index. On failure
// the slot stays empty and no tab is added.
BOOL COutputsWnd::MakePage(UINT index, CWnd* container, int position)
{
    std::unique_ptr<COutputsPage> page;
    switch (index) {
    case 0: page = std::make_unique<CMonitorTabPage>(); break;
    case 1: page = std::make_unique<COrbPage>(); break;
    case 2: page = std::make_unique<CGlintizerPage>(); break;
    case 3: page = std::make_unique<CRlaPage>(); break;
    default: page = std::make_unique<CEqTabPage>(); break;
    }
    if (!page->Create(kPageClass, kPages[index].name, WS_CHILD, RECT{0, 0, 0, 0}, container, kPages[index].id)) return FALSE;
    if (index == 0) page->SetNotifyWindow(m_hWnd);
    // Set before Attach, so the page knows which feature to look for on the device.
    page->SetFeatureId(*kPages[index].feature);
    // A page that cannot attach to the device is removed again and gets no tab.
    if (!page->Attach(device_)) {
        page->DestroyWindow();
        return FALSE;
    }
    tabs_.InsertItem(position, LoadText(kPages[index].tabString), page.get(), 0, 0, 0);
    pages_[index] = std::move(page);
    return TRUE;
}

LRESULT COutputsWnd::OnCreateTabs(WPARAM, LPARAM)
{
    // An unreadable toggle keeps the pages there are; a readable one, on or off, rebuilds them.
    DWORD state = 0;
    if (!toggle_.GetState(&state) && pages_[0]) return E_FAIL;
    tabs_.DeleteAllItems();
    // Pages that refuse to be released keep their slots, and the loop below then skips making
    // them.
    for (int i = kOutputsPages - 1; i >= 0; --i)
        if (pages_[i] && pages_[i]->CanRelease()) DeletePage(static_cast<UINT>(i));
    CWnd* container = theme_.GetContainerWindow();
    if (!container || !device_) return E_FAIL;
    // Counts the pages in place, which gives the next tab position. If ORB, row 1, cannot be made,
    // Glintizer, row 2, is inserted at position 1.
    int counter = 0;
    for (UINT i = 0; i < kOutputsPages; ++i) {
        if (pages_[i]) {
            ++counter;
            continue;
        }
        if (!MakePage(i, container, counter)) continue;
        ++counter;
        if (i == 0) GiveMonitorSpeakers();
    }
    tabs_.Command10();
    return 0;
}

// Called right after the monitor page has been made, so MonitorPage is not null here.
void COutputsWnd::GiveMonitorSpeakers()
{
    SpeakerConfigInfo info{};
    BOOL headphones = FALSE;
    // When the current configuration cannot be read or names no speakers, the entry at the
    // selected index is used instead.
    if (FAILED(speakers_.GetCurrentConfigInfo(&headphones, &info)) || info.speakers == 0) {
        UINT index = 0;
        speakers_.GetCurrentIndex(&index);
        speakers_.GetConfigInfoAt(index, &info);
    }
    MonitorPage()->SetSpeakerConfig(info.guid, FALSE);
}

CString COutputsWnd::SpeakerConfigName(const SpeakerConfigInfo& info)
{
    // Codes 4 to 7 map to strings 200 to 203, so code 6 gives 200 + 6 - 4 = 202.
    if (info.speakers >= 4 && info.speakers <= 7) return LoadText(200 + info.speakers - 4);
    return LoadText(info.guid == KIVA_SPKCFG_HEADPHONES ? 83 : 199);
}

// Shows the current speaker configuration and passes it to the monitor page. It also runs as a
// plain call with code 0 to refresh the display.
LRESULT COutputsWnd::OnSpeakerConfigChanged(WPARAM code, LPARAM)
{
    if (code == kSpeakerCodeA || code == kSpeakerCodeB) return 1;
    BOOL shown = FALSE;
    speakers_.IsSelectionShown(&shown);
    speakerButton_.SetStateFlag1(shown, TRUE);
    // The opposite of the button's flag, so the name appears either on the button or as a label.
    labels_[kSpeakerName].SetStateFlag1(!shown, TRUE);
    if (device_) {
        DWORD extra = 0;
        const bool hasExtra = SUCCEEDED(speakers_.CallConfigExt3(&extra)) && extra != 0;
        // The extra label needs three things at once: a device with an endpoint id, a shown
        // selection and a nonzero extra value.
        labels_[kSpeakerExtra].SetStateFlag1(!device_->GetEndpointId().empty() && shown && hasExtra, TRUE);
        UINT index = 0;
        SpeakerConfigInfo info{};
        if (SUCCEEDED(speakers_.GetCurrentIndex(&index)) && SUCCEEDED(speakers_.GetConfigInfoAt(index, &info))) {
            const CString name = SpeakerConfigName(info);
            speakerButton_.SetCaption(name);
            speakerButton_.SetText30(name);
            labels_[kSpeakerName].SetText(name, TRUE);
            labels_[kSpeakerName].SetText30(name);
        }
    }
    if (pages_[0]) {
        SpeakerConfigInfo info{};
        BOOL headphones = FALSE;
        speakers_.GetCurrentConfigInfo(&headphones, &info);
        // The page also learns whether the what-you-hear line is being recorded.
        MonitorPage()->SetSpeakerConfig(info.guid, RecordsWhatYouHear());
    }
    return 0;
}

// Lists the shown configurations below the button. The command id is kSpeakerMenuFirst plus the
// index, which OnCommand turns back into the index.
void COutputsWnd::OnSpeakerMenu()
{
    UINT count = 0;
    if (FAILED(speakers_.GetShownConfigCount(&count))) return;
    CMenu menu;
    if (!menu.CreatePopupMenu()) return;
    for (UINT i = 0; i < count; ++i) {
        SpeakerConfigInfo info{};
        speakers_.GetConfigInfoAt(i, &info);
        menu.AppendMenu(MF_STRING, kSpeakerMenuFirst + i, SpeakerConfigName(info));
    }
    RECT rect{};
    speakerButton_.GetRect(&rect);
    POINT corner{rect.left, rect.bottom};
    ClientToScreen(&corner);
    speakerMenu_.SetLanguage(theme_.GetLanguageId());
    speakerMenu_.TrackPopupMenu(menu.m_hMenu, 0, corner.x, corner.y, m_hWnd, 0);
}

// Picks out the two menus whose length varies, then passes the command on to CDialog in any case.
BOOL COutputsWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT command = LOWORD(wParam);
    if (command >= kRecordInputMenuFirst && command - kRecordInputMenuFirst < input_.Names().size())
        OnRecordInputChosen(command - kRecordInputMenuFirst);
    UINT count = 0;
    // The count is read again, so an index that no longer exists after a change of configuration
    // is ignored.
    if (command >= kSpeakerMenuFirst && SUCCEEDED(speakers_.GetShownConfigCount(&count)) && command - kSpeakerMenuFirst < count) {
        const UINT index = command - kSpeakerMenuFirst;
        SpeakerConfigInfo info{};
        speakers_.GetConfigInfoAt(index, &info);
        // The GUID is tried first, and selecting by index is the fallback when that fails.
        if (FAILED(speakers_.SetConfigByGuid(&info.guid, 0, 0, 1))) speakers_.SetCurrentIndex(index, 0);
    }
    return CDialog::OnCommand(wParam, lParam);
}

void COutputsWnd::OnMuteButton() { volume_.SetMute(mute_.GetCheck() ? TRUE : FALSE); }

// Sends the dial's position to the device. A reply of 1 without any action meets other dials, an
// unbound skin and a null request.
LRESULT COutputsWnd::OnDialScroll(WPARAM id, LPARAM request)
{
    const auto* dial = reinterpret_cast<const ThmDialRequest*>(request);
    if (id != kVolumeDialId || !skinBound_ || !dial) return 1;
    // While volumeSync_ is FALSE, the volume notifications are ignored and cannot move the dial
    // back under the user's hand. Here a mask with 0x20 and neither of the two track bits sets it
    // again.
    if (dial->mask & (DIAL_TRACK_END | DIAL_TRACK_DRAG)) volumeSync_ = FALSE;
    else if (dial->mask & 0x20) volumeSync_ = TRUE;
    volume_.SetVolume(static_cast<DWORD>(dial->position));
    return 1;
}

void COutputsWnd::OnDialToolTip(NMHDR* header, LRESULT* result)
{
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
    // With TTF_IDISHWND, idFrom holds a window handle rather than an id, so the id must be fetched
    // from that window.
    const UINT id = (info->uFlags & TTF_IDISHWND) ? static_cast<UINT>(::GetDlgCtrlID(reinterpret_cast<HWND>(info->hdr.idFrom)))
                                                  : static_cast<UINT>(info->hdr.idFrom);
    *result = 0;
    if (id != kVolumeDialId) return;
    info->szText[0] = 0;
    info->hinst = nullptr;
    int low = 0, high = 0;
    // Equal ends would divide by zero below, so the tip stays empty.
    if (!dial_.GetRange(&low, &high) || high == low) return;
    // On a range of 0 to 40, position 30 gives 30 * 100 / 40, which is 75%.
    const double percent = static_cast<double>(dial_.GetPos()) * 100.0 / (high - low);
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", static_cast<int>(std::round(percent)));
    // The limit of 80 is the size of szText in NMTTDISPINFOW.
    WideCopyBounded(info->szText, 80, Utf8ToUtf16Lossy(text).c_str());
}

LRESULT COutputsWnd::OnEndpointVolume(WPARAM data, LPARAM cookie)
{
    // The message owns its data. This guard frees it on every return below, the early ones
    // included.
    struct Owned {
        WPARAM data;
        ~Owned() { CEndpointVolumeNotify::FreeData(data); }
    } owned{data};
    if (!volumeSync_) return 1;
    const auto* notification = reinterpret_cast<const AUDIO_VOLUME_NOTIFICATION_DATA*>(data);
    // Without data there is nothing to compare, so volume and mute are read from the device again.
    if (!notification) {
        ShowVolume();
        return 0;
    }
    // Changes that carry one of the pane's own contexts are echoes of what it has just set, and
    // they are skipped.
    if (notification->guidEventContext == kOutputsVolumeContext || notification->guidEventContext == kOutputsRecordContext) return 0;
    if (cookie == 0) {
        DWORD value = 0;
        if (volume_.GetVolume(&value)) dial_.SetPos(static_cast<int>(value), FALSE);
        mute_.SetCheck(notification->bMuted);
    }
    return 0;
}

// The first peek leaves the message in the queue, and it is removed only if it matches the one
// being handled. A change of another control ends the loop and is handled in its own turn.
LRESULT COutputsWnd::OnMixerControlChange(WPARAM mixer, LPARAM control)
{
    if (!volumeSync_) return 0;
    // A burst of changes of the same control is read once.
    MSG pending;
    while (::PeekMessageW(&pending, m_hWnd, MM_MIXM_CONTROL_CHANGE, MM_MIXM_CONTROL_CHANGE, PM_NOREMOVE) && pending.wParam == mixer &&
           pending.lParam == control)
        ::PeekMessageW(&pending, m_hWnd, MM_MIXM_CONTROL_CHANGE, MM_MIXM_CONTROL_CHANGE, PM_REMOVE);
    ShowVolume();
    return 1;
}

LRESULT COutputsWnd::OnMixerLineChange(WPARAM, LPARAM)
{
    if (volumeSync_) ShowVolume();
    return 1;
}

int COutputsWnd::SetVolumeSync(UINT_PTR value)
{
    volumeSync_ = value ? TRUE : FALSE;
    // Changes were ignored while the flag was off, so the current values are read to catch up.
    if (volumeSync_ && skinBound_) ShowVolume();
    return 1;
}

// The context is the pane itself, given to Advise in OnRefresh. The handler touches no controls;
// it tests the atomic flag and posts, and an unknown event gets E_FAIL.
HRESULT COutputsWnd::OnDeviceEvent(UINT event, UINT wParam, UINT lParam, void* context)
{
    auto* self = static_cast<COutputsWnd*>(context);
    if (!self->deviceEvents_.load()) return 0;
    switch (event) {
    case kEventMode:
        // Read on the server's thread, acted on by the pane's.
        ::PostMessageW(self->m_hWnd, kModeEventMessage, wParam, 0);
        return 0;
    case kEventSpeakers:
        ::PostMessageW(self->m_hWnd, WM_KVSD_SPEAKERCONFIG, wParam, lParam);
        return 0;
    case kEventFeatures:
        ::PostMessageW(self->m_hWnd, WM_KVSD_CREATETABS, wParam, lParam);
        return 0;
    case kEventRecordFormat:
        ::PostMessageW(self->m_hWnd, WM_KVSD_RECFORMATSTATE, 1, 0);
        return 0;
    default:
        return E_FAIL;
    }
}

LRESULT COutputsWnd::OnModeMessage(WPARAM code, LPARAM)
{
    OnModeEvent(code);
    return 0;
}

// Acts only while the device reports Studio mode. The two activating codes turn volume updates,
// device events and the monitor page on, and any other code turns them off.
void COutputsWnd::OnModeEvent(UINT_PTR code)
{
    GUID mode{};
    if (FAILED(deviceApi_.GetCurrentMode(&mode)) || mode != KIVA_MODE_STUDIO) return;
    const BOOL active = code == kModeActivated || code == kModeReconfigured ? TRUE : FALSE;
    volumeSync_ = active;
    // Once this is FALSE, OnDeviceEvent drops what follows, mode events included, until the flag
    // is set again from elsewhere.
    deviceEvents_.store(active);
    if (pages_[0]) MonitorPage()->SetActive(active);
}

LRESULT COutputsWnd::OnSetMonitor(WPARAM, LPARAM)
{
    // Record monitoring belongs to the recording flow.
    return 0;
}

LRESULT COutputsWnd::OnAnswerZero(WPARAM, LPARAM) { return 0; }

LRESULT COutputsWnd::OnDefaultChanged(WPARAM id, LPARAM)
{
    // A change of the default endpoint needs no action, but the id copy still has to be freed.
    FreeEndpointMessage(WM_KVSD_MMDEFAULTCHANGED, id, 0);
    return 0;
}

// A change of the pane's own endpoint, or any change on a device without one, refreshes the whole
// pane. Otherwise only the record strip is opened again.
LRESULT COutputsWnd::OnEndpointChanged(WPARAM id, LPARAM lParam)
{
    // Takes ownership before the first return, so the copy is freed on every path.
    std::unique_ptr<std::u16string> text(reinterpret_cast<std::u16string*>(id));
    if (!device_) return 0;
    const std::u16string own = device_->GetEndpointId();
    if (own.empty() || (text && WideEqualNoCase(own, *text))) PostMessage(WM_KVSD_REFRESH, 0, 0);
    else PostMessage(WM_KVSD_RECORDINPUT, 0, lParam);
    return 0;
}

LRESULT COutputsWnd::OnEndpointPropertyChanged(WPARAM id, LPARAM key)
{
    std::unique_ptr<std::u16string> text(reinterpret_cast<std::u16string*>(id));
    std::unique_ptr<PROPERTYKEY> copy(reinterpret_cast<PROPERTYKEY*>(key));
    if (!device_ || !copy) return 1;
    const std::u16string own = device_->GetEndpointId();
    if (own.empty() || (text && WideEqualNoCase(own, *text))) return 1;
    // These two properties hold the names that the input button and its menu show, so the input is
    // opened again to read them.
    if (*copy == PKEY_Device_DeviceDesc || *copy == PKEY_Device_FriendlyName) PostMessage(WM_KVSD_RECORDINPUT, 0, 0);
    return 1;
}

void COutputsWnd::OnBitAccurateButton() { ApplyBitAccurate(TRUE); }

void COutputsWnd::OnBitAccurateLabel()
{
    // A click on the label does not change the button, so the check is turned over here before it
    // is applied.
    bitAccurate_.SetCheck(bitAccurate_.GetCheck() ? FALSE : TRUE);
    ApplyBitAccurate(TRUE);
}

// With apply FALSE, the feature is only attached again for the current device; with TRUE, the
// state of the check is written to it.
void COutputsWnd::ApplyBitAccurate(BOOL apply)
{
    if (!device_) return;
    const BOOL on = bitAccurate_.GetCheck() ? TRUE : FALSE;
    bitAccurateFeature_.Detach();
    // The switch stays hidden until the recording flow offers it, so nothing is advised on it here.
    if (!bitAccurateFeature_.Init(device_->GetDevice(), device_->GetEndpoint())) return;
    if (apply) {
        if (on) bitAccurateFeature_.TurnOn();
        else bitAccurateFeature_.TurnOff();
    }
}

void COutputsWnd::OnCertconsole()
{
    // Picks the short name when it is registered and the full name otherwise.
    CString name = CComponentSettings::GetAppPath(kCertconsoleShort).IsEmpty() ? CString(kCertconsoleFull) : CString(kCertconsoleShort);
    CComponentSettings::RunProgram(m_hWnd, name);
}

// Opens the popup so that its bottom right corner meets the bottom left corner of the button. With
// that corner at (600, 500), a popup of 120 by 200 goes to (480, 300).
void COutputsWnd::OnHeadphonePopup()
{
    if (!headphone_ || !headphone_->m_hWnd) return;
    RECT popup{}, button{};
    headphone_->GetWindowRect(&popup);
    headphoneButton_.GetRect(&button);
    POINT corner{button.left, button.bottom};
    ClientToScreen(&corner);
    const int width = popup.right - popup.left, height = popup.bottom - popup.top;
    // SWP_NOSIZE makes the two zeros harmless, so the popup keeps its size.
    headphone_->SetWindowPos(nullptr, corner.x - width, corner.y - height, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    headphone_->ShowWindow(SW_SHOW);
}
