/*
 * Searches the parts of an audio adapter for a control such as a mute or an input selector,
 * starting from an endpoint. FindTopologyControl crosses from the endpoint to the adapter's
 * connector and picks the direction, Walk visits the neighbours recursively, and Qualify decides
 * on each part. The functions at the end wrap this for callers that hold only an endpoint id. A
 * control that is found carries one reference, which passes through every level to the caller.
 */
#include "studio/shared/topology_finder.h"

#include <string_view>

#include "platform/base/wide_string.h"
#include "platform/com/com_runtime.h"

namespace {

// Deeper than any card's topology: a walk that gets here is going round in circles.
constexpr int kDeepestWalk = 64;

bool IsEmpty(LPCWSTR name) { return !name || !*name; }

// A part whose name cannot be read counts as not matching. The name is allocated by the call and
// must be freed here.
bool PartNamed(IPart* part, LPCWSTR name)
{
    LPWSTR own = nullptr;
    if (FAILED(part->GetName(&own)) || !own) return false;
    const bool equal = WideEqualNoCase(own, name);
    CoTaskMemFree(own);
    return equal;
}

ComRef<IPartsList> Neighbours(IPart* part, bool incoming)
{
    ComRef<IPartsList> list;
    const HRESULT hr = incoming ? part->EnumPartsIncoming(list.Out()) : part->EnumPartsOutgoing(list.Out());
    // A null list is how both walks learn that the path ends here.
    if (FAILED(hr)) list.Reset();
    return list;
}

// Whether the walk beyond the part reaches a part of that name.
bool Reaches(IPart* from, LPCWSTR name, bool incoming, int depth)
{
    if (depth > kDeepestWalk) return false;
    ComRef<IPartsList> list = Neighbours(from, incoming);
    UINT count = 0;
    if (!list || FAILED(list->GetCount(&count))) return false;
    for (UINT i = 0; i < count; ++i) {
        ComRef<IPart> next;
        // A part that cannot be fetched ends the search of this list, including the neighbours
        // after it.
        if (FAILED(list->GetPart(i, next.Out())) || !next) return false;
        if (PartNamed(next.Get(), name) || Reaches(next.Get(), name, incoming, depth + 1)) return true;
    }
    return false;
}

// The endpoint of the id, through a new enumerator; null when either call fails.
IMMDevice* EndpointById(LPCWSTR endpointId)
{
    ComRef<IMMDeviceEnumerator> enumerator;
    if (FAILED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, enumerator.OutVoid())))
        return nullptr;
    IMMDevice* device = nullptr;
    if (FAILED(enumerator->GetDevice(endpointId, &device))) return nullptr;
    return device;
}

// T must be the interface that iid names, because the pointer found is cast without another query.
// On FALSE *control is left as it was.
template <class T>
BOOL Lookup(LPCWSTR endpointId, LPCWSTR name, REFIID iid, T** control)
{
    IMMDevice* device = EndpointById(endpointId);
    if (!device) return FALSE;
    CTopologyFinder finder;
    // The finder takes over the device's reference, so it is not released here, even when nothing
    // is found.
    IUnknown* found = finder.FindTopologyControl(device, name, iid);
    if (!found) return FALSE;
    *control = static_cast<T*>(found);
    return TRUE;
}

}  // namespace

IUnknown* CTopologyFinder::FindTopologyControl(IMMDevice* device, LPCWSTR name, REFIID iid)
{
    // Adopts the caller's reference without adding one, so every return below releases the device.
    ComRef<IMMDevice> owned(device);
    if (!owned) return nullptr;
    ComRef<IDeviceTopology> topology;
    const HRESULT activated = owned->Activate(IID_IDeviceTopology, CLSCTX_ALL, nullptr, topology.OutVoid());
    owned.Reset();
    if (FAILED(activated) || !topology) return nullptr;
    ComRef<IConnector> own;
    // An endpoint's own topology has just this one connector; ConnectedTo leads from it to the
    // adapter, where the parts are.
    if (FAILED(topology->GetConnector(0, own.Out())) || !own) return nullptr;
    topology.Reset();
    ComRef<IConnector> adapterSide;
    DataFlow flow = In;
    if (FAILED(own->ConnectedTo(adapterSide.Out())) || !adapterSide || FAILED(adapterSide->GetDataFlow(&flow))) return nullptr;
    ComRef<IPart> start;
    // The connector and the part are two interfaces of one object, and the walk needs the part.
    if (FAILED(adapterSide->QueryInterface(IID_IPart, start.OutVoid())) || !start) return nullptr;
    UINT localId = 0;
    if (FAILED(start->GetLocalId(&localId))) return nullptr;
    // Data leaving the adapter at this connector comes from the parts before it: walk those.
    return Walk(start.Get(), localId, name, iid, flow == Out, 0);
}

// Tests each neighbour before going beyond it, so a nearer part wins over those behind it.
// fromLocalId is the id of the part the step came from: when part 3 leads to a selector, 3 is the
// input to select.
IUnknown* CTopologyFinder::Walk(IPart* from, UINT fromLocalId, LPCWSTR name, REFIID iid, bool incoming, int depth)
{
    if (depth > kDeepestWalk) return nullptr;
    ComRef<IPartsList> list = Neighbours(from, incoming);
    UINT count = 0;
    if (!list || FAILED(list->GetCount(&count))) return nullptr;
    for (UINT i = 0; i < count; ++i) {
        ComRef<IPart> next;
        PartType type = Connector;
        // A failure gives up this list only; the level above goes on with its next neighbour.
        if (FAILED(list->GetPart(i, next.Out())) || !next || FAILED(next->GetPartType(&type))) return nullptr;
        if (IUnknown* found = Qualify(next.Get(), fromLocalId, name, iid, incoming, depth)) return found;
        UINT nextLocalId = 0;
        if (FAILED(next->GetLocalId(&nextLocalId))) return nullptr;
        if (IUnknown* found = Walk(next.Get(), nextLocalId, name, iid, incoming, depth + 1)) return found;
    }
    return nullptr;
}

// The control the part gives for the IID when the part qualifies, else null.
IUnknown* CTopologyFinder::Qualify(IPart* part, UINT fromLocalId, LPCWSTR name, REFIID iid, bool incoming, int depth)
{
    PartType type = Connector;
    if (FAILED(part->GetPartType(&type))) return nullptr;
    ComRef<IUnknown> control;
    // Subunits hand out their controls through Activate. A connector qualifies only when
    // IConnector itself is wanted.
    if (type == Subunit) {
        if (FAILED(part->Activate(CLSCTX_ALL, iid, control.OutVoid())) || !control) return nullptr;
    } else if (iid == IID_IConnector) {
        if (FAILED(part->QueryInterface(IID_IConnector, control.OutVoid())) || !control) return nullptr;
    } else {
        return nullptr;
    }
    if (IsEmpty(name)) {
        if (iid == IID_IAudioInputSelector) {
            // The selector's input that leads to the endpoint becomes the selected one.
            auto* selector = static_cast<IAudioInputSelector*>(control.Get());
            // A selector names its inputs by the local ids of the parts connected to them, so the
            // id of the previous part can be passed as it is.
            selector->SetSelection(fromLocalId, nullptr);
            UINT selected = 0;
            selector->GetSelection(&selected);
        }
    } else if (!PartNamed(part, name) && !Reaches(part, name, incoming, depth + 1)) {
        return nullptr;
    }
    // The part is borrowed from the walk and ComRef adopts what it is given, so the kept reference
    // has to be added first.
    part->AddRef();
    part_ = ComRef<IPart>(part);
    // Gives the reference to the caller, who must release it.
    return control.Detach();
}

BOOL FindEndpointAgc(LPCWSTR endpointId, LPCWSTR partName, IAudioAutoGainControl** control)
{
    if (!control || !endpointId || IsEmpty(partName)) return FALSE;
    return Lookup(endpointId, partName, IID_IAudioAutoGainControl, control);
}

// A missing name is accepted here and takes the first mute on the way.
BOOL FindEndpointMute(LPCWSTR endpointId, LPCWSTR partName, IAudioMute** control)
{
    if (!control || !endpointId) return FALSE;
    return Lookup(endpointId, partName, IID_IAudioMute, control);
}

BOOL FindEndpointInputSelector(LPCWSTR endpointId, IAudioInputSelector** control)
{
    if (!control || !endpointId) return FALSE;
    return Lookup(endpointId, u"", IID_IAudioInputSelector, control);
}
