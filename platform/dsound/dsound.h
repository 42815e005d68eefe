#pragma once
// The DirectSound device list: the primary driver first (no GUID), then each active render endpoint of the
// card under its endpoint GUID and friendly name, the endpoint's id as its module. Without core audio (its
// enumerator cannot be made) the card is one device, its wave-out device under its winmm name.
#include "platform/base/guid.h"
#include "platform/base/hresult.h"
#include "platform/win32/win32_types.h"

using LPDSENUMCALLBACKW = BOOL (*)(GUID* guid, LPCWSTR description, LPCWSTR module, LPVOID context);

// The callback returns FALSE to stop the enumeration. E_INVALIDARG without a callback.
HRESULT DirectSoundEnumerateW(LPDSENUMCALLBACKW callback, LPVOID context);

// The DirectSound object and its buffers, as far as a client of the card's property sets reaches them.
#include "platform/com/unknown.h"
#include "platform/ks/wave_format.h"

inline constexpr CLSID CLSID_DirectSound8{0x3901CC3F, 0x84B5, 0x4FA4, {0xBA, 0x35, 0xAA, 0x81, 0x72, 0xB8, 0xA0, 0x9B}};
inline constexpr IID IID_IDirectSound{0x279AFA83, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr IID IID_IKsPropertySet{0x31EFAC30, 0x515C, 0x11D0, {0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93}};

// DirectSound's results.
constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DSERR_GENERIC = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT DSERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT DSERR_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001Eu);
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
constexpr HRESULT DSERR_ALREADYINITIALIZED = static_cast<HRESULT>(0x88780082u);
constexpr HRESULT DSERR_UNINITIALIZED = static_cast<HRESULT>(0x887800AAu);

constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr DWORD DSBCAPS_STATIC = 0x00000002;
constexpr DWORD DSBCAPS_CTRL3D = 0x00000010;

struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    WAVEFORMATEX* lpwfxFormat;
    GUID guid3DAlgorithm;
};

struct IDirectSoundBuffer : IUnknown {
protected:
    ~IDirectSoundBuffer() = default;
};

// The object's calls answer DSERR_UNINITIALIZED before Initialize and DSERR_INVALIDPARAM for a missing
// pointer or a description of another size. Initialize takes no GUID or GUID_NULL (the default device) or
// a GUID the device list names (DSERR_NODRIVER for any other, or without the effects driver), once
// (DSERR_ALREADYINITIALIZED). A primary buffer has neither size nor format; a secondary one has both, PCM
// (DSERR_BADFORMAT otherwise). Only a buffer with DSBCAPS_CTRL3D gives IKsPropertySet.
struct IDirectSound : IUnknown {
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, IUnknown* outer) = 0;
    virtual HRESULT GetCaps(void* caps) = 0;
    virtual HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
    virtual HRESULT Compact() = 0;
    virtual HRESULT GetSpeakerConfig(DWORD* config) = 0;
    virtual HRESULT SetSpeakerConfig(DWORD config) = 0;
    virtual HRESULT Initialize(const GUID* device) = 0;

protected:
    ~IDirectSound() = default;
};

// A buffer's property sets reach the card's driver under the listener of the buffer's DirectSound object.
// DSERR_INVALIDPARAM without data or, for Get, without the returned count; otherwise the driver's answer as
// an HRESULT (HRESULT_FROM_WIN32 of the error the request failed with).
struct IKsPropertySet : IUnknown {
    virtual HRESULT Get(REFGUID set, ULONG id, void* instance, ULONG instanceLength, void* data, ULONG dataLength,
                        ULONG* returned) = 0;
    virtual HRESULT Set(REFGUID set, ULONG id, void* instance, ULONG instanceLength, void* data, ULONG dataLength) = 0;
    virtual HRESULT QuerySupport(REFGUID set, ULONG id, ULONG* support) = 0;

protected:
    ~IKsPropertySet() = default;
};
