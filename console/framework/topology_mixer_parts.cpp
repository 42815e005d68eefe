/*
 * Cuts topology paths down to the stretch a mixer strip drives, offers that stretch's switches in
 * a menu, builds capture endpoints and follows endpoints that come and go. CollectPathToNode makes
 * the PathRun; FillSwitchMenu lists its switches and returns local ids, by which ApplySwitchChoice
 * finds the chosen part again. CMixerDeviceWatch joins two threads: CNotify fills the queues in
 * Shared under the lock and posts a message, and the receiving side empties them with the Take
 * methods.
 */
#include "console/framework/topology_mixer_parts.h"

#include "console/framework/ep_volume.h"
#include "console/framework/feature_screen_messages.h"
#include "console/framework/mm_device.h"
#include "console/framework/reg_api.h"
#include "platform/mfc/menu.h"
#include "platform/win32/user32/user32.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_ref.h"
#include "platform/com/com_runtime.h"
#include "platform/ks/ks_guids.h"

namespace mixer_parts {

// A size in bytes, which is how it is passed to QueryString; with 2-byte characters the buffer
// holds 1040 / 2 = 520.
constexpr DWORD kMixerValueBytes = 1040;

bool IsMixerPart(CTopologyPart* part)
{
    GUID subType;
    return part->GetSubType(&subType) && (subType == KSNODETYPE_SUM || subType == KSNODETYPE_MUX);
}

// Lends the pointer without adding a reference, so it is good only while the part keeps its
// control list.
IUnknown* InterfaceOf(CTopologyPart* part, const IID& iid)
{
    CTPCtrl* control = part ? FindLastByGuid(part->controls, iid) : nullptr;
    return control ? control->control.Get() : nullptr;
}

// The switch of a part: its automatic gain control, else its loudness; null when it has neither.
IAudioAutoGainControl* SwitchOf(CTopologyPart* part)
{
    // Both interfaces have GetEnabled and SetEnabled in the same places, which is why a loudness
    // pointer can travel as the gain type. QueryInterface adds a reference that the caller has to
    // own; both callers put it in a ComRef.
    for (const IID& iid : {IID_IAudioAutoGainControl, IID_IAudioLoudness}) {
        CTPCtrl* control = FindLastByGuid(part->controls, iid);
        IAudioAutoGainControl* answer = nullptr;
        if (control && control->control && SUCCEEDED(control->control->QueryInterface(iid, reinterpret_cast<void**>(&answer))))
            return answer;
    }
    return nullptr;
}

}  // namespace mixer_parts

using namespace mixer_parts;

BOOL ReadMixerKeyValue(LPCWSTR key, LPCWSTR name, std::u16string* text)
{
    WCHAR buffer[kMixerValueBytes / sizeof(WCHAR)] = {};
    CRegApi(HKEY_CURRENT_USER).QueryString(key, name, u"", buffer, kMixerValueBytes, TRUE);
    *text = buffer;
    return buffer[0] ? TRUE : FALSE;
}

BOOL WriteMixerKeyValue(LPCWSTR key, LPCWSTR name, LPCWSTR text) { return CRegApi(HKEY_CURRENT_USER).SetString(key, name, text); }

CTopologyPart* PathRun::LastPartWith(const IID& iid) const
{
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        if ((*it)->FindControl(iid)) return *it;
    return nullptr;
}

IUnknown* PathRun::LastControl(const IID& iid) const { return InterfaceOf(LastPartWith(iid), iid); }

bool PathRun::CanCarryStrip() const
{
    return !parts.empty() && (LastPartWith(IID_IAudioVolumeLevel) || LastPartWith(IID_IAudioMute));
}

bool PathRun::HasSwitches() const
{
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        if (InterfaceOf(*it, IID_IAudioAutoGainControl) || InterfaceOf(*it, IID_IAudioLoudness)) return true;
    return false;
}

// The first sum or mux, counted from index 0, divides the path and belongs to the run in both
// directions. With five parts and the mixer at index 2, an upstream path gives parts 0 to 2 and a
// downstream one parts 2 to 4. The parts are borrowed, so the run must not outlive its path.
PathRun CollectPathToNode(const CTopologyPath* path)
{
    PathRun run;
    if (!path) return run;
    run.pathKind = path->pathKind;
    run.walkUpstream = path->walkUpstream;
    const std::vector<CTopologyPart*>& parts = path->Parts();
    // The size itself stands for "no mixer found", which also covers an empty path.
    size_t mixer = parts.size();
    for (size_t i = 0; i < parts.size(); ++i)
        if (IsMixerPart(parts[i])) {
            mixer = i;
            break;
        }
    if (mixer == parts.size()) {
        run.parts = parts;
        WideCopyBounded(run.name, 260, path->name);
    } else if (path->walkUpstream == 1) {
        run.parts.assign(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(mixer) + 1);
        parts[0]->GetName(run.name, 260);
    } else {
        run.parts.assign(parts.begin() + static_cast<std::ptrdiff_t>(mixer), parts.end());
        WideCopyBounded(run.name, 260, path->name);
    }
    return run;
}

std::vector<UINT> FillSwitchMenu(const PathRun& run, CMenu& menu)
{
    std::vector<UINT> localIds;
    for (auto it = run.parts.rbegin(); it != run.parts.rend(); ++it) {
        const ComRef<IAudioAutoGainControl> control(SwitchOf(*it));
        if (!control) continue;
        BOOL on = FALSE;
        control->GetEnabled(&on);
        WCHAR name[260] = {};
        (*it)->GetName(name, 260);
        UINT localId = 0;
        (*it)->GetLocalId(&localId);
        localIds.push_back(localId);
        // The id is the count after the push, so command n belongs to localIds[n - 1]: the first
        // switch found gets 1, and 0 stays free for no choice.
        menu.AppendMenu(MF_STRING | (on ? MF_CHECKED : MF_UNCHECKED), localIds.size(), name);
    }
    return localIds;
}

void ApplySwitchChoice(const PathRun& run, CMenu& menu, const std::vector<UINT>& localIds, LONG_PTR command,
                       const GUID& context)
{
    if (command <= 0 || static_cast<size_t>(command) > localIds.size()) return;
    // The new state comes from the item's check and not from the device, so the user gets the
    // opposite of what the menu showed even if the switch changed meanwhile.
    const BOOL state = (menu.GetMenuState(static_cast<UINT>(command), MF_BYCOMMAND) & MF_CHECKED) ? FALSE : TRUE;
    for (auto it = run.parts.rbegin(); it != run.parts.rend(); ++it) {
        UINT localId = 0;
        if (!(*it)->GetLocalId(&localId) || localId != localIds[command - 1]) continue;
        const ComRef<IAudioAutoGainControl> control(SwitchOf(*it));
        if (control) control->SetEnabled(state, &context);
        return;
    }
}

CTopologyPath* RecordingPath(const CTopologyEndpoint* endpoint)
{
    if (!endpoint) return nullptr;
    for (size_t i = 0; i < endpoint->paths.GetCount(); ++i)
        if (endpoint->paths.GetAt(i)->pathKind == 1) return endpoint->paths.GetAt(i);
    return nullptr;
}

// The caller owns the returned endpoint. When usable refuses it, the device is opened again by the
// stored endpoint id to set up a volume; only a volume whose Init succeeded is moved in, and from
// then on the endpoint's destructor closes it.
CTopologyEndpoint* MakeCaptureEndpoint(IMMDevice* device, UsableEndpoint usable, HWND window, const GUID& context)
{
    auto* endpoint = new CTopologyEndpoint();
    endpoint->Create(device, eCapture, TRUE);
    if (usable(*endpoint)) return endpoint;
    ComRef<CEPVolume> volume(new CEPVolume(context));
    volume->Close();
    ComRef<IMMDeviceEnumerator> enumerator;
    ComRef<IMMDevice> own;
    HRESULT hr = enumerator.Received(
        CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, enumerator.OutVoid()));
    if (SUCCEEDED(hr)) hr = own.Received(enumerator->GetDevice(endpoint->endpointId, own.Out()));
    if (SUCCEEDED(hr)) hr = volume->Init(own.Get(), 0, 0);
    if (FAILED(hr)) {
        volume.Reset();
        delete endpoint;
        return nullptr;
    }
    volume->SetTarget(window, WM_CEPVOLUME_NOTIFY);
    endpoint->epVolume = std::move(volume);
    return endpoint;
}

void WatchPart(CTopologyPart* part, HWND window, BOOL on, const GUID& context)
{
    if (!part) return;
    if (on) {
        // Target and context go in before registering, because OnNotify may run on another thread
        // as soon as the part is registered.
        part->SetNotifyTarget(window, WM_SCREEN_PART_CHANGE);
        part->ownEventContext = context;
    }
    part->RegisterNotify(on);
}

// The core-audio thread's side: it reads and queues under the lock and posts; the screen does the rest.
class CMixerDeviceWatch::CNotify final : public CIUnknownT<IMMNotificationClient> {
public:
    CNotify(Shared* shared, CMMDevice* devices) : m_shared(shared), m_devices(devices) {}

    HRESULT OnDeviceStateChanged(LPCWSTR id, DWORD state) override
    {
        // Unplugged counts as present, matching the state mask in Start; other states are reported
        // as a removal.
        Report(id, state == DEVICE_STATE_ACTIVE || state == DEVICE_STATE_UNPLUGGED);
        return S_OK;
    }
    HRESULT OnDeviceAdded(LPCWSTR id) override
    {
        Report(id, true);
        return S_OK;
    }
    HRESULT OnDeviceRemoved(LPCWSTR id) override
    {
        Report(id, false);
        return S_OK;
    }
    HRESULT OnDefaultDeviceChanged(EDataFlow, ERole, LPCWSTR) override { return S_OK; }
    HRESULT OnPropertyValueChanged(LPCWSTR id, const PROPERTYKEY key) override
    {
        if (!id || !(key == PKEY_Device_DeviceDesc)) return S_OK;
        std::lock_guard guard(m_shared->lock);
        if (!m_shared->window || !IsKnown(id)) return S_OK;
        const ComRef<IMMDevice> device(m_devices->GetDevice(id));
        WCHAR description[260] = {};
        if (!device || !MMGetDeviceDesc(device.Get(), description, 260)) return S_OK;
        // Queued before the post and under the lock, so the window's thread finds the entry when
        // the message arrives.
        m_shared->descriptions.emplace_back(id, description);
        ::PostMessageW(m_shared->window, WM_DESCRIPTION_CHANGED, 0, 0);
        return S_OK;
    }

private:
    bool IsKnown(LPCWSTR id) const
    {
        for (const std::u16string& known : m_shared->known)
            if (known == id) return true;
        return false;
    }

    void Report(LPCWSTR id, bool added)
    {
        if (!id) return;
        std::lock_guard guard(m_shared->lock);
        if (!m_shared->window) return;
        const ComRef<IMMDevice> device(m_devices->GetDevice(id));
        EDataFlow flow = eCapture;
        const bool readable = device && MMGetDataFlow(device.Get(), &flow);
        if (!readable) {
            // A capture endpoint gone for good cannot be opened any more; it still leaves the screen.
            if (!added && IsKnown(id)) Queue(m_shared->removed, id, WM_SCREEN_ENDPOINT_REMOVED);
            return;
        }
        // Render endpoints are not queued by id: the screen gets just the message, with the flow
        // in wParam.
        if (flow != eCapture) {
            if (m_shared->postRender)
                ::PostMessageW(m_shared->window, added ? WM_SCREEN_ENDPOINT_ADDED : WM_SCREEN_ENDPOINT_REMOVED, flow, 0);
            return;
        }
        if (added) {
            WCHAR instance[260] = {};
            // An empty stored id matches nothing, so two empty ids cannot pair up. Arrivals are
            // not compared with the known ids: an endpoint going from active to unplugged is
            // queued as added again.
            if (MMGetDeviceInstanceId(device.Get(), instance, 260) && !m_shared->instanceId.empty() &&
                m_shared->instanceId == instance)
                Queue(m_shared->added, id, WM_SCREEN_ENDPOINT_ADDED);
        } else if (IsKnown(id)) {
            Queue(m_shared->removed, id, WM_SCREEN_ENDPOINT_REMOVED);
        }
    }

    // The caller must hold the lock. One message goes out per entry, so a reader may take one
    // entry for each message.
    void Queue(std::deque<std::u16string>& list, LPCWSTR id, UINT message)
    {
        list.emplace_back(id);
        ::PostMessageW(m_shared->window, message, eCapture, 0);
    }

    Shared* m_shared;
    CMMDevice* m_devices;
};

CMixerDeviceWatch::CMixerDeviceWatch() = default;
CMixerDeviceWatch::~CMixerDeviceWatch() { Stop(); }

BOOL CMixerDeviceWatch::Start(HWND window, LPCWSTR instanceId, bool postRender)
{
    if (m_pDevices) return TRUE;
    {
        // Filled before the sink is registered, since a callback can come at once and reads these
        // fields.
        std::lock_guard guard(m_shared.lock);
        m_shared.window = window;
        m_shared.instanceId = instanceId ? instanceId : u"";
        m_shared.postRender = postRender;
    }
    m_pDevices = new CMMDevice(eAll, DEVICE_STATE_ACTIVE | DEVICE_STATE_UNPLUGGED);
    m_pDevices->Create();
    m_pNotify = ComRef<CNotify>(new CNotify(&m_shared, m_pDevices));
    return m_pDevices->RegisterNotify(m_pNotify.Get(), TRUE);
}

void CMixerDeviceWatch::Stop()
{
    if (!m_pDevices) return;
    {
        // The lock is let go before unregistering: that call waits for a running callback, which
        // may itself be waiting for this lock. With the window null, such a callback returns
        // without queuing.
        std::lock_guard guard(m_shared.lock);
        m_shared.window = nullptr;
    }
    // Unregistering waits for a delivery under way; the sink goes with its last reference.
    m_pDevices->RegisterNotify(m_pNotify.Get(), FALSE);
    m_pNotify.Reset();
    // Deleted after the sink is unregistered and let go, because the sink holds a plain pointer to
    // this object.
    delete m_pDevices;
    m_pDevices = nullptr;
}

void CMixerDeviceWatch::SetKnownIds(std::vector<std::u16string> ids)
{
    // Replaces the whole list. While it is empty, removals and description changes of capture
    // endpoints are not queued.
    std::lock_guard guard(m_shared.lock);
    m_shared.known = std::move(ids);
}

// Gives the oldest entry first; on an empty queue the output is left alone.
bool CMixerDeviceWatch::TakeAdded(std::u16string* id)
{
    std::lock_guard guard(m_shared.lock);
    if (m_shared.added.empty()) return false;
    *id = std::move(m_shared.added.front());
    m_shared.added.pop_front();
    return true;
}

bool CMixerDeviceWatch::TakeRemoved(std::u16string* id)
{
    std::lock_guard guard(m_shared.lock);
    if (m_shared.removed.empty()) return false;
    *id = std::move(m_shared.removed.front());
    m_shared.removed.pop_front();
    return true;
}

bool CMixerDeviceWatch::TakeDescription(std::u16string* id, std::u16string* description)
{
    std::lock_guard guard(m_shared.lock);
    if (m_shared.descriptions.empty()) return false;
    *id = std::move(m_shared.descriptions.front().first);
    *description = std::move(m_shared.descriptions.front().second);
    m_shared.descriptions.pop_front();
    return true;
}

// Stop leaves the queues filled, so entries from an earlier run can still be taken until this is
// called.
void CMixerDeviceWatch::ClearPending()
{
    std::lock_guard guard(m_shared.lock);
    m_shared.added.clear();
    m_shared.removed.clear();
    m_shared.descriptions.clear();
}
