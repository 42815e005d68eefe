/*
 * Lists the recording lines of one winmm mixer that have a volume control, and reads or sets the
 * level of whichever line is selected at the moment. Open picks the mixer, loads the library and
 * fills names_, lines_ and controls_; later calls work from these lists and ask the library for
 * the live state. names_ and lines_ share one index, while controls_ may also hold the
 * destination's volume, so LineControl translates between them. Close empties the lists, and Open
 * begins with it, so one object can be opened again for another device.
 */
#include "studio/outputs/record_mixer.h"

#include <string>

#include "console/framework/master_vol_ex.h"
#include "platform/base/wide_string.h"
#include "platform/winmm/mmsystem.h"

// Inside a destructor this reaches the class's own Close and not an override, so a derived class
// has to release its own members itself.
CRecordMixer::~CRecordMixer() { Close(); }

UINT CRecordMixer::FindRecordMixerId(LPCWSTR deviceName)
{
    const std::vector<std::u16string> names = MixerProductNames();
    const int found = MatchMixerName(deviceName ? std::u16string_view(deviceName) : std::u16string_view(), names);
    if (found >= 0) return static_cast<UINT>(found);
    // Else the mixer named as the preferred recording device.
    DWORD preferred = 0, flags = 0;
    WAVEINCAPSW caps{};
    // The preferred device comes back as a wave-in id, which is a different numbering from the
    // mixers', so the product name links the two.
    if (waveInMessage(reinterpret_cast<HWAVEIN>(static_cast<UINT_PTR>(WAVE_MAPPER)), DRVM_MAPPER_PREFERRED_GET,
                      reinterpret_cast<DWORD_PTR>(&preferred), reinterpret_cast<DWORD_PTR>(&flags)) == MMSYSERR_NOERROR &&
        waveInGetDevCapsW(preferred, &caps, sizeof caps) == MMSYSERR_NOERROR) {
        const std::u16string wanted(caps.szPname, WideLength(caps.szPname, MAXPNAMELEN));
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == wanted) return static_cast<UINT>(i);
    }
    return 0;
}

BOOL CRecordMixer::Open(HWND window, LPCWSTR deviceName)
{
    Close();
    library_ = std::make_unique<CMixerLibrary>();
    if (library_->Load() != FADER_OK) {
        library_.reset();
        return FALSE;
    }
    if (library_->SetDevice(FindRecordMixerId(deviceName), window) != FADER_OK) {
        Close();
        return FALSE;
    }
    MixerSourceInfo line{};
    for (UINT result = library_->GetFirstSourceInfo(1, &line); result == FADER_OK; result = library_->GetNextSourceInfoEx(&line)) {
        MixerCtrlInfo control{};
        // The loop stops at the first volume control: a line gives at most one entry, and a line
        // without a volume is not listed.
        for (UINT more = library_->GetFirstCtrlInfo(&control); more == FADER_OK; more = library_->GetNextCtrlInfo(&control)) {
            if (control.controlType == FADER_CTRL_SELECTOR) selectorId_ = control.controlId;
            if (control.controlType != FADER_CTRL_VOLUME) continue;
            // A line of kind 0 supplies the destination's volume id and no name; its control still
            // joins controls_, so IsOwnControl recognises it.
            if (line.kind != 0) {
                names_.emplace_back(CString(std::u16string(line.name, WideLength(line.name, 64)).c_str()));
                lines_.push_back(line);
            } else {
                destinationVolumeId_ = control.controlId;
            }
            controls_.push_back(control);
            break;
        }
    }
    return names_.empty() ? FALSE : TRUE;
}

void CRecordMixer::Close()
{
    controls_.clear();
    lines_.clear();
    names_.clear();
    if (library_) library_->Unload();
    library_.reset();
    // Zero stands for "none found" in both ids, which GetRange and IsOwnControl test for.
    selectorId_ = 0;
    destinationVolumeId_ = 0;
}

// Queried afresh on each call, so a selection changed elsewhere is seen. The first line reported
// as selected wins; a line whose query fails is passed over.
int CRecordMixer::SelectedLine()
{
    if (!library_) return -1;
    for (size_t i = 0; i < lines_.size(); ++i) {
        UINT selected = 0;
        if (library_->GetSelectByName(&lines_[i], &selected) == FADER_OK && selected) return static_cast<int>(i);
    }
    return -1;
}

// The volume control of the listed line i (the destination's own sits among them where it was found).
namespace {
const MixerCtrlInfo* LineControl(const std::vector<MixerCtrlInfo>& controls, DWORD destinationId, int line)
{
    int seen = 0;
    for (const MixerCtrlInfo& control : controls) {
        if (control.controlId == destinationId) continue;
        if (seen++ == line) return &control;
    }
    return nullptr;
}
}  // namespace

BOOL CRecordMixer::GetRange(DWORD* minimum, DWORD* maximum)
{
    if (!library_ || names_.empty() || !minimum || !maximum) return FALSE;
    if (const MixerCtrlInfo* control = LineControl(controls_, destinationVolumeId_, SelectedLine())) {
        *minimum = 0;
        *maximum = control->reference;
        return TRUE;
    }
    // No line selected: the destination's volume gives the maximum, TRUE when it could be read.
    DWORD left = 0, right = 0;
    // On this path *minimum is not written, so the caller's value stands.
    if (!destinationVolumeId_ || library_->GetVolumeByCtrlID(destinationVolumeId_, &left, &right) != FADER_OK) return FALSE;
    *maximum = left;
    return TRUE;
}

BOOL CRecordMixer::GetVolume(DWORD* value)
{
    if (!library_ || names_.empty() || !value) return FALSE;
    if (const MixerCtrlInfo* control = LineControl(controls_, destinationVolumeId_, SelectedLine())) {
        DWORD right = 0;
        library_->GetVolumeByCtrlID(control->controlId, value, &right);
    }
    return TRUE;
}

BOOL CRecordMixer::SetVolume(DWORD value)
{
    if (!library_ || names_.empty()) return FALSE;
    if (const MixerCtrlInfo* control = LineControl(controls_, destinationVolumeId_, SelectedLine())) {
        DWORD left = 0, right = 0;
        // The second channel's level is read first and handed back, so that only the first takes
        // the new value.
        library_->GetVolumeByCtrlID(control->controlId, &left, &right);
        library_->SetVolumeByCtrlID(control->controlId, value, right);
    }
    return TRUE;
}

BOOL CRecordMixer::GetSelectedName(CString* name)
{
    if (!library_ || names_.empty() || !name) return FALSE;
    const int line = SelectedLine();
    *name = line >= 0 ? names_[static_cast<size_t>(line)] : CString();
    return TRUE;
}

BOOL CRecordMixer::Select(LPCWSTR name)
{
    if (!library_ || !name) return FALSE;
    // The first line with a matching name decides the result; a later line of the same name is not
    // tried.
    for (const MixerSourceInfo& line : lines_)
        if (WideEqualNoCase(std::u16string(line.name, WideLength(line.name, 64)), name))
            return library_->SetSelectByName(&line, 1) == FADER_OK ? TRUE : FALSE;
    return FALSE;
}

BOOL CRecordMixer::IsOwnControl(DWORD id, MixerCtrlInfo* data)
{
    if (!library_) return FALSE;
    // Without the test for 0, an id of 0 would match a selector that was not found.
    bool own = id == selectorId_ && id != 0;
    for (const MixerCtrlInfo& control : controls_)
        if (control.controlId == id) own = true;
    if (!own) return FALSE;
    library_->MxCtrlCallback(id, data);
    return TRUE;
}

BOOL CRecordMixer::OnSourceCallback(DWORD value, DWORD lineId, MixerSourceInfo* data)
{
    if (library_) library_->MxSourceCallback(value, lineId, data);
    return TRUE;
}
