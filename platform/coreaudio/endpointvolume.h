/*
 * Declares the volume and mute control of a whole endpoint, together with the callback and the
 * data block that report its changes. A client registers its callback on the volume object, and a
 * setter's event context comes back in the notification so that the client can tell its own change
 * from another's. As in the other interface headers, the order of the virtual methods is binding.
 */
#pragma once
// The endpoint volume of an audio endpoint and its change callback. Values and method order as published.
#include "platform/com/unknown.h"

inline constexpr IID IID_IAudioEndpointVolume{0x5CDF2C82, 0x841E, 0x4546, {0x97, 0x22, 0x0C, 0xF7, 0x40, 0x78, 0x22, 0x9A}};
inline constexpr IID IID_IAudioEndpointVolumeCallback{0x657804FA, 0xD6AD, 0x4496, {0x8A, 0x60, 0x35, 0x27, 0x52, 0xAF, 0x4F, 0x89}};

using LPCGUID = const GUID*;

// A block of variable length: the struct itself has room for one channel, so a block for n
// channels needs n - 1 floats more, for example one extra float for stereo. Copying by sizeof
// would lose the channels after the first.
struct AUDIO_VOLUME_NOTIFICATION_DATA {
    GUID guidEventContext;
    BOOL bMuted;
    float fMasterVolume;
    UINT nChannels;
    float afChannelVolumes[1];  // nChannels of them
};
using PAUDIO_VOLUME_NOTIFICATION_DATA = AUDIO_VOLUME_NOTIFICATION_DATA*;

struct IAudioEndpointVolumeCallback : IUnknown {
    virtual HRESULT OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA notify) = 0;

protected:
    ~IAudioEndpointVolumeCallback() = default;
};

// Levels come in two scales, decibels and a scalar from 0 to 1; the method names ending in Scalar
// use the second.
struct IAudioEndpointVolume : IUnknown {
    virtual HRESULT RegisterControlChangeNotify(IAudioEndpointVolumeCallback* notify) = 0;
    virtual HRESULT UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* notify) = 0;
    virtual HRESULT GetChannelCount(UINT* count) = 0;
    virtual HRESULT SetMasterVolumeLevel(float levelDB, LPCGUID eventContext) = 0;
    virtual HRESULT SetMasterVolumeLevelScalar(float level, LPCGUID eventContext) = 0;
    virtual HRESULT GetMasterVolumeLevel(float* levelDB) = 0;
    virtual HRESULT GetMasterVolumeLevelScalar(float* level) = 0;
    virtual HRESULT SetChannelVolumeLevel(UINT channel, float levelDB, LPCGUID eventContext) = 0;
    virtual HRESULT SetChannelVolumeLevelScalar(UINT channel, float level, LPCGUID eventContext) = 0;
    virtual HRESULT GetChannelVolumeLevel(UINT channel, float* levelDB) = 0;
    virtual HRESULT GetChannelVolumeLevelScalar(UINT channel, float* level) = 0;
    virtual HRESULT SetMute(BOOL mute, LPCGUID eventContext) = 0;
    virtual HRESULT GetMute(BOOL* mute) = 0;
    virtual HRESULT GetVolumeStepInfo(UINT* step, UINT* stepCount) = 0;
    virtual HRESULT VolumeStepUp(LPCGUID eventContext) = 0;
    virtual HRESULT VolumeStepDown(LPCGUID eventContext) = 0;
    virtual HRESULT QueryHardwareSupport(DWORD* hardwareSupportMask) = 0;
    virtual HRESULT GetVolumeRange(float* minDB, float* maxDB, float* incrementDB) = 0;

protected:
    ~IAudioEndpointVolume() = default;
};
