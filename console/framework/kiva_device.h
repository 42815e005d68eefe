#pragma once
// The server's device list as the framework walks it, and the wrapper of the device that a console
// manager attaches.
#include "console/framework/kiva_base.h"

class CKIVADevice : public CKIVABase {
public:
    ~CKIVADevice() override;
    void Detach() override;

    // The server object; FALSE unless CoCreateInstance gave S_OK.
    BOOL Create();
    BOOL First();
    BOOL Next();
    IKVApi* Current() const { return m_pDevice; }

private:
    BOOL TakeCurrent();
    IKVDeviceEnum* m_pServer = nullptr;
    IKVApi* m_pDevice = nullptr;
};

class CKIVADeviceApi : public CKIVABase {
public:
    ~CKIVADeviceApi() override;
    void Detach() override;
    BOOL Attach(IKVApi* device);
    IKVApi* Device() const { return m_pDevice; }

protected:
    IKVApi* m_pDevice = nullptr;
};

// Sets the record's size to 516 and fills it; FALSE for a NULL device or record, or when the server fails.
BOOL GetKivaDeviceInfo(IKVApi* device, KivaDeviceInfo* info);
