/*
 * Turns the flat item lists of an AutomationTable into property, method and event lists grouped by
 * set GUID, and copies, merges, searches and frees them. A table owns its set arrays and the item
 * array of each set. New lists are built aside and handed over only when complete; this relies on
 * AllocDescriptorArray returning zeroed memory, so that a half-built list can be freed. A pointer
 * returned by a lookup lasts only until its list is next rebuilt, replaced or freed.
 */
#include "driver/core/ks/runtime_automation_table.h"

#include <cstring>

#include "driver/core/base/descriptor_pool.h"

namespace {

// Takes both arguments by reference and clears them, so a list freed twice has nothing left to
// free.
void FreeSetList(PropertySet*& sets, ULONG& count)
{
    // A list whose allocation failed has a count but no sets.
    for (ULONG i = 0; sets && i < count; ++i) FreeDescriptorArray(sets[i].Items);
    FreeDescriptorArray(sets);
    sets = nullptr;
    count = 0;
}

// Deep copy of one set into zeroed storage.
bool CopySet(PropertySet& target, const PropertySet& source)
{
    target.Set = source.Set;
    // ItemCount is raised only after the allocation, so a failed copy is left as an empty set that
    // FreeSetList can handle.
    target.ItemCount = 0;
    target.Items = nullptr;
    if (source.ItemCount == 0) return true;
    target.Items = AllocDescriptorArray<RuntimeItem>(source.ItemCount);
    if (!target.Items) return false;
    std::memcpy(target.Items, source.Items, sizeof(RuntimeItem) * source.ItemCount);
    target.ItemCount = source.ItemCount;
    return true;
}

// Groups in two steps: collect the distinct GUIDs, then for each one count its items, allocate
// exactly that many and fill them in source order. Items of sets A, B, A give A with two items and
// B with one.
NTSTATUS BuildSetList(const PropertyItem* items, ULONGLONG itemCount, PropertySet*& outSets, ULONG& outCount)
{
    outSets = nullptr;
    outCount = 0;
    if (itemCount == 0 || !items) return STATUS_SUCCESS;

    // Distinct GUIDs in order of first appearance.
    auto* guids = AllocDescriptorArray<GUID>(itemCount);
    if (!guids) return STATUS_INSUFFICIENT_RESOURCES;
    ULONG distinct = 0;
    for (ULONGLONG i = 0; i < itemCount; ++i) {
        bool seen = false;
        for (ULONG s = 0; s < distinct && !seen; ++s) seen = guids[s] == *items[i].Set;
        if (!seen) guids[distinct++] = *items[i].Set;
    }

    auto* sets = AllocDescriptorArray<PropertySet>(distinct);
    NTSTATUS status = sets ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
    for (ULONG s = 0; s < distinct && NT_SUCCESS(status); ++s) {
        ULONG count = 0;
        for (ULONGLONG i = 0; i < itemCount; ++i)
            if (*items[i].Set == guids[s]) ++count;
        sets[s].Set = guids[s];
        sets[s].Items = AllocDescriptorArray<RuntimeItem>(count);
        if (!sets[s].Items) {
            status = STATUS_INSUFFICIENT_RESOURCES;
            break;
        }
        for (ULONGLONG i = 0; i < itemCount; ++i) {
            if (!(*items[i].Set == guids[s])) continue;
            // ItemCount starts at zero from the cleared allocation and serves as the write
            // position. Items with the same id are all kept, so get and set can have separate
            // handlers.
            sets[s].Items[sets[s].ItemCount++] = RuntimeItem{*items[i].Set, items[i].Id, items[i].Flags, items[i].Handler};
        }
    }
    FreeDescriptorArray(guids);
    if (!NT_SUCCESS(status)) {
        // The count covers sets not reached yet too; their Items are still null.
        FreeSetList(sets, distinct);
        return status;
    }
    outSets = sets;
    outCount = distinct;
    return STATUS_SUCCESS;
}

NTSTATUS CopySetList(const PropertySet* source, ULONG count, PropertySet*& outSets, ULONG& outCount)
{
    outSets = nullptr;
    outCount = 0;
    if (count == 0) return STATUS_SUCCESS;
    auto* sets = AllocDescriptorArray<PropertySet>(count);
    if (!sets) return STATUS_INSUFFICIENT_RESOURCES;
    for (ULONG i = 0; i < count; ++i) {
        if (!CopySet(sets[i], source[i])) {
            ULONG made = i + 1;
            FreeSetList(sets, made);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    outSets = sets;
    outCount = count;
    return STATUS_SUCCESS;
}

// Merged copy of one set: the target's items in order, each replaced by the source's item of the
// same id, then the source's new ids in their order.
bool MergeSet(PropertySet& merged, const PropertySet& target, const PropertySet& source)
{
    merged.Set = target.Set;
    merged.ItemCount = 0;
    merged.Items = nullptr;
    // Room for the case where no id is shared. Target ids 1, 2, 3 and source ids 2, 5 allocate
    // five places and use four: 1, the source's 2, 3, 5.
    const ULONG capacity = target.ItemCount + source.ItemCount;
    if (capacity == 0) return true;
    merged.Items = AllocDescriptorArray<RuntimeItem>(capacity);
    if (!merged.Items) return false;
    for (ULONG i = 0; i < target.ItemCount; ++i) merged.Items[merged.ItemCount++] = target.Items[i];
    for (ULONG j = 0; j < source.ItemCount; ++j) {
        bool replaced = false;
        for (ULONG i = 0; i < merged.ItemCount && !replaced; ++i) {
            if (merged.Items[i].Id == source.Items[j].Id) {
                merged.Items[i] = source.Items[j];
                replaced = true;
            }
        }
        if (!replaced) merged.Items[merged.ItemCount++] = source.Items[j];
    }
    return true;
}

NTSTATUS MergeSetList(PropertySet*& targetSets, ULONG& targetCount, const PropertySet* sourceSets, ULONG sourceCount)
{
    if (sourceCount == 0) return STATUS_SUCCESS;
    if (targetCount == 0) {
        PropertySet* copy = nullptr;
        ULONG count = 0;
        NTSTATUS status = CopySetList(sourceSets, sourceCount, copy, count);
        if (!NT_SUCCESS(status)) return status;
        FreeSetList(targetSets, targetCount);
        targetSets = copy;
        targetCount = count;
        return STATUS_SUCCESS;
    }

    // Build the whole new list first so that a failure leaves the target as it was.
    auto* merged = AllocDescriptorArray<PropertySet>(targetCount + sourceCount);
    if (!merged) return STATUS_INSUFFICIENT_RESOURCES;
    ULONG count = 0;
    bool ok = true;
    for (ULONG t = 0; t < targetCount && ok; ++t) {
        const PropertySet* from = FindPropertySet(sourceSets, sourceCount, targetSets[t].Set);
        ok = from ? MergeSet(merged[count], targetSets[t], *from) : CopySet(merged[count], targetSets[t]);
        // Counted even when the step failed, so the clean-up below covers the entry; its Items is
        // then null.
        ++count;
    }
    for (ULONG s = 0; s < sourceCount && ok; ++s) {
        // Shared sets were already merged in the first loop. Target sets A, B with source sets B,
        // C give A, the merged B, then C.
        if (FindPropertySet(targetSets, targetCount, sourceSets[s].Set)) continue;
        ok = CopySet(merged[count], sourceSets[s]);
        ++count;
    }
    if (!ok) {
        FreeSetList(merged, count);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // Nothing can fail from here on, so the old list may go.
    FreeSetList(targetSets, targetCount);
    targetSets = merged;
    targetCount = count;
    return STATUS_SUCCESS;
}

}  // namespace

const PropertySet* FindPropertySet(const PropertySet* sets, ULONG count, const GUID& set)
{
    for (ULONG i = 0; i < count; ++i)
        if (sets[i].Set == set) return &sets[i];
    return nullptr;
}

// One common flag bit is enough: an item with get and set answers a request for either, while
// flags of 0 match nothing. The first match wins, so item order matters when ids repeat.
const RuntimeItem* FindRuntimeItem(const PropertySet& set, ULONG id, ULONG flags)
{
    for (ULONG i = 0; i < set.ItemCount; ++i)
        if (set.Items[i].Id == id && (set.Items[i].Flags & flags) != 0) return &set.Items[i];
    return nullptr;
}

// The old sets go first, so after a failure, or with a null table, this table is empty; AssignSets
// instead keeps its contents on failure.
NTSTATUS RuntimeAutomationTable::BuildSets(const AutomationTable* table)
{
    FreeSets();
    if (!table) return STATUS_SUCCESS;
    RuntimeAutomationTable built{};
    NTSTATUS status = BuildSetList(table->PropertyItems, table->PropertyItemCount, built.PropertySets,
                                   built.PropertySetCount);
    if (NT_SUCCESS(status))
        status = BuildSetList(table->MethodItems, table->MethodItemCount, built.MethodSets, built.MethodSetCount);
    if (NT_SUCCESS(status))
        status = BuildSetList(table->EventItems, table->EventItemCount, built.EventSets, built.EventSetCount);
    if (!NT_SUCCESS(status)) {
        built.FreeSets();
        return status;
    }
    *this = built;
    // The arrays now belong to this table, so the local one is not freed.
    return STATUS_SUCCESS;
}

NTSTATUS RuntimeAutomationTable::AssignSets(const RuntimeAutomationTable& source)
{
    if (&source == this) return STATUS_SUCCESS;
    RuntimeAutomationTable copy{};
    NTSTATUS status = CopySetList(source.PropertySets, source.PropertySetCount, copy.PropertySets,
                                  copy.PropertySetCount);
    if (NT_SUCCESS(status))
        status = CopySetList(source.MethodSets, source.MethodSetCount, copy.MethodSets, copy.MethodSetCount);
    if (NT_SUCCESS(status))
        status = CopySetList(source.EventSets, source.EventSetCount, copy.EventSets, copy.EventSetCount);
    if (!NT_SUCCESS(status)) {
        copy.FreeSets();
        return status;
    }
    FreeSets();
    *this = copy;
    return STATUS_SUCCESS;
}

// Each list is replaced whole or not at all, but the three are merged in turn: if the method list
// fails, the property list already holds the merged result.
NTSTATUS RuntimeAutomationTable::MergeSets(const RuntimeAutomationTable& source)
{
    if (&source == this) return STATUS_SUCCESS;
    NTSTATUS status = MergeSetList(PropertySets, PropertySetCount, source.PropertySets, source.PropertySetCount);
    if (NT_SUCCESS(status)) status = MergeSetList(MethodSets, MethodSetCount, source.MethodSets, source.MethodSetCount);
    if (NT_SUCCESS(status)) status = MergeSetList(EventSets, EventSetCount, source.EventSets, source.EventSetCount);
    return status;
}

// Leaves an empty table that can be built or merged into again.
void RuntimeAutomationTable::FreeSets()
{
    FreeSetList(PropertySets, PropertySetCount);
    FreeSetList(MethodSets, MethodSetCount);
    FreeSetList(EventSets, EventSetCount);
}
