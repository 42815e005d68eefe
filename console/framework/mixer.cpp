/*
 * Keeps a copy of the mixer's lines and their controls in memory and sends volume, mute and
 * selection changes to the device through library_. Initialize loads the library, OpenDevice picks
 * the device, and only then does Refresh fill the two master lines and the two source lists. The
 * lookups hand out pointers into these lists, which Refresh and ClearLists invalidate. The setters
 * leave the lists as they are; StoreLineChange and StoreControlChange bring a posted change into
 * them.
 */
#include "console/framework/mixer.h"

#include <algorithm>

#include "console/framework/console_mgr_base.h"
#include "console/framework/kiva_mixer.h"
#include "console/framework/topology_endpoint.h"
#include "console/framework/reg_api.h"
#include "platform/base/wide_string.h"

namespace {

constexpr UINT kPathCharacters = 260;

}  // namespace

BOOL GetMixerRegPathTail(CKIVAMixerRegPath* feature, WCHAR* buffer, UINT bytes)
{
    if (feature == nullptr) return FALSE;
    // GetPath is told 260 characters but the array has 261, zeroed, so a path that fills the whole
    // limit is still terminated.
    char path[kPathCharacters + 1] = {};
    UINT needed = 0;
    if (FAILED(feature->GetPath(path, kPathCharacters, &needed))) return FALSE;
    WCHAR tail[kPathCharacters] = {};
    if (!MixerRegPathTail(path, tail, kPathCharacters)) return FALSE;
    // The size comes in bytes and the copy counts characters: 520 bytes allow 260 characters with
    // the terminator, and an odd last byte is ignored.
    if (buffer != nullptr && bytes >= 2) WideCopyBounded(buffer, bytes / 2, tail);
    return TRUE;
}

// The flag starts at 1, so a type not named here stays shown. Type 11 is judged by its name
// without regard to case: type 11 named "wave" gives 0, while type 4 with the same name keeps 1.
BOOL MixerSourceFilter(const MixerSourceInfo* info, const WCHAR* name, DWORD* flag)
{
    if (info == nullptr || name == nullptr || flag == nullptr) return FALSE;
    *flag = 1;
    const DWORD type = info->lineType;
    if (type == 1 || type == 3 || type == 10) *flag = 0;
    if (type == 11)
        for (const char16_t* hidden : {u"Wave", u"WaveDS", u"MIDI"})
            if (WideCompareNoCase(name, hidden) == 0) *flag = 0;
    return TRUE;
}

// After an Uninitialize both steps find nothing left to do, since Unload returns at once when no
// module is held.
CMixer::~CMixer()
{
    ClearLists(kMixerMasterPlayback | kMixerMasterRecording | kMixerPlaybackSources | kMixerRecordingSources);
    library_.Unload();
}

BOOL CMixer::Initialize(CConsoleMgrBase* manager)
{
    open_ = FALSE;
    library_.Load();
    // ClearLists drops only the controls of a master line, so the line information of an earlier
    // run is reset here.
    masterPlayback_.info = {};
    masterRecording_.info = {};
    return CConsoleControl::Initialize(manager);
}

BOOL CMixer::Uninitialize()
{
    ClearLists(kMixerMasterPlayback | kMixerMasterRecording | kMixerPlaybackSources | kMixerRecordingSources);
    library_.Unload();
    open_ = FALSE;
    return CConsoleControl::Uninitialize();
}

// The device index counts from 0: with two devices, 1 is passed on and 2 is refused. open_ falls
// first, so a failed attempt leaves the mixer closed and Refresh refuses to run. When the library
// did not load, the count query already fails here.
BOOL CMixer::OpenDevice(UINT index, HWND window)
{
    open_ = FALSE;
    UINT count = 0;
    if (library_.GetNumMixerDevice(&count) == 0 && count > index) open_ = library_.SetDevice(index, window) == 0;
    return open_;
}

// Only the two source kinds have a list. A master kind, or several bits at once, gives null.
std::vector<std::unique_ptr<MixerLine>>* CMixer::List(UINT kind)
{
    if (kind == kMixerPlaybackSources) return &playbackSources_;
    if (kind == kMixerRecordingSources) return &recordingSources_;
    return nullptr;
}

// The library calls name no line, so this must directly follow the call that fetched the line
// whose controls are wanted. Only FADER_END counts as success; after another error the controls
// read so far stay appended, and the caller has to discard the line or the list.
BOOL CMixer::LoadLines(std::vector<MixerCtrlInfo>* controls)
{
    MixerCtrlInfo info{};
    UINT result = library_.GetFirstCtrlInfo(&info);
    while (result == FADER_OK) {
        controls->push_back(info);
        result = library_.GetNextCtrlInfo(&info);
    }
    return result == FADER_END;
}

// The line's own name is the registry value looked up under the path. When the value cannot be
// read, the display name and the filter stay as they were. The filter is worked out last because
// it is judged by the display name just copied.
void CMixer::ApplyRegistryName(MixerLine* line, const WCHAR* path)
{
    WCHAR name[kPathCharacters]{};
    if (!CRegApi(HKEY_LOCAL_MACHINE).QueryString(path, line->info.name, u"Err", name, sizeof name, TRUE)) return;
    WideCopyBounded(line->name, std::size(line->name), name);
    MixerSourceFilter(&line->info, line->name, &line->filter);
}

// Rebuilds just the kinds in the mask. A master whose controls cannot be read ends the whole
// refresh with FALSE, while a source with the same trouble is merely left out. The old source
// lines are freed, so pointers from GetItem or the Find methods must be fetched again.
BOOL CMixer::Refresh(UINT mask)
{
    if (!open_) return FALSE;
    WCHAR path[kPathCharacters]{};
    // Failing to read the path does not stop the refresh: the lines are loaded with empty display
    // names and a filter of 0.
    const BOOL havePath = QueryMixerRegPath(path, sizeof path);

    struct Master {
        UINT bit;
        UINT destination;
        MixerLine* line;
        bool named;
    } masters[] = {{kMixerMasterPlayback, 0, &masterPlayback_, true}, {kMixerMasterRecording, 1, &masterRecording_, false}};
    for (const Master& master : masters) {
        if ((mask & master.bit) == 0) continue;
        master.line->controls.clear();
        MixerSourceInfo info{};
        if (library_.GetFirstSourceInfoEx(master.destination, &info) != FADER_OK) continue;
        if (!LoadLines(&master.line->controls)) return FALSE;
        master.line->info = info;
        master.line->filter = 0;
        master.line->name[0] = 0;
        // The recording master gets no registry name, which is why GetLineName refuses that kind.
        if (master.named && havePath) ApplyRegistryName(master.line, path);
    }

    struct Sources {
        UINT bit;
        UINT masterBit;
        UINT destination;
    } sources[] = {{kMixerPlaybackSources, kMixerMasterPlayback, 0}, {kMixerRecordingSources, kMixerMasterRecording, 1}};
    for (const Sources& kind : sources) {
        if ((mask & kind.bit) == 0) continue;
        auto* list = List(kind.bit);
        list->clear();
        MixerSourceInfo info{};
        // The library has one cursor: without the master it is placed on the destination first.
        if ((mask & kind.masterBit) == 0) library_.GetFirstSourceInfoEx(kind.destination, &info);
        while (library_.GetNextSourceInfoEx(&info) == FADER_OK) {
            auto line = std::make_unique<MixerLine>();
            if (!LoadLines(&line->controls)) continue;
            line->info = info;
            // The list holds pointers, so a line keeps its address while the vector grows.
            list->push_back(std::move(line));
            if (havePath) ApplyRegistryName(list->back().get(), path);
        }
    }
    return TRUE;
}

// For a master only the controls go; its information and name remain, and it can still be found by
// its line id.
void CMixer::ClearLists(UINT mask)
{
    if (mask & kMixerMasterPlayback) masterPlayback_.controls.clear();
    if (mask & kMixerMasterRecording) masterRecording_.controls.clear();
    if (mask & kMixerPlaybackSources) playbackSources_.clear();
    if (mask & kMixerRecordingSources) recordingSources_.clear();
}

// A master in the mask counts as one whether or not it was read: playback master plus playback
// sources, with five sources, gives 6.
UINT CMixer::CountItems(UINT mask) const
{
    UINT count = 0;
    if (mask & kMixerMasterPlayback) ++count;
    if (mask & kMixerMasterRecording) ++count;
    if (mask & kMixerPlaybackSources) count += static_cast<UINT>(playbackSources_.size());
    if (mask & kMixerRecordingSources) count += static_cast<UINT>(recordingSources_.size());
    return count;
}

// Takes one kind, not a mask, and ignores the index for the masters. The lists keep ownership of
// the line returned.
MixerLine* CMixer::GetItem(UINT kind, UINT index)
{
    if (kind == kMixerMasterPlayback) return &masterPlayback_;
    if (kind == kMixerMasterRecording) return &masterRecording_;
    auto* list = List(kind);
    return list != nullptr && index < list->size() ? (*list)[index].get() : nullptr;
}

BOOL CMixer::GetLineName(UINT kind, UINT index, WCHAR* buffer, UINT bytes)
{
    if (buffer == nullptr || kind == kMixerMasterRecording) return FALSE;
    MixerLine* line = GetItem(kind, index);
    if (line == nullptr) return FALSE;
    // A buffer too small for one character is left untouched and still answers TRUE, so TRUE
    // proves that the line exists, not that text was written.
    if (bytes < 2) return TRUE;
    WideCopyBounded(buffer, bytes / 2, line->name);
    return TRUE;
}

// Compares line ids, not control ids. The masters are reported with index 0 and 1, the destination
// numbers Refresh uses for them; GetItem accepts both. The outputs are written only on a match.
MixerLine* CMixer::FindLineByControlId(DWORD lineId, UINT* kind, UINT* index)
{
    auto found = [&](MixerLine* line, UINT k, UINT i) {
        if (kind) *kind = k;
        if (index) *index = i;
        return line;
    };
    if (masterPlayback_.info.lineId == lineId) return found(&masterPlayback_, kMixerMasterPlayback, 0);
    if (masterRecording_.info.lineId == lineId) return found(&masterRecording_, kMixerMasterRecording, 1);
    for (UINT k : {kMixerPlaybackSources, kMixerRecordingSources}) {
        auto* list = List(k);
        for (UINT i = 0; i < list->size(); ++i)
            if ((*list)[i]->info.lineId == lineId) return found((*list)[i].get(), k, i);
    }
    return nullptr;
}

UINT CMixer::CountControls(UINT mask, UINT line)
{
    UINT count = 0;
    for (UINT kind : {kMixerMasterPlayback, kMixerMasterRecording, kMixerPlaybackSources, kMixerRecordingSources}) {
        if ((mask & kind) == 0) continue;
        if (const MixerLine* item = GetItem(kind, line)) count += static_cast<UINT>(item->controls.size());
    }
    return count;
}

MixerCtrlInfo* CMixer::GetControl(UINT kind, UINT line, UINT index)
{
    MixerLine* item = GetItem(kind, line);
    return item != nullptr && index < item->controls.size() ? &item->controls[index] : nullptr;
}

// Returns the first control of the type; a further one of the same type on the line is reached
// through its id.
MixerCtrlInfo* CMixer::FindControlByType(UINT kind, UINT line, DWORD type)
{
    MixerLine* item = GetItem(kind, line);
    if (item == nullptr) return nullptr;
    for (MixerCtrlInfo& control : item->controls)
        if (control.controlType == type) return &control;
    return nullptr;
}

MixerCtrlInfo* CMixer::FindControlById(UINT kind, UINT line, DWORD id)
{
    MixerLine* item = GetItem(kind, line);
    if (item == nullptr) return nullptr;
    for (MixerCtrlInfo& control : item->controls)
        if (control.controlId == id) return &control;
    return nullptr;
}

MixerCtrlInfo* CMixer::FindControlAnywhere(DWORD id, UINT* kind, UINT* line, UINT* index)
{
    auto search = [&](MixerLine* item, UINT k, UINT l) -> MixerCtrlInfo* {
        for (UINT i = 0; i < item->controls.size(); ++i)
            if (item->controls[i].controlId == id) {
                if (kind) *kind = k;
                if (line) *line = l;
                if (index) *index = i;
                return &item->controls[i];
            }
        return nullptr;
    };
    if (MixerCtrlInfo* found = search(&masterPlayback_, kMixerMasterPlayback, 0)) return found;
    if (MixerCtrlInfo* found = search(&masterRecording_, kMixerMasterRecording, 1)) return found;
    for (UINT k : {kMixerPlaybackSources, kMixerRecordingSources}) {
        auto* list = List(k);
        for (UINT l = 0; l < list->size(); ++l)
            if (MixerCtrlInfo* found = search((*list)[l].get(), k, l)) return found;
    }
    return nullptr;
}

// Accepts null so that the callers can pass a search result straight in. The record's third field
// goes out with the new value, so the balance kept there is sent again each time.
BOOL CMixer::SetVolume(const MixerCtrlInfo* control, DWORD value)
{
    return control != nullptr && library_.SetVolumeByCtrlID(control->controlId, value, control->third) == FADER_OK;
}

BOOL CMixer::SetLineVolume(UINT kind, UINT line, DWORD value)
{
    return SetVolume(FindControlByType(kind, line, FADER_CTRL_VOLUME), value);
}

BOOL CMixer::SetVolumeById(UINT kind, UINT line, DWORD id, DWORD value)
{
    return SetVolume(FindControlById(kind, line, id), value);
}

BOOL CMixer::SetLineMute(UINT kind, UINT line, DWORD mute)
{
    const MixerCtrlInfo* control = FindControlByType(kind, line, FADER_CTRL_MUTE);
    return control != nullptr && library_.SetMuteByCtrlID(control->controlId, mute) == FADER_OK;
}

// Goes by the id alone, so the control need not be in the lists.
BOOL CMixer::SetOnOff(DWORD id, DWORD on) { return library_.SetOnOffByCtrlID(id, on) == FADER_OK; }

// Nothing selected is a failure, not an index left unwritten.
BOOL CMixer::GetSelectedInput(UINT* index)
{
    for (UINT i = 0; i < recordingSources_.size(); ++i) {
        UINT selected = 0;
        // One failed query ends the search, even if a later input is the selected one.
        if (library_.GetSelectByName(&recordingSources_[i]->info, &selected) != FADER_OK) return FALSE;
        if (selected != 0) {
            if (index) *index = i;
            return TRUE;
        }
    }
    return FALSE;
}

// The index is the one GetSelectedInput yields. Deselecting another input is not done here.
BOOL CMixer::SetSelectedInput(UINT index, DWORD value)
{
    return index < recordingSources_.size() &&
           library_.SetSelectByName(&recordingSources_[index]->info, value) == FADER_OK;
}

// Passes on the library's own code, where 0 is success, unlike the setters that answer TRUE or
// FALSE.
UINT CMixer::SetSourceCallback(DWORD value, DWORD lineId, MixerSourceInfo* info)
{
    return library_.MxSourceCallback(value, lineId, info);
}

UINT CMixer::SetControlCallback(DWORD id, MixerCtrlInfo* info) { return library_.MxCtrlCallback(id, info); }

BOOL CMixer::QueryMixerRegPath(WCHAR* path, UINT bytes)
{
    if (manager_ == nullptr) return FALSE;
    CKIVAMixerRegPath feature;
    const BOOL read = feature.Init(manager_->GetDeviceApi(), nullptr) && GetMixerRegPathTail(&feature, path, bytes);
    // Runs whether or not the path was read.
    feature.Detach();
    return read;
}

MixerLine* CMixer::StoreLineChange(DWORD mixer, DWORD lineId, UINT* kind, UINT* index)
{
    MixerSourceInfo fresh{};
    SetSourceCallback(mixer, lineId, &fresh);
    MixerLine* stored = FindLineByControlId(lineId, kind, index);
    // Replaces only the line's information; its controls, display name and filter stay.
    if (stored) stored->info = fresh;
    return stored;
}

MixerCtrlInfo* CMixer::StoreControlChange(const MixerCtrlInfo& fresh, UINT* kind, UINT* line)
{
    UINT index = 0;
    MixerCtrlInfo* stored = FindControlAnywhere(fresh.controlId, kind, line, &index);
    if (!stored) return nullptr;
    // Saved before the record is overwritten, because SetVolume sends this field with the next
    // value. With 30 stored, a fresh record of value 0 leaves 30 in place, while one of value 50
    // and third 20 stores 20. The test looks at the value alone, whatever the control's type.
    const DWORD kept = stored->third;
    *stored = fresh;
    if (fresh.value == 0) stored->third = kept;
    return stored;
}
