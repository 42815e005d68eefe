#pragma once
// The Arcade 3D demonstration's sound: a looping source that circles the listener through the OpenAL
// device of the card ("openal32.dll" from the system folder, bound by name). On the classic model the card's
// effect slot 0 holds a room reverb while it plays and gets its contents back after; its contents are read
// through DirectSound first, and only a complete reading is ever written back.
#include "console/framework/console_mgr_base.h"
#include "outside/devicecontrol/kiva_interfaces.h"
#include "platform/ks/wave_format.h"
#include "platform/win32/win32_types.h"

namespace arcade {

// The OpenAL entry points, in their binding order: name, result and parameters (OpenAL's types are plain C
// types).
#define ARCADE_OPENAL_ENTRIES(X)                                                 \
    X(alcGetError, int, (void* device))                                         \
    X(alcOpenDevice, void*, (const char* name))                                 \
    X(alcCloseDevice, char, (void* device))                                     \
    X(alcCreateContext, void*, (void* device, const int* attributes))           \
    X(alcMakeContextCurrent, char, (void* context))                             \
    X(alcDestroyContext, void, (void* context))                                 \
    X(alcIsExtensionPresent, char, (void* device, const char* name))            \
    X(alcGetString, const char*, (void* device, int param))                     \
    X(alGenBuffers, void, (int n, unsigned* buffers))                           \
    X(alBufferData, void, (unsigned buffer, int format, const void* data, int size, int rate)) \
    X(alDeleteBuffers, void, (int n, const unsigned* buffers))                  \
    X(alGenSources, void, (int n, unsigned* sources))                           \
    X(alDeleteSources, void, (int n, const unsigned* sources))                  \
    X(alSourcef, void, (unsigned source, int param, float value))               \
    X(alSource3f, void, (unsigned source, int param, float x, float y, float z)) \
    X(alSourcefv, void, (unsigned source, int param, const float* values))      \
    X(alSourcei, void, (unsigned source, int param, int value))                 \
    X(alListenerfv, void, (int param, const float* values))                     \
    X(alSourcePlay, void, (unsigned source))                                    \
    X(alSourceStop, void, (unsigned source))                                    \
    X(alGetProcAddress, void*, (const char* name))                              \
    X(alIsExtensionPresent, char, (const char* name))                           \
    X(alGetString, const char*, (int param))

// OpenAL's values the demonstration uses.
constexpr int kAlPitch = 0x1003, kAlPosition = 0x1004, kAlVelocity = 0x1006, kAlLooping = 0x1007, kAlBuffer = 0x1009,
              kAlGain = 0x100A, kAlOrientation = 0x100F;
constexpr int kAlFormatMono8 = 0x1100, kAlFormatMono16 = 0x1101, kAlFormatStereo8 = 0x1102, kAlFormatStereo16 = 0x1103;
constexpr int kAlcDefaultDeviceSpecifier = 0x1004, kAlcDeviceSpecifier = 0x1005;
constexpr UINT kMaxDemoDevices = 32;

using OrbFunction = int (*)(const GUID* set, unsigned id, unsigned source, void* value, unsigned size);

// The library and its entry points; a name the library lacks stays null and is never called.
struct OpenALBinding {
#define ARCADE_OPENAL_FIELD(name, result, parameters) result(*name) parameters = nullptr;
    ARCADE_OPENAL_ENTRIES(ARCADE_OPENAL_FIELD)
#undef ARCADE_OPENAL_FIELD
    OrbFunction orbSet = nullptr;
    OrbFunction orbGet = nullptr;
    HMODULE library = nullptr;

    // Loads "openal32.dll" from the system folder when not yet loaded, binds the names, clears the ORB ones.
    void Bind();
    void Unload();
};

// The index of the first of the list's first 32 names (each ended by a zero, the list by another) that
// contains the tag; -1 for an empty tag or when none does.
int FindDeviceWithTag(const char* list, const char* tag);

// The endpoint's owner tag ("%04X" of its device id) into the buffer; FALSE without an endpoint or owner,
// or when the buffer is too small (a cut, terminated text). An owner of another kind than 1 gives TRUE and
// an empty text (no tag).
BOOL FormatEndpointDeviceTag(IKVEndpoint* endpoint, char* buffer, size_t size);

// The AL format of a wave's format: PCM of 1 or 2 channels and 8 or 16 bits; 0 for any other.
int AlFormatOf(const WAVEFORMATEX& format);

// Bytes of the all-parameters record of the effect with this GUID; 0 for an effect not in the table.
UINT EffectParamSize(const GUID& effect);

// The reverb slot 0 holds during a demonstration: the driver's 112-byte reverb record.
struct DemoReverbRecordBytes {
    BYTE bytes[112];
};
const DemoReverbRecordBytes& DemoReverbRecord();

// The DirectSound device matched by the OpenAL device name: cleared before each enumeration.
struct MatchedDirectSoundDevice {
    bool matched;
    GUID guid;
    WCHAR name[260];
};
const MatchedDirectSoundDevice& MatchedDirectSound();
BOOL FindDSoundDeviceCallback(GUID* guid, LPCWSTR description, LPCWSTR module, LPVOID context);

class COpenALDemo {
public:
    COpenALDemo();
    ~COpenALDemo() { Unload(); }
    COpenALDemo(const COpenALDemo&) = delete;
    COpenALDemo& operator=(const COpenALDemo&) = delete;

    void Unload();
    BOOL OpenDevice(const char* name);
    void CloseDevice();
    BOOL CreateContext();
    void DestroyContext();
    BOOL LoadSound(LPCWSTR path, BOOL loop);
    void FreeSound();
    void SetSourcePosition(float x, float y, float z);
    BOOL Play();
    void Stop();
    BOOL ReadWave(LPCWSTR path, int* format, void** data, UINT* size, UINT* rate);
    BOOL BindORBFunctions();
    void ApplyDemoReverb();
    BOOL SaveEffectSlotState();
    void RestoreEffectSlotState();
    BOOL FindDirectSoundDevice(LPCWSTR name);
    // The screen's start step: picks and opens the card's device (the classic model by its device's name,
    // the endpoint model by endpoint 0's tag) and sets the restore flag for the classic one.
    void ChooseDemoDevice(CConsoleMgrBase* manager);

    const OpenALBinding& Binding() const { return al_; }
    void* Device() const { return device_; }
    void* Context() const { return context_; }
    unsigned Source() const { return source_; }
    BOOL RestoreFlag() const { return restore_; }
    bool SlotSaved() const { return saved_; }

private:
    OpenALBinding al_;
    void* device_ = nullptr;
    void* context_ = nullptr;
    unsigned source_ = 0;
    unsigned buffer_ = 0;
    BOOL restore_ = FALSE;
    // Slot 0 as it was; written back only when the whole of it was read (saved_).
    bool saved_ = false;
    GUID savedEffect_{};
    BYTE savedSlot_[36] = {};
    BYTE savedEffectRecord_[112] = {};
};

}  // namespace arcade
