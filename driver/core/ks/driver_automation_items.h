#pragma once
// The items of the driver's automation tables, each listed once as runs of consecutive ids. Every
// table's size is counted from its list at compile time, so a table holds exactly what its list names.
#include <array>

#include "driver/interface/driver_property_sets.h"
#include "driver/core/ks/ks_property_handlers.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_ids.h"
#include "platform/ks/ks_types.h"

struct ControlSurfaceHandlers;

namespace automation_items {

using SurfaceHandler = PropertyHandler ControlSurfaceHandlers::*;

// A handler of the control surface (by member) or a generic one of the KS layer.
struct HandlerRef {
    SurfaceHandler Member = nullptr;
    PropertyHandler Generic = nullptr;
};
constexpr HandlerRef Surface(SurfaceHandler member) { return {member, nullptr}; }
constexpr HandlerRef Generic(PropertyHandler handler) { return {nullptr, handler}; }

// Ids First..Last of a set. A deferred run lists each id again, in its deferred form, after the run.
// A run with an event handler gives each of its ids an event item too (the filter's change events).
struct ItemRun {
    const GUID* Set = nullptr;
    ULONG First = 0;
    ULONG Last = 0;
    ULONG Flags = 0;
    HandlerRef Handler{};
    bool Deferred = false;
    SurfaceHandler Event = nullptr;

    constexpr size_t Ids() const { return size_t{Last - First} + 1; }
    constexpr size_t PropertyCount() const { return Ids() * (Deferred ? 2 : 1); }
    constexpr size_t EventCount() const { return Event != nullptr ? Ids() : 0; }
};

template <size_t N>
constexpr size_t PropertyCount(const std::array<ItemRun, N>& runs)
{
    size_t n = 0;
    for (const ItemRun& r : runs) n += r.PropertyCount();
    return n;
}

template <size_t N>
constexpr size_t EventCount(const std::array<ItemRun, N>& runs)
{
    size_t n = 0;
    for (const ItemRun& r : runs) n += r.EventCount();
    return n;
}

template <size_t A, size_t B>
constexpr std::array<ItemRun, A + B> Join(const std::array<ItemRun, A>& a, const std::array<ItemRun, B>& b)
{
    std::array<ItemRun, A + B> joined{};
    for (size_t i = 0; i < A; ++i) joined[i] = a[i];
    for (size_t i = 0; i < B; ++i) joined[A + i] = b[i];
    return joined;
}

constexpr ULONG kGet = KSPROPERTY_TYPE_GET;
constexpr ULONG kSet = KSPROPERTY_TYPE_SET;
constexpr ULONG kBasic = KSPROPERTY_TYPE_BASICSUPPORT;
constexpr ULONG kGetSetBasic = kGet | kSet | kBasic;
constexpr ULONG kGetBasic = kGet | kBasic;
constexpr ULONG kDeferred = kDeferredPropertyId;

constexpr ItemRun One(const GUID& set, ULONG id, ULONG flags, HandlerRef handler)
{
    return {&set, id, id, flags, handler};
}
constexpr ItemRun Ids(const GUID& set, ULONG first, ULONG last, ULONG flags, HandlerRef handler)
{
    return {&set, first, last, flags, handler};
}
constexpr ItemRun DeferredIds(const GUID& set, ULONG first, ULONG last, ULONG flags, HandlerRef handler)
{
    return {&set, first, last, flags, handler, true};
}
// A filter property run whose ids also raise change events.
constexpr ItemRun WithEvents(const GUID& set, ULONG first, ULONG last, ULONG flags, SurfaceHandler handler,
                             SurfaceHandler event)
{
    return {&set, first, last, flags, Surface(handler), false, event};
}

}  // namespace automation_items
