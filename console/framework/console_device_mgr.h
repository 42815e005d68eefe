#pragma once
// The console manager that sees the card as one device of the device-control server and the winmm mixer
// of the same name.
#include "console/framework/console_mgr_base.h"
#include "console/framework/kiva_base.h"

class CConsoleDeviceMgr : public CConsoleMgrBase {
public:
    explicit CConsoleDeviceMgr(CConsoleConfig* config) : CConsoleMgrBase(config) {}
    ~CConsoleDeviceMgr() override;

    BOOL Init(const WCHAR* deviceId, UINT length) override { return CConsoleMgrBase::Init(deviceId, length) ? TRUE : FALSE; }
    UINT GetEndpointCount() override { return device_ ? 1 : 0; }
    // size counts characters, as in the endpoint manager.
    BOOL GetEndpointId(UINT index, WCHAR* buffer, UINT size, UINT x) override;
    BOOL GetMixerDeviceIndex(UINT index, UINT* out) override;
    BOOL CloseConsole() override;
    IKVApi* GetDeviceApi() override { return device_ ? device_->Device() : nullptr; }
    BOOL OpenDevice(const WCHAR* name) override;
    BOOL CloseDevice() override;
    BOOL ReadConfig() override;

    static BOOL FindMixerIndex(const WCHAR* name, UINT* index);

private:
    UINT mixerIndex_ = 0;
    CKIVADeviceApi* device_ = nullptr;
};

// The server's device whose name (or device id) is name: its name into out (bytes/2 characters).
BOOL FindKivaDevice(CKIVADevice* device, const WCHAR* name, WCHAR* out, UINT bytes);
