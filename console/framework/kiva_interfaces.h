#pragma once
// The device-control server's interfaces as the framework calls them. Method positions are the slots the
// framework calls; the slots it never calls are there only to keep the positions.
#include <cstddef>

#include "platform/com/unknown.h"

inline constexpr CLSID CLSID_KIVAServer{0x06DE7160, 0xFCD9, 0x40EE, {0xBD, 0x0C, 0x65, 0xFE, 0x5A, 0x70, 0xA6, 0x98}};
inline constexpr IID IID_IKVDeviceEnum{0x3E47F87F, 0x6DB2, 0x4C3F, {0x9C, 0x54, 0x54, 0xC0, 0x2A, 0x93, 0x95, 0xF3}};
inline constexpr CLSID CLSID_KIVAEndpointEnum{0x1155AB2C, 0x0D17, 0x4CA5, {0x8D, 0x9D, 0xD7, 0xE3, 0x91, 0xE6, 0x98, 0x54}};
inline constexpr IID IID_IKVEndpointEnum{0xB63046B3, 0x39B0, 0x4A9A, {0x88, 0x1C, 0x9D, 0x54, 0x60, 0x57, 0xD9, 0xC8}};
inline constexpr IID IID_IFeatureState{0x206FF35C, 0xB244, 0x451A, {0xAE, 0xBE, 0x0F, 0x4B, 0xA9, 0x2E, 0xE9, 0xDF}};
inline constexpr IID IID_IFeature{0x8659DEDD, 0xDB64, 0x4735, {0xB4, 0x94, 0x0D, 0xF1, 0xFB, 0x22, 0xF3, 0x77}};
inline constexpr IID IID_IKVDeviceMode{0x782B6622, 0xCB27, 0x43DE, {0x8E, 0x3D, 0x13, 0x4D, 0x08, 0x23, 0x60, 0x3C}};
inline constexpr IID IID_KIVASpeakerCtrl{0x764D8FF3, 0x530C, 0x4417, {0xA2, 0x88, 0x4A, 0x1E, 0x06, 0x28, 0x47, 0x11}};
inline constexpr IID IID_KIVASpkConfig2{0x62516197, 0xCB95, 0x42E2, {0x8C, 0x02, 0x22, 0x68, 0xE5, 0xF1, 0x67, 0x96}};
inline constexpr IID IID_KIVASpkConfigExt{0xE833C70C, 0x1C9F, 0x43DA, {0xA6, 0xBD, 0x05, 0x00, 0x1C, 0x83, 0xD8, 0xA0}};
inline constexpr IID IID_KIVADolby{0x78075F27, 0x6641, 0x49B0, {0x8F, 0x81, 0x6B, 0x87, 0x47, 0xA0, 0x62, 0x74}};
inline constexpr IID IID_KIVADTS{0x678B4B3B, 0x6E1F, 0x4FCB, {0x82, 0xA6, 0x43, 0xF4, 0x15, 0x8C, 0x1B, 0xD5}};
inline constexpr IID IID_KIVAMixerRegPath{0x65089348, 0x19E2, 0x4F21, {0xBD, 0xD7, 0xA1, 0x8C, 0xE3, 0xAC, 0x75, 0x42}};

// The device description the server fills (516 bytes; 8-bit names).
struct KivaDeviceInfo {
    DWORD cbSize;
    BYTE reserved[64];
    char deviceId[128];  // @68
    char name[320];      // @196
};
static_assert(sizeof(KivaDeviceInfo) == 516);
static_assert(offsetof(KivaDeviceInfo, deviceId) == 68 && offsetof(KivaDeviceInfo, name) == 196);

// One speaker configuration (152 bytes).
struct SpeakerConfigInfo {
    char name[128];
    UINT speakers;  // main speakers: 2, 4, 5, 6, 7
    UINT lfe;       // 1 with a fixed LFE channel
    GUID guid;        // @136
};
static_assert(sizeof(SpeakerConfigInfo) == 152 && offsetof(SpeakerConfigInfo, guid) == 136);

struct IKVAdapter;
struct IKVEndpoint;

// The methods of a slot no framework code calls.
#define SPX_UNUSED_SLOT(n) virtual HRESULT UnusedSlot##n() = 0

struct IKVApi : IUnknown {
    SPX_UNUSED_SLOT(3);
    SPX_UNUSED_SLOT(4);
    SPX_UNUSED_SLOT(5);
    SPX_UNUSED_SLOT(6);
    virtual HRESULT GetInfo(KivaDeviceInfo* info) = 0;    // 7
    virtual HRESULT GetBusInfo(void* info) = 0;           // 8
    virtual HRESULT GetFeature(REFIID iid, void** object) = 0;  // 9

protected:
    ~IKVApi() = default;
};

struct IKVDeviceEnum : IUnknown {
    SPX_UNUSED_SLOT(3);
    SPX_UNUSED_SLOT(4);
    SPX_UNUSED_SLOT(5);
    SPX_UNUSED_SLOT(6);
    virtual HRESULT IsEmpty(DWORD* out) = 0;          // 7: nonzero when no device
    virtual HRESULT IsAtEnd(DWORD* out) = 0;          // 8: nonzero when no device follows the cursor
    virtual HRESULT Next() = 0;                       // 9
    virtual HRESULT Reset() = 0;                      // 10
    virtual HRESULT GetCurrent(IKVApi** device) = 0;  // 11

protected:
    ~IKVDeviceEnum() = default;
};

struct IKVEndpointEnum : IUnknown {
    SPX_UNUSED_SLOT(3);
    SPX_UNUSED_SLOT(4);
    SPX_UNUSED_SLOT(5);
    SPX_UNUSED_SLOT(6);
    virtual HRESULT GetEndpoint(UINT index, UINT dataFlow, DWORD stateMask, IKVEndpoint** endpoint) = 0;  // 7

protected:
    ~IKVEndpointEnum() = default;
};

struct IKVEndpoint : IUnknown {
    SPX_UNUSED_SLOT(3);
    SPX_UNUSED_SLOT(4);
    SPX_UNUSED_SLOT(5);
    SPX_UNUSED_SLOT(6);
    virtual HRESULT GetId(DWORD* unused, LPWSTR* id) = 0;       // 7: the core-audio endpoint id (CoTaskMem)
    virtual HRESULT GetType(GUID* nodeType) = 0;                // 8
    virtual HRESULT GetFeature(REFIID iid, void** object) = 0;  // 9
    virtual HRESULT GetAdapter(IKVAdapter** adapter) = 0;       // 10

protected:
    ~IKVEndpoint() = default;
};

struct IKVAdapter : IUnknown {
    SPX_UNUSED_SLOT(3);
    SPX_UNUSED_SLOT(4);
    SPX_UNUSED_SLOT(5);
    SPX_UNUSED_SLOT(6);
    virtual HRESULT GetBusInfo(void* info) = 0;                 // 7
    virtual HRESULT GetFeature(REFIID iid, void** object) = 0;  // 8
    virtual HRESULT GetId(DWORD* request, LPWSTR* id) = 0;      // 9: the card's instance id (CoTaskMem)

protected:
    ~IKVAdapter() = default;
};

struct IFeatureState : IUnknown {
    virtual HRESULT GetState() = 0;  // 3

protected:
    ~IFeatureState() = default;
};

struct IFeature : IUnknown {
    virtual HRESULT GetValue(GUID key, DWORD* value) = 0;  // 3

protected:
    ~IFeature() = default;
};

struct IKVDeviceMode : IUnknown {
    virtual HRESULT GetModeAt(UINT index, GUID* mode) = 0;     // 3
    virtual HRESULT QueryMode(GUID mode, DWORD* flag) = 0;     // 4
    virtual HRESULT SetOption(DWORD option) = 0;               // 5
    virtual HRESULT GetCurrentMode(GUID* mode) = 0;            // 6
    virtual HRESULT SetMode(GUID mode) = 0;                    // 7
    virtual HRESULT ResetMode(GUID mode) = 0;                  // 8

protected:
    ~IKVDeviceMode() = default;
};

// The speaker feature: configurations by raw id.
struct IKVSpeakerCtrl : IUnknown {
    virtual HRESULT GetConfigCount(UINT* count) = 0;                    // 3
    virtual HRESULT GetConfigInfo(UINT id, SpeakerConfigInfo* info) = 0;  // 4
    SPX_UNUSED_SLOT(5);
    virtual HRESULT GetCurrentConfig(UINT* id) = 0;                     // 6
    virtual HRESULT SetCurrentConfig(UINT id, UINT flags) = 0;          // 7

protected:
    ~IKVSpeakerCtrl() = default;
};

struct IKVSpkConfig2 : IKVSpeakerCtrl {
    virtual HRESULT GetSpeakerLayout(GUID* configuration, DWORD* physical, DWORD* fullRange) = 0;  // 8
    virtual HRESULT SetConfigByGuid(const GUID* configuration, UINT a, UINT b, UINT c) = 0;  // 9

protected:
    ~IKVSpkConfig2() = default;
};

struct IKVSpkConfigExt : IUnknown {
    virtual HRESULT Call3(DWORD value) = 0;  // 3

protected:
    ~IKVSpkConfigExt() = default;
};

// Dolby and DTS: method 3 reads the decoder state.
struct IKVDecoderState : IUnknown {
    virtual HRESULT GetState(DWORD* state) = 0;  // 3

protected:
    ~IKVDecoderState() = default;
};

struct IKVMixerRegPath : IUnknown {
    // 3: the mixer registry path as 8-bit text ("HKEY_LOCAL_MACHINE\..."); *needed the size in bytes.
    virtual HRESULT GetPath(UINT bytes, char* path, UINT* needed) = 0;

protected:
    ~IKVMixerRegPath() = default;
};

#undef SPX_UNUSED_SLOT
