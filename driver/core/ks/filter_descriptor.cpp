/*
 * Builds, copies, merges and frees the run-time description of a KS filter. A descriptor is
 * deep-copied from static template data, then Merge lays it over a live one: each template pin is
 * paired with a matching live pin or appended, and the nodes on its path are mapped to live nodes,
 * cut into the live path or added behind the new pin. Input and output pins share the walking code
 * through a direction-aware view of connections. Pins and nodes own their buffers but are moved
 * bytewise, so plain assignment hands over ownership and only explicit Clear calls release it.
 */
#include "driver/core/ks/filter_descriptor.h"

#include <cstring>

#include "driver/core/base/descriptor_pool.h"
#include "platform/ks/ks_guids.h"

namespace {

// The output pair is emptied first and the count is set only after the copy, so pointer and count
// agree on each way out. An empty or null source is a success with an empty list. The copy is
// bytewise, so the element type must own nothing.
template <typename T>
bool CopyArray(T*& target, ULONG& targetCount, const T* source, ULONG count)
{
    target = nullptr;
    targetCount = 0;
    if (count == 0 || !source) return true;
    target = AllocDescriptorArray<T>(count);
    if (!target) return false;
    std::memcpy(target, source, sizeof(T) * count);
    targetCount = count;
    return true;
}

// Each range in its own block of its FormatSize bytes. A range that cannot be copied leaves its
// pointer empty and the count as it is.
bool CopyRanges(KSDATARANGE**& target, ULONG& targetCount, const KSDATARANGE* const* source, ULONG count)
{
    target = nullptr;
    targetCount = 0;
    if (count == 0 || !source) return true;
    target = AllocDescriptorArray<KSDATARANGE*>(count);
    if (!target) return false;
    // The count includes entries skipped below, so readers have to expect null pointers in the
    // list, as RangesCompatible does. This needs the array to arrive zeroed.
    targetCount = count;
    for (ULONG i = 0; i < count; ++i) {
        if (!source[i]) continue;
        const ULONG size = source[i]->FormatSize;
        // FormatSize covers the fields behind the header too, so an audio range is copied whole. A
        // size below the header could not even hold the GUIDs compared later.
        if (size < sizeof(KSDATARANGE)) continue;
        auto* block = static_cast<KSDATARANGE*>(AllocRangeBlock(size));
        if (!block) continue;
        std::memcpy(block, source[i], size);
        target[i] = block;
    }
    return true;
}

// The live list is replaced by a copy of the template's when the template has one.
template <typename T>
void ReplaceList(T*& live, ULONG& liveCount, const T* source, ULONG count)
{
    if (count == 0) return;
    T* copy = nullptr;
    ULONG copied = 0;
    // Copying before freeing means that a failed allocation leaves the live list and its count as
    // they were.
    if (!CopyArray(copy, copied, source, count)) return;
    FreeDescriptorArray(live);
    live = copy;
    liveCount = copied;
}

// Each range is a block of its own, so the blocks are freed before the pointer array that leads to
// them.
void FreeRanges(KSDATARANGE**& ranges, ULONG& count)
{
    for (ULONG i = 0; i < count && ranges; ++i) DriverFree(ranges[i]);
    FreeDescriptorArray(ranges);
    ranges = nullptr;
    count = 0;
}

bool IsNullGuid(const GUID& guid) { return guid == GUID_NULL; }

// A range with three null GUIDs fits anything. Otherwise major format and specifier must be equal,
// and only the subformat may be null on either side: audio PCM with WAVEFORMATEX fits audio with a
// null subformat and WAVEFORMATEX, but not PCM with DSOUND. Channels, bits and rates are not
// compared.
bool RangesCompatible(const KSDATARANGE* a, const KSDATARANGE* b)
{
    if (!a || !b) return false;
    if ((IsNullGuid(a->MajorFormat) && IsNullGuid(a->SubFormat) && IsNullGuid(a->Specifier)) ||
        (IsNullGuid(b->MajorFormat) && IsNullGuid(b->SubFormat) && IsNullGuid(b->Specifier)))
        return true;
    return a->MajorFormat == b->MajorFormat &&
           (a->SubFormat == b->SubFormat || IsNullGuid(a->SubFormat) || IsNullGuid(b->SubFormat)) &&
           a->Specifier == b->Specifier;
}

bool HasName(const UNICODE_STRING& text) { return text.Buffer && text.Length > 0; }

// Length counts bytes, so it serves as the memcmp size. The comparison is exact, including case;
// callers test both names with HasName first.
bool NamesEqual(const UNICODE_STRING& a, const UNICODE_STRING& b)
{
    return a.Length == b.Length && std::memcmp(a.Buffer, b.Buffer, a.Length) == 0;
}

// Names decide only when both nodes have one. A nameless node fits any node of its type, and its
// position on the path then settles the choice.
bool SameNode(const NodeDescriptor& live, const NodeDescriptor& templateNode)
{
    if (!(live.Type == templateNode.Type)) return false;
    if (HasName(live.Name) && HasName(templateNode.Name)) return NamesEqual(live.Name, templateNode.Name);
    return true;
}

// The live node takes the template node's word, items (the template's win) and name.
void MergeNode(NodeDescriptor& live, const NodeDescriptor& templateNode)
{
    live.Word = templateNode.Word;
    live.Automation.MergeSets(templateNode.Automation);
    if (HasName(templateNode.Name)) {
        UNICODE_STRING name{};
        // The old name is freed only once the new one exists, so a failed copy keeps it.
        if (CopyCountedString(name, templateNode.Name)) {
            FreeCountedString(live.Name);
            live.Name = name;
        }
    }
}

// One end of a connection seen in the direction of data flow: a node or a filter pin (node
// KSFILTER_NODE) and the pin number on it.
struct End {
    ULONG Node;
    ULONG Pin;
};

// Walks connections with data flow (forward from an input pin) or against it (from an output pin).
struct Direction {
    // For the connection {0, 0, 1, 1}, forward gives near {0, 0} and far {1, 1}; backward swaps
    // them. Make and SetFar swap in the same way when writing, so stored connections keep
    // data-flow order whichever way the walk goes.
    bool Forward;
    End Near(const KSTOPOLOGY_CONNECTION& c) const
    {
        return Forward ? End{c.FromNode, c.FromNodePin} : End{c.ToNode, c.ToNodePin};
    }
    End Far(const KSTOPOLOGY_CONNECTION& c) const
    {
        return Forward ? End{c.ToNode, c.ToNodePin} : End{c.FromNode, c.FromNodePin};
    }
    KSTOPOLOGY_CONNECTION Make(End near, End far) const
    {
        return Forward ? KSTOPOLOGY_CONNECTION{near.Node, near.Pin, far.Node, far.Pin}
                       : KSTOPOLOGY_CONNECTION{far.Node, far.Pin, near.Node, near.Pin};
    }
    void SetFar(KSTOPOLOGY_CONNECTION& c, End far) const
    {
        if (Forward) {
            c.ToNode = far.Node;
            c.ToNodePin = far.Pin;
        } else {
            c.FromNode = far.Node;
            c.FromNodePin = far.Pin;
        }
    }
};

// Index of the first connection whose near end is the filter pin `pin`, or the node `node` (any pin).
long FindFromPin(const KSTOPOLOGY_CONNECTION* list, ULONG count, const Direction& d, ULONG pin)
{
    for (ULONG i = 0; i < count; ++i) {
        End n = d.Near(list[i]);
        if (n.Node == KSFILTER_NODE && n.Pin == pin) return static_cast<long>(i);
    }
    return -1;
}

// Only the first hit in list order is returned, so a walk follows one path and passes over further
// branches of a node. The result -1 ends the walk.
long FindFromNode(const KSTOPOLOGY_CONNECTION* list, ULONG count, const Direction& d, ULONG node)
{
    for (ULONG i = 0; i < count; ++i)
        if (d.Near(list[i]).Node == node) return static_cast<long>(i);
    return -1;
}

}  // namespace

void FreeCountedString(UNICODE_STRING& text)
{
    FreeDescriptorArray(text.Buffer);
    text = UNICODE_STRING{};
}

// The target is overwritten without being freed, so callers pass an empty or already released
// string. A source without text gives an empty string and success; a failed allocation leaves the
// target empty as well.
bool CopyCountedString(UNICODE_STRING& target, const UNICODE_STRING& source)
{
    target = UNICODE_STRING{};
    if (!source.Buffer || source.Length == 0) return true;
    // Length is in bytes and is rounded down to whole characters: 7 becomes 6, which fills a
    // buffer of 3 WCHARs exactly.
    const USHORT length = source.Length & ~1u;
    auto* buffer = AllocDescriptorArray<WCHAR>(length / sizeof(WCHAR));
    if (!buffer) return false;
    std::memcpy(buffer, source.Buffer, length);
    target.Buffer = buffer;
    target.Length = length;
    target.MaximumLength = length;
    return true;
}

void PinDescriptor::Clear()
{
    FreeCountedString(PhysicalConnection);
    Automation.FreeSets();
    FreeDescriptorArray(Interfaces);
    FreeDescriptorArray(Mediums);
    FreeRanges(DataRanges, DataRangeCount);
    FreeCountedString(Name);
    *this = PinDescriptor{};
}

// Resetting the node after the frees keeps a later Clear or AssignNode on the same slot from
// freeing its buffers again.
void NodeDescriptor::Clear()
{
    Automation.FreeSets();
    FreeCountedString(Name);
    *this = NodeDescriptor{};
}

CFilterDescriptor::CFilterDescriptor()
    : Automation{}, PinCount(0), Pins(nullptr), NodeCount(0), Nodes(nullptr), ConnectionCount(0),
      Connections(nullptr), CategoryCount(0), Categories(nullptr), PinMap(nullptr), NodeMap(nullptr)
{
}

CFilterDescriptor::CFilterDescriptor(const FilterTemplate& filterTemplate, ULONG* pinMap, ULONG* nodeMap)
    : CFilterDescriptor()
{
    PinMap = pinMap;
    NodeMap = nodeMap;
    Automation.BuildSets(filterTemplate.Automation);
    // The count is taken over only when the array exists. A constructor returns no status, so a
    // failed allocation shows as a null array with a count of 0.
    if (filterTemplate.PinCount && (Pins = AllocDescriptorArray<PinDescriptor>(filterTemplate.PinCount))) {
        PinCount = filterTemplate.PinCount;
        for (ULONG i = 0; i < PinCount; ++i) CopyPin(Pins[i], filterTemplate.Pins[i]);
    }
    if (filterTemplate.NodeCount && (Nodes = AllocDescriptorArray<NodeDescriptor>(filterTemplate.NodeCount))) {
        NodeCount = filterTemplate.NodeCount;
        for (ULONG i = 0; i < NodeCount; ++i) CopyNode(Nodes[i], filterTemplate.Nodes[i]);
    }
    CopyArray(Connections, ConnectionCount, filterTemplate.Connections, filterTemplate.ConnectionCount);
    CopyArray(Categories, CategoryCount, filterTemplate.Categories, filterTemplate.CategoryCount);
}

CFilterDescriptor::~CFilterDescriptor() { Clear(); }

void CFilterDescriptor::Clear()
{
    Automation.FreeSets();
    // The arrays hold just the structures, so what each element owns has to be released first.
    // PinMap and NodeMap are left alone because they belong to the caller.
    for (ULONG i = 0; i < PinCount; ++i) Pins[i].Clear();
    FreeDescriptorArray(Pins);
    for (ULONG i = 0; i < NodeCount; ++i) Nodes[i].Clear();
    FreeDescriptorArray(Nodes);
    FreeDescriptorArray(Connections);
    FreeDescriptorArray(Categories);
    Pins = nullptr;
    Nodes = nullptr;
    Connections = nullptr;
    Categories = nullptr;
    PinCount = NodeCount = ConnectionCount = CategoryCount = 0;
}

// The pin is overwritten without being freed, so it has to be a fresh slot. Pointers to GUIDs
// become values here, a null category turning into GUID_NULL. PhysicalConnection stays empty, as
// the template has no such field.
void CFilterDescriptor::CopyPin(PinDescriptor& pin, const PinTemplate& t)
{
    pin = PinDescriptor{};
    pin.GlobalInstancesPossible = t.GlobalInstancesPossible;
    pin.InstancesPossible = t.InstancesPossible;
    pin.InstancesNecessary = t.InstancesNecessary;
    pin.Automation.BuildSets(t.Automation);
    CopyArray(pin.Interfaces, pin.InterfaceCount, t.Interfaces, t.InterfaceCount);
    CopyArray(pin.Mediums, pin.MediumCount, t.Mediums, t.MediumCount);
    CopyRanges(pin.DataRanges, pin.DataRangeCount, t.DataRanges, t.DataRangeCount);
    pin.DataFlow = t.DataFlow;
    pin.Communication = t.Communication;
    pin.Category = t.Category ? *t.Category : GUID_NULL;
    pin.Context = t.Context;
    if (t.Name) LookupMediaCategoryName(*t.Name, pin.Name);
}

void CFilterDescriptor::CopyNode(NodeDescriptor& node, const NodeTemplate& t)
{
    node = NodeDescriptor{};
    // Only the low 32 bits of the template's word are kept.
    node.Word = static_cast<ULONG>(t.Word);
    node.Automation.BuildSets(t.Automation);
    node.Type = t.Type ? *t.Type : GUID_NULL;
    if (t.Name) LookupMediaCategoryName(*t.Name, node.Name);
}

NTSTATUS CFilterDescriptor::AssignPin(PinDescriptor& target, const PinDescriptor& source)
{
    if (&target == &source) return STATUS_SUCCESS;
    // The shallow copy brings over the plain fields. Strings and automation sets are blanked at
    // once, because the chain below can stop before it reaches them and Clear would then free the
    // source's buffers.
    PinDescriptor copy = source;
    copy.PhysicalConnection = UNICODE_STRING{};
    copy.Automation = RuntimeAutomationTable{};
    copy.Name = UNICODE_STRING{};
    bool ok = CopyCountedString(copy.PhysicalConnection, source.PhysicalConnection) &&
              NT_SUCCESS(copy.Automation.AssignSets(source.Automation)) &&
              CopyArray(copy.Interfaces, copy.InterfaceCount, source.Interfaces, source.InterfaceCount) &&
              CopyArray(copy.Mediums, copy.MediumCount, source.Mediums, source.MediumCount) &&
              CopyRanges(copy.DataRanges, copy.DataRangeCount, source.DataRanges, source.DataRangeCount) &&
              CopyCountedString(copy.Name, source.Name);
    if (!ok) {
        // Only what was copied is owned by the copy; the rest still points into the source.
        if (copy.Interfaces == source.Interfaces) copy.Interfaces = nullptr, copy.InterfaceCount = 0;
        if (copy.Mediums == source.Mediums) copy.Mediums = nullptr, copy.MediumCount = 0;
        if (copy.DataRanges == source.DataRanges) copy.DataRanges = nullptr, copy.DataRangeCount = 0;
        copy.Clear();
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The target is released only when the copy is complete, so a failure leaves it unchanged. It
    // must be a valid or zeroed slot, since Clear frees what it finds. The assignment hands the
    // buffers over, which is why the local copy is not cleared.
    target.Clear();
    target = copy;
    return STATUS_SUCCESS;
}

NTSTATUS CFilterDescriptor::AssignNode(NodeDescriptor& target, const NodeDescriptor& source)
{
    if (&target == &source) return STATUS_SUCCESS;
    // Starting from an empty node instead of a shallow copy lets the failure path call Clear
    // directly: it finds nothing of the source's.
    NodeDescriptor copy{};
    copy.Word = source.Word;
    copy.Type = source.Type;
    if (!NT_SUCCESS(copy.Automation.AssignSets(source.Automation)) || !CopyCountedString(copy.Name, source.Name)) {
        copy.Clear();
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    target.Clear();
    target = copy;
    return STATUS_SUCCESS;
}

// The template's limits, data flow, communication and context win, while the live category stays.
// The returned status reports the automation merge only; a list or connection string that cannot
// be copied keeps its live value.
NTSTATUS CFilterDescriptor::MergePin(PinDescriptor& live, const PinDescriptor& t)
{
    live.GlobalInstancesPossible = t.GlobalInstancesPossible;
    live.InstancesPossible = t.InstancesPossible;
    live.InstancesNecessary = t.InstancesNecessary;
    live.DataFlow = t.DataFlow;
    live.Communication = t.Communication;
    live.Context = t.Context;
    NTSTATUS status = live.Automation.MergeSets(t.Automation);

    if (HasName(t.PhysicalConnection)) {
        UNICODE_STRING copy{};
        if (CopyCountedString(copy, t.PhysicalConnection)) {
            FreeCountedString(live.PhysicalConnection);
            live.PhysicalConnection = copy;
        }
    }
    ReplaceList(live.Interfaces, live.InterfaceCount, t.Interfaces, t.InterfaceCount);
    ReplaceList(live.Mediums, live.MediumCount, t.Mediums, t.MediumCount);
    if (t.DataRangeCount) {
        KSDATARANGE** copy = nullptr;
        ULONG count = 0;
        if (CopyRanges(copy, count, t.DataRanges, t.DataRangeCount)) {
            FreeRanges(live.DataRanges, live.DataRangeCount);
            live.DataRanges = copy;
            live.DataRangeCount = count;
        }
    }
    // Unlike with nodes, a live pin name is kept and the template only fills a missing one. The
    // free comes first because a string of length 0 may still hold a buffer, which the copy would
    // overwrite.
    if (!HasName(live.Name) && HasName(t.Name)) {
        FreeCountedString(live.Name);
        CopyCountedString(live.Name, t.Name);
    }
    return status;
}

// One compatible pair of ranges is enough, but it is required: a pin without data ranges on either
// side never matches.
bool CFilterDescriptor::PinsMatch(const PinDescriptor& live, const PinDescriptor& t)
{
    if (live.DataFlow != t.DataFlow || !(live.Category == t.Category)) return false;
    bool compatible = false;
    for (ULONG i = 0; i < live.DataRangeCount && !compatible; ++i)
        for (ULONG j = 0; j < t.DataRangeCount && !compatible; ++j)
            compatible = RangesCompatible(live.DataRanges[i], t.DataRanges[j]);
    if (!compatible) return false;
    // Bridge rule: analog connectors with one NONE range are told apart only by their names.
    if (live.DataRangeCount == 1 && live.DataRanges[0] && live.DataRanges[0]->Specifier == KSDATAFORMAT_SPECIFIER_NONE &&
        live.Category == KSNODETYPE_ANALOG_CONNECTOR) {
        // The ten equaliser inputs share one category and one range, so without names each would
        // match whichever free analog connector came first. A missing name therefore means no
        // match.
        if (!HasName(live.Name) || !HasName(t.Name)) return false;
        return NamesEqual(live.Name, t.Name);
    }
    return true;
}

namespace {

// Elements move bytewise and take their buffers along, so the old block is freed without clearing
// them. The capacity must be at least the count, and the new slots must arrive zeroed because
// AssignPin and AssignNode clear their target. On failure the array is untouched.
template <typename T>
bool Regrow(T*& array, ULONG count, ULONG capacity)
{
    if (capacity == 0) return true;
    T* grown = AllocDescriptorArray<T>(capacity);
    if (!grown) return false;
    if (count) std::memcpy(grown, array, sizeof(T) * count);
    FreeDescriptorArray(array);
    array = grown;
    return true;
}

// One merge of a template descriptor T into the live descriptor D.
class DescriptorMerge {
public:
    DescriptorMerge(CFilterDescriptor& live, CFilterDescriptor& t) : D(live), T(t) {}
    ~DescriptorMerge()
    {
        FreeDescriptorArray(livePinPlaced_);
        FreeDescriptorArray(liveNodeTaken_);
        FreeDescriptorArray(pinPlaced_);
        FreeDescriptorArray(nodePlaced_);
        FreeDescriptorArray(pinMap_);
        FreeDescriptorArray(nodeMap_);
    }

    NTSTATUS Run()
    {
        // D's counts grow during the merge, so the starting sizes are kept; an index below them
        // denotes an original entry.
        livePins_ = D.PinCount;
        liveNodes_ = D.NodeCount;
        // Room for the case that nothing matches is reserved up front, so the arrays do not move
        // during the walks. With 4 live and 3 template pins that is 7 slots.
        pinCap_ = D.PinCount + T.PinCount;
        nodeCap_ = D.NodeCount + T.NodeCount;
        // Every template connection is copied or cut in at most once, and each new pin or inserted node adds one.
        connCap_ = D.ConnectionCount + T.ConnectionCount + T.NodeCount + T.PinCount;
        // The extra element keeps each request nonzero for a descriptor without pins or nodes. The
        // flags are not set here, so they have to arrive zeroed.
        livePinPlaced_ = AllocDescriptorArray<BOOLEAN>(livePins_ + 1);
        liveNodeTaken_ = AllocDescriptorArray<BOOLEAN>(liveNodes_ + 1);
        pinPlaced_ = AllocDescriptorArray<BOOLEAN>(T.PinCount + 1);
        nodePlaced_ = AllocDescriptorArray<BOOLEAN>(T.NodeCount + 1);
        pinMap_ = AllocDescriptorArray<ULONG>(T.PinCount + 1);
        nodeMap_ = AllocDescriptorArray<ULONG>(T.NodeCount + 1);
        if (!livePinPlaced_ || !liveNodeTaken_ || !pinPlaced_ || !nodePlaced_ || !pinMap_ || !nodeMap_)
            return STATUS_INSUFFICIENT_RESOURCES;
        // Regrow leaves the counts alone, so a return here leaves D with the same contents, at
        // most in larger arrays.
        if (!Regrow(D.Pins, D.PinCount, pinCap_) || !Regrow(D.Nodes, D.NodeCount, nodeCap_) ||
            !Regrow(D.Connections, D.ConnectionCount, connCap_))
            return STATUS_INSUFFICIENT_RESOURCES;
        // KSFILTER_NODE is not a usable index and stands for "not placed" in both maps.
        for (ULONG i = 0; i < T.PinCount; ++i) pinMap_[i] = KSFILTER_NODE;
        for (ULONG i = 0; i < T.NodeCount; ++i) nodeMap_[i] = KSFILTER_NODE;

        for (ULONG t = 0; t < T.PinCount; ++t) {
            // An earlier pin's walk may already have placed this one as the far end of its path.
            if (pinPlaced_[t]) continue;
            ULONG match = KSFILTER_NODE;
            for (ULONG p = 0; p < livePins_ && match == KSFILTER_NODE; ++p)
                if (!livePinPlaced_[p] && CFilterDescriptor::PinsMatch(D.Pins[p], T.Pins[t])) match = p;
            if (match != KSFILTER_NODE) {
                CFilterDescriptor::MergePin(D.Pins[match], T.Pins[t]);
                // The pin is marked before the walk, so Splice cannot take it a second time as the
                // end of the same path.
                PlacePin(t, match);
                Splice(match, t);
            } else {
                AppendPinWithPath(t);
            }
        }

        // The caller's maps are written only after all walks, so an allocation failure above
        // leaves them untouched. Entry i holds the live index of template pin i, or KSFILTER_NODE
        // if it was not placed.
        if (T.PinMap)
            for (ULONG i = 0; i < T.PinCount; ++i) T.PinMap[i] = pinMap_[i];
        if (T.NodeMap)
            for (ULONG i = 0; i < T.NodeCount; ++i) T.NodeMap[i] = nodeMap_[i];
        Shrink();
        return STATUS_SUCCESS;
    }

private:
    void PlacePin(ULONG t, ULONG livePin)
    {
        pinMap_[t] = livePin;
        pinPlaced_[t] = TRUE;
        if (livePin < livePins_) livePinPlaced_[livePin] = TRUE;
    }

    void MapNode(ULONG tn, ULONG liveNode)
    {
        MergeNode(D.Nodes[liveNode], T.Nodes[tn]);
        nodeMap_[tn] = liveNode;
        nodePlaced_[tn] = TRUE;
        if (liveNode < liveNodes_) liveNodeTaken_[liveNode] = TRUE;
    }

    // The slot index is recorded before the count grows, so map, slot and result agree. On failure
    // the count stays and KSFILTER_NODE ends the caller's walk.
    ULONG AppendNode(ULONG tn)
    {
        if (D.NodeCount >= nodeCap_ || !NT_SUCCESS(CFilterDescriptor::AssignNode(D.Nodes[D.NodeCount], T.Nodes[tn])))
            return KSFILTER_NODE;
        nodeMap_[tn] = D.NodeCount;
        nodePlaced_[tn] = TRUE;
        return D.NodeCount++;
    }

    // The result is an index or -1, the same convention as the Find functions, so Splice can use
    // it as its cursor.
    long AddConnection(const KSTOPOLOGY_CONNECTION& c)
    {
        if (D.ConnectionCount >= connCap_) return -1;
        D.Connections[D.ConnectionCount] = c;
        return static_cast<long>(D.ConnectionCount++);
    }

    // An original node of D that no template node has taken yet can stand for a template node.
    bool Candidate(ULONG liveNode, ULONG tn) const
    {
        return liveNode < liveNodes_ && !liveNodeTaken_[liveNode] && SameNode(D.Nodes[liveNode], T.Nodes[tn]);
    }

    // Follows D's chain from connection c; returns the first candidate node for tn, or KSFILTER_NODE.
    ULONG FindOnChain(long c, const Direction& d, ULONG tn) const
    {
        // The step limit stops a walk round a loop: a path that repeats no connection cannot have
        // more steps than there are connections.
        for (ULONG steps = 0; c >= 0 && steps <= D.ConnectionCount; ++steps) {
            End far = d.Far(D.Connections[c]);
            if (far.Node == KSFILTER_NODE) break;
            if (Candidate(far.Node, tn)) return far.Node;
            c = FindFromNode(D.Connections, D.ConnectionCount, d, far.Node);
        }
        return KSFILTER_NODE;
    }

    bool ChainReaches(long c, const Direction& d, ULONG node) const
    {
        for (ULONG steps = 0; c >= 0 && steps <= D.ConnectionCount; ++steps) {
            End far = d.Far(D.Connections[c]);
            if (far.Node == KSFILTER_NODE) return false;
            if (far.Node == node) return true;
            c = FindFromNode(D.Connections, D.ConnectionCount, d, far.Node);
        }
        return false;
    }

    // A chain that stops at a node gives KSFILTER_NODE, which fails the range check on q in
    // Splice.
    ULONG EndPinOfChain(long c, const Direction& d) const
    {
        for (ULONG steps = 0; c >= 0 && steps <= D.ConnectionCount; ++steps) {
            End far = d.Far(D.Connections[c]);
            if (far.Node == KSFILTER_NODE) return far.Pin;
            c = FindFromNode(D.Connections, D.ConnectionCount, d, far.Node);
        }
        return KSFILTER_NODE;
    }

    // Splices the template path of pin t into D's path of the matched pin p.
    void Splice(ULONG p, ULONG t)
    {
        const Direction d{T.Pins[t].DataFlow != KSPIN_DATAFLOW_OUT};
        long dc = FindFromPin(D.Connections, D.ConnectionCount, d, p);
        long tc = FindFromPin(T.Connections, T.ConnectionCount, d, t);
        // Two cursors run along the paths: tc is the next template connection, dc the live one
        // leading to the next live node, or -1 past the end. dNear is the live end to attach to
        // when dc is -1.
        End dNear{KSFILTER_NODE, p};
        for (ULONG steps = 0; tc >= 0 && steps <= T.ConnectionCount; ++steps) {
            const End tFar = d.Far(T.Connections[tc]);
            if (tFar.Node == KSFILTER_NODE) {
                // The template path ends at a filter pin: overlay it onto the pin that ends D's chain.
                const ULONG tp = tFar.Pin;
                const ULONG q = EndPinOfChain(dc, d);
                // Position alone pairs these two pins; PinsMatch is not asked. Both must still be
                // free, and q must be an original pin.
                if (tp < T.PinCount && !pinPlaced_[tp] && q < livePins_ && !livePinPlaced_[q]) {
                    CFilterDescriptor::MergePin(D.Pins[q], T.Pins[tp]);
                    PlacePin(tp, q);
                }
                break;
            }
            const ULONG tn = tFar.Node;
            if (tn >= T.NodeCount) break;
            const long tNext = FindFromNode(T.Connections, T.ConnectionCount, d, tn);
            if (nodePlaced_[tn]) {
                tc = tNext;
                continue;
            }
            // The direct live neighbour is tried first, so paths with the same node order advance
            // in step without new connections.
            const End dFar = dc >= 0 ? d.Far(D.Connections[dc]) : End{KSFILTER_NODE, 0};
            if (dFar.Node != KSFILTER_NODE && Candidate(dFar.Node, tn)) {
                MapNode(tn, dFar.Node);
                dNear = End{dFar.Node, 0};
                dc = FindFromNode(D.Connections, D.ConnectionCount, d, dFar.Node);
                tc = tNext;
                continue;
            }
            // The search restarts at the pin rather than at dc, so a live path with another node
            // order still yields its own node instead of gaining a duplicate.
            const ULONG other = FindOnChain(FindFromPin(D.Connections, D.ConnectionCount, d, p), d, tn);
            if (other != KSFILTER_NODE) {
                // The walk moves on only when that node lies ahead of it.
                MapNode(tn, other);
                if (ChainReaches(dc, d, other)) {
                    dNear = End{other, 0};
                    dc = FindFromNode(D.Connections, D.ConnectionCount, d, other);
                }
                tc = tNext;
                continue;
            }
            const ULONG inserted = AppendNode(tn);
            if (inserted == KSFILTER_NODE) break;
            // In and out are meant along the walk: for an output pin, walked against the data
            // flow, inPin is the node's data output.
            const ULONG inPin = tFar.Pin;
            const ULONG outPin = tNext >= 0 ? d.Near(T.Connections[tNext]).Pin : 0;
            if (dc >= 0) {
                // The old far end is read before SetFar overwrites it. Going forward, cutting node
                // 9 (in 1, out 0) into {KSFILTER_NODE, 0, 5, 1} leaves {KSFILTER_NODE, 0, 9, 1}
                // and adds {9, 0, 5, 1}. dc moves to the added connection, so the next insertion
                // lands between 9 and 5.
                const End oldFar = d.Far(D.Connections[dc]);
                d.SetFar(D.Connections[dc], End{inserted, inPin});
                dc = AddConnection(d.Make(End{inserted, outPin}, oldFar));
            } else {
                AddConnection(d.Make(dNear, End{inserted, inPin}));
            }
            dNear = End{inserted, outPin};
            tc = tNext;
        }
    }

    // No live pin matched: the template pin is added with its path; nodes already placed are joined.
    void AppendPinWithPath(ULONG t)
    {
        if (D.PinCount >= pinCap_ || !NT_SUCCESS(CFilterDescriptor::AssignPin(D.Pins[D.PinCount], T.Pins[t]))) return;
        const ULONG pin = D.PinCount++;
        PlacePin(t, pin);
        const Direction d{T.Pins[t].DataFlow != KSPIN_DATAFLOW_OUT};
        long tc = FindFromPin(T.Connections, T.ConnectionCount, d, t);
        End near{KSFILTER_NODE, pin};
        for (ULONG steps = 0; tc >= 0 && steps <= T.ConnectionCount; ++steps) {
            const End far = d.Far(T.Connections[tc]);
            if (far.Node == KSFILTER_NODE) {
                // An end pin not yet placed is left for its own turn. With the main template and
                // an empty D, pin 0 stops here after node 8; pin 2 later walks backward, meets
                // node 8 as already placed and adds the closing connection itself.
                if (far.Pin < T.PinCount && pinPlaced_[far.Pin])
                    AddConnection(d.Make(near, End{KSFILTER_NODE, pinMap_[far.Pin]}));
                break;
            }
            if (far.Node >= T.NodeCount) break;
            // The walk ends at the junction, as going on would add connections behind a node that
            // is already placed.
            if (nodePlaced_[far.Node]) {
                AddConnection(d.Make(near, End{nodeMap_[far.Node], far.Pin}));
                break;
            }
            const ULONG node = AppendNode(far.Node);
            if (node == KSFILTER_NODE) break;
            AddConnection(d.Make(near, End{node, far.Pin}));
            tc = FindFromNode(T.Connections, T.ConnectionCount, d, far.Node);
            if (tc >= 0) near = End{node, d.Near(T.Connections[tc]).Pin};
        }
    }

    template <typename U>
    static void ShrinkArray(U*& array, ULONG count, ULONG capacity)
    {
        // Equality also covers a capacity of 0, where Regrow allocated nothing.
        if (count == capacity) return;
        if (count == 0) {
            FreeDescriptorArray(array);
            array = nullptr;
            return;
        }
        U* exact = AllocDescriptorArray<U>(count);
        if (!exact) return;  // the larger block serves as well
        std::memcpy(exact, array, sizeof(U) * count);
        FreeDescriptorArray(array);
        array = exact;
    }

    void Shrink()
    {
        ShrinkArray(D.Pins, D.PinCount, pinCap_);
        ShrinkArray(D.Nodes, D.NodeCount, nodeCap_);
        ShrinkArray(D.Connections, D.ConnectionCount, connCap_);
    }

    CFilterDescriptor& D;
    CFilterDescriptor& T;
    ULONG livePins_ = 0;
    ULONG liveNodes_ = 0;
    ULONG pinCap_ = 0;
    ULONG nodeCap_ = 0;
    ULONG connCap_ = 0;
    // The first two flag arrays are indexed by D's original entries, the next two by template
    // entries. They keep each live pin or node from standing for two template ones.
    BOOLEAN* livePinPlaced_ = nullptr;
    BOOLEAN* liveNodeTaken_ = nullptr;
    BOOLEAN* pinPlaced_ = nullptr;
    BOOLEAN* nodePlaced_ = nullptr;
    ULONG* pinMap_ = nullptr;
    ULONG* nodeMap_ = nullptr;
};

}  // namespace

NTSTATUS CFilterDescriptor::Merge(CFilterDescriptor& templateDescriptor)
{
    // Merging a descriptor with itself would regrow the very arrays being read as the template.
    if (&templateDescriptor == this) return STATUS_INVALID_PARAMETER;
    NTSTATUS status = Automation.MergeSets(templateDescriptor.Automation);
    DescriptorMerge merge(*this, templateDescriptor);
    NTSTATUS placed = merge.Run();
    // A placement failure outranks the automation status. The filter's automation sets have been
    // merged by then in either case.
    return NT_SUCCESS(placed) ? status : placed;
}
