// The main window's title area: the master volume, bass and treble dials and the mute button, over the
// speaker endpoint and its topology with core audio, over the winmm mixer lines without it.
#include <cmath>
#include <cstdio>

#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/ep_volume.h"
#include "console/framework/master_volume_source.h"
#include "console/framework/mixer.h"
#include "console/framework/mm_device.h"
#include "console/framework/reg_api.h"
#include "console/framework/topology_endpoint.h"
#include "console/leisure/leisure_event_contexts.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_runtime.h"
#include "platform/ks/ks_guids.h"

namespace {


// The mixer control's notifications to its screen: a line changed, a control changed.
constexpr UINT kEventLine = 976;
constexpr UINT kEventControl = 977;
constexpr UINT kEndpointIdChars = 260;

// Dial notification bits: a drag begins (either bit), a drag ends.
constexpr DWORD kDialDragBits = 0x50;
constexpr DWORD kDialDragEnd = 0x20;

// A level in steps of a tone control; a control without steps has no position.
bool TonePosition(const CChannelDbLevel& level, float db, int* position)
{
    // The test is a negated "greater than" so that a NaN step is refused together with zero and
    // negative ones.
    if (!(level.step > 0.0f)) return false;
    // With a minimum of -12 dB and a step of 1.5 dB, a level of -3 dB gives (-3 + 12) / 1.5 = 6. A
    // level between two steps counts as the lower one.
    const float steps = (db - level.minimum) / level.step;
    // Converting an infinite or NaN float to int is undefined, so such a level is reported as
    // having no position and *position keeps its value.
    if (!std::isfinite(steps)) return false;
    *position = static_cast<int>(steps);
    return true;
}

}  // namespace

// One call opens either the endpoint volume or the mixer, and later methods tell the two apart by
// which of m_pEPVolume and m_pMixer is set. FALSE means no usable master volume, and the callers
// then disable the controls. StopVolumeHooks has to run before another start, because the pointers
// are simply overwritten.
BOOL CLeisureModeWnd::StartVolumeHooks()
{
    if (m_bCoreAudio) {
        if (!m_pManager) return FALSE;
        IKVEndpoint* speakers = m_pManager->FindEndpointByType(KSNODETYPE_SPEAKER);
        WCHAR id[kEndpointIdChars] = {};
        if (!speakers || !GetComObjectIdString(speakers, id, kEndpointIdChars)) return FALSE;
        // Changes to this endpoint reach the window as WM_CEPVOLUME_NOTIFY, which the message map
        // sends to OnMasterVolumeChange. The volume and mute writes below carry the same event
        // context.
        m_pEPVolume = OpenEndpointVolume(id, kLeisureEventContext, 0, 0, m_hWnd, WM_CEPVOLUME_NOTIFY);
        if (!m_pEPVolume) return FALSE;
    } else {
        UINT index = 0;
        if (!m_pManager || !m_pManager->GetMixerDeviceIndex(0, &index)) return FALSE;
        m_pMixer = dynamic_cast<CMixer*>(m_pManager->FindControl(kScreenMixerClassic));
        if (!m_pMixer) return FALSE;
        if (!m_pMixer->OpenDevice(index, m_hWnd) || !m_pMixer->Refresh(kMixerMasterPlayback)) return FALSE;
        // Several channels: the master volume moves them together in their balance.
        const MixerLine* master = m_pMixer->GetItem(kMixerMasterPlayback, 0);
        if (master && master->info.channels > 2) m_masterVol.Open(index, m_hWnd);
    }
    ShowToneDials(FindToneControls() && m_bassId && m_trebleId);
    return TRUE;
}

void CLeisureModeWnd::ShowToneDials(BOOL show)
{
    // A tone control without steps has no dial position: such dials stay hidden.
    if (m_bCoreAudio && show && !(m_bassLevel.levelControl && m_trebleLevel.levelControl)) show = FALSE;
    m_theme.ShowDial(kTrebleDial, show);
    m_theme.ShowDial(kBassDial, show);
    m_theme.SetLabelFlag1(kTrebleLabel, show, TRUE);
    m_theme.SetLabelFlag1(kBassLabel, show, TRUE);
}

void CLeisureModeWnd::StopVolumeHooks()
{
    delete m_pTreblePart;
    m_pTreblePart = nullptr;
    delete m_pBassPart;
    m_pBassPart = nullptr;
    // Both pointers were looked up in the control lists of the parts just deleted, so they must
    // not outlive them. SetToneLevel and RefreshToneKnob test them before touching a level.
    m_pTrebleCtrl = nullptr;
    m_pBassCtrl = nullptr;
    m_trebleLevel.Release();
    m_bassLevel.Release();
    CloseEndpointVolume(m_pEPVolume);
    // The mixer is the manager's control, gone with the manager: it is asked for again when the hooks start.
    if (m_pMixer) {
        m_pMixer->ClearLists(kMixerMasterPlayback);
        m_masterVol.Close();
        m_pMixer = nullptr;
    }
}

BOOL CLeisureModeWnd::FindToneControls()
{
    if (m_pEPVolume) return FindEndpointToneControls();
    if (m_pMixer) return FindMixerToneControls();
    return FALSE;
}

// TRUE tells only that the endpoint was found and its topology walked. Whether bass and treble
// exist shows in the level controls that BindTonePart fills and ShowToneDials checks.
BOOL CLeisureModeWnd::FindEndpointToneControls()
{
    WCHAR id[kEndpointIdChars] = {};
    if (!m_pManager || !m_pManager->GetEndpointId(0, id, kEndpointIdChars, 0)) return FALSE;
    CMMDevice list(eRender, DEVICE_STATE_ACTIVE | DEVICE_STATE_UNPLUGGED);
    ComRef<IMMDevice> device(list.GetDevice(id));
    if (!device) return FALSE;
    CTopologyEndpoint walk;
    walk.Create(device.Get(), eRender, FALSE);
    device.Reset();
    const CTopologyPath* path = walk.paths.GetAt(0);
    // Only the first path is searched. The walk is a local and goes at the return, which is why
    // BindTonePart builds parts of its own.
    BindTonePart(path, IID_IAudioBass, &m_pBassPart, &m_bassId, &m_pBassCtrl, &m_bassLevel);
    BindTonePart(path, IID_IAudioTreble, &m_pTreblePart, &m_trebleId, &m_pTrebleCtrl, &m_trebleLevel);
    return TRUE;
}

// Searches the path for the part holding the wanted control and binds a new part object for it to
// the window. When the path or the control is missing, the outputs keep their earlier values.
void CLeisureModeWnd::BindTonePart(const CTopologyPath* path, const IID& iid, CTopologyPart** part, UINT* id,
                                   CTPCtrl** control, CChannelDbLevel* level)
{
    if (!path) return;
    CTopologyPart* found = nullptr;
    // From the part nearest the endpoint backwards; the walk ends at a missing part.
    for (size_t i = path->GetCount(); i-- > 0;) {
        CTopologyPart* candidate = path->GetAt(i);
        if (!candidate) break;
        if (candidate->FindControl(iid)) {
            found = candidate;
            break;
        }
    }
    if (!found) return;
    delete *part;
    *part = new CTopologyPart(found->part.Get(), TRUE);
    (*part)->GetLocalId(id);
    *control = FindLastByGuid((*part)->controls, iid);
    (*part)->ownEventContext = kLeisureEventContext;
    (*part)->SetNotifyTarget(m_hWnd, WM_SCREEN_PART_CHANGE);
    (*part)->RegisterNotify(TRUE);
    if (*control) {
        if (iid == IID_IAudioBass) ReadBassLevel(level, (*control)->control.Get(), FALSE);
        else ReadTrebleLevel(level, (*control)->control.Get(), FALSE);
    }
}

// Tone controls are recognised by name: under the mixer's registry path, the value named after a
// control holds its role, and Bass or Treble, in upper or lower case, makes its id the dial's.
BOOL CLeisureModeWnd::FindMixerToneControls()
{
    WCHAR path[kEndpointIdChars] = {};
    // Both registry buffers are sized in bytes, unlike the character count used for endpoint ids:
    // 260 UTF-16 characters make 520 bytes.
    if (!m_pMixer->QueryMixerRegPath(path, sizeof path)) return FALSE;
    const CRegApi machine(HKEY_LOCAL_MACHINE);
    const UINT count = m_pMixer->CountControls(kMixerMasterPlayback, 0);
    for (UINT i = 0; i < count && !(m_bassId && m_trebleId); ++i) {
        const MixerCtrlInfo* control = m_pMixer->GetControl(kMixerMasterPlayback, 0, i);
        if (!control) continue;
        WCHAR role[kEndpointIdChars] = {};
        machine.QueryString(path, control->name, u"Err", role, sizeof role, TRUE);
        if (WideEqualNoCase(role, u"Bass")) m_bassId = control->controlId;
        else if (WideEqualNoCase(role, u"Treble")) m_trebleId = control->controlId;
    }
    return TRUE;
}

void CLeisureModeWnd::SetMasterVolume(int position)
{
    // The position is remembered only after a successful write, so a notification caused by this
    // change finds it unchanged and leaves the dial alone.
    if (SetMasterVolumePosition(VolumeSource(), position, kLeisureEventContext)) m_lastMasterPos = position;
}

// The id found through the registry wins, and the standard bass or treble type is the fallback. On
// core audio m_pMixer is null and so is the result.
MixerCtrlInfo* CLeisureModeWnd::MixerToneControl(BOOL bass)
{
    if (!m_pMixer) return nullptr;
    MixerCtrlInfo* control = m_pMixer->FindControlById(kMixerMasterPlayback, 0, bass ? m_bassId : m_trebleId);
    return control ? control : m_pMixer->FindControlByType(kMixerMasterPlayback, 0, bass ? FADER_CTRL_BASS : FADER_CTRL_TREBLE);
}

void CLeisureModeWnd::SetToneLevel(int position, BOOL bass)
{
    CChannelDbLevel& level = bass ? m_bassLevel : m_trebleLevel;
    if ((bass ? m_pBassCtrl : m_pTrebleCtrl) && level.levelControl) {
        // The reverse of TonePosition: position 6 with a step of 1.5 and a minimum of -12 gives -3
        // dB, set alike on the channels.
        level.levelControl->SetLevelUniform(static_cast<float>(position) * level.step + level.minimum, &kLeisureEventContext);
    } else if (const MixerCtrlInfo* control = MixerToneControl(bass)) {
        // The mixer takes the dial position as it is, because RefreshToneKnob gave the dial a
        // range of 0 to the control's reference value.
        m_pMixer->SetVolumeById(kMixerMasterPlayback, 0, control->controlId, static_cast<DWORD>(position));
    }
}

void CLeisureModeWnd::RefreshMasterVolumeKnob(BOOL init)
{
    // m_refreshDials is FALSE while the user drags a dial, so a notification cannot pull the dial
    // from under the pointer.
    if (!m_refreshDials || (!m_pEPVolume && !m_pMixer)) return;
    const MasterVolumeSource source = VolumeSource();
    int maximum = 0, position = 0;
    if (!MasterVolumeMaximum(source, &maximum)) return;
    // An endpoint whose volume cannot be read puts the dial at its start.
    if (!MasterVolumePosition(source, &position)) position = init;
    ThmDialCtrlWP dial;
    const BOOL haveDial = m_theme.AttachDial(dial, kMasterDial);
    if (init && haveDial) {
        dial.SetRange(0, maximum, FALSE);
        dial.SetMode80(1);
    }
    if (!init && position == m_lastMasterPos) return;
    if (haveDial) dial.SetPos(position, FALSE);
    m_lastMasterPos = position;
}

void CLeisureModeWnd::RefreshToneKnob(BOOL init, BOOL bass)
{
    if (!m_refreshDials || (!m_pEPVolume && !m_pMixer)) return;
    ThmDialCtrlWP dial;
    if (!m_theme.AttachDial(dial, bass ? kBassDial : kTrebleDial)) return;
    CChannelDbLevel& level = bass ? m_bassLevel : m_trebleLevel;
    int position = 0;
    if ((bass ? m_pBassCtrl : m_pTrebleCtrl) && level.levelControl) {
        float db = 0.0f;
        // Channel 0 stands for the others, which matches the uniform write in SetToneLevel.
        if (FAILED(level.levelControl->GetLevel(0, &db)) || !TonePosition(level, db, &position)) return;
        int maximum = 0;
        // With -12 to 12 dB in steps of 1.5 the range becomes 0 to 16.
        if (init && TonePosition(level, level.maximum, &maximum)) {
            dial.SetRange(0, maximum, FALSE);
            dial.SetMode80(1);
        }
    } else if (const MixerCtrlInfo* control = MixerToneControl(bass)) {
        if (init) {
            dial.SetRange(0, static_cast<int>(control->reference), FALSE);
            dial.SetMode80(1);
        }
        position = static_cast<int>(control->value);
    } else {
        return;
    }
    dial.SetPos(position, FALSE);
}

void CLeisureModeWnd::RefreshMuteButton()
{
    BOOL muted = FALSE;
    if (MasterVolumeMuted(VolumeSource(), &muted)) m_theme.SetButtonCheck(kMuteButton, muted);
}

void CLeisureModeWnd::OnMuteButton()
{
    SetMasterVolumeMute(VolumeSource(), m_theme.GetButtonCheck(kMuteButton) ? TRUE : FALSE, kLeisureEventContext);
}

LRESULT CLeisureModeWnd::OnKnobScroll(WPARAM dial, LPARAM requestParam)
{
    const auto* request = reinterpret_cast<const ThmDialRequest*>(requestParam);
    if (!request) return 0;
    // Either start bit alone is enough. The end bit is tested second, so a request with both, such
    // as 0x70, leaves refreshing switched on.
    if (request->mask & kDialDragBits) m_refreshDials = FALSE;
    if (request->mask & kDialDragEnd) m_refreshDials = TRUE;
    switch (dial) {
    case kMasterDial: SetMasterVolume(request->position); break;
    case kTrebleDial: SetTrebleLevel(request->position); break;
    case kBassDial: SetBassLevel(request->position); break;
    default: break;
    }
    return 0;
}

void CLeisureModeWnd::OnThemeNotify(NMHDR* header, LRESULT* result)
{
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
    const UINT id = ToolTipControlId(info);
    if (id == kMasterDial || id == kTrebleDial || id == kBassDial) DialPercentToolTip(m_theme, id, info);
    *result = 1;
}

LRESULT CLeisureModeWnd::OnMasterVolumeChange(WPARAM, LPARAM)
{
    RefreshMasterVolumeKnob(FALSE);
    RefreshMuteButton();
    return 0;
}

LRESULT CLeisureModeWnd::OnToneControlChange(WPARAM part, LPARAM)
{
    const UINT id = static_cast<UINT>(part);
    if (id == m_trebleId) RefreshTrebleKnob(FALSE);
    else if (id == m_bassId) RefreshBassKnob(FALSE);
    return 0;
}

LRESULT CLeisureModeWnd::OnMixerLineChange(WPARAM mixer, LPARAM line)
{
    // Messages queued before the hooks were stopped or suspended may still arrive, and this test
    // drops them.
    if (m_bCoreAudio || !m_hooksStarted || !m_pMixer) return 0;
    UINT kind = 0, index = 0;
    MixerLine* stored = m_pMixer->StoreLineChange(static_cast<DWORD>(mixer), static_cast<DWORD>(line), &kind, &index);
    if (!stored) return 0;
    NotifyScreen(kScreenMixerClassic, kEventLine, kind, index, reinterpret_cast<LPARAM>(&stored->info));
    return 0;
}

LRESULT CLeisureModeWnd::OnMixerControlChange(WPARAM mixer, LPARAM controlId)
{
    if (m_bCoreAudio || !m_hooksStarted || !m_pMixer) return 0;
    // A burst of changes: only the latest state of this control counts, another control's comes first.
    MSG queued{};
    // With changes for controls 5, 5 and 7 waiting behind one for 5, both repeats are swallowed
    // and 7 is dispatched. That dispatch re-enters this method, which drains the queue for 7 in
    // turn, and the state of 5 is read afterwards.
    while (::PeekMessageW(&queued, m_hWnd, MM_MIXM_CONTROL_CHANGE, MM_MIXM_CONTROL_CHANGE, PM_REMOVE)) {
        if (queued.wParam == mixer && queued.lParam != controlId) {
            ::DispatchMessageW(&queued);
            break;
        }
    }
    MixerCtrlInfo fresh{};
    // The library answers with an error code: 0 is success.
    if (m_pMixer->SetControlCallback(static_cast<DWORD>(controlId), &fresh) != FADER_OK) return 0;
    if (fresh.controlType == FADER_CTRL_SELECTOR) {
        UINT selected = 0;
        if (m_pMixer->GetSelectedInput(&selected))
            NotifyScreen(kScreenMixerClassic, kEventControl, 8, selected, reinterpret_cast<LPARAM>(&fresh));
        return 0;
    }
    UINT kind = 0, line = 0;
    MixerCtrlInfo* stored = m_pMixer->StoreControlChange(fresh, &kind, &line);
    if (!stored) return 0;
    if (kind == kMixerMasterPlayback) {
        const LPARAM record = reinterpret_cast<LPARAM>(stored);
        const UINT current = m_pCurrentScreen ? m_pCurrentScreen->GetScreenId() : 0;
        // A standard control is shown by the title area itself, so only the speaker-channels
        // screen hears of it. Other controls go to the speakers screen or screen 50, and in both
        // cases only while that screen is current.
        if (RefreshForMixerControl(stored)) {
            if (current == kScreenSpeakerChannels) NotifyScreen(current, kEventControl, kind, line, record);
        } else if (current == kScreenSpeakers || current == 50) {
            NotifyScreen(current, kEventControl, kind, line, record);
        }
    } else {
        NotifyScreen(kScreenMixerClassic, kEventControl, kind, line, reinterpret_cast<LPARAM>(stored));
    }
    return 0;
}

// TRUE means the control type alone decided what to refresh. A tone control known only by its id
// refreshes its dial too, yet returns FALSE so that the caller still tells the current screen.
BOOL CLeisureModeWnd::RefreshForMixerControl(const MixerCtrlInfo* record)
{
    switch (record->controlType) {
    case FADER_CTRL_VOLUME: RefreshMasterVolumeKnob(FALSE); return TRUE;
    case FADER_CTRL_TREBLE: RefreshTrebleKnob(FALSE); return TRUE;
    case FADER_CTRL_BASS: RefreshBassKnob(FALSE); return TRUE;
    case FADER_CTRL_MUTE: RefreshMuteButton(); return TRUE;
    default:
        if (record->controlId == m_bassId) RefreshBassKnob(FALSE);
        else if (record->controlId == m_trebleId) RefreshTrebleKnob(FALSE);
        return FALSE;
    }
}

// Used when StartVolumeHooks fails at startup. Unlike EnableVolumeControls it also hides the tone
// dials, since the failed start returned before ShowToneDials could do so.
void CLeisureModeWnd::DisableVolumeControls()
{
    ThmDialCtrlWP dial;
    if (m_theme.AttachDial(dial, kMasterDial)) dial.Enable(FALSE, FALSE);
    m_engine.EnableControl(FALSE, kMasterCaption, TRUE);
    m_engine.EnableControl(FALSE, kMuteButton, TRUE);
    m_engine.EnableControl(FALSE, kTrebleLabel, FALSE);
    m_engine.EnableControl(FALSE, kBassLabel, FALSE);
    m_theme.ShowDial(kTrebleDial, FALSE);
    m_theme.ShowDial(kBassDial, FALSE);
    m_theme.SetLabelFlag1(kTrebleLabel, FALSE, FALSE);
    m_theme.SetLabelFlag1(kBassLabel, FALSE, FALSE);
}

void CLeisureModeWnd::RefreshAllControls()
{
    // TRUE makes each dial receive its range before its first position. The hooks must have been
    // started, or there is no volume source to read from.
    RefreshMasterVolumeKnob(TRUE);
    RefreshTrebleKnob(TRUE);
    RefreshBassKnob(TRUE);
    RefreshMuteButton();
    LoadLogoSprites();
    m_theme.SetButtonFlag1(kHeadphoneButton, HasHeadphoneVolume(), FALSE);
}
