#pragma once
// The device-topology walk behind one endpoint: from the card part the endpoint is connected to, along
// the data, every branch becomes a path of parts; the paths that carry a volume or mute control are kept,
// each part with its activated control interfaces and an optional change-notification sink.
#include <utility>
#include <vector>

#include "console/framework/ci_unknown_t.h"
#include "console/framework/ep_volume.h"
#include "console/framework/kiva_interfaces.h"
#include "console/framework/topology_tree.h"
#include "platform/com/com_ref.h"

template <class T>
class CTopologyCollection {
public:
    explicit CTopologyCollection(bool ownsElements = true) : m_owns(ownsElements) {}
    virtual ~CTopologyCollection() { DeleteAll(); }
    CTopologyCollection(const CTopologyCollection&) = delete;
    CTopologyCollection& operator=(const CTopologyCollection&) = delete;

    T GetAt(size_t index) const { return index < m_items.size() ? m_items[index] : nullptr; }
    size_t GetCount() const { return m_items.size(); }
    void Add(T item) { m_items.push_back(item); }
    // Deletes the elements when owning, and empties the list.
    void DeleteAll()
    {
        if (m_owns)
            for (T item : m_items) delete item;
        m_items.clear();
    }

protected:
    std::vector<T> m_items;
    bool m_owns;
};

class CTPCtrl {
public:
    CTPCtrl(const IID& iid, ComRef<IUnknown> control) : iid(iid), control(std::move(control)) {}
    virtual ~CTPCtrl() { Clear(); }
    CTPCtrl(const CTPCtrl&) = delete;
    CTPCtrl& operator=(const CTPCtrl&) = delete;
    virtual void Clear()
    {
        control.Reset();
        iid = GUID_NULL;
    }

    IID iid;
    ComRef<IUnknown> control;  // the object IPart::Activate gave for iid
};

using CTPCtrlList = CTopologyCollection<CTPCtrl*>;

// The control with the IID, searched from the last control down; null when none.
CTPCtrl* FindLastByGuid(const CTPCtrlList& controls, const GUID& iid);
// Every control interface of the part that can be activated, appended to the list.
BOOL EnumPartControls(IPart* part, CTPCtrlList& controls);

class CTopologyPart : public CIUnknownT<IControlChangeNotify> {
public:
    CTopologyPart(IPart* part, BOOL withControls);
    ~CTopologyPart() override;

    BOOL Attach(IPart* part, BOOL withControls);
    BOOL GetLocalId(UINT* id);
    BOOL GetSubType(GUID* subType);
    // TRUE only when the whole name fitted; the buffer gets the (cut) name either way.
    BOOL GetName(LPWSTR buffer, UINT size);
    CTPCtrl* FindControl(const IID& iid);
    void SetNotifyTarget(HWND window, UINT message)
    {
        targetWindow = window;
        messageId = message;
    }
    void RegisterNotify(BOOL on);
    HRESULT OnNotify(DWORD senderProcessId, LPCGUID eventContext) override;
    BOOL EnumControls() { return EnumPartControls(part.Get(), controls); }
    void ClearControls() { controls.DeleteAll(); }
    void Detach();

    DWORD ownProcessId;
    HWND targetWindow = nullptr;
    UINT messageId = 0;
    BOOL registered = FALSE;
    BOOL ignoreOwnProcess = FALSE;
    UINT localId = 0;
    GUID ownEventContext = GUID_NULL;
    ComRef<IPart> part;
    CTPCtrlList controls;
};

class CTopologyPath : public CTopologyCollection<CTopologyPart*> {
public:
    // The parts go from the branch's far end to the part next to the endpoint's connection.
    UINT pathKind = 0;
    UINT walkUpstream = 0;
    WCHAR name[260] = {};

    const std::vector<CTopologyPart*>& Parts() const { return m_items; }
};

// The first part, from the last down, that has a control with the IID.
CTopologyPart* FindPartMatching(const CTopologyPath* path, const IID& iid);
// The first part, from the last down, whose subtype is the GUID; a part whose subtype cannot be read is
// skipped; NULL when none.
CTopologyPart* FindPartBySubType(const CTopologyPath* path, const GUID& subType);

struct MixerRegPathHolder {
    ComRef<IKVMixerRegPath> feature;
    WCHAR text[260] = {};  // the mixer registry path without its first part
};

using PartTree = TopologyTree<ComRef<IPart>>;

// The card's mixer registry path (8-bit text, "<first part>\\<rest>") without its first part, widened from
// the ANSI code page into `chars` characters, cut and terminated. False when the path has no separator.
bool MixerRegPathTail(const char* path, WCHAR* tail, UINT chars);

class CTopologyEndpoint {
public:
    CTopologyEndpoint() = default;
    virtual ~CTopologyEndpoint();
    CTopologyEndpoint(const CTopologyEndpoint&) = delete;
    CTopologyEndpoint& operator=(const CTopologyEndpoint&) = delete;

    BOOL Create(IMMDevice* device, EDataFlow dataFlow, BOOL throughMixers);
    BOOL Rebuild(IMMDevice* device, EDataFlow dataFlow, BOOL throughMixers);
    void PropagateName();
    void Reset();

    static BOOL BuildPaths(IMMDevice* device, EDataFlow dataFlow, CTopologyCollection<CTopologyPath*>& paths,
                           BOOL throughMixers);
    // Walks the part's neighbours in the direction into the tree.
    static void WalkConnector(IPart* part, BOOL upstream, PartTree& tree, PartTree::Node* parent, BOOL atRoot,
                              BOOL throughMixers);
    static void CollectPathParts(const PartTree& tree, const PartTree::Node* leaf, UINT walkUpstream, CTopologyPath* path);
    // Binds the holder to the card's mixer-registry-path feature, from the device or else the endpoint's adapter.
    static BOOL Bind(MixerRegPathHolder* holder, IKVApi* device, IKVEndpoint* endpoint);
    // The holder's path without its first part ("HKEY_LOCAL_MACHINE\"), at most size characters.
    static BOOL ReadConnectorName(MixerRegPathHolder* holder, UINT size);

    CTopologyCollection<CTopologyPath*> paths{true};
    WCHAR endpointId[260] = {};
    WCHAR friendlyName[260] = {};
    WCHAR deviceDesc[260] = {};
    ComRef<CEPVolume> epVolume;

private:
    void DropVolume();
};
