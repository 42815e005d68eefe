/*
 * Plays a positioned sound through an OpenAL library bound at run time, and can put a
 * demonstration reverb into the card's effect slot 0 meanwhile. ChooseDemoDevice opens the device
 * and decides through restore_ whether the slot is touched. CreateContext then saves the slot
 * through DirectSound, makes the context current and writes the reverb through the ORB functions;
 * DestroyContext writes the saved state back. Sounds need a context, so LoadSound comes after
 * CreateContext and FreeSound before DestroyContext. The DirectSound device matched on opening is
 * kept in g_matched, shared by all demo objects, and the save depends on it.
 */
#include "console/arcade/openal_demo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/arcade/demo_wave_reader.h"
#include "driver/interface/driver_property_sets.h"
#include "platform/com/com_ref.h"
#include "platform/com/com_runtime.h"
#include "platform/dsound/dsound.h"
#include "platform/win32/module.h"
#include "platform/win32/text.h"

namespace arcade {

namespace {

// The same property ids go to IKsPropertySet when saving and to ORBSet when restoring, so a record
// read one way can be written back the other.
constexpr ULONG kContextGeneration = 8;
constexpr ULONG kSlotAll = 0x10001, kSlotEffect = 0x10002, kSlotVolume = 0x10003, kSlotOcclusion = 0x10006,
                kSlotOcclusionLFRatio = 0x10007, kEffectAll = 1;
// Size of the whole-slot record moved with kSlotAll; save and restore must use the same value.
constexpr UINT kSlotRecordBytes = 36;
constexpr char kOrbExtension[] = "ORB5.0";

const GUID& ReverbEffect() { return ORB_EffectGuids[10]; }

// Effect GUIDs with the size of their records, first match wins.
struct EffectSize {
    int type;  // index into ORB_EffectGuids
    UINT bytes;
};
// The first number is a GUID index, not a position in this table: {10, 112} gives the effect of
// ReverbEffect() a 112-byte record. The size also limits what is read into savedEffectRecord_, so
// that buffer must hold the largest entry.
constexpr EffectSize kEffectSizes[] = {{10, 112}, {1, 4}, {2, 16}, {4, 20}, {3, 24}, {5, 20},
                                       {6, 40},   {7, 24}, {8, 12}, {12, 24}, {9, 8}, {11, 12}};

// Writes the fields one after another through a moving pointer, so their order and types are the
// record's layout. There are 28 fields of 4 bytes, 112 in all, matching the size listed for effect
// 10; adding or dropping one would shift all that follow.
DemoReverbRecordBytes MakeDemoReverb()
{
    DemoReverbRecordBytes record{};
    BYTE* at = record.bytes;
    const auto u = [&at](DWORD v) { std::memcpy(at, &v, 4), at += 4; };
    const auto i = [&at](LONG v) { std::memcpy(at, &v, 4), at += 4; };
    const auto f = [&at](float v) { std::memcpy(at, &v, 4), at += 4; };
    u(26), f(7.5f), f(0.5f), i(-1000), i(-800), i(0), f(1.49f), f(0.67f), f(1.0f), i(50), f(0.05f), f(0), f(0), f(0);
    i(-1691), f(0.02f), f(0), f(0), f(0), f(0.25f), f(0), f(0.25f), f(0), f(-5.0f), f(5000), f(250), f(0), u(0x3F);
    return record;
}

// Filled by the enumeration callback, which is a plain function without access to a demo object,
// and read by SaveEffectSlotState.
MatchedDirectSoundDevice g_matched{};

}  // namespace

const DemoReverbRecordBytes& DemoReverbRecord()
{
    static const DemoReverbRecordBytes record = MakeDemoReverb();
    return record;
}

// Gives 0 for an effect not in the table; save and restore then leave out the parameter record and
// handle just the effect id and the slot record.
UINT EffectParamSize(const GUID& effect)
{
    for (const EffectSize& e : kEffectSizes)
        if (ORB_EffectGuids[e.type] == effect) return e.bytes;
    return 0;
}

const MatchedDirectSoundDevice& MatchedDirectSound() { return g_matched; }

// A missing library or export leaves a null pointer, which is why callers test each entry before
// using it. A library already loaded is kept, so a repeated call does not add a reference.
void OpenALBinding::Bind()
{
    if (!library) {
        // From the system folder only: a bare name is never searched for.
        WCHAR folder[MAX_PATH] = {};
        // On a buffer that is too small GetSystemDirectoryW returns the size needed, so a length
        // of MAX_PATH or more means folder holds no usable path.
        const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
        if (length > 0 && length < MAX_PATH) library = LoadLibraryW((std::u16string(folder) + u"\\openal32.dll").c_str());
    }
// The entry's name serves both as the member assigned and as the export looked up, so members must
// be spelled exactly like OpenAL's functions.
#define ARCADE_OPENAL_BIND(name, result, parameters) \
    name = library ? reinterpret_cast<decltype(name)>(GetProcAddress(library, #name)) : nullptr;
    ARCADE_OPENAL_ENTRIES(ARCADE_OPENAL_BIND)
#undef ARCADE_OPENAL_BIND
    orbSet = orbGet = nullptr;
}

// The pointers are cleared with the library because they would otherwise point into unmapped code
// and still pass the callers' null tests.
void OpenALBinding::Unload()
{
    if (library) FreeLibrary(library);
    library = nullptr;
#define ARCADE_OPENAL_CLEAR(name, result, parameters) name = nullptr;
    ARCADE_OPENAL_ENTRIES(ARCADE_OPENAL_CLEAR)
#undef ARCADE_OPENAL_CLEAR
    orbSet = orbGet = nullptr;
}

// The list is a run of zero-terminated names closed by an empty one, as OpenAL returns it. For
// "A", "B 0004" and the tag "0004" the result is 1. An empty tag is refused because strstr would
// find it in the first name.
int FindDeviceWithTag(const char* list, const char* tag)
{
    if (!list || !tag || !*tag) return -1;
    const char* name = list;
    for (int index = 0; index < static_cast<int>(kMaxDemoDevices) && *name; ++index) {
        if (std::strstr(name, tag)) return index;
        name += std::strlen(name) + 1;
    }
    return -1;
}

// TRUE does not promise a tag: an owner of another kind leaves the buffer empty, and
// FindDeviceWithTag then answers -1.
BOOL FormatEndpointDeviceTag(IKVEndpoint* endpoint, char* buffer, size_t size)
{
    if (!endpoint || !buffer || size == 0) return FALSE;
    buffer[0] = 0;
    ComRef<IKVAdapter> owner;
    if (FAILED(owner.Received(endpoint->GetAdapter(owner.Out()))) || !owner) return FALSE;
    KivaBusInfo info{};
    info.Size = sizeof info;
    const HRESULT hr = owner->GetBusInfo(&info);
    owner.Reset();
    if (FAILED(hr)) return FALSE;
    // Only an owner of kind 1 carries a device id; another gives no tag.
    if (info.Type != 1) return TRUE;
    // The low 16 bits become four upper-case hex digits: 0x1234000A gives "000A".
    const int written = std::snprintf(buffer, size, "%04X", static_cast<unsigned>(info.DeviceId & 0xFFFF));
    return written >= 0 && static_cast<size_t>(written) < size;
}

// Computes OpenAL's format constants, which run from 0x1100 (4352): 8-bit mono is 4349 + 1 + 2 =
// 4352, 16-bit mono 4353, 8-bit stereo 4354 and 16-bit stereo 4349 + 2 + 4 = 4355. 0 means there
// is no such format.
int AlFormatOf(const WAVEFORMATEX& format)
{
    if (format.wFormatTag != WAVE_FORMAT_PCM || format.nChannels < 1 || format.nChannels > 2 ||
        (format.wBitsPerSample != 8 && format.wBitsPerSample != 16))
        return 0;
    return 4349 + format.wBitsPerSample / 8 + 2 * format.nChannels;
}

// Matches a description that begins with the wanted name or contains "FFFF" anywhere. Returning
// TRUE keeps the enumeration going after a match, so the last matching device is the one kept.
BOOL FindDSoundDeviceCallback(GUID* guid, LPCWSTR description, LPCWSTR, LPVOID context)
{
    const auto* name = static_cast<LPCWSTR>(context);
    if (!guid || !description || !name) return TRUE;  // the primary device, or nothing to match
    const std::u16string_view text(description), wanted(name);
    if ((!wanted.empty() && text.substr(0, wanted.size()) == wanted) || text.find(u"FFFF") != std::u16string_view::npos) {
        g_matched.matched = true;
        g_matched.guid = *guid;
        // The stored name is the wanted one, not the device's description, cut to leave room for
        // the terminator.
        const size_t n = std::min<size_t>(wanted.size(), std::size(g_matched.name) - 1);
        std::copy_n(wanted.begin(), n, g_matched.name);
        g_matched.name[n] = 0;
    }
    return TRUE;
}

COpenALDemo::COpenALDemo() { al_.Bind(); }

void COpenALDemo::Unload() { al_.Unload(); }

// A device that is already open is kept, whatever the name, but the DirectSound match is made anew
// for the name given. A null name asks OpenAL for its default device and leaves the wanted name
// empty.
BOOL COpenALDemo::OpenDevice(const char* name)
{
    if (!device_ && al_.alcOpenDevice) device_ = al_.alcOpenDevice(name);
    WCHAR wide[MAX_PATH] = {};
    const int length = name ? static_cast<int>(strnlen(name, MAX_PATH - 1)) : 0;
    // With an explicit length no terminator is written; the zeroed array and the limit of MAX_PATH
    // - 1 supply it.
    if (length > 0) MultiByteToWideChar(CP_ACP, 0, name, length, wide, MAX_PATH - 1);
    FindDirectSoundDevice(wide);
    return device_ != nullptr;
}

// The context must be gone first, since OpenAL refuses to close a device that still has one.
void COpenALDemo::CloseDevice()
{
    if (device_ && al_.alcCloseDevice) al_.alcCloseDevice(device_);
    device_ = nullptr;
}

BOOL COpenALDemo::CreateContext()
{
    if (!device_) return FALSE;
    // Must come before the reverb is written below, or the demonstration's own settings would be
    // saved as the card's.
    if (restore_) SaveEffectSlotState();
    void* context = al_.alcCreateContext ? al_.alcCreateContext(device_, nullptr) : nullptr;
    if (!context) return FALSE;
    // Reading the error clears it; the value itself is not used.
    if (al_.alcGetError) al_.alcGetError(device_);
    if (al_.alcMakeContextCurrent) al_.alcMakeContextCurrent(context);
    context_ = context;
    if (al_.alcGetError) al_.alcGetError(device_);
    if (al_.alListenerfv) {
        // The first three numbers are the viewing direction, the last three the up direction: the
        // listener stands at the origin looking along negative z with y upwards.
        const float orientation[6] = {0, 0, -1, 0, 1, 0}, zero[3] = {0, 0, 0};
        al_.alListenerfv(kAlOrientation, orientation);
        al_.alListenerfv(kAlPosition, zero);
        al_.alListenerfv(kAlVelocity, zero);
    }
    if (restore_) {
        BindORBFunctions();
        // The reverb goes in only over a slot whose contents are kept.
        if (saved_) ApplyDemoReverb();
    }
    return TRUE;
}

void COpenALDemo::DestroyContext()
{
    if (!context_) return;
    // Needs the context still current, because the ORB functions act on the current one. Only then
    // is it detached and destroyed.
    if (restore_) RestoreEffectSlotState();
    if (al_.alcMakeContextCurrent) al_.alcMakeContextCurrent(nullptr);
    if (al_.alcDestroyContext) al_.alcDestroyContext(context_);
    context_ = nullptr;
    saved_ = false;
}

// A second call while a source exists changes nothing, so another file needs FreeSound first. A
// file that cannot be read still yields a source, with a buffer that got no samples, and TRUE.
BOOL COpenALDemo::LoadSound(LPCWSTR path, BOOL loop)
{
    if (source_) return TRUE;
    if (!context_) return FALSE;
    if (al_.alGenBuffers) al_.alGenBuffers(1, &buffer_);
    int format = 0;
    void* data = nullptr;
    UINT size = 0, rate = 0;
    if (path && ReadWave(path, &format, &data, &size, &rate)) {
        if (al_.alBufferData) al_.alBufferData(buffer_, format, data, static_cast<int>(size), static_cast<int>(rate));
        // alBufferData has made its own copy, so the samples can go at once.
        WaveFree(data);
    }
    if (al_.alGenSources) al_.alGenSources(1, &source_);
    if (al_.alSourcef) {
        al_.alSourcef(source_, kAlPitch, 1.0f);
        al_.alSourcef(source_, kAlGain, 1.0f);
    }
    if (al_.alSourcefv) {
        const float front[3] = {0, 0, -1}, zero[3] = {0, 0, 0};
        al_.alSourcefv(source_, kAlPosition, front);
        al_.alSourcefv(source_, kAlVelocity, zero);
    }
    if (al_.alSourcei) {
        al_.alSourcei(source_, kAlBuffer, static_cast<int>(buffer_));
        al_.alSourcei(source_, kAlLooping, loop != 0);
    }
    return TRUE;
}

void COpenALDemo::FreeSound()
{
    // The source goes first because OpenAL does not delete a buffer still attached to a source.
    if (source_ && al_.alDeleteSources) al_.alDeleteSources(1, &source_);
    if (buffer_ && al_.alDeleteBuffers) al_.alDeleteBuffers(1, &buffer_);
    source_ = buffer_ = 0;
}

// Coordinates relate to the listener set up in CreateContext: (0, 0, -1) is straight ahead and (1,
// 0, 0) to the right.
void COpenALDemo::SetSourcePosition(float x, float y, float z)
{
    if (source_ && al_.alSource3f) al_.alSource3f(source_, kAlPosition, x, y, z);
}

BOOL COpenALDemo::Play()
{
    if (source_ && al_.alSourcePlay) al_.alSourcePlay(source_);
    return TRUE;
}

void COpenALDemo::Stop()
{
    if (source_ && al_.alSourceStop) al_.alSourceStop(source_);
}

// On success the caller owns the samples and frees them with WaveFree; size is in bytes.
BOOL COpenALDemo::ReadWave(LPCWSTR path, int* format, void** data, UINT* size, UINT* rate)
{
    WAVEFORMATEX* wave = nullptr;
    BYTE* samples = nullptr;
    *data = nullptr;
    if (WaveLoad(path, size, &wave, &samples) != 0) return FALSE;
    *format = AlFormatOf(*wave);
    *rate = wave->nSamplesPerSec;
    WaveFree(wave);
    // A form OpenAL is not given as another: no data.
    if (*format == 0) {
        WaveFree(samples);
        *size = 0;
        return FALSE;
    }
    *data = samples;
    return TRUE;
}

// The extension is queried on the current context, so this runs after alcMakeContextCurrent. Both
// pointers are needed for TRUE.
BOOL COpenALDemo::BindORBFunctions()
{
    if (al_.alIsExtensionPresent && al_.alGetProcAddress && al_.alIsExtensionPresent(kOrbExtension)) {
        al_.orbSet = reinterpret_cast<OrbFunction>(al_.alGetProcAddress("ORBSet"));
        al_.orbGet = reinterpret_cast<OrbFunction>(al_.alGetProcAddress("ORBGet"));
    }
    return al_.orbSet && al_.orbGet;
}

// The effect is chosen before its parameter record is sent, since the record's layout belongs to
// that effect.
void COpenALDemo::ApplyDemoReverb()
{
    if (!al_.orbSet) return;
    ULONG generation[2] = {6, 2};
    GUID reverb = ReverbEffect();
    LONG volume = -1, occlusion = 0;
    float ratio = 0.25f;
    DemoReverbRecordBytes record = DemoReverbRecord();
    al_.orbSet(&ORBPROPERTYID_ORB50_Context, kContextGeneration, 0, generation, sizeof generation);
    al_.orbSet(&ORBPROPERTYID_ORB50_FXSlot0, kSlotEffect, 0, &reverb, sizeof reverb);
    al_.orbSet(&ORBPROPERTYID_ORB50_FXSlot0, kSlotVolume, 0, &volume, sizeof volume);
    al_.orbSet(&ORBPROPERTYID_ORB50_FXSlot0, kSlotOcclusion, 0, &occlusion, sizeof occlusion);
    al_.orbSet(&ORBPROPERTYID_ORB50_FXSlot0, kSlotOcclusionLFRatio, 0, &ratio, sizeof ratio);
    al_.orbSet(&ORBPROPERTYID_ORB50_FXSlot0, kEffectAll, 0, record.bytes, sizeof record.bytes);
}

// Reads the slot through DirectSound because it runs before the demo's OpenAL context exists. The
// saved members may be partly filled after a failure; saved_ becomes true only when every read
// succeeded.
BOOL COpenALDemo::SaveEffectSlotState()
{
    saved_ = false;
    // Only the card's own slot is ever saved: no device matched by name, no save.
    if (!g_matched.matched) return FALSE;
    // S_FALSE, for COM already initialised on this thread, also counts as success and needs its
    // CoUninitialize. A failure, such as a different threading model, must not be balanced by one.
    const HRESULT initialised = CoInitialize(nullptr);
    bool complete = false;
    {
        // What each call left is released, whether it failed or not, and all before the uninitialising.
        ComRef<IDirectSound> sound;
        ComRef<IDirectSoundBuffer> primary;
        ComRef<IDirectSoundBuffer> secondary;
        ComRef<IKsPropertySet> properties;
        [&] {
            if (FAILED(CoCreateInstance(CLSID_DirectSound8, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound, sound.OutVoid())) ||
                !sound)
                return;
            if (FAILED(sound->Initialize(&g_matched.guid))) return;
            DSBUFFERDESC primaryDesc{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, 0, 0, nullptr, {}};
            if (FAILED(sound->CreateSoundBuffer(&primaryDesc, primary.Out(), nullptr))) return;
            // A 64-byte buffer of 16-bit mono, 32 samples, which is not played: it exists to give
            // access to the property set.
            WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
            DSBUFFERDESC secondaryDesc{sizeof(DSBUFFERDESC), DSBCAPS_STATIC | DSBCAPS_CTRL3D, 64, 0, &format, {}};
            if (FAILED(sound->CreateSoundBuffer(&secondaryDesc, secondary.Out(), nullptr)) || !secondary) return;
            if (FAILED(secondary->QueryInterface(IID_IKsPropertySet, properties.OutVoid())) || !properties) return;
            ULONG generation[2] = {6, 2};
            if (FAILED(properties->Set(ORBPROPERTYID_ORB50_Context, kContextGeneration, nullptr, 0, generation, sizeof generation)))
                return;
            ULONG returned = 0;
            // The effect id is read first because it decides how many parameter bytes are read
            // below.
            if (FAILED(properties->Get(ORBPROPERTYID_ORB50_FXSlot0, kSlotEffect, nullptr, 0, &savedEffect_, sizeof savedEffect_,
                                       &returned)) ||
                FAILED(properties->Get(ORBPROPERTYID_ORB50_FXSlot0, kSlotAll, nullptr, 0, savedSlot_, kSlotRecordBytes, &returned)))
                return;
            if (const UINT bytes = EffectParamSize(savedEffect_)) {
                if (FAILED(properties->Get(ORBPROPERTYID_ORB50_FXSlot0, kEffectAll, nullptr, 0, savedEffectRecord_, bytes, &returned)))
                    return;
            }
            complete = true;
        }();
    }
    if (SUCCEEDED(initialised)) CoUninitialize();
    saved_ = complete;
    return complete ? TRUE : FALSE;
}

void COpenALDemo::RestoreEffectSlotState()
{
    // A partial save is no copy of the slot: nothing is written back from it.
    if (!al_.orbSet || !saved_) return;
    // Same order as in ApplyDemoReverb: the saved effect must be back in the slot before its
    // parameters are written.
    al_.orbSet(&ORBPROPERTYID_ORB50_FXSlot0, kSlotEffect, 0, &savedEffect_, sizeof savedEffect_);
    al_.orbSet(&ORBPROPERTYID_ORB50_FXSlot0, kSlotAll, 0, savedSlot_, kSlotRecordBytes);
    if (const UINT bytes = EffectParamSize(savedEffect_))
        al_.orbSet(&ORBPROPERTYID_ORB50_FXSlot0, kEffectAll, 0, savedEffectRecord_, bytes);
}

BOOL COpenALDemo::FindDirectSoundDevice(LPCWSTR name)
{
    // Clears the earlier match, so a name that matches nothing leaves no old device for the save
    // to use.
    g_matched = MatchedDirectSoundDevice{};
    return SUCCEEDED(DirectSoundEnumerateW(&FindDSoundDeviceCallback, const_cast<LPWSTR>(name)));
}

// With a device API the device is opened by its reported name and the slot is saved and
// overridden. Otherwise endpoint 0's hex tag is looked up in OpenAL's device list and the slot is
// left alone; without a match no device is opened.
void COpenALDemo::ChooseDemoDevice(CConsoleMgrBase* manager)
{
    if (!manager) return;
    if (IKVApi* device = manager->GetDeviceApi()) {
        KivaDeviceInfo info{};
        info.cbSize = sizeof info;
        restore_ = TRUE;
        if (FAILED(device->GetInfo(&info))) return;
        info.name[sizeof info.name - 1] = 0;
        OpenDevice(info.name);
        return;
    }
    IKVEndpoint* endpoint = manager->GetEndpoint(0);
    if (!endpoint) return;
    // The list is read through a binding of its own, let go at once afterwards.
    OpenALBinding list;
    list.Bind();
    std::string chosen;
    if (list.alcGetString) {
        if (list.alcIsExtensionPresent) list.alcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT");
        list.alcGetString(nullptr, kAlcDefaultDeviceSpecifier);
        const char* all = list.alcGetString(nullptr, kAlcDeviceSpecifier);
        char tag[16] = {};
        const int index = all && FormatEndpointDeviceTag(endpoint, tag, sizeof tag) ? FindDeviceWithTag(all, tag) : -1;
        for (int i = 0; index >= 0 && *all; ++i, all += std::strlen(all) + 1) {
            if (i == index) {
                // Copied because the list belongs to the library, not to this function.
                chosen = all;
                break;
            }
        }
    }
    restore_ = FALSE;
    if (!chosen.empty()) OpenDevice(chosen.c_str());
    list.Unload();
}

}  // namespace arcade
