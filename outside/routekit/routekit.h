#pragma once
// Routekit: the card's adapters and endpoints for programs, the default and the last-selected adapter per
// application, and input monitoring that outlives the program that started it. 0 is success.
#include "platform/base/windows_types.h"

constexpr int KV_ROUTE_OK = 0;
constexpr int KV_ROUTE_FAILED = 1;
constexpr int KV_ROUTE_NOT_FOUND = 2;
constexpr int KV_ROUTE_BAD_ARGUMENT = 3;

// Routekit's flows: 1 render, 2 capture.
constexpr UINT KV_FLOW_RENDER = 1;
constexpr UINT KV_FLOW_CAPTURE = 2;

// Endpoint types.
constexpr UINT KV_ENDPOINT_SPEAKERS = 2;
constexpr UINT KV_ENDPOINT_HEADPHONES = 4;
constexpr UINT KV_ENDPOINT_DIGITAL = 8;
constexpr UINT KV_ENDPOINT_LINE = 16;
constexpr UINT KV_ENDPOINT_MICROPHONE = 32;

// Field order kept; pointers take their native size. Strings and arrays belong to Routekit until
// KVReleaseAudioDevice.
struct KVAudioAdapter {
    UINT cbSize;  // 8, set by the caller
    LPWSTR name;
};
struct KVAudioAdapterList {
    UINT reserved;
    UINT count;
    KVAudioAdapter* adapters;
};
struct KVAudioEndpoint {
    UINT reserved0;
    LPWSTR id;            // the core-audio endpoint id
    BYTE reserved1[8];
    UINT counts;          // 1 when the endpoint is in the state asked for
    UINT type;
    UINT state;
};
struct KVAudioEndpointList {
    UINT reserved;
    UINT count;
    KVAudioEndpoint* endpoints;
};

int KVCheckForAudioEndpointSupport(int* supported);
int KVGetAudioAdaptersEx(UINT reserved, DWORD stateMask, KVAudioAdapterList* adapters);
// A null adapter lists the endpoints of every card.
int KVGetAudioEndpointsEx(UINT flow, UINT types, KVAudioAdapter* adapter, UINT reserved, DWORD stateMask,
                          KVAudioEndpointList* endpoints);
int KVGetDefaultAudioAdapterEx(UINT flow, UINT role, KVAudioAdapter* adapter, UINT withEndpoints, DWORD stateMask,
                               KVAudioEndpointList* endpoints);
int KVGetLastSelectedAudioAdapterEx(LPCWSTR client, DWORD stateMask, KVAudioAdapter* adapter, UINT withEndpoints,
                                    KVAudioEndpointList* endpoints);
int KVSetAudioAdapter(LPCWSTR adapterName, LPCWSTR client);
// The selection dialog: the user's choice is the first adapter present, recorded for the client.
int KVLaunchAudioAdapterSelectionDlgEx(LPCWSTR client, LPCWSTR title, BOOL flag, DWORD stateMask);
// The default endpoint of a flow; the endpoint remembered for a client name (beside its adapter, so every
// program sees it), and remembering one.
int KVGetDefaultAudioEndpoint(UINT flow, UINT role, KVAudioEndpoint* endpoint);
int KVGetLastSelectedAudioEndpoint(UINT flow, LPCWSTR client, KVAudioEndpoint* endpoint);
int KVSetAudioEndpoint(LPCWSTR endpointId, UINT flow, LPCWSTR client);
void KVReleaseAudioDevice(KVAudioAdapter* adapter);
void KVReleaseAudioDevice(KVAudioEndpoint* endpoint);
void KVReleaseAudioDevice(KVAudioAdapterList* adapters);
void KVReleaseAudioDevice(KVAudioEndpointList* endpoints);

// What changed about an endpoint, as a notification callback hears it: added, removed, its state (the value is the
// new state), the default endpoint.
constexpr UINT KV_NOTIFY_ADDED = 1;
constexpr UINT KV_NOTIFY_REMOVED = 2;
constexpr UINT KV_NOTIFY_STATE = 3;
constexpr UINT KV_NOTIFY_DEFAULT = 4;
using KVNotificationCallback = int (*)(UINT type, DWORD value, void* context);
// The callback runs on the audio service's thread whenever an endpoint comes, goes or changes.
int KVRegisterNotificationCallback(KVNotificationCallback callback, void* context, HANDLE* handle);
int KVUnregisterNotificationCallback(HANDLE handle);

// Monitoring: a source's sound also played on a target, kept per pair until stopped. Input monitoring plays a
// capture endpoint on a render one; output monitoring redirects a render endpoint's playback to another
// render endpoint. Starting needs both ids; the status of a pair not started is off.
int KVStartGlobalMonitorAudioInputEndpoint(LPCWSTR captureId, LPCWSTR renderId, DWORD value);
int KVStopGlobalMonitorAudioInputEndpoint(LPCWSTR captureId, LPCWSTR renderId);
int KVGetGlobalMonitorAudioInputEndpointStatus(LPCWSTR captureId, LPCWSTR renderId, int* on);
int KVStartGlobalMonitorAudioOutputEndpoint(LPCWSTR sourceId, LPCWSTR targetId, DWORD value, DWORD flag);
int KVStopGlobalMonitorAudioOutputEndpoint(LPCWSTR sourceId, LPCWSTR targetId);
int KVGetGlobalMonitorAudioOutputEndpointStatus(LPCWSTR sourceId, LPCWSTR targetId, int* on);
