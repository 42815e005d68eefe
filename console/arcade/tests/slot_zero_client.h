#pragma once
// Another program's client of the card's effect slot 0: a static 3D buffer of a DirectSound object on the
// default device, its property sets, and slot 0's contents as such a client reads them.
#include <gtest/gtest.h>

#include <vector>

#include "console/arcade/openal_demo.h"
#include "driver/interface/driver_property_sets.h"
#include "platform/com/com_ref.h"
#include "platform/com/com_runtime.h"
#include "platform/dsound/dsound.h"
#include "rig/testing/driver_image.h"

namespace slot_zero {

constexpr char kDirectSoundClsid[] = "{3901CC3F-84B5-4FA4-BA35-AA8172B8A09B}";
constexpr ULONG kContextGeneration = 8, kSlotAll = 0x10001, kSlotEffect = 0x10002, kSlotVolume = 0x10003,
                kSlotOcclusion = 0x10006, kSlotOcclusionLFRatio = 0x10007, kEffectAll = 1;
inline const GUID& Slot0() { return ORBPROPERTYID_ORB50_FXSlot0; }
inline const GUID& EchoEffect() { return ORB_EffectGuids[5]; }
inline const GUID& ReverbEffect() { return ORB_EffectGuids[10]; }

// The format the demonstration's save gives its 3D buffer.
inline WAVEFORMATEX MonoFormat() { return {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0}; }

// Slot 0 as a client reads it: its effect, its own record and the effect's record.
struct SlotContents {
    GUID effect{};
    std::vector<BYTE> slot, record;
    bool operator==(const SlotContents&) const = default;
};

inline ComRef<IDirectSound> CreateDirectSound()
{
    IDirectSound* sound = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_DirectSound8, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                               reinterpret_cast<void**>(&sound)),
              S_OK);
    return ComRef<IDirectSound>(sound);
}

// Initialize on the driver's virtual clock.
inline HRESULT InitializeStepping(IDirectSound* sound, const GUID* device)
{
    HRESULT hr = E_FAIL;
    StepWhile([&] {
        hr = sound->Initialize(device);
        return STATUS_SUCCESS;
    });
    return hr;
}

// A static 3D buffer's property sets on an object of the default device; empty when any step fails.
inline ComRef<IKsPropertySet> Client()
{
    ComRef<IDirectSound> sound = CreateDirectSound();
    if (!sound || InitializeStepping(sound.Get(), nullptr) != S_OK) return {};
    WAVEFORMATEX format = MonoFormat();
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_STATIC | DSBCAPS_CTRL3D, 64, 0, &format, {}};
    IDirectSoundBuffer* buffer = nullptr;
    if (sound->CreateSoundBuffer(&desc, &buffer, nullptr) != S_OK) return {};
    IKsPropertySet* properties = nullptr;
    buffer->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&properties));
    buffer->Release();
    return ComRef<IKsPropertySet>(properties);
}

inline SlotContents Read(IKsPropertySet* client)
{
    SlotContents contents;
    contents.slot.resize(36);
    ULONG returned = 0;
    EXPECT_EQ(client->Get(Slot0(), kSlotEffect, nullptr, 0, &contents.effect, sizeof contents.effect, &returned), S_OK);
    EXPECT_EQ(client->Get(Slot0(), kSlotAll, nullptr, 0, contents.slot.data(), 36, &returned), S_OK);
    contents.record.resize(arcade::EffectParamSize(contents.effect));
    if (!contents.record.empty()) {
        EXPECT_EQ(client->Get(Slot0(), kEffectAll, nullptr, 0, contents.record.data(),
                              static_cast<ULONG>(contents.record.size()), &returned),
                  S_OK);
    }
    return contents;
}

}  // namespace slot_zero
