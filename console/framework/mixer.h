#pragma once
// The console's mixer control (id 35) over the mixer-line library Faderkit: the master playback and
// recording lines, the playback sources and the recording inputs, each with its controls and its display
// name from the registry.
#include <memory>
#include <vector>

#include "console/framework/console_control.h"
#include "console/framework/mixer_library.h"

// Line kinds, also bits of a mask.
constexpr UINT kMixerMasterPlayback = 1;
constexpr UINT kMixerMasterRecording = 2;
constexpr UINT kMixerPlaybackSources = 4;
constexpr UINT kMixerRecordingSources = 8;

// A mixer line: its source information, its controls, whether the mixer screen shows it, its display name.
struct MixerLine {
    MixerSourceInfo info{};
    std::vector<MixerCtrlInfo> controls;
    DWORD filter = 0;
    WCHAR name[64]{};
};

class CMixer : public CConsoleControl {
public:
    CMixer() = default;
    ~CMixer() override;

    BOOL Initialize(CConsoleMgrBase* manager) override;
    BOOL Uninitialize() override;
    UINT GetControlId() override { return 35; }

    BOOL IsOpen() const { return open_; }
    BOOL OpenDevice(UINT index, HWND window);
    BOOL Refresh(UINT mask);
    void ClearLists(UINT mask);
    UINT CountItems(UINT mask) const;
    MixerLine* GetItem(UINT kind, UINT index);
    BOOL GetLineName(UINT kind, UINT index, WCHAR* buffer, UINT bytes);
    MixerLine* FindLineByControlId(DWORD lineId, UINT* kind, UINT* index);
    UINT CountControls(UINT mask, UINT line);
    MixerCtrlInfo* GetControl(UINT kind, UINT line, UINT index);
    MixerCtrlInfo* FindControlByType(UINT kind, UINT line, DWORD type);
    MixerCtrlInfo* FindControlById(UINT kind, UINT line, DWORD id);
    MixerCtrlInfo* FindControlAnywhere(DWORD id, UINT* kind, UINT* line, UINT* index);
    BOOL SetLineVolume(UINT kind, UINT line, DWORD value);
    BOOL SetVolumeById(UINT kind, UINT line, DWORD id, DWORD value);
    BOOL SetLineMute(UINT kind, UINT line, DWORD mute);
    BOOL SetOnOff(DWORD id, DWORD on);
    BOOL GetSelectedInput(UINT* index);
    BOOL SetSelectedInput(UINT index, DWORD value);
    UINT SetSourceCallback(DWORD value, DWORD lineId, MixerSourceInfo* info);
    UINT SetControlCallback(DWORD id, MixerCtrlInfo* info);
    // A change the mixer posted, stored over the record the lists keep: a line's fresh information (with its
    // kind and index), a control's fresh record (a volume gone to 0 keeps its balance; with its kind and line).
    // NULL when no list holds it.
    MixerLine* StoreLineChange(DWORD mixer, DWORD lineId, UINT* kind, UINT* index);
    MixerCtrlInfo* StoreControlChange(const MixerCtrlInfo& fresh, UINT* kind, UINT* line);
    // The tail of the card's mixer registry path (after its first separator); FALSE when it cannot be read.
    BOOL QueryMixerRegPath(WCHAR* path, UINT bytes);

    CMixerLibrary& Library() { return library_; }

private:
    std::vector<std::unique_ptr<MixerLine>>* List(UINT kind);
    BOOL LoadLines(std::vector<MixerCtrlInfo>* controls);
    void ApplyRegistryName(MixerLine* line, const WCHAR* path);
    BOOL SetVolume(const MixerCtrlInfo* control, DWORD value);

    CMixerLibrary library_;
    BOOL open_ = FALSE;
    MixerLine masterPlayback_, masterRecording_;
    std::vector<std::unique_ptr<MixerLine>> playbackSources_, recordingSources_;
};

class CKIVAMixerRegPath;

// The tail of the card's mixer registry path (after its first separator) into the buffer (bytes), cut and
// terminated; nothing is copied into fewer than 2 bytes. TRUE when the path could be read.
BOOL GetMixerRegPathTail(CKIVAMixerRegPath* feature, WCHAR* buffer, UINT bytes);

// Whether the mixer screen shows a line: not the types 1, 3 and 10, nor the software line when it is the
// wave or synthesizer playback. FALSE for a null argument.
BOOL MixerSourceFilter(const MixerSourceInfo* info, const WCHAR* name, DWORD* flag);
