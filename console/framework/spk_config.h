#pragma once
// Speaker configuration through the device-control server's speaker feature: the wrapper of the feature,
// its form bound to an endpoint with the configurations sorted by name, the headphone entry and the
// side-speaker variants, and the table of configuration GUIDs with their channel masks.
#include "console/framework/kiva_base.h"
#include "console/framework/speaker_selection.h"

struct SpeakerConfigRow {
    GUID guid;
    DWORD mask;           // KSAUDIO channel mask
    int consoleConfig;    // the consoles' configuration number
};
// In the server's order: stereo, headphones, other, quad, 5.1, 6.1, 7.1, 4.0 side, 5.1 side, 6.1 side.
extern const SpeakerConfigRow SpeakerConfigTable[10];
enum SpeakerConfigPos { kStereo, kHeadphoneConfig, kOther, kQuad, kFiveOne, kSixOne, kSevenOne, kQuadSide, kFiveOneSide, kSixOneSide };

DWORD SpeakerConfigGuidToMask(GUID guid);
HRESULT GetEndpointDeviceFormat(LPCWSTR endpointId, UINT* channels, UINT* mask);
HRESULT GetEndpointPhysicalSpeakers(LPCWSTR endpointId, DWORD* value);
HRESULT GetEndpointFullRangeSpeakers(LPCWSTR endpointId, DWORD* value);

class CSpkConfig : public CKIVABase {
public:
    ~CSpkConfig() override { CSpkConfig::Detach(); }
    void Detach() override;
    HRESULT GetConfigCount(UINT* count);
    HRESULT GetConfigInfo(UINT id, SpeakerConfigInfo* info);
    HRESULT GetCurrentConfig(UINT* id);
    HRESULT SetCurrentConfig(UINT id, UINT flags);
    HRESULT CallConfigExt3(DWORD* value);

protected:
    IKVSpeakerCtrl* InUse() const { return m_config2 ? m_config2.Get() : m_ctrl.Get(); }
    ComRef<IKVSpeakerCtrl> m_ctrl;
    ComRef<IKVSpkConfig2> m_config2;
};

class CSpkConfig2 : public CSpkConfig {
public:
    ~CSpkConfig2() override { CSpkConfig2::Detach(); }
    BOOL Init(IKVApi* device, IKVEndpoint* endpoint) override;
    void Detach() override;

    HRESULT IsSelectionShown(BOOL* shown);
    HRESULT GetShownConfigCount(UINT* count);
    HRESULT GetConfigInfoAt(UINT index, SpeakerConfigInfo* info);
    HRESULT GetCurrentIndex(UINT* index);
    HRESULT SetCurrentIndex(UINT index, UINT flags);
    HRESULT GetCurrentConfigInfo(BOOL* isHeadphones, SpeakerConfigInfo* out);
    HRESULT SetHeadphones(BOOL on);
    HRESULT GetDefaultConfigInfo(SpeakerConfigInfo* out);
    HRESULT GetSpeakerLayout(GUID* configuration, DWORD* physical, DWORD* fullRange);
    HRESULT SetConfigByGuid(const GUID* configuration, UINT a, UINT b, UINT c);
    HRESULT LoadConfigList();
    UINT ConfigIdAt(UINT index) const;
    UINT IndexOfConfigId(UINT id) const;

    int HeadphoneIndex() const { return m_headphoneIndex; }
    BOOL HasQuadSide() const { return m_quadSide; }
    BOOL HasFiveOneSide() const { return m_fiveOneSide; }
    BOOL HasSixOneSide() const { return m_sixOneSide; }

private:
    BOOL Shown();
    // The endpoint's id from its method 7 (CoTaskMem; the caller frees it), or NULL.
    LPWSTR EndpointId();

    ComRef<IKVEndpoint> m_endpoint;
    UINT* m_list = nullptr;
    UINT m_count = 0;
    int m_headphoneIndex = -1;
    BOOL m_quadSide = FALSE, m_fiveOneSide = FALSE, m_sixOneSide = FALSE;
};
