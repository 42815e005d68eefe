#pragma once
// The binding of the mixer-line library Faderkit: loaded by full path from the folder of the outside
// libraries, "Initialize" at load and "UnInitialize" at unload, and every other entry looked up by name
// on first use and kept. Each wrapper calls its entry with the library's context first; 0 is success.
#include <array>

#include "outside/faderkit/faderkit_api.h"

// Results of the binding itself (the library's own are 0 and its error codes).
constexpr UINT kMixerLibraryMissing = 19;
constexpr UINT kMixerEntryMissing = 20;

class CMixerLibrary {
public:
    CMixerLibrary() = default;
    ~CMixerLibrary();
    CMixerLibrary(const CMixerLibrary&) = delete;
    CMixerLibrary& operator=(const CMixerLibrary&) = delete;

    // 1 when already loaded; 19 when the library cannot be loaded; 20 (and unloaded) without
    // "Initialize"; else what "Initialize" answers.
    UINT Load();
    // 1 when not loaded; 20 (still loaded) without "UnInitialize"; else 0.
    UINT Unload();
    bool IsLoaded() const { return module_ != nullptr; }

    UINT GetNumMixerDevice(UINT* count);
    UINT GetMixerDeviceName(UINT index, WCHAR* name);  // name: FADER_DEVICE_NAME_CHARS characters
    UINT SetDevice(UINT index, HWND window);
    UINT GetFirstSourceInfo(UINT destination, MixerSourceInfo* info);
    UINT GetFirstSourceInfoEx(UINT destination, MixerSourceInfo* info);
    UINT GetNextSourceInfoEx(MixerSourceInfo* info);
    UINT GetFirstCtrlInfo(MixerCtrlInfo* info);
    UINT GetNextCtrlInfo(MixerCtrlInfo* info);
    UINT GetVolumeByCtrlID(DWORD id, DWORD* left, DWORD* right);
    UINT SetVolumeByCtrlID(DWORD id, DWORD left, DWORD right);
    UINT GetMuteByCtrlID(DWORD id, DWORD* mute);
    UINT SetMuteByCtrlID(DWORD id, DWORD mute);
    UINT GetOnOffByMxType(UINT destination, DWORD kind, DWORD* on);
    UINT GetOnOffByCtrlID(DWORD id, DWORD* on);
    UINT SetOnOffByCtrlID(DWORD id, DWORD on);
    UINT GetSelectByName(const MixerSourceInfo* info, UINT* selected);
    UINT SetSelectByName(const MixerSourceInfo* info, DWORD value);
    UINT MxCtrlCallback(DWORD id, MixerCtrlInfo* info);
    UINT MxSourceCallback(DWORD value, DWORD lineId, MixerSourceInfo* info);

    // Every entry the library has besides "Initialize" and "UnInitialize", in its own order. Those
    // without a wrapper are kept bound for completeness; their arguments are the library's business.
    enum Entry : UINT {
        kGetNumMixerDevice,
        kGetMixerDeviceName,
        kGetDevice,
        kSetDevice,
        kGetDeviceName,
        kGetNumDes,
        kGetDesNameByIndex,
        kGetDesNameByMxType,
        kGetNumSourcesByIndex,
        kGetNumSourcesByMxType,
        kGetNumControlsByIndex,
        kGetNumControlsByMxType,
        kGetFirstSourceInfo,
        kGetNextSourceInfo,
        kGetFirstSourceInfoEx,
        kGetNextSourceInfoEx,
        kGetFirstCtrlInfo,
        kGetNextCtrlInfo,
        kGetVolumeRange,
        kGetVolumeByMxType,
        kSetVolumeByMxType,
        kGetVolumeByIndex,
        kSetVolumeByIndex,
        kGetVolumeByCtrlID,
        kSetVolumeByCtrlID,
        kGetUnTranslatedVolumeByCtrlID,
        kSetUnTranslatedVolumeByCtrlID,
        kGetMuteByMxType,
        kSetMuteByMxType,
        kGetMuteByIndex,
        kSetMuteByIndex,
        kGetMuteByCtrlID,
        kSetMuteByCtrlID,
        kGetOnOffByMxType,
        kSetOnOffByMxType,
        kGetOnOffByIndex,
        kSetOnOffByIndex,
        kGetOnOffByCtrlID,
        kSetOnOffByCtrlID,
        kGetSelectProperty,
        kGetSelectByMxType,
        kSetSelectByMxType,
        kGetSelectByName,
        kSetSelectByName,
        kGetUnTranslatedSelect,
        kSetUnTranslatedSelect,
        kMxCtrlCallback,
        kMxSourceCallback,
        kMxSourceCallbackEx,
        kEntryCount
    };
    // The entry's name in the library.
    static const char* EntryName(Entry entry);
    // The entry, looked up on first use and kept; null when the library or the entry is missing (a
    // missing one is looked for again next time).
    FARPROC Resolve(Entry entry);

private:
    void ClearEntries() { entries_.fill(nullptr); }
    template <class Proc, class... Args>
    UINT Call(Entry entry, Args... args);

    HMODULE module_ = nullptr;
    UINT context_ = 0;
    std::array<FARPROC, kEntryCount> entries_{};
};
