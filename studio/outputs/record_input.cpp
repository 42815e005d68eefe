/*
 * Controls the recording level and input through the Windows audio endpoints, with CRecordMixer as
 * the fallback. endpointVolume_ decides between them: while it is set, the volume methods use the
 * endpoint, and while it is null they pass the call to the mixer. Open finds the chosen endpoint,
 * lists the inputs and starts watching the volume; if a step it depends on fails, it opens the
 * mixer instead. Select moves the watch to another endpoint, and Close ends it and clears the
 * lists.
 */
#include "studio/outputs/record_input.h"

#include <cmath>

#include "console/framework/mm_device.h"
#include "outside/routekit/routekit.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_ref.h"
#include "platform/com/com_runtime.h"
#include "studio/shared/topology_finder.h"

namespace {

constexpr UINT kCaptureRole = 2;
constexpr DWORD kAnyEndpointType = 0xFFFFFFFF;
constexpr DWORD kActiveOrUnplugged = DEVICE_STATE_ACTIVE | DEVICE_STATE_UNPLUGGED;
constexpr UINT kNameChars = 256;

// The input selector in front of the endpoint is looked up, which makes the card's recording selector
// follow the choice; what it answers is not needed.
void TouchInputSelector(LPCWSTR endpointId)
{
    if (!endpointId || !*endpointId) return;
    ComRef<IAudioInputSelector> selector;
    FindEndpointInputSelector(endpointId, selector.Out());
}

}  // namespace

CRecordInput::~CRecordInput() { Close(); }

// Gives the capture endpoint remembered for this client, or null when there is none to be had. It
// needs enumerator_, and it may change the remembered choice, even when called just to read a
// name.
ComRef<IMMDevice> CRecordInput::ChosenEndpoint()
{
    ComRef<IMMDevice> device;
    KVAudioEndpoint endpoint{};
    if (KVGetLastSelectedAudioEndpoint(KV_FLOW_CAPTURE, kRecordInputClient, &endpoint) != KV_ROUTE_OK) return {};
    // The device is fetched before the release below, since the id belongs to the endpoint being
    // released.
    const bool there = SUCCEEDED(device.Received(enumerator_->GetDevice(endpoint.id, device.Out()))) && device;
    KVReleaseAudioDevice(&endpoint);
    if (there) return device;
    // The remembered one has gone: the default one is chosen and remembered.
    KVAudioEndpoint fallback{};
    if (KVGetDefaultAudioEndpoint(KV_FLOW_CAPTURE, kCaptureRole, &fallback) != KV_ROUTE_OK) return {};
    if (FAILED(device.Received(enumerator_->GetDevice(fallback.id, device.Out()))) || !device) {
        KVReleaseAudioDevice(&fallback);
        return {};
    }
    // A failure to remember the default does not matter to the caller: the device is returned all
    // the same.
    if (KVSetAudioEndpoint(fallback.id, KV_FLOW_CAPTURE, kRecordInputClient) == KV_ROUTE_OK) TouchInputSelector(fallback.id);
    KVReleaseAudioDevice(&fallback);
    return device;
}

// Overwrites notify_ and endpointVolume_, so an earlier watch must be ended with Unwatch first.
BOOL CRecordInput::Watch(IMMDevice* device)
{
    if (FAILED(endpointVolume_.Received(device->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr, endpointVolume_.OutVoid()))) ||
        !endpointVolume_)
        return FALSE;
    notify_ = ComRef<CEndpointVolumeNotify>(new CEndpointVolumeNotify);
    // The target is set before registering, as notifications can arrive from then on.
    notify_->SetTarget(window_, TRUE, 1);
    endpointVolume_->RegisterControlChangeNotify(notify_.Get());
    return TRUE;
}

void CRecordInput::Unwatch()
{
    if (notify_) {
        // Unregistering needs both the volume interface and the same callback object that was
        // registered, so neither may be released earlier.
        if (endpointVolume_) endpointVolume_->UnregisterControlChangeNotify(notify_.Get());
        notify_.Reset();
    }
    endpointVolume_.Reset();
}

BOOL CRecordInput::Open(HWND window, LPCWSTR deviceName)
{
    // Clears what an earlier Open left, so the lists do not grow and no old watch remains.
    Close();
    window_ = window;
    if (FAILED(enumerator_.Received(
            CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, enumerator_.OutVoid()))) ||
        !enumerator_)
        return CRecordMixer::Open(window, deviceName);
    ComRef<IMMDevice> device = ChosenEndpoint();
    if (!device) return CRecordMixer::Open(window, deviceName);
    KVAudioEndpointList endpoints{};
    if (KVGetAudioEndpointsEx(KV_FLOW_CAPTURE, kAnyEndpointType, nullptr, 0, kActiveOrUnplugged, &endpoints) != KV_ROUTE_OK)
        return CRecordMixer::Open(window, deviceName);
    for (UINT i = 0; i < endpoints.count; ++i) {
        // Entries in other states than those asked for are not offered.
        if (!endpoints.endpoints[i].counts) continue;
        const LPCWSTR id = endpoints.endpoints[i].id;
        WCHAR name[kNameChars] = {};
        ComRef<IMMDevice> entry;
        // An entry without an id, a device or a name is skipped as a whole, which keeps names_ and
        // ids_ the same length with matching indexes.
        if (!id || FAILED(enumerator_->GetDevice(id, entry.Out())) || !MMGetFriendlyName(entry.Get(), name, kNameChars)) continue;
        names_.emplace_back(name);
        ids_.emplace_back(id);
    }
    KVReleaseAudioDevice(&endpoints);
    if (names_.empty() || !Watch(device.Get())) {
        // Nothing of the endpoint side may remain once the mixer takes over.
        names_.clear();
        ids_.clear();
        return CRecordMixer::Open(window, deviceName);
    }
    return TRUE;
}

void CRecordInput::Close()
{
    // The watch ends first, so that the discard below is not followed by new notifications from
    // it; window_ is needed for the discard and is cleared later.
    Unwatch();
    // What the window has yet to read of this input's notifications goes with it.
    if (window_) CEndpointVolumeNotify::DiscardPending(window_);
    ids_.clear();
    names_.clear();
    selected_ = -1;
    enumerator_.Reset();
    window_ = nullptr;
    CRecordMixer::Close();
}

BOOL CRecordInput::GetRange(DWORD* minimum, DWORD* maximum)
{
    // An endpoint's level is given as a percentage, so its range is fixed.
    if (!endpointVolume_) return CRecordMixer::GetRange(minimum, maximum);
    if (!minimum || !maximum) return FALSE;
    *minimum = 0;
    *maximum = 100;
    return TRUE;
}

BOOL CRecordInput::GetVolume(DWORD* value)
{
    if (!endpointVolume_) return CRecordMixer::GetVolume(value);
    float scalar = 0.0f;
    // The scalar runs from 0.0 to 1.0 and is rounded, not cut: 0.456 gives 46.
    if (!value || FAILED(endpointVolume_->GetMasterVolumeLevelScalar(&scalar))) return FALSE;
    *value = static_cast<DWORD>(std::lround(scalar * 100.0f));
    return TRUE;
}

BOOL CRecordInput::SetVolume(DWORD value)
{
    if (!endpointVolume_) return CRecordMixer::SetVolume(value);
    // A value of 75 becomes 0.75. The context is handed back with the resulting notification, so a
    // receiver can tell this change from others.
    return SUCCEEDED(endpointVolume_->SetMasterVolumeLevelScalar(static_cast<float>(value * 0.01), &eventContext)) ? TRUE : FALSE;
}

BOOL CRecordInput::GetSelectedName(CString* name)
{
    // The endpoint is looked up afresh rather than taken from selected_, so a choice made
    // elsewhere for this client shows too.
    if (!endpointVolume_ || !enumerator_ || !name) return CRecordMixer::GetSelectedName(name);
    ComRef<IMMDevice> device = ChosenEndpoint();
    WCHAR text[kNameChars] = {};
    if (!device || !MMGetFriendlyName(device.Get(), text, kNameChars)) return CRecordMixer::GetSelectedName(name);
    *name = CString(text);
    return TRUE;
}

BOOL CRecordInput::Select(LPCWSTR name)
{
    if (endpointVolume_ && enumerator_ && name) {
        for (size_t i = 0; i < names_.size(); ++i) {
            // Case is ignored, and of several inputs with the same name the first one is taken.
            if (!WideEqualNoCase(names_[i].Str(), name)) continue;
            KVSetAudioEndpoint(ids_[i], KV_FLOW_CAPTURE, kRecordInputClient);
            TouchInputSelector(ids_[i]);
            ComRef<IMMDevice> device;
            if (SUCCEEDED(enumerator_->GetDevice(ids_[i], device.Out())) && device) {
                // The old watch must end before Watch replaces the pointers needed to unregister
                // it.
                Unwatch();
                Watch(device.Get());
                selected_ = static_cast<int>(i);
            }
            // Leaves the loop without returning, because the mixer is given the name as well and
            // its result is the answer.
            break;
        }
    }
    return CRecordMixer::Select(name);
}
