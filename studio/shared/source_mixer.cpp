/*
 * Binds one mixer device, reads its lines once into records and slots, and then serves volume,
 * mute and switch requests by control id. Open clears the old state, SelectDevice sets library_,
 * and LoadLines fills slots_, masters_, mutes_, selects_ and uniform_. Calls that take a line kind
 * turn it into a slot through VolumeSlot, take the control id stored there and hand it to the
 * library. Volumes are not cached: they are read from the library on request, while uniform_
 * describes the moment of loading.
 */
#include "studio/shared/source_mixer.h"

#include "console/framework/master_vol_ex.h"
#include "platform/base/wide_string.h"
#include "studio/shared/endpoint_master_volume.h"

namespace {

// The length is bounded by the array, so a name that fills it completely is still read within its
// limits.
std::u16string_view NameOf(const MixerSourceInfo& line) { return {line.name, WideLength(line.name, std::size(line.name))}; }
std::u16string_view NameOf(const MixerCtrlInfo& control)
{
    return {control.name, WideLength(control.name, std::size(control.name))};
}

bool IsMasterKind(DWORD kind) { return kind == FADER_KIND_WAVE || kind == FADER_KIND_CD || kind == FADER_KIND_MIDI; }

// Used by LoadSelectorMutes alone; the other walks over lines in this class take destination 0.
constexpr UINT kRecordingDestination = 1;

}  // namespace

CSourceMixer::CSourceMixer() = default;

CSourceMixer::~CSourceMixer() { Clear(); }

// The mute of a kind sits at the returned slot + 1, so the order of the Slot enum matters:
// FADER_KIND_CD gives kKind2Volume, which is 4, and its mute is at 5. A kind outside the three
// gives -1, which must be tested before slots_ is indexed.
int CSourceMixer::VolumeSlot(DWORD kind)
{
    switch (kind) {
    case FADER_KIND_WAVE: return kKind1Volume;
    case FADER_KIND_MIDI: return kKind3Volume;
    case FADER_KIND_CD: return kKind2Volume;
    default: return -1;
    }
}

// Unload runs while the object still exists, then the pointer is dropped. A null library_ is
// accepted, so failure paths and Clear can call this in any state.
void CSourceMixer::CloseLibrary()
{
    if (library_) library_->Unload();
    library_.reset();
}

// The ids in the slots belong to the device being closed, so they are wiped together with
// library_. An id of 0 then marks a slot as empty, which FindSwitch, SetSwitch and IsControlOfType
// rely on.
void CSourceMixer::Clear()
{
    masters_.clear();
    mutes_.clear();
    selects_.clear();
    CloseLibrary();
    context_ = nullptr;
    uniform_ = TRUE;
    slots_.fill(MixerCtrlInfo{});
}

BOOL CSourceMixer::Open(LPCWSTR deviceName, HWND context)
{
    Clear();  // a second open reads the lines afresh rather than adding them again
    // Must be set before SelectDevice, which passes it on to the library's SetDevice.
    context_ = context;
    const BOOL selected = SelectDevice(deviceName);
    // Runs even when no device was bound; LoadLines then finds library_ null and answers FALSE.
    const BOOL loaded = LoadLines();
    return selected || loaded;
}

// Once the library object is created, each failing path closes it again. The other methods
// therefore take a non-null library_ to mean that a device is bound.
BOOL CSourceMixer::SelectDevice(LPCWSTR deviceName)
{
    {
        // Where the device has an active render endpoint, its lines are core audio's, not the mixer's.
        CEndpointMasterVolume endpoint;
        endpoint.Open(nullptr, deviceName, nullptr);
        const bool coreAudio = endpoint.HasEndpointVolume();
        endpoint.Close();
        if (coreAudio) return FALSE;
    }
    CloseLibrary();
    library_ = std::make_unique<CMixerLibrary>();
    if (library_->Load() != 0) {
        CloseLibrary();
        return FALSE;
    }
    UINT count = 0;
    if (library_->GetNumMixerDevice(&count) != FADER_OK || count == 0) {
        CloseLibrary();
        return FALSE;
    }
    const std::u16string_view wanted = deviceName ? std::u16string_view(deviceName) : std::u16string_view();
    // A null name and an empty one are treated alike: both take device 0.
    if (wanted.empty()) {
        if (library_->SetDevice(0, context_) == FADER_OK) return TRUE;
        CloseLibrary();
        return FALSE;
    }
    // Both names go through BracketTail before they are compared. A device whose name cannot be
    // read is passed over, and a match that SetDevice refuses does not end the search, so a later
    // device with the same tail can still be taken.
    for (UINT index = 0; index < count; ++index) {
        WCHAR name[FADER_DEVICE_NAME_CHARS] = {};
        if (library_->GetMixerDeviceName(index, name) != FADER_OK) continue;
        if (BracketTail(wanted) == BracketTail(name) && library_->SetDevice(index, context_) == FADER_OK) return TRUE;
    }
    // No mixer of that device: the pane goes without mixer lines.
    CloseLibrary();
    return FALSE;
}

// With a reference of 500, values of 500 and 400 clear the flag; values of 400 and 500 clear it
// only when rightOnly is false. A control that cannot be read leaves the flag as it was, and
// nothing here sets it back to TRUE.
void CSourceMixer::CheckUniform(const MixerCtrlInfo& control, bool rightOnly)
{
    DWORD left = 0, right = 0;
    if (library_->GetVolumeByCtrlID(control.controlId, &left, &right) != FADER_OK) return;
    if (right != control.reference || (!rightOnly && left != control.reference)) uniform_ = FALSE;
}

// Copies the names and the id, because the walks reuse the same line and control buffers for each
// entry.
std::unique_ptr<CSourceMixer::SourceControl> CSourceMixer::RecordOf(const MixerSourceInfo& line, const MixerCtrlInfo& control)
{
    return std::make_unique<SourceControl>(SourceControl{
        CString(NameOf(line)), CString(line.secondName, static_cast<int>(WideLength(line.secondName, std::size(line.secondName)))),
        control.controlId});
}

// The line that GetFirstSourceInfoEx returns only starts the walk: its controls are not looked at,
// and recording begins with the line after it.
void CSourceMixer::LoadSelectorMutes()
{
    MixerSourceInfo line{};
    if (library_->GetFirstSourceInfoEx(kRecordingDestination, &line) != FADER_OK) return;
    while (library_->GetNextSourceInfoEx(&line) == FADER_OK) {
        MixerCtrlInfo control{};
        for (UINT r = library_->GetFirstCtrlInfo(&control); r == FADER_OK; r = library_->GetNextCtrlInfo(&control))
            if (control.controlType == FADER_CTRL_MUTE)
                mutes_.push_back(RecordOf(line, control));
    }
}

BOOL CSourceMixer::LoadLines()
{
    if (!library_) return FALSE;
    // The recording inputs' mutes are listed first: an input's name finds the selector's view of it (the
    // unmuted one records), not its playback line of the same name.
    LoadSelectorMutes();
    MixerSourceInfo line{};
    // A device without a line here still counts as loaded, and the mutes already gathered from the
    // recording side stay.
    if (library_->GetFirstSourceInfoEx(0, &line) != FADER_OK) return TRUE;
    // Indexed directly by kind, 1 to 3. The test of master comes first in the condition below, so
    // other kinds never reach the array.
    bool masterSeen[4] = {};
    // A continue in this do loop jumps to its condition, so a skipped line still moves the walk on
    // to the next one.
    do {
        const DWORD kind = line.kind;
        const bool master = IsMasterKind(kind);
        // Only the first line of a master kind counts; a second is left alone.
        if (master && masterSeen[kind]) continue;
        if (master) {
            masterSeen[kind] = true;
            masters_.push_back(std::make_unique<MixerSourceInfo>(line));
        }
        MixerCtrlInfo control{};
        for (UINT r = library_->GetFirstCtrlInfo(&control); r == FADER_OK; r = library_->GetNextCtrlInfo(&control)) {
            if (kind == FADER_KIND_SPEAKERS) {
                // The speaker line's balance is its own: only its right value is compared.
                if (control.controlType != FADER_CTRL_VOLUME) continue;
                CheckUniform(control, true);
                // Only the speaker line's first volume control is compared.
                break;
            }
            if (master) {
                if (control.controlType == FADER_CTRL_VOLUME) {
                    // Keeps the whole control record, since the reference is needed later for
                    // ranges as well as the id. If a line has several volume controls, the last
                    // one read stays in the slot.
                    slots_[VolumeSlot(kind)] = control;
                    CheckUniform(control, false);
                } else if (control.controlType == FADER_CTRL_MUTE) {
                    slots_[VolumeSlot(kind) + 1] = control;
                }
                continue;
            }
            if (control.controlType == FADER_CTRL_MUTE || control.controlType == FADER_CTRL_SWITCH) {
                (control.controlType == FADER_CTRL_MUTE ? mutes_ : selects_).push_back(RecordOf(line, control));
            } else if (control.controlType == FADER_CTRL_VOLUME) {
                CheckUniform(control, false);
            }
        }
    } while (library_->GetNextSourceInfoEx(&line) == FADER_OK);
    return TRUE;
}

// With a reference of 500, a speaker line at 300 and 200 becomes 300 and 500, while another line
// becomes 500 and 500. The current values are read first because the speaker line's left one has
// to be written back; a control that cannot be read is left alone.
BOOL CSourceMixer::Normalise()
{
    if (!library_) return FALSE;
    MixerSourceInfo line{};
    if (library_->GetFirstSourceInfoEx(0, &line) != FADER_OK) return TRUE;
    do {
        MixerCtrlInfo control{};
        for (UINT r = library_->GetFirstCtrlInfo(&control); r == FADER_OK; r = library_->GetNextCtrlInfo(&control)) {
            if (control.controlType != FADER_CTRL_VOLUME) continue;
            DWORD left = 0, right = 0;
            if (library_->GetVolumeByCtrlID(control.controlId, &left, &right) != FADER_OK) continue;
            if (line.kind == FADER_KIND_SPEAKERS)
                library_->SetVolumeByCtrlID(control.controlId, left, control.reference);
            else
                library_->SetVolumeByCtrlID(control.controlId, control.reference, control.reference);
        }
    } while (library_->GetNextSourceInfoEx(&line) == FADER_OK);
    return TRUE;
}

BOOL CSourceMixer::FindSwitch(LPCWSTR name, DWORD* state)
{
    if (!library_ || !name || !state) return FALSE;
    // The walk runs only until a switch has been found. After that the remembered control answers,
    // whatever name is passed, until Clear empties the slot.
    if (slots_[kSwitch].controlId == 0) {
        MixerSourceInfo line{};
        bool searched = false;
        for (UINT r = library_->GetFirstSourceInfoEx(0, &line); r == FADER_OK && !searched; r = library_->GetNextSourceInfoEx(&line)) {
            if (line.kind != FADER_KIND_SPEAKERS) continue;
            MixerCtrlInfo control{};
            for (UINT c = library_->GetFirstCtrlInfo(&control); c == FADER_OK; c = library_->GetNextCtrlInfo(&control)) {
                searched = true;  // only the first speaker line with controls is searched
                if (control.controlType == FADER_CTRL_SWITCH && WideEqualNoCase(NameOf(control), name)) {
                    slots_[kSwitch] = control;
                    break;
                }
            }
        }
    }
    // This also covers a failed search: the empty slot has no flags set, so the answer is FALSE
    // without asking the library.
    if ((slots_[kSwitch].flags & FADER_CTRL_ONOFF) == 0) return FALSE;
    return library_->GetOnOffByCtrlID(slots_[kSwitch].controlId, state) == FADER_OK;
}

BOOL CSourceMixer::SetSwitch(BOOL on)
{
    if (!library_ || slots_[kSwitch].controlId == 0) return FALSE;
    return library_->SetOnOffByCtrlID(slots_[kSwitch].controlId, on ? 1 : 0) == FADER_OK;
}

BOOL CSourceMixer::FindSourceSelect(LPCWSTR lineName, int index, DWORD* id, CString* name, DWORD* value)
{
    if (!library_ || !lineName || !id || !name || !value || index < 0) return FALSE;
    MixerSourceInfo line{};
    for (UINT r = library_->GetFirstSourceInfoEx(0, &line); r == FADER_OK; r = library_->GetNextSourceInfoEx(&line)) {
        if (!WideEqualNoCase(NameOf(line), lineName)) continue;
        int seen = 0;
        MixerCtrlInfo control{};
        for (UINT c = library_->GetFirstCtrlInfo(&control); c == FADER_OK; c = library_->GetNextCtrlInfo(&control)) {
            // The count goes up only for switches, because the type test comes first. For index 1
            // the first switch compares 0 with 1 and is passed over, and the second compares 1
            // with 1 and is taken.
            if (control.controlType != FADER_CTRL_SWITCH || seen++ != index) continue;
            *id = control.controlId;
            *name = CString(NameOf(control));
            *value = control.value;
            return TRUE;
        }
        return FALSE;  // only the first line of that name
    }
    return FALSE;
}

BOOL CSourceMixer::FillLineState(LineState* state)
{
    // Smaller than a LineState, the record would be written past its end.
    if (!state || state->cbSize < sizeof(LineState) || !library_) return FALSE;
    const int slot = VolumeSlot(state->info.kind);
    if (slot < 0) return FALSE;
    const MixerCtrlInfo& volume = slots_[slot];
    // Preset to 0, so a control that cannot be read shows as 0 in the record and the call still
    // succeeds.
    DWORD mute = 0, left = 0, right = 0, on = 0;
    library_->GetMuteByCtrlID(slots_[slot + 1].controlId, &mute);
    library_->GetVolumeByCtrlID(volume.controlId, &left, &right);
    library_->GetOnOffByMxType(0, state->info.kind, &on);
    state->mute = mute;
    state->reserved = 0;
    state->reference = volume.reference;
    // The reference is the middle of the range: a reference of 500 gives 0 to 1000, the same range
    // GetVolumeRange reports.
    state->maximum = 2 * volume.reference;
    state->minimum = 0;
    state->left = left;
    state->right = right;
    state->on = on;
    return TRUE;
}

// Searches selects_, so a line counts only if it has a switch and is neither a master nor a
// speaker line.
BOOL CSourceMixer::HasSource(LPCWSTR lineName) const
{
    if (!lineName) return FALSE;
    for (const auto& record : selects_)
        if (WideEqualNoCase(record->lineName.Str(), lineName)) return TRUE;
    return FALSE;
}

// The first match wins, so the order in which LoadLines fills mutes_ decides between equal names.
// Unlike HasSource, the comparison respects case.
DWORD CSourceMixer::FindSourceId(LPCWSTR lineName) const
{
    if (!lineName) return static_cast<DWORD>(-1);
    for (const auto& record : mutes_)
        if (record->lineName.Str() == lineName) return record->id;
    return static_cast<DWORD>(-1);
}

// The caller must have checked that library_ is set and that the kind has a slot; neither is
// tested here.
BOOL CSourceMixer::ReadVolume(DWORD kind, DWORD* left, DWORD* right)
{
    return library_->GetVolumeByCtrlID(slots_[VolumeSlot(kind)].controlId, left, right) == FADER_OK;
}

BOOL CSourceMixer::GetVolumeRange(DWORD kind, DWORD* minimum, DWORD* maximum)
{
    if (!library_) return FALSE;
    const int slot = VolumeSlot(kind);
    if (slot >= 0 && minimum && maximum) {
        *minimum = 0;
        *maximum = 2 * slots_[slot].reference;
    }
    return TRUE;
}

// TRUE says that a library is open, not that a value was read: for another kind or a failed read,
// the caller's variable keeps its content.
BOOL CSourceMixer::GetLeft(DWORD kind, DWORD* value)
{
    if (!library_) return FALSE;
    DWORD left = 0, right = 0;
    if (VolumeSlot(kind) >= 0 && value && ReadVolume(kind, &left, &right)) *value = left;
    return TRUE;
}

// Unlike GetLeft, a failed read answers FALSE. With values 0 and 300, 300 is stored and the result
// is FALSE.
BOOL CSourceMixer::GetRight(DWORD kind, DWORD* value)
{
    if (!library_) return FALSE;
    if (VolumeSlot(kind) < 0 || !value) return TRUE;
    DWORD left = 0, right = 0;
    if (!ReadVolume(kind, &left, &right)) return FALSE;
    *value = right;
    return left != 0;
}

// The library sets both channels in one call, so the right value is read first and written back
// unchanged.
BOOL CSourceMixer::SetLeft(DWORD kind, DWORD value)
{
    if (!library_) return FALSE;
    DWORD left = 0, right = 0;
    if (VolumeSlot(kind) >= 0 && ReadVolume(kind, &left, &right))
        library_->SetVolumeByCtrlID(slots_[VolumeSlot(kind)].controlId, value, right);
    return TRUE;
}

// The left value is written back as read. A left value of 0 stops the write, though the result is
// still TRUE.
BOOL CSourceMixer::SetRight(DWORD kind, DWORD value)
{
    if (!library_) return FALSE;
    DWORD left = 0, right = 0;
    if (VolumeSlot(kind) >= 0 && ReadVolume(kind, &left, &right) && left != 0)
        library_->SetVolumeByCtrlID(slots_[VolumeSlot(kind)].controlId, left, value);
    return TRUE;
}

BOOL CSourceMixer::SetMute(DWORD kind, BOOL mute)
{
    const int slot = VolumeSlot(kind);
    return library_ && slot >= 0 && SetMuteById(slots_[slot + 1].controlId, mute);
}

BOOL CSourceMixer::GetMute(DWORD kind, BOOL* mute)
{
    const int slot = VolumeSlot(kind);
    return library_ && slot >= 0 && GetMuteById(slots_[slot + 1].controlId, mute);
}

BOOL CSourceMixer::SetMuteById(DWORD id, BOOL mute)
{
    return library_ && library_->SetMuteByCtrlID(id, mute ? 1 : 0) == FADER_OK;
}

// Any value other than 0 is reported as TRUE; on failure the caller's variable is not touched.
BOOL CSourceMixer::GetMuteById(DWORD id, BOOL* mute)
{
    DWORD value = 0;
    if (!library_ || !mute || library_->GetMuteByCtrlID(id, &value) != FADER_OK) return FALSE;
    *mute = value != 0;
    return TRUE;
}

BOOL CSourceMixer::SetOnOffById(DWORD id, BOOL on)
{
    return library_ && library_->SetOnOffByCtrlID(id, on ? 1 : 0) == FADER_OK;
}

// The result comes from the slots, not from the library call, so FALSE can also mean an ordinary
// control whose callback was passed on.
BOOL CSourceMixer::RegisterCtrlCallback(DWORD id, MixerCtrlInfo* data)
{
    if (!library_) return FALSE;
    library_->MxCtrlCallback(id, data);
    return IsMasterControl(id);
}

BOOL CSourceMixer::RegisterSourceCallback(DWORD value, DWORD lineId, MixerSourceInfo* data)
{
    if (!library_) return FALSE;
    library_->MxSourceCallback(value, lineId, data);
    return TRUE;
}

BOOL CSourceMixer::IsMasterControl(DWORD id) const
{
    for (DWORD kind : {FADER_KIND_WAVE, FADER_KIND_CD, FADER_KIND_MIDI})
        if (IsControlOfType(id, kind)) return TRUE;
    return FALSE;
}

// Matches either control of the kind, so a mute's id belongs to its line's kind just as the
// volume's does.
BOOL CSourceMixer::IsControlOfType(DWORD id, DWORD kind) const
{
    const int slot = VolumeSlot(kind);
    // An empty slot's id 0 is no control's.
    return slot >= 0 && id != 0 && (slots_[slot].controlId == id || slots_[slot + 1].controlId == id);
}
