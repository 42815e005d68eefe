#pragma once
// One endpoint of the device-control server: a walk over the render endpoints to find one by its id, then
// the endpoint held with its card's device object, through which its events are advised and its state is
// read.
#include "console/framework/kiva_base.h"
#include "platform/com/com_ref.h"

// The programs build the wrapper three ways; the build is chosen when it is made.
enum class EndpointBuild {
    // Re-advises its own registration on every binding; the state of the bound card's capture endpoint,
    // else its first render endpoint that has one, else the card's.
    MediaCenter,
    // As the media-center build, but the state is the held endpoint's own.
    Studio,
    // Binds the device once and keeps no registration to renew; the Studio's state.
    Auxiliary,
};

class CKIVAEndpoint : public CKIVABase {
public:
    // idRequest: the request word the card's id is asked with (the outputs pane passes 120).
    explicit CKIVAEndpoint(EndpointBuild build = EndpointBuild::MediaCenter, DWORD idRequest = 0)
        : m_build(build), m_idRequest(idRequest) {}
    ~CKIVAEndpoint() override;

    using CKIVABase::Init;
    // The endpoint enumerator; TRUE only when it is created with S_OK.
    BOOL Init();
    // Render endpoints in the active state; the endpoint returned belongs to the caller.
    BOOL GetFirstDevice(IKVEndpoint** endpoint);
    BOOL GetNextDevice(IKVEndpoint** endpoint);
    // The endpoint's own id; the caller frees it with CoTaskMemFree.
    BOOL GetDeviceId(IKVEndpoint* endpoint, LPWSTR* id);
    // Holds the endpoint (dropping the one held and every registration) and binds its device.
    BOOL SelectEndpoint(IKVEndpoint* endpoint);
    // The endpoint's device object, kept by the wrapper (no reference for the caller); null on failure.
    IKVAdapter* BindDevice(IKVEndpoint* endpoint);
    // The id of the endpoint's card, bound through BindDevice; the caller frees it with CoTaskMemFree.
    HRESULT GetBoundDeviceId(IKVEndpoint* endpoint, LPWSTR* id);
    // Binds the endpoint's device and asks it for its bus record; TRUE only on S_OK.
    BOOL CallDeviceMethod7(IKVEndpoint* endpoint, KivaBusInfo* value);

    void Detach() override;
    // Advises the bound device; 0 without one. The media-center and Studio builds keep one registration and
    // renew it on every binding.
    UINT Advise(NotifyCallback callback, void* context) override;
    BOOL Unadvise(UINT cookie) override;
    HRESULT GetFeatureState() override;

    IKVEndpoint* Endpoint() const { return m_endpoint.Get(); }
    IKVAdapter* Device() const { return m_device.Get(); }
    UINT SavedCookie() const { return m_savedCookie; }
    EndpointBuild Build() const { return m_build; }

private:
    BOOL WalkTo(int index, IKVEndpoint** endpoint);
    bool KeepsAdvise() const { return m_build != EndpointBuild::Auxiliary; }
    HRESULT MediaCenterState();
    HRESULT EndpointState();

    const EndpointBuild m_build;
    const DWORD m_idRequest;
    ComRef<IKVEndpointEnum> m_enumerator;
    ComRef<IKVEndpoint> m_endpoint;
    ComRef<IKVAdapter> m_device;
    int m_walkIndex = 0;
    UINT m_savedCookie = 0;
    NotifyCallback m_savedCallback = nullptr;
    void* m_savedContext = nullptr;
};

// The endpoint's type GUID; TRUE only on S_OK, FALSE for NULL.
BOOL GetEndpointGuidOf(IKVEndpoint* endpoint, GUID* guid);
