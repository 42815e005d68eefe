/*
 * Serves a small device-control tree through COM. Two enumerators are registered as class objects,
 * and from them a client reaches devices, endpoints and adapters, and through these the features.
 * Granted feature requests from each of those levels end in AdapterFeature, which makes a new
 * object per request, so the chosen speaker configuration lives in file-wide atomics and not in
 * the feature. Changing it also changes the mix format of the simulated speaker endpoint. SetUp
 * runs the core audio setup first and puts the atomics back, since they outlast a test.
 */
#include "console/framework/tests/device_server_fixture.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "console/framework/reg_api.h"
#include "console/framework/spk_config.h"
#include "outside/card/card_identity.h"
#include "platform/com/com_runtime.h"
#include "platform/ks/wave_format.h"
#include "platform/win32/text.h"
#include "platform/winmm/mmsystem.h"

using namespace cardaudio;

namespace {

// Base of the served objects: it counts references and answers for IUnknown and the one interface
// id given to the constructor. An object starts with one reference, owned by whoever created it,
// and deletes itself when the last is released, so it must be made with new.
template <class I>
class Object : public I {
public:
    explicit Object(const IID& iid) : iid_(iid) {}
    virtual ~Object() = default;
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IID_IUnknown || riid == iid_) {
            *object = static_cast<I*>(this);
            this->AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        // The result of the decrement is kept in a local because refs_ is gone once the object is
        // deleted.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<ULONG> refs_{1};
    IID iid_;
};

// Answers the four reserved slots that follow IUnknown's three, for the interfaces that declare
// them.
#define UNUSED_SLOTS                                   \
    HRESULT UnusedSlot3() override { return E_NOTIMPL; } \
    HRESULT UnusedSlot4() override { return E_NOTIMPL; } \
    HRESULT UnusedSlot5() override { return E_NOTIMPL; } \
    HRESULT UnusedSlot6() override { return E_NOTIMPL; }

// Copies the text into task memory, which the receiver frees with CoTaskMemFree. A string_view
// need not end in a zero, so the length decides what is copied and the terminator is written
// separately.
LPWSTR TaskString(std::u16string_view text)
{
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    std::memcpy(copy, text.data(), text.size() * sizeof(WCHAR));
    copy[text.size()] = 0;
    return copy;
}

// The design's configuration list: raw id, name, speakers, LFE, table position.
struct ConfigRow {
    const char* Name;
    UINT Speakers, Lfe;
    SpeakerConfigPos Pos;
    WORD Channels;
};
// The position in this array is the raw id that g_current holds, so the order matters: 0 is
// stereo, 1 headphones, 3 the 5.1 row. Channels counts the LFE too, as in 5 + 1 = 6.
constexpr ConfigRow kConfigs[] = {
    {"2/2.1 Speakers", 2, 0, kStereo, 2},       {"Headphones", 2, 0, kHeadphoneConfig, 2},
    {"4/4.1 Speakers", 4, 0, kQuad, 4},          {"5.1 Speakers", 5, 1, kFiveOne, 6},
    {"6.1 Speakers", 6, 1, kSixOne, 7},          {"7.1 Speakers", 7, 1, kSevenOne, 8},
    {"4/4.1 Side Speakers", 4, 0, kQuadSide, 4}, {"5.1 Side Speakers", 5, 1, kFiveOneSide, 6},
    {"6.1 Side Speakers", 6, 1, kSixOneSide, 7},
};
// Raw id of the current configuration, shared by all speaker feature objects; clients see list
// positions instead.
std::atomic<UINT> g_current{0};
std::atomic<bool> g_withoutHeadphones{false};

// Raw ids the server lists: all nine, or all but the headphones.
std::vector<UINT> ListedConfigs()
{
    std::vector<UINT> ids;
    // Leaving out a row moves the later ones up. Without headphones the list is 0, 2, 3 and so on,
    // and position 1 means raw id 2.
    for (UINT i = 0; i < std::size(kConfigs); ++i)
        if (!(g_withoutHeadphones && kConfigs[i].Pos == kHeadphoneConfig)) ids.push_back(i);
    return ids;
}

class SpeakerFeature final : public Object<IKVSpkConfig2> {
public:
    SpeakerFeature() : Object(IID_KIVASpkConfig2) {}
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // The base class knows a single interface id, so the second one is answered here.
        // IKVSpeakerCtrl is a base of IKVSpkConfig2, and both share this object's count.
        if (riid != IID_KIVASpeakerCtrl) return Object::QueryInterface(riid, object);
        *object = static_cast<IKVSpeakerCtrl*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT GetConfigCount(UINT* count) override { return *count = static_cast<UINT>(ListedConfigs().size()), S_OK; }
    HRESULT GetConfigInfo(UINT id, SpeakerConfigInfo* info) override
    {
        const auto ids = ListedConfigs();
        // The id is a position in the current list, not a raw id. With headphones hidden, id 1
        // gives ids[1] = 2, the "4/4.1 Speakers" row, and id 8 is refused because only eight
        // entries remain.
        if (id >= ids.size()) return E_INVALIDARG;
        const ConfigRow& row = kConfigs[ids[id]];
        std::memset(info, 0, sizeof(*info));
        // One byte less than the field is copied, so the zero left by the memset always ends the
        // name.
        std::strncpy(info->name, row.Name, sizeof(info->name) - 1);
        info->speakers = row.Speakers;
        info->lfe = row.Lfe;
        info->guid = SpeakerConfigTable[row.Pos].guid;
        return S_OK;
    }
    HRESULT UnusedSlot5() override { return E_NOTIMPL; }
    HRESULT GetCurrentConfig(UINT* id) override
    {
        const auto ids = ListedConfigs();
        for (UINT i = 0; i < ids.size(); ++i)
            if (ids[i] == g_current) return *id = i, S_OK;
        // Reached when the current configuration is not listed, for example raw id 1 after
        // headphones were hidden.
        return E_FAIL;
    }
    HRESULT SetCurrentConfig(UINT id, UINT) override
    {
        const auto ids = ListedConfigs();
        if (id >= ids.size()) return E_INVALIDARG;
        Apply(ids[id]);
        return S_OK;
    }
    HRESULT GetSpeakerLayout(GUID*, DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT SetConfigByGuid(const GUID* guid, UINT, UINT, UINT) override
    {
        // Only listed configurations are searched, so hidden headphones cannot be chosen by GUID
        // either. Apply takes the raw id, which is what this loop yields.
        for (UINT i : ListedConfigs())
            if (SpeakerConfigTable[kConfigs[i].Pos].guid == *guid) return Apply(i), S_OK;
        return E_INVALIDARG;
    }

private:
    // The device-format hook: the speaker endpoint's mix format follows the configuration.
    static void Apply(UINT raw)
    {
        g_current = raw;
        const ConfigRow& row = kConfigs[raw];
        WAVEFORMATEXTENSIBLE format{};
        format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        format.Format.nChannels = row.Channels;
        // A table entry without a mask falls back to 0x3, front left and front right.
        format.dwChannelMask = SpeakerConfigTable[row.Pos].mask ? SpeakerConfigTable[row.Pos].mask : 0x3;
        EndpointInfo speakers;
        CardAudio::Get().Endpoint(kSpeakers, &speakers);
        // The last argument is the mask with the LFE bit, 0x8, cleared: 0x3F would become 0x37.
        CoreAudioSim_SetDeviceFormat(speakers.Id.c_str(), &format, format.dwChannelMask, format.dwChannelMask & ~0x8u);
    }
};

// Offers three modes and accepts changes without keeping them: the current mode stays the first
// one whatever SetMode was given.
class ModeFeature final : public Object<IKVDeviceMode> {
public:
    ModeFeature() : Object(IID_IKVDeviceMode) {}
    HRESULT GetModeAt(UINT index, GUID* mode) override
    {
        // An index past the last mode gives the end-of-list code, which is what stops a caller's
        // walk.
        if (index >= 3) return HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);
        *mode = GUID{0x1000u + index, 0, 0, {0}};
        return S_OK;
    }
    HRESULT QueryMode(GUID, DWORD* flag) override { return *flag = 1, S_OK; }
    HRESULT SetOption(DWORD) override { return S_OK; }
    HRESULT GetCurrentMode(GUID* mode) override { return GetModeAt(0, mode); }
    HRESULT SetMode(GUID) override { return S_OK; }
    HRESULT ResetMode(GUID) override { return S_OK; }
};

class MixerPathFeature final : public Object<IKVMixerRegPath> {
public:
    MixerPathFeature() : Object(IID_KIVAMixerRegPath) {}
    HRESULT GetPath(UINT bytes, char* path, UINT* needed) override
    {
        char text[260] = "HKEY_LOCAL_MACHINE\\";
        // The key is appended after the 19 characters of the root name, so with at most 200 more
        // bytes the text stays within the 260 of the buffer.
        WideCharToMultiByte(CP_ACP, 0, kSimCardMixerKey, -1, text + std::strlen(text), 200, nullptr, nullptr);
        *needed = static_cast<UINT>(std::strlen(text) + 1);
        // The needed size, terminator included, is already stored at this point, so a caller may
        // pass a buffer that is too small, read the size and call again.
        if (bytes < *needed) return E_INVALIDARG;
        std::memcpy(path, text, *needed);
        return S_OK;
    }
};

// Makes the feature for an interface id, or sets the result to null and returns E_NOINTERFACE for
// an id it does not know.
HRESULT AdapterFeature(REFIID iid, void** object)
{
    IUnknown* made = nullptr;
    if (iid == IID_KIVASpkConfig2 || iid == IID_KIVASpeakerCtrl)
        made = static_cast<IKVSpkConfig2*>(new SpeakerFeature());
    else if (iid == IID_IKVDeviceMode)
        made = new ModeFeature();
    else if (iid == IID_KIVAMixerRegPath)
        made = new MixerPathFeature();
    if (!made) return *object = nullptr, E_NOINTERFACE;
    const HRESULT hr = made->QueryInterface(iid, object);
    // Drops the creation reference. After a successful query the count goes from 2 to 1 and the
    // caller is the sole owner; after a refused one the object is deleted here.
    made->Release();
    return hr;
}

class Adapter final : public Object<IKVAdapter> {
public:
    Adapter() : Object(GUID{0xADA, 0, 0, {0}}) {}
    UNUSED_SLOTS
    HRESULT GetBusInfo(KivaBusInfo*) override { return E_NOTIMPL; }
    HRESULT GetFeature(REFIID iid, void** object) override { return AdapterFeature(iid, object); }
    HRESULT GetId(DWORD*, LPWSTR* id) override { return *id = TaskString(kSimCardInstanceId), S_OK; }
};

class Endpoint final : public Object<IKVEndpoint> {
public:
    // The endpoint's data is copied, so an object already handed out keeps its state and id even
    // if the simulator changes later.
    explicit Endpoint(const EndpointInfo& info) : Object(GUID{0xE9D, 0, 0, {0}}), info_(info) {}
    UNUSED_SLOTS
    HRESULT GetId(DWORD* unused, LPWSTR* id) override
    {
        if (unused) *unused = 0;
        return *id = TaskString(info_.Id), S_OK;
    }
    HRESULT GetType(GUID* type) override { return *type = info_.NodeType, S_OK; }
    HRESULT GetFeature(REFIID iid, void** object) override
    {
        // Speaker settings are card-wide: every render endpoint offers them.
        if (info_.Flow != eRender) return *object = nullptr, E_NOINTERFACE;
        return AdapterFeature(iid, object);
    }
    HRESULT GetAdapter(IKVAdapter** adapter) override { return *adapter = new Adapter(), S_OK; }

private:
    EndpointInfo info_;
};

class EndpointEnum final : public Object<IKVEndpointEnum> {
public:
    EndpointEnum() : Object(IID_IKVEndpointEnum) {}
    UNUSED_SLOTS
    HRESULT GetEndpoint(UINT index, UINT flow, DWORD mask, IKVEndpoint** endpoint) override
    {
        *endpoint = nullptr;
        // The index counts matching endpoints only: it is decremented after flow and state have
        // both matched. Index 1 therefore passes over the first match and returns the second.
        for (const EndpointInfo& info : CardAudio::Get().Endpoints())
            if (static_cast<UINT>(info.Flow) == flow && (info.State & mask) && index-- == 0) {
                *endpoint = new Endpoint(info);
                return S_OK;
            }
        return HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);
    }
};

class Device final : public Object<IKVApi> {
public:
    Device() : Object(GUID{0xDE1, 0, 0, {0}}) {}
    UNUSED_SLOTS
    HRESULT GetInfo(KivaDeviceInfo* info) override
    {
        if (!info || info->cbSize < sizeof(*info)) return E_INVALIDARG;
        // Clears everything but the first four bytes, which hold the caller's cbSize.
        std::memset(reinterpret_cast<BYTE*>(info) + 4, 0, sizeof(*info) - 4);
        WideCharToMultiByte(CP_ACP, 0, kSimCardInstanceId, -1, info->deviceId, sizeof(info->deviceId), nullptr, nullptr);
        MIXERCAPSW caps{};
        mixerGetDevCapsW(0, &caps, sizeof caps);  // the device's name is its mixer's
        WideCharToMultiByte(CP_ACP, 0, caps.szPname, -1, info->name, 32, nullptr, nullptr);
        return S_OK;
    }
    HRESULT GetBusInfo(KivaBusInfo*) override { return E_NOTIMPL; }
    HRESULT GetFeature(REFIID iid, void** object) override { return AdapterFeature(iid, object); }
};

// Walks a list of one device. The cursor starts at -1, before the device; the first Next moves it
// to 0, where GetCurrent works, and the second to 1, the end.
class DeviceEnum final : public Object<IKVDeviceEnum> {
public:
    DeviceEnum() : Object(IID_IKVDeviceEnum) {}
    UNUSED_SLOTS
    HRESULT IsEmpty(DWORD* out) override { return out ? (*out = 0, 0) : 0; }
    HRESULT IsAtEnd(DWORD* out) override
    {
        const HRESULT atEnd = cursor_ >= 1 ? 1 : 0;
        if (out) *out = atEnd;
        return atEnd;
    }
    // The step from the device to the end still returns S_OK; only a further call gives the error.
    // A caller has to ask IsAtEnd to notice the end at once.
    HRESULT Next() override { return cursor_ >= 1 ? HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS) : (++cursor_, S_OK); }
    HRESULT Reset() override { return cursor_ = -1, S_OK; }
    HRESULT GetCurrent(IKVApi** device) override
    {
        if (cursor_ != 0) return *device = nullptr, E_FAIL;
        return *device = new Device(), S_OK;
    }

private:
    int cursor_ = -1;
};

// Class factory for one served type. The factories are static objects that are never deleted, so
// AddRef and Release return fixed numbers and QueryInterface counts nothing.
template <class Made>
class Factory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) return *object = this, S_OK;
        return *object = nullptr, E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** object) override
    {
        auto* made = new Made();
        const HRESULT hr = made->QueryInterface(riid, object);
        // The query took its own reference, so giving up the first one leaves the caller as owner,
        // or deletes the object if the interface was refused.
        made->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

Factory<DeviceEnum> g_serverFactory;
Factory<EndpointEnum> g_endpointFactory;

}  // namespace

void DeviceServerFixture::SetUp()
{
    CoreAudioFixture::SetUp();
    // Sets the raw id directly and not through Apply, so the endpoint keeps the format that the
    // simulator's reset gave it.
    g_current = 0;
    g_withoutHeadphones = false;
    CoRegisterClassObject(CLSID_KIVAServer, &g_serverFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &serverCookie_);
    CoRegisterClassObject(CLSID_KIVAEndpointEnum, &g_endpointFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &endpointCookie_);
    // The card's mixer roles, as the install step writes them.
    const CRegApi machine(HKEY_LOCAL_MACHINE);
    // registry_ is a member and so exists before SetUp runs.
    for (const SimCardMixerRole& r : kSimCardMixerRoles) machine.SetString(kSimCardMixerKey, r.Name, r.Role);
}

void DeviceServerFixture::TearDown()
{
    // The server's classes are withdrawn before the base class takes core audio down, the reverse
    // of SetUp.
    CoRevokeClassObject(serverCookie_);
    CoRevokeClassObject(endpointCookie_);
    CoreAudioFixture::TearDown();
}

UINT DeviceServerFixture::CurrentSpeakerConfig() { return g_current; }
void DeviceServerFixture::SetWithoutHeadphones(bool without) { g_withoutHeadphones = without; }
