#pragma once
// The console's mixer control (id 35) over the mixer-line library Faderkit: the master playback and
// recording lines, the playback sources and the recording inputs, each with its controls and its display
// name from the registry.
#include <array>
#include <memory>
#include <vector>

#include "console/framework/console_control.h"
#include "outside/faderkit/faderkit_api.h"

// Line kinds, also bits of a mask.
constexpr UINT kMixerMasterPlayback = 1;
constexpr UINT kMixerMasterRecording = 2;
constexpr UINT kMixerPlaybackSources = 4;
constexpr UINT kMixerRecordingSources = 8;

// Results of the binding itself (the library's own are 0 and its error codes).
constexpr UINT kMixerLibraryMissing = 19;
constexpr UINT kMixerEntryMissing = 20;

class CMixerLibrary {
public:
    CMixerLibrary() = default;
    ~CMixerLibrary();
    CMixerLibrary(const CMixerLibrary&) = delete;
    CMixerLibrary& operator=(const CMixerLibrary&) = delete;

    UINT Load();
    UINT Unload();
    bool IsLoaded() const { return module_ != nullptr; }

    UINT GetNumMixerDevice(UINT* count);
    UINT SetDevice(UINT index, HWND window);
    UINT GetFirstSourceInfoEx(UINT destination, FaderSourceInfo* info);
    UINT GetNextSourceInfoEx(FaderSourceInfo* info);
    UINT GetFirstCtrlInfo(FaderCtrlInfo* info);
    UINT GetNextCtrlInfo(FaderCtrlInfo* info);
    UINT SetVolumeByCtrlID(DWORD id, DWORD value, DWORD third);
    UINT SetMuteByCtrlID(DWORD id, DWORD mute);
    UINT SetOnOffByCtrlID(DWORD id, DWORD on);
    UINT GetSelectByName(const FaderSourceInfo* info, UINT* selected);
    UINT SetSelectByName(const FaderSourceInfo* info, DWORD value);
    UINT MxCtrlCallback(DWORD id, FaderCtrlInfo* info);
    UINT MxSourceCallback(DWORD value, DWORD lineId, FaderSourceInfo* info);

    // The entries looked up on first use ("Initialize" and "UnInitialize" are called at load and unload).
    enum Entry : UINT {
        kGetNumMixerDevice,
        kSetDevice,
        kGetFirstSourceInfoEx,
        kGetNextSourceInfoEx,
        kGetFirstCtrlInfo,
        kGetNextCtrlInfo,
        kSetVolumeByCtrlID,
        kSetMuteByCtrlID,
        kSetOnOffByCtrlID,
        kGetSelectByName,
        kSetSelectByName,
        kMxCtrlCallback,
        kMxSourceCallback,
        kEntryCount
    };

private:
    void ClearEntries() { entries_.fill(nullptr); }
    // The entry, looked up on first use and kept; null when the library or the entry is missing.
    FARPROC Resolve(Entry entry);
    template <class Proc, class... Args>
    UINT Call(Entry entry, Args... args);

    HMODULE module_ = nullptr;
    UINT context_ = 0;
    std::array<FARPROC, kEntryCount> entries_{};
};

// A mixer line: its source information, its controls, whether the mixer screen shows it, its display name.
struct MixerLine {
    FaderSourceInfo info{};
    std::vector<FaderCtrlInfo> controls;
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
    FaderCtrlInfo* GetControl(UINT kind, UINT line, UINT index);
    FaderCtrlInfo* FindControlByType(UINT kind, UINT line, DWORD type);
    FaderCtrlInfo* FindControlById(UINT kind, UINT line, DWORD id);
    FaderCtrlInfo* FindControlAnywhere(DWORD id, UINT* kind, UINT* line, UINT* index);
    BOOL SetLineVolume(UINT kind, UINT line, DWORD value);
    BOOL SetVolumeById(UINT kind, UINT line, DWORD id, DWORD value);
    BOOL SetLineMute(UINT kind, UINT line, DWORD mute);
    BOOL SetOnOff(DWORD id, DWORD on);
    BOOL GetSelectedInput(UINT* index);
    BOOL SetSelectedInput(UINT index, DWORD value);
    UINT SetSourceCallback(DWORD value, DWORD lineId, FaderSourceInfo* info);
    UINT SetControlCallback(DWORD id, FaderCtrlInfo* info);
    // The tail of the card's mixer registry path (after its first separator); FALSE when it cannot be read.
    BOOL QueryMixerRegPath(WCHAR* path, UINT bytes);

    CMixerLibrary& Library() { return library_; }

private:
    std::vector<std::unique_ptr<MixerLine>>* List(UINT kind);
    BOOL LoadLines(std::vector<FaderCtrlInfo>* controls);
    void ApplyRegistryName(MixerLine* line, const WCHAR* path);
    BOOL SetVolume(const FaderCtrlInfo* control, DWORD value);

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
BOOL MixerSourceFilter(const FaderSourceInfo* info, const WCHAR* name, DWORD* flag);
