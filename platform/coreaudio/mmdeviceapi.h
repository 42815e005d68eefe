/*
 * Declares the constants, property keys and abstract interfaces through which callers reach audio
 * endpoints. An enumerator hands out a collection or a single device; a device opens its property
 * store or activates a further interface, and the store is read by key. Results come back through
 * out pointers beside an HRESULT, and interface pointers obtained that way carry a reference the
 * caller releases. Callers and implementations meet only at the vtable, so reordering or inserting
 * a virtual method breaks whatever was built against the old order.
 */
#pragma once
// The core-audio device API: the endpoint enumerator and its notification client, endpoint devices and
// their property stores. Values and method order as published.
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

inline constexpr CLSID CLSID_MMDeviceEnumerator{0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
inline constexpr IID IID_IMMDeviceEnumerator{0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
inline constexpr IID IID_IMMDevice{0xD666063F, 0x1587, 0x4E43, {0x81, 0xF1, 0xB9, 0x48, 0xE8, 0x07, 0x36, 0x3F}};
inline constexpr IID IID_IMMDeviceCollection{0x0BD7A1BE, 0x7A1A, 0x44DB, {0x83, 0x97, 0xCC, 0x53, 0x92, 0x38, 0x7B, 0x5E}};
inline constexpr IID IID_IMMEndpoint{0x1BE09788, 0x6894, 0x4089, {0x85, 0x86, 0x9A, 0x2A, 0x6C, 0x26, 0x5A, 0xC5}};
inline constexpr IID IID_IMMNotificationClient{0x7991EEC9, 0x7E89, 0x4D85, {0x83, 0x90, 0x6C, 0x70, 0x3C, 0xEC, 0x60, 0xC0}};
inline constexpr IID IID_IPropertyStore{0x886D8EEB, 0x8CF2, 0x4446, {0x8D, 0x02, 0xCD, 0xBA, 0x1D, 0xBD, 0xCF, 0x99}};

// eAll is a filter for enumeration; a single endpoint reports eRender or eCapture.
enum EDataFlow : int { eRender = 0, eCapture = 1, eAll = 2 };
enum ERole : int { eConsole = 0, eMultimedia = 1, eCommunications = 2 };
// Stored in the property store as a VT_UI4, so readers compare it after a cast to ULONG.
enum EndpointFormFactor : int {
    RemoteNetworkDevice = 0,
    Speakers = 1,
    LineLevel = 2,
    Headphones = 3,
    Microphone = 4,
    Headset = 5,
    Handset = 6,
    UnknownDigitalPassthrough = 7,
    SPDIF = 8,
    DigitalAudioDisplayDevice = 9,
    UnknownFormFactor = 10,
};

// One bit per state, so that states combine into a filter: active or unplugged is 0x1 | 0x8 = 9,
// and the four together give 0xF.
constexpr DWORD DEVICE_STATE_ACTIVE = 0x1;
constexpr DWORD DEVICE_STATE_DISABLED = 0x2;
constexpr DWORD DEVICE_STATE_NOTPRESENT = 0x4;
constexpr DWORD DEVICE_STATE_UNPLUGGED = 0x8;
constexpr DWORD DEVICE_STATEMASK_ALL = 0xF;

constexpr DWORD STGM_READ = 0x0;
// The cast is needed because the unsigned literal does not fit a signed 32-bit HRESULT; the value
// becomes negative and so counts as a failure.
constexpr HRESULT E_NOTFOUND = static_cast<HRESULT>(0x80070490u);  // HRESULT_FROM_WIN32(ERROR_NOT_FOUND)

// A property is named by the pair. The pid alone is ambiguous: 2 is the description under
// kDeviceFmtid and the interface's friendly name under another fmtid.
struct PROPERTYKEY {
    GUID fmtid;
    DWORD pid;
    friend constexpr bool operator==(const PROPERTYKEY& a, const PROPERTYKEY& b) { return a.fmtid == b.fmtid && a.pid == b.pid; }
};
using REFPROPERTYKEY = const PROPERTYKEY&;
using REFPROPVARIANT = const PROPVARIANT&;

inline constexpr GUID kDeviceFmtid{0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}};
inline constexpr GUID kAudioEndpointFmtid{0x1DA5D803, 0xD492, 0x4EDD, {0x8C, 0x23, 0xE0, 0xC0, 0xFF, 0xEE, 0x7F, 0x0E}};
inline constexpr PROPERTYKEY PKEY_Device_DeviceDesc{kDeviceFmtid, 2};
inline constexpr PROPERTYKEY PKEY_Device_FriendlyName{kDeviceFmtid, 14};
inline constexpr PROPERTYKEY PKEY_DeviceInterface_FriendlyName{
    {0x026E516E, 0xB814, 0x414B, {0x83, 0xCD, 0x85, 0x6D, 0x6F, 0xEF, 0x48, 0x22}}, 2};
inline constexpr PROPERTYKEY PKEY_AudioEndpoint_FormFactor{kAudioEndpointFmtid, 0};
inline constexpr PROPERTYKEY PKEY_AudioEndpoint_PhysicalSpeakers{kAudioEndpointFmtid, 3};
inline constexpr PROPERTYKEY PKEY_AudioEndpoint_GUID{kAudioEndpointFmtid, 4};
inline constexpr PROPERTYKEY PKEY_AudioEndpoint_FullRangeSpeakers{kAudioEndpointFmtid, 6};
// The value is a VT_BLOB holding a WAVEFORMATEXTENSIBLE; check cbSize before casting pBlobData.
inline constexpr PROPERTYKEY PKEY_AudioEngine_DeviceFormat{
    {0xF19F064D, 0x082C, 0x4E27, {0xBC, 0x73, 0x68, 0x82, 0xA1, 0xBB, 0x8E, 0x4C}}, 0};
// The device instance id of the card an endpoint belongs to.
inline constexpr PROPERTYKEY PKEY_Endpoint_DeviceInstanceId{
    {0xB3F8FA53, 0x0004, 0x438E, {0x90, 0x03, 0x51, 0xA4, 0x6E, 0x13, 0x9B, 0xFC}}, 2};
// The card's jack-detection knob: FALSE on a card whose jacks report their state.
inline constexpr PROPERTYKEY PKEY_Endpoint_JackKnob{
    {0xBA7E8241, 0x0A45, 0x4BD5, {0x80, 0x03, 0x48, 0x68, 0x9B, 0x8E, 0x60, 0x61}}, 0};

struct IPropertyStore : IUnknown {
    virtual HRESULT GetCount(DWORD* count) = 0;
    virtual HRESULT GetAt(DWORD index, PROPERTYKEY* key) = 0;
    // The caller clears the returned value with PropVariantClear, since strings and blobs in it
    // are allocated.
    virtual HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* value) = 0;
    virtual HRESULT SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) = 0;
    virtual HRESULT Commit() = 0;

protected:
    // Protected and not virtual: nobody can delete through the interface, whose lifetime belongs
    // to Release, and no destructor entry lands in the vtable. The other interfaces here do the
    // same.
    ~IPropertyStore() = default;
};

struct IMMDevice : IUnknown {
    virtual HRESULT Activate(REFIID iid, DWORD clsCtx, PROPVARIANT* activationParams, void** object) = 0;
    virtual HRESULT OpenPropertyStore(DWORD stgmAccess, IPropertyStore** properties) = 0;
    // The string is allocated with the COM task allocator, and the caller frees it.
    virtual HRESULT GetId(LPWSTR* id) = 0;
    virtual HRESULT GetState(DWORD* state) = 0;

protected:
    ~IMMDevice() = default;
};

struct IMMDeviceCollection : IUnknown {
    virtual HRESULT GetCount(UINT* count) = 0;
    virtual HRESULT Item(UINT index, IMMDevice** device) = 0;

protected:
    ~IMMDeviceCollection() = default;
};

// Reached by QueryInterface on a device, as IMMDevice itself does not tell its flow.
struct IMMEndpoint : IUnknown {
    virtual HRESULT GetDataFlow(EDataFlow* dataFlow) = 0;

protected:
    ~IMMEndpoint() = default;
};

// Implemented by the application. Calls can arrive on a thread other than the one that registered,
// so an implementation guards its own data.
struct IMMNotificationClient : IUnknown {
    virtual HRESULT OnDeviceStateChanged(LPCWSTR deviceId, DWORD newState) = 0;
    virtual HRESULT OnDeviceAdded(LPCWSTR deviceId) = 0;
    virtual HRESULT OnDeviceRemoved(LPCWSTR deviceId) = 0;
    virtual HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR defaultDeviceId) = 0;
    virtual HRESULT OnPropertyValueChanged(LPCWSTR deviceId, const PROPERTYKEY key) = 0;

protected:
    ~IMMNotificationClient() = default;
};

struct IMMDeviceEnumerator : IUnknown {
    virtual HRESULT EnumAudioEndpoints(EDataFlow dataFlow, DWORD stateMask, IMMDeviceCollection** devices) = 0;
    virtual HRESULT GetDefaultAudioEndpoint(EDataFlow dataFlow, ERole role, IMMDevice** endpoint) = 0;
    virtual HRESULT GetDevice(LPCWSTR id, IMMDevice** device) = 0;
    // The same pointer must be passed to unregister, which is what ends the calls.
    virtual HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
    virtual HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;

protected:
    ~IMMDeviceEnumerator() = default;
};
