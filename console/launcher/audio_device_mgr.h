#pragma once
// The sound card as the launcher and the mode picker see it: the device chosen for a client, opened,
// its device mode read and changed, its events registered, and another device chosen. Two forms: over
// core-audio endpoints (adapters and endpoints of Routekit, the server's endpoint enumerator) and over
// the server's device list (a wave-out device by name).
#include <atomic>

#include "console/framework/kiva_base.h"
#include "platform/coreaudio/mmdeviceapi.h"

// Device modes and their GUIDs.
constexpr UINT kModeLeisure = 2;
constexpr UINT kModeStudio = 3;
constexpr UINT kModeArcade = 4;
// The mode number of a mode GUID, 0 for others; the GUID of modes 2 to 4 (FALSE for others).
UINT ModeFromGuid(const GUID& guid);
BOOL GuidFromMode(UINT mode, GUID* guid);

constexpr DWORD kStateActiveOrUnplugged = 9;
constexpr UINT kTextChars = 260;

class CAudioDeviceMgr {
public:
    CAudioDeviceMgr() = default;
    virtual ~CAudioDeviceMgr() = default;
    CAudioDeviceMgr(const CAudioDeviceMgr&) = delete;
    CAudioDeviceMgr& operator=(const CAudioDeviceMgr&) = delete;

    virtual BOOL Open(LPCWSTR, LPCWSTR) { return FALSE; }
    virtual void Close() {}
    virtual BOOL Reopen() { return FALSE; }
    virtual BOOL Advise(NotifyCallback, void*) { return FALSE; }
    virtual void Unadvise() {}
    virtual void SetClientName(LPCWSTR) {}
    virtual BOOL GetClientDevice(LPWSTR, UINT, LPCWSTR) { return FALSE; }
    virtual BOOL GetDefaultDevice(LPWSTR, UINT) { return FALSE; }
    virtual BOOL GetDeviceName(LPWSTR, UINT) { return FALSE; }
    virtual BOOL GetSpeakerEndpointId(LPWSTR, UINT) { return FALSE; }
    virtual BOOL GetHeadphoneEndpointId(LPWSTR, UINT) { return FALSE; }
    virtual BOOL GetSpdifEndpointId(LPWSTR, UINT) { return FALSE; }
    virtual BOOL IsOpen() { return FALSE; }
    virtual BOOL HasModes();
    virtual BOOL SwitchMode(UINT mode);
    virtual BOOL SetModeGuid(GUID mode);
    virtual BOOL SetMode(UINT mode);
    virtual BOOL GetModeCount(UINT* count);
    virtual BOOL GetModeAt(UINT index, UINT* mode);
    virtual BOOL GetCurrentModeGuid(GUID* mode);
    virtual BOOL GetCurrentMode(UINT* mode);
    virtual BOOL QueryModeGuid(GUID mode, UINT* flag);
    virtual BOOL QueryMode(UINT mode, UINT* flag);
    virtual HRESULT QueryEndpointState() { return E_NOTIMPL; }
    virtual HRESULT ResetCurrentMode();
    virtual void SetEndpointFeatureOn() {}
    virtual void SetEndpointFeatureOff() {}
    virtual BOOL LaunchDeviceSelection(LPCWSTR, LPCWSTR, BOOL) { return FALSE; }

    // The first endpoint id there is: speakers, else headphones, else the digital output.
    BOOL GetFirstEndpointId(LPWSTR out, UINT count);

protected:
    // The device-mode wrapper every form keeps.
    CKIVADeviceApi m_mode;
};

class CAdapterDeviceMgr : public CAudioDeviceMgr {
public:
    ~CAdapterDeviceMgr() override;
    BOOL Open(LPCWSTR device, LPCWSTR client) override;
    void Close() override;
    BOOL Reopen() override;
    BOOL Advise(NotifyCallback callback, void* context) override;
    void Unadvise() override;
    void SetClientName(LPCWSTR client) override;
    BOOL GetClientDevice(LPWSTR out, UINT count, LPCWSTR client) override;
    BOOL GetDefaultDevice(LPWSTR out, UINT count) override;
    BOOL GetDeviceName(LPWSTR out, UINT count) override { return CopyOut(m_adapterName, out, count); }
    BOOL GetSpeakerEndpointId(LPWSTR out, UINT count) override { return CopyOut(m_speakerId, out, count); }
    BOOL GetHeadphoneEndpointId(LPWSTR out, UINT count) override { return CopyOut(m_headphoneId, out, count); }
    BOOL GetSpdifEndpointId(LPWSTR out, UINT count) override { return CopyOut(m_spdifId, out, count); }
    BOOL IsOpen() override { return m_open; }
    HRESULT QueryEndpointState() override;
    void SetEndpointFeatureOn() override;
    void SetEndpointFeatureOff() override;
    BOOL LaunchDeviceSelection(LPCWSTR client, LPCWSTR title, BOOL flag) override;

    static BOOL CopyOut(const WCHAR* text, LPWSTR out, UINT count);

private:
    // Steps 3 to 5 of the client's device, from the default adapter on.
    BOOL FindDevice(LPWSTR out, UINT count, bool clientChoice);

    WCHAR m_client[kTextChars] = {};
    UINT m_cookie = 0;
    BOOL m_open = FALSE;
    WCHAR m_adapterName[kTextChars] = {};
    WCHAR m_speakerId[kTextChars] = {};
    WCHAR m_headphoneId[kTextChars] = {};
    WCHAR m_spdifId[kTextChars] = {};
};

class CWaveDeviceMgr : public CAudioDeviceMgr {
public:
    ~CWaveDeviceMgr() override;
    BOOL Open(LPCWSTR device, LPCWSTR client) override;
    void Close() override;
    BOOL Advise(NotifyCallback callback, void* context) override;
    void Unadvise() override;
    BOOL GetClientDevice(LPWSTR out, UINT count, LPCWSTR client) override;
    BOOL GetDefaultDevice(LPWSTR out, UINT count) override;
    BOOL GetDeviceName(LPWSTR out, UINT count) override;
    BOOL GetSpeakerEndpointId(LPWSTR out, UINT count) override;
    BOOL IsOpen() override;
    HRESULT QueryEndpointState() override { return m_device.GetFeatureState(); }
    void SetEndpointFeatureOn() override;
    void SetEndpointFeatureOff() override;
    BOOL LaunchDeviceSelection(LPCWSTR client, LPCWSTR title, BOOL flag) override;

private:
    BOOL InfoText(bool name, LPWSTR out, UINT count);

    CKIVADeviceApi m_device;
    UINT m_deviceCookie = 0;
    UINT m_modeCookie = 0;
};


// The core-audio notification client both programs register: added, removed and changed endpoints go to
// the owner, with the flag that says whether the change can be ignored.
class IEndpointNotifyOwner {
public:
    virtual void OnEndpointNotify(LPCWSTR id, BOOL ignore) = 0;

protected:
    ~IEndpointNotifyOwner() = default;
};

class CEndpointNotifySink final : public IMMNotificationClient {
public:
    explicit CEndpointNotifySink(IEndpointNotifyOwner* owner) : m_owner(owner) {}
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;
    HRESULT OnDeviceStateChanged(LPCWSTR id, DWORD state) override;
    HRESULT OnDeviceAdded(LPCWSTR id) override;
    HRESULT OnDeviceRemoved(LPCWSTR id) override;
    HRESULT OnDefaultDeviceChanged(EDataFlow, ERole, LPCWSTR) override { return S_OK; }
    HRESULT OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

private:
    virtual ~CEndpointNotifySink() = default;
    std::atomic<ULONG> m_refs{1};
    IEndpointNotifyOwner* m_owner;
};
