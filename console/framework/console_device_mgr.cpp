/*
 * Binds the console to one device of the device-control server and to a winmm mixer. OpenDevice
 * searches the server with FindKivaDevice, hands the name found to FindMixerIndex and attaches a
 * wrapper to the server's current device. That wrapper and the mixer index are the state the other
 * methods work from, until CloseDevice deletes the wrapper.
 */
#include "console/framework/console_device_mgr.h"

#include <cstring>

#include "console/framework/device_utilities.h"
#include "platform/base/wide_string.h"
#include "platform/win32/text.h"
#include "platform/winmm/mmsystem.h"

namespace {

// An 8-bit name of the record as wide text, read only within its field.
void WideName(const char* field, size_t fieldSize, WCHAR* out)
{
    char bounded[261] = {};
    std::memcpy(bounded, field, std::min(fieldSize, sizeof(bounded) - 1));
    bounded[std::min(fieldSize, sizeof(bounded) - 1)] = 0;  // an unterminated name ends at its field
    out[0] = 0;
    // A failed conversion can leave partial text behind, so the name is emptied instead.
    if (MultiByteToWideChar(CP_ACP, 0, bounded, -1, out, 261) == 0) out[0] = 0;
    out[260] = 0;
}

}  // namespace

// On success the enumeration stays on the match, which OpenDevice needs for its Current() call.
// The text copied out is the device name even when the device id matched. A device whose info
// cannot be read ends the search with 0.
BOOL FindKivaDevice(CKIVADevice* device, const WCHAR* name, WCHAR* out, UINT bytes)
{
    if (!device || !name) return 0;
    for (BOOL more = device->First(); more; more = device->Next()) {
        KivaDeviceInfo info{};
        if (!GetKivaDeviceInfo(device->Current(), &info)) return 0;
        WCHAR deviceName[261], deviceId[261];
        WideName(info.name, sizeof(info.name), deviceName);
        WideName(info.deviceId, sizeof(info.deviceId), deviceId);
        if (WideEqualNoCase(name, deviceName) || WideEqualNoCase(name, deviceId)) {
            if (out && bytes / 2 > 0) WideCopyBounded(out, bytes / 2, deviceName);
            return 1;
        }
    }
    return 0;
}

// Term has to run here, while virtual calls still reach this class's CloseDevice; from the base
// destructor they would not, and device_ would leak.
CConsoleDeviceMgr::~CConsoleDeviceMgr() { Term(); }

BOOL CConsoleDeviceMgr::GetEndpointId(UINT index, WCHAR* buffer, UINT size, UINT x)
{
    // The limit keeps the conversion from characters to bytes from overflowing.
    if (index != 0 || size > 0x7FFFFFFF / sizeof(WCHAR)) return 0;
    return GetDeviceId(buffer, size * sizeof(WCHAR), x);
}

BOOL CConsoleDeviceMgr::GetMixerDeviceIndex(UINT index, UINT* out)
{
    if (index != 0 || !out) return 0;
    *out = mixerIndex_;
    return 1;
}

BOOL CConsoleDeviceMgr::CloseConsole()
{
    CConsoleMgrBase::CloseConsole();
    mixerIndex_ = 0;
    return 1;
}

// When mixers exist but none matches, the result is index 0 with success; it fails only for a null
// argument or when there are no mixers.
BOOL CConsoleDeviceMgr::FindMixerIndex(const WCHAR* name, UINT* index)
{
    if (!name || !index) return 0;
    const UINT count = mixerGetNumDevs();
    if (count == 0) return 0;
    for (UINT i = 0; i < count; ++i) {
        MIXERCAPSW caps{};
        if (mixerGetDevCapsW(i, &caps, sizeof(caps)) != MMSYSERR_NOERROR) continue;
        caps.szPname[MAXPNAMELEN - 1] = 0;
        if (WideEqualNoCase(name, caps.szPname) || MatchBracketTag(name, caps.szPname)) {
            *index = i;
            return 1;
        }
    }
    *index = 0;
    return 1;
}

BOOL CConsoleDeviceMgr::OpenDevice(const WCHAR* name)
{
    if (device_) return FALSE;
    auto* server = new CKIVADevice();
    WCHAR found[260] = {};
    UINT index = 0;
    auto* wrapper = new CKIVADeviceApi();
    // The order matters: the search fills found and positions the server, and only then can the
    // mixer be looked up and the wrapper attached.
    const bool ok = server->Create() && FindKivaDevice(server, name, found, sizeof(found)) && FindMixerIndex(found, &index) &&
                    wrapper->Attach(server->Current());
    server->Detach();
    delete server;
    if (!ok) {
        wrapper->Detach();
        delete wrapper;
        return FALSE;
    }
    device_ = wrapper;
    mixerIndex_ = index;
    return CConsoleMgrBase::OpenDevice(name);
}

BOOL CConsoleDeviceMgr::CloseDevice()
{
    if (device_) {
        device_->Detach();
        delete device_;
        device_ = nullptr;
    }
    return 1;
}

BOOL CConsoleDeviceMgr::ReadConfig()
{
    // The result is ignored: a device without the mode feature leaves modeCount_ as it was and
    // does not stop the console from opening.
    CountFlaggedEntries(GetDeviceApi(), &modeCount_);
    return CConsoleMgrBase::ReadConfig();
}
