/*
 * Expands the run lists into the flat item arrays that the automation tables point at. The
 * constructor first gives each table the size and address of its still empty array, then fills the
 * arrays, swapping each handler reference for the handler itself. Array sizes and fill loops come
 * from the same lists, so each write index ends exactly at its array's end.
 */
#include "driver/core/ks/driver_automation_tables.h"

#include "driver/interface/driver_property_sets.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_ids.h"
#include "platform/ks/ks_types.h"

namespace {

using automation_items::ItemRun;

// Builds a table with properties only; the last pair, the events, stays empty. It keeps the
// array's address, so the array must outlive the table.
template <size_t N>
constexpr AutomationTable Table(const std::array<PropertyItem, N>& properties)
{
    return AutomationTable{N, properties.data(), 0, nullptr, 0, nullptr};
}

PropertyHandler Resolve(const automation_items::HandlerRef& ref, const ControlSurfaceHandlers& h)
{
    // A pointer to the struct's first member is not a null member pointer, so DolbyDecode resolves
    // like the others.
    return ref.Member != nullptr ? h.*ref.Member : ref.Generic;
}

// Writes the property items of a list, in its order; the array was sized from the same list.
template <const auto& Runs>
void FillProperties(std::array<PropertyItem, automation_items::PropertyCount(Runs)>& items,
                    const ControlSurfaceHandlers& h)
{
    size_t n = 0;
    for (const ItemRun& run : Runs) {
        const PropertyHandler handler = Resolve(run.Handler, h);
        for (ULONG id = run.First; id <= run.Last; ++id) items[n++] = PropertyItem{run.Set, id, run.Flags, handler};
        // The deferred block follows the whole plain block: ids 0 to 15 give 16 plain items, then
        // 16 deferred ones, matching the doubled PropertyCount.
        if (run.Deferred) {
            for (ULONG id = run.First; id <= run.Last; ++id)
                items[n++] = PropertyItem{run.Set, kDeferredPropertyId | id, run.Flags, handler};
        }
    }
}

// The event items beside the properties of a list.
template <const auto& Runs>
void FillEvents(std::array<PropertyItem, automation_items::EventCount(Runs)>& items, const ControlSurfaceHandlers& h)
{
    size_t n = 0;
    for (const ItemRun& run : Runs) {
        // A skipped run takes no slot, so the two arrays drift apart: StereoDuplication id 0 is
        // property index 22 but event index 21.
        if (run.Event == nullptr) continue;
        for (ULONG id = run.First; id <= run.Last; ++id) items[n++] = PropertyItem{run.Set, id, kEventItemFlags, h.*run.Event};
    }
}

}  // namespace

// The counts the driver publishes: a list that names more or fewer items does not build.
static_assert(CDriverAutomationTables::kFilterPropertyItems == 57);
static_assert(CDriverAutomationTables::kFilterEventItems == 55);
static_assert(CDriverAutomationTables::kClientPinPropertyItems == 9);
static_assert(CDriverAutomationTables::kClientPinEventItems == 2);
// 848 and the eight slot sets' default sends.
static_assert(CDriverAutomationTables::k3DItems == 856);

CDriverAutomationTables::CDriverAutomationTables(const ControlSurfaceHandlers& h)
    : Filter{kFilterPropertyItems, filterProperties_.data(), 0, nullptr, kFilterEventItems, filterEvents_.data()},
      ClientPin{kClientPinPropertyItems, pinProperties_.data(), 0, nullptr, kClientPinEventItems, pinEvents_.data()},
      VoiceVolumeNode(Table(voiceVolume_)),
      ThreeDNode(Table(threeD_)),
      CpuResourcesNode(Table(cpuResources_)),
      NodeVolumeNode(Table(nodeVolume_)),
      SampleRateNode(Table(sampleRate_)),
      SpeakerNode(Table(speakers_)),
      EqualiserVolumeNode(Table(equaliserVolume_)),
      EqualiserAgcNode(Table(equaliserAgc_)),
      TopologyNameNode(Table(topologyName_))
{
    namespace items = automation_items;
    FillProperties<items::kFilter>(filterProperties_, h);
    FillEvents<items::kFilter>(filterEvents_, h);
    FillProperties<items::kClientPin>(pinProperties_, h);
    // FillProperties and not FillEvents, because these runs carry the event mask as their flags
    // and the event handler as their main handler.
    FillProperties<items::kClientPinEvents>(pinEvents_, h);
    // The array type checks only the count: voiceVolume_ and nodeVolume_ both hold 3 items, so
    // swapping their lists would still build.
    FillProperties<items::kVoiceVolume>(voiceVolume_, h);
    FillProperties<items::kCpuResources>(cpuResources_, h);
    FillProperties<items::kNodeVolume>(nodeVolume_, h);
    FillProperties<items::kSampleRate>(sampleRate_, h);
    FillProperties<items::kSpeakers>(speakers_, h);
    FillProperties<items::kEqualiserVolume>(equaliserVolume_, h);
    FillProperties<items::kEqualiserAgc>(equaliserAgc_, h);
    FillProperties<items::kTopologyName>(topologyName_, h);
    FillProperties<items::kThreeD>(threeD_, h);
}
