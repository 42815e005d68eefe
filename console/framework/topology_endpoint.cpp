/*
 * Turns the device topology behind an endpoint into flat paths of parts. BuildPaths lets
 * WalkConnector grow a tree from the connected part, then CollectPathParts makes a path from each
 * leaf by following the parent links, and a path without a volume or mute control is thrown away.
 * A path owns its parts and a part owns its activated controls; a part can also pass control
 * changes on to a window. Bind and ReadConnectorName stand apart from the walk and bring the
 * card's mixer registry path into a holder.
 */
#include "console/framework/topology_endpoint.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "console/framework/mm_device.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_ref.h"
#include "platform/com/com_runtime.h"
#include "platform/ks/ks_guids.h"
#include "platform/win32/text.h"
#include "platform/win32/user32/message_queue.h"

CTPCtrl* FindLastByGuid(const CTPCtrlList& controls, const GUID& iid)
{
    // The index is tested before it is lowered, so the unsigned counter cannot run below zero: 3
    // controls are visited as 2, 1, 0 and an empty list not at all.
    for (size_t i = controls.GetCount(); i-- > 0;)
        if (controls.GetAt(i)->iid == iid) return controls.GetAt(i);
    return nullptr;
}

// Appends without clearing, so a second run over the same list adds the controls again. TRUE means
// only that the count could be read; a control that fails to activate is skipped, and the list may
// stay empty.
BOOL EnumPartControls(IPart* part, CTPCtrlList& controls)
{
    UINT count = 0;
    if (!part || FAILED(part->GetControlInterfaceCount(&count))) return FALSE;
    for (UINT i = 0; i < count; ++i) {
        ComRef<IControlInterface> control;
        if (FAILED(control.Received(part->GetControlInterface(i, control.Out()))) || !control) continue;
        GUID iid;
        if (SUCCEEDED(control->GetIID(&iid))) {
            ComRef<IUnknown> activated;
            if (SUCCEEDED(activated.Received(part->Activate(CLSCTX_ALL, iid, activated.OutVoid()))) && activated)
                controls.Add(new CTPCtrl(iid, std::move(activated)));
        }
    }
    return TRUE;
}

CTopologyPart::CTopologyPart(IPart* part, BOOL withControls) : ownProcessId(static_cast<DWORD>(getpid()))
{
    Attach(part, withControls);
}

CTopologyPart::~CTopologyPart() { Detach(); }

BOOL CTopologyPart::Attach(IPart* newPart, BOOL withControls)
{
    // A null part leaves the present binding as it is; otherwise the old one, its registration
    // included, ends before the new part is stored.
    if (!newPart) return FALSE;
    Detach();
    part = ComRef<IPart>::Share(newPart);
    part->GetLocalId(&localId);
    return withControls ? EnumControls() : TRUE;
}

BOOL CTopologyPart::GetLocalId(UINT* id) { return part && id && SUCCEEDED(part->GetLocalId(id)); }

BOOL CTopologyPart::GetSubType(GUID* subType) { return part && subType && SUCCEEDED(part->GetSubType(subType)); }

BOOL CTopologyPart::GetName(LPWSTR buffer, UINT size)
{
    LPWSTR name = nullptr;
    if (!part || FAILED(part->GetName(&name)) || !name) return FALSE;
    const bool whole = buffer && size > 0 && WideCopyBounded(buffer, size, name);
    CoTaskMemFree(name);
    return whole;
}

CTPCtrl* CTopologyPart::FindControl(const IID& iid) { return FindLastByGuid(controls, iid); }

void CTopologyPart::RegisterNotify(BOOL on)
{
    if (!part || controls.GetCount() == 0) return;
    if (on) {
        // One registration per control IID, with this object as the sink each time; the other
        // branch makes a single unregister call that names only the sink.
        for (size_t i = 0; i < controls.GetCount(); ++i) part->RegisterControlChangeCallback(controls.GetAt(i)->iid, this);
        registered = TRUE;
    } else {
        part->UnregisterControlChangeCallback(this);
        registered = FALSE;
    }
}

HRESULT CTopologyPart::OnNotify(DWORD senderProcessId, LPCGUID eventContext)
{
    if (ignoreOwnProcess && senderProcessId == ownProcessId) return S_OK;
    if (ownEventContext != GUID_NULL && eventContext && *eventContext == ownEventContext) return S_OK;
    // Called on the audio service's thread: the window only ever gets a posted message, and without a
    // window there is no one to tell (a message without one would sit in the service thread's queue).
    if (targetWindow) PostMessageW(targetWindow, messageId, localId, reinterpret_cast<LPARAM>(this));
    return S_OK;
}

void CTopologyPart::Detach()
{
    // This has to precede ClearControls: RegisterNotify returns at once when the list is empty,
    // and the registration would then stay in place.
    if (registered) RegisterNotify(FALSE);
    ClearControls();
    part.Reset();
}

CTopologyPart* FindPartMatching(const CTopologyPath* path, const IID& iid)
{
    for (size_t i = path->GetCount(); i-- > 0;)
        if (path->GetAt(i)->FindControl(iid)) return path->GetAt(i);
    return nullptr;
}

CTopologyPart* FindPartBySubType(const CTopologyPath* path, const GUID& subType)
{
    if (!path) return nullptr;
    for (size_t i = path->GetCount(); i-- > 0;) {
        CTopologyPart* part = path->GetAt(i);
        if (!part) return nullptr;
        GUID type;
        if (part->GetSubType(&type) && type == subType) return part;
    }
    return nullptr;
}

CTopologyEndpoint::~CTopologyEndpoint()
{
    paths.DeleteAll();
    DropVolume();
}

void CTopologyEndpoint::DropVolume()
{
    if (!epVolume) return;
    epVolume->Close();
    epVolume.Reset();
}

// TRUE says only that a device was given: without a connected part the paths stay empty, and the
// texts are still read. PropagateName comes last because it copies deviceDesc into the paths that
// BuildPaths made.
BOOL CTopologyEndpoint::Create(IMMDevice* device, EDataFlow dataFlow, BOOL throughMixers)
{
    if (!device) return FALSE;
    Reset();
    BuildPaths(device, dataFlow, paths, throughMixers);
    MMGetDeviceId(device, endpointId, 260);
    MMGetFriendlyName(device, friendlyName, 260);
    MMGetDeviceDesc(device, deviceDesc, 260);
    PropagateName();
    return TRUE;
}

// Adds to the paths already held. New paths have an empty name until PropagateName runs; the
// volume and the endpoint's texts are not touched.
BOOL CTopologyEndpoint::Rebuild(IMMDevice* device, EDataFlow dataFlow, BOOL throughMixers)
{
    return BuildPaths(device, dataFlow, paths, throughMixers);
}

void CTopologyEndpoint::PropagateName()
{
    for (size_t i = 0; i < paths.GetCount(); ++i) WideCopyBounded(paths.GetAt(i)->name, 260, deviceDesc);
}

void CTopologyEndpoint::Reset()
{
    paths.DeleteAll();
    DropVolume();
}

BOOL CTopologyEndpoint::BuildPaths(IMMDevice* device, EDataFlow dataFlow, CTopologyCollection<CTopologyPath*>& paths,
                                   BOOL throughMixers)
{
    const BOOL upstream = dataFlow == eRender;
    PartTree tree;
    {
        const ComRef<IPart> connected(MMGetConnectedPart(device));
        if (!connected) return FALSE;
        WalkConnector(connected.Get(), upstream, tree, nullptr, TRUE, throughMixers);
    }
    // Each leaf gives a path with part objects of its own. If two branches meet in one sum node,
    // that node appears as a separate CTopologyPart in both paths.
    for (const PartTree::Node* leaf : tree.Leaves()) {
        auto* path = new CTopologyPath();
        path->walkUpstream = upstream ? 1 : 0;
        CollectPathParts(tree, leaf, path->walkUpstream, path);
        if (path->GetCount() > 0 && (FindPartMatching(path, IID_IAudioVolumeLevel) || FindPartMatching(path, IID_IAudioMute)))
            paths.Add(path);
        else
            delete path;
    }
    return TRUE;
}

void CTopologyEndpoint::WalkConnector(IPart* part, BOOL upstream, PartTree& tree, PartTree::Node* parent, BOOL atRoot,
                                      BOOL throughMixers)
{
    // While crossing holds, a connector neighbour is not stored: the walk goes on from the part at
    // its other side, still at top level, and the rest of this list is left out. Once an ordinary
    // part has been added, or below the top level, a connector becomes a leaf instead.
    BOOL crossing = atRoot;
    const BOOL topLevel = atRoot;
    ComRef<IPartsList> list;
    if (FAILED(list.Received(upstream ? part->EnumPartsIncoming(list.Out()) : part->EnumPartsOutgoing(list.Out()))) ||
        !list)
        return;
    UINT count = 0;
    if (FAILED(list->GetCount(&count))) count = 0;
    auto add = [&](ComRef<IPart> neighbour) {
        return topLevel ? tree.AddTopLevel(std::move(neighbour)) : tree.AppendChild(parent, std::move(neighbour));
    };
    for (UINT i = 0; i < count; ++i) {
        ComRef<IPart> held;
        PartType type;
        // A neighbour that cannot be read ends this level; the nodes added before it stay in the
        // tree.
        if (FAILED(held.Received(list->GetPart(i, held.Out()))) || !held) break;
        if (FAILED(held->GetPartType(&type))) break;
        if (type == Connector) {
            if (crossing) {
                ComRef<IConnector> connector;
                ComRef<IConnector> other;
                ComRef<IPart> otherPart;
                if (SUCCEEDED(held->QueryInterface(IID_IConnector, connector.OutVoid())) &&
                    SUCCEEDED(connector->ConnectedTo(other.Out())) &&
                    SUCCEEDED(other->QueryInterface(IID_IPart, otherPart.OutVoid())))
                    WalkConnector(otherPart.Get(), upstream, tree, parent, TRUE, throughMixers);
                held.Reset();
                break;
            }
            add(std::move(held));  // a connector ends its branch
            continue;
        }
        // The tree takes over the reference below, so this plain pointer stays usable for the
        // subtype check and the recursion.
        IPart* neighbour = held.Get();
        PartTree::Node* node = add(std::move(held));
        GUID subType;
        if (!throughMixers && SUCCEEDED(neighbour->GetSubType(&subType)) &&
            (subType == KSNODETYPE_MUX || subType == KSNODETYPE_SUM))
            break;  // the mixer stays as a leaf and its siblings are not visited
        crossing = FALSE;
        WalkConnector(neighbour, upstream, tree, node, FALSE, throughMixers);
    }
}

void CTopologyEndpoint::CollectPathParts(const PartTree&, const PartTree::Node* leaf, UINT walkUpstream, CTopologyPath* path)
{
    // Kind 1 is left to a walk that is not upstream and meets none of the four node types below. A
    // capture path of volume, mute and connector gets 1; the same path with a line connector node
    // gets 2. RecordingPath selects by this value.
    path->pathKind = 2;
    if (walkUpstream != 1) {
        path->pathKind = 1;
        for (const PartTree::Node* n = leaf; n; n = n->parent) {
            GUID subType;
            if (SUCCEEDED(n->value->GetSubType(&subType)) &&
                (subType == KSNODETYPE_SPDIF_INTERFACE || subType == KSNODETYPE_SPEAKER ||
                 subType == KSNODETYPE_HEADPHONES || subType == KSNODETYPE_LINE_CONNECTOR)) {
                path->pathKind = 2;
                break;
            }
        }
    }
    // Going from leaf to root fixes the stored order: a walk that met volume, mute, connector is
    // kept as connector at 0, mute at 1 and volume at 2.
    for (const PartTree::Node* n = leaf; n; n = n->parent) path->Add(new CTopologyPart(n->value.Get(), TRUE));
}

// The device is preferred, and its refusal is final even with an endpoint at hand. The old feature
// and text are cleared first; a path that cannot be read gives FALSE but leaves the new feature
// bound.
BOOL CTopologyEndpoint::Bind(MixerRegPathHolder* holder, IKVApi* device, IKVEndpoint* endpoint)
{
    if (!holder) return FALSE;
    holder->feature.Reset();
    holder->text[0] = 0;
    if (device) {
        if (FAILED(holder->feature.Received(device->GetFeature(IID_KIVAMixerRegPath, holder->feature.OutVoid()))) || !holder->feature)
            return FALSE;
    } else if (endpoint) {
        ComRef<IKVAdapter> adapter;
        if (FAILED(adapter.Received(endpoint->GetAdapter(adapter.Out()))) || !adapter) return FALSE;
        if (FAILED(holder->feature.Received(adapter->GetFeature(IID_KIVAMixerRegPath, holder->feature.OutVoid()))) ||
            !holder->feature)
            return FALSE;
    } else {
        return FALSE;
    }
    return ReadConnectorName(holder, 260);
}

BOOL CTopologyEndpoint::ReadConnectorName(MixerRegPathHolder* holder, UINT size)
{
    if (!holder || !holder->feature || size == 0) return FALSE;
    char path[520] = {};
    UINT needed = 0;
    if (FAILED(holder->feature->GetPath(sizeof(path), path, &needed))) return FALSE;
    path[sizeof(path) - 1] = 0;
    return MixerRegPathTail(path, holder->text, std::min<UINT>(size, 260)) ? TRUE : FALSE;
}

bool MixerRegPathTail(const char* path, WCHAR* tail, UINT chars)
{
    // Cuts after the first backslash only: "A\B\C" gives "B\C". The tail keeps its old content
    // when there is no separator or the conversion fails, and a result cut to fit still returns
    // true.
    const char* rest = std::strchr(path, '\\');
    if (!rest) return false;
    WCHAR wide[520] = {};
    if (MultiByteToWideChar(CP_ACP, 0, rest + 1, -1, wide, 520) == 0) return false;
    WideCopyBounded(tail, chars, wide);
    return true;
}
