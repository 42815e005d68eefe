/*
 * Turns typed calls into calls through addresses taken from Faderkit.dll at run time. Load sets
 * module_ and context_; after that each wrapper hands its entry number, function type and
 * arguments to Call, which gets the address from Resolve and puts the context in front. Without a
 * loaded module the wrappers answer 19 and leave their outputs unwritten. Unload drops the module
 * together with the addresses found in it.
 */
#include "console/framework/mixer_library.h"

#include <iterator>

#include "console/framework/theme_library.h"
#include "platform/win32/module.h"

namespace {

// Indexed by the Entry values, so the order must match the enum: kSetDevice is 3 and the name at
// index 3 is "SetDevice". The size check catches a missing name but not two swapped ones, which
// would call a function with another's arguments.
constexpr const char* kMixerEntryNames[] = {
    "GetNumMixerDevice",
    "GetMixerDeviceName",
    "GetDevice",
    "SetDevice",
    "GetDeviceName",
    "GetNumDes",
    "GetDesNameByIndex",
    "GetDesNameByMxType",
    "GetNumSourcesByIndex",
    "GetNumSourcesByMxType",
    "GetNumControlsByIndex",
    "GetNumControlsByMxType",
    "GetFirstSourceInfo",
    "GetNextSourceInfo",
    "GetFirstSourceInfoEx",
    "GetNextSourceInfoEx",
    "GetFirstCtrlInfo",
    "GetNextCtrlInfo",
    "GetVolumeRange",
    "GetVolumeByMxType",
    "SetVolumeByMxType",
    "GetVolumeByIndex",
    "SetVolumeByIndex",
    "GetVolumeByCtrlID",
    "SetVolumeByCtrlID",
    "GetUnTranslatedVolumeByCtrlID",
    "SetUnTranslatedVolumeByCtrlID",
    "GetMuteByMxType",
    "SetMuteByMxType",
    "GetMuteByIndex",
    "SetMuteByIndex",
    "GetMuteByCtrlID",
    "SetMuteByCtrlID",
    "GetOnOffByMxType",
    "SetOnOffByMxType",
    "GetOnOffByIndex",
    "SetOnOffByIndex",
    "GetOnOffByCtrlID",
    "SetOnOffByCtrlID",
    "GetSelectProperty",
    "GetSelectByMxType",
    "SetSelectByMxType",
    "GetSelectByName",
    "SetSelectByName",
    "GetUnTranslatedSelect",
    "SetUnTranslatedSelect",
    "MxCtrlCallback",
    "MxSourceCallback",
    "MxSourceCallbackEx",
};
// With "Initialize" and "UnInitialize", the library's 51 entries.
static_assert(std::size(kMixerEntryNames) == CMixerLibrary::kEntryCount);
// 49 names here plus the two that Load and Unload look up themselves.
static_assert(std::size(kMixerEntryNames) + 2 == 51);

}  // namespace

// Does nothing after an explicit Unload, as module_ is null by then.
CMixerLibrary::~CMixerLibrary() { Unload(); }

// kEntryCount is itself an Entry value, one past the last name, and gives null.
const char* CMixerLibrary::EntryName(Entry entry) { return entry < kEntryCount ? kMixerEntryNames[entry] : nullptr; }

UINT CMixerLibrary::Load()
{
    if (module_ != nullptr) return 1;
    // By full path from the outside libraries' folder, never through a search path.
    module_ = LoadThemeLibrary(u"Faderkit.dll");
    if (module_ == nullptr) return kMixerLibraryMissing;
    auto initialize = reinterpret_cast<FaderInitializeProc>(GetProcAddress(module_, "Initialize"));
    // No entry can be called without the context that "Initialize" fills in, so the module is let
    // go; with module_ null again a later Load can retry.
    if (initialize == nullptr) {
        FreeLibrary(module_);
        module_ = nullptr;
        return kMixerEntryMissing;
    }
    // Whatever this answers, the module stays loaded: IsLoaded then says only that the library is
    // in memory, and Unload still calls "UnInitialize".
    return initialize(&context_);
}

UINT CMixerLibrary::Unload()
{
    if (module_ == nullptr) return 1;
    auto uninitialize = reinterpret_cast<FaderUnInitializeProc>(GetProcAddress(module_, "UnInitialize"));
    if (uninitialize == nullptr) return kMixerEntryMissing;
    // Has to come before FreeLibrary, while the function's code is still mapped.
    uninitialize(context_);
    FreeLibrary(module_);
    module_ = nullptr;
    // The kept addresses point into the module just freed, and a later Load may place it
    // elsewhere.
    ClearEntries();
    return 0;
}

FARPROC CMixerLibrary::Resolve(Entry entry)
{
    if (module_ == nullptr || entry >= kEntryCount) return nullptr;
    if (entries_[entry] == nullptr) entries_[entry] = GetProcAddress(module_, kMixerEntryNames[entry]);
    return entries_[entry];
}

// The cast takes Proc on trust: nothing checks that the function type belongs to the entry, so
// every wrapper must name a matching pair. The library's result is returned as it is, so callers
// see its codes and the binding's 19 and 20 in one value.
template <class Proc, class... Args>
UINT CMixerLibrary::Call(Entry entry, Args... args)
{
    if (module_ == nullptr) return kMixerLibraryMissing;
    FARPROC proc = Resolve(entry);
    if (proc == nullptr) return kMixerEntryMissing;
    return reinterpret_cast<Proc>(proc)(context_, args...);
}

UINT CMixerLibrary::GetNumMixerDevice(UINT* count) { return Call<FaderGetNumMixerDeviceProc>(kGetNumMixerDevice, count); }
UINT CMixerLibrary::GetMixerDeviceName(UINT index, WCHAR* name)
{
    return Call<FaderGetMixerDeviceNameProc>(kGetMixerDeviceName, index, name);
}
UINT CMixerLibrary::SetDevice(UINT index, HWND window) { return Call<FaderSetDeviceProc>(kSetDevice, index, window); }
UINT CMixerLibrary::GetFirstSourceInfo(UINT destination, MixerSourceInfo* info)
{
    return Call<FaderGetFirstSourceInfoProc>(kGetFirstSourceInfo, destination, info);
}
UINT CMixerLibrary::GetFirstSourceInfoEx(UINT destination, MixerSourceInfo* info)
{
    return Call<FaderGetFirstSourceInfoExProc>(kGetFirstSourceInfoEx, destination, info);
}
// Takes no destination: it carries on the walk that GetFirstSourceInfoEx began.
UINT CMixerLibrary::GetNextSourceInfoEx(MixerSourceInfo* info)
{
    return Call<FaderGetNextSourceInfoExProc>(kGetNextSourceInfoEx, info);
}
UINT CMixerLibrary::GetFirstCtrlInfo(MixerCtrlInfo* info) { return Call<FaderGetFirstCtrlInfoProc>(kGetFirstCtrlInfo, info); }
UINT CMixerLibrary::GetNextCtrlInfo(MixerCtrlInfo* info) { return Call<FaderGetNextCtrlInfoProc>(kGetNextCtrlInfo, info); }
UINT CMixerLibrary::GetVolumeByCtrlID(DWORD id, DWORD* left, DWORD* right)
{
    return Call<FaderGetVolumeByCtrlIDProc>(kGetVolumeByCtrlID, id, left, right);
}
// CMixer::SetVolume passes its value as `left` and the record's third field as `right`.
UINT CMixerLibrary::SetVolumeByCtrlID(DWORD id, DWORD left, DWORD right)
{
    return Call<FaderSetVolumeByCtrlIDProc>(kSetVolumeByCtrlID, id, left, right);
}
UINT CMixerLibrary::GetMuteByCtrlID(DWORD id, DWORD* mute) { return Call<FaderGetMuteByCtrlIDProc>(kGetMuteByCtrlID, id, mute); }
UINT CMixerLibrary::SetMuteByCtrlID(DWORD id, DWORD mute) { return Call<FaderSetMuteByCtrlIDProc>(kSetMuteByCtrlID, id, mute); }
UINT CMixerLibrary::GetOnOffByMxType(UINT destination, DWORD kind, DWORD* on)
{
    return Call<FaderGetOnOffByMxTypeProc>(kGetOnOffByMxType, destination, kind, on);
}
UINT CMixerLibrary::GetOnOffByCtrlID(DWORD id, DWORD* on) { return Call<FaderGetOnOffByCtrlIDProc>(kGetOnOffByCtrlID, id, on); }
UINT CMixerLibrary::SetOnOffByCtrlID(DWORD id, DWORD on) { return Call<FaderSetOnOffByCtrlIDProc>(kSetOnOffByCtrlID, id, on); }
// Takes a whole source record instead of an id; CMixer passes the one it kept from Refresh.
UINT CMixerLibrary::GetSelectByName(const MixerSourceInfo* info, UINT* selected)
{
    return Call<FaderGetSelectByNameProc>(kGetSelectByName, info, selected);
}
UINT CMixerLibrary::SetSelectByName(const MixerSourceInfo* info, DWORD value)
{
    return Call<FaderSetSelectByNameProc>(kSetSelectByName, info, value);
}
UINT CMixerLibrary::MxCtrlCallback(DWORD id, MixerCtrlInfo* info) { return Call<FaderMxCtrlCallbackProc>(kMxCtrlCallback, id, info); }
UINT CMixerLibrary::MxSourceCallback(DWORD value, DWORD lineId, MixerSourceInfo* info)
{
    return Call<FaderMxSourceCallbackProc>(kMxSourceCallback, value, lineId, info);
}
