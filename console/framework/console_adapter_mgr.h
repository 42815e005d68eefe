#pragma once
// The console manager that sees the card as the device-control server's endpoints of one adapter, matched
// with the core-audio endpoints.
#include <vector>

#include "console/framework/console_mgr_base.h"
#include "console/framework/kiva_interfaces.h"
#include "platform/com/com_ref.h"

struct EndpointRecord {
    ComRef<IKVEndpoint> endpoint;
    DWORD state;  // the core-audio state, or 9 when the core-audio device cannot be opened
};

class CConsoleAdapterMgr : public CConsoleMgrBase {
public:
    explicit CConsoleAdapterMgr(CConsoleConfig* config) : CConsoleMgrBase(config) {}
    ~CConsoleAdapterMgr() override;

    BOOL Init(const WCHAR* deviceId, UINT length) override;
    BOOL ReopenDevice() override;
    UINT GetEndpointCount() override { return static_cast<UINT>(records_.size()); }
    // size counts characters.
    BOOL GetEndpointId(UINT index, WCHAR* buffer, UINT size, UINT x) override;
    BOOL GetEndpointGuid(UINT index, GUID* out) override;
    BOOL CloseConsole() override { return CConsoleMgrBase::CloseConsole(); }
    BOOL GetEndpointByKind(UINT kind) override;
    BOOL GetSpeakerEndpoint() override { return mixerTopology_; }
    IKVEndpoint* FindEndpointByType(GUID nodeType) override;
    IKVEndpoint* GetEndpoint(UINT index) override;
    IKVEndpoint* OpenEndpointByType(GUID nodeType, UINT dataFlow) override;
    const WCHAR* GetDeviceInstanceId() override { return instanceId_; }
    BOOL GetEndpointGuidOf(IKVEndpoint* endpoint, GUID* out) override;
    BOOL EnumEndpointParts(IKVEndpoint* endpoint, UINT dataFlow) override;
    BOOL OpenDevice(const WCHAR* deviceId) override;
    BOOL CloseDevice() override;
    BOOL ReadConfig() override;

    DWORD GetEndpointState(UINT index) const;
    void ReleaseEndpoints();
    const WCHAR* AdapterId() const { return adapterId_; }

private:
    BOOL FindFlaggedEndpoint(const WCHAR* deviceId);
    BOOL FindDigitalGainPart(IKVEndpoint* speaker);

    WCHAR adapterId_[260] = {};
    WCHAR instanceId_[260] = {};
    BOOL mixerTopology_ = FALSE;
    BOOL digitalGainPart_ = FALSE;
    BOOL flaggedEndpoint_ = FALSE;
    std::vector<EndpointRecord> records_;
};

// The server's endpoint enumerator, or NULL when it cannot be created.
IKVEndpointEnum* NewEndpointEnum();
// The endpoint's core-audio id (CoTaskMem; the caller frees it), or NULL.
LPWSTR CoreAudioId(IKVEndpoint* endpoint);
// The id of the adapter that owns the endpoint, into 260 characters.
BOOL GetEndpointAdapterId(IKVEndpoint* endpoint, WCHAR* adapterId);
