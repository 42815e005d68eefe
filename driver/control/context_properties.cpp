/*
 * Answers get, set and basic-support requests for the context values of API versions 4 and 5. Both
 * public handlers run one template, given the version's capability byte and its parameter block
 * inside the listener context. The template finds the context, moves it to the version, checks the
 * value's size and then reads or stores through the block. A refusal from that point on is
 * recorded as the block's last error, while a successful set that is not deferred marks the
 * listener as changed.
 */
#include "driver/control/context_properties.h"

#include <bit>
#include <cstring>

#include "driver/control/control_sets.h"
#include "driver/control/control_state.h"
#include "driver/control/environment_properties.h"
#include "driver/control/filter_context.h"
#include "driver/control/listener_context.h"
#include "driver/core/device/filter_device.h"

namespace {

constexpr ULONG kContextProperty = sizeof(KSP_NODE) + sizeof(LONGLONG);
// Top bit of the id: 0x80000003 stores the same distance factor as 3, with its bit in the block's
// mask, but leaves out the MarkChanged at the end of HandleContext.
constexpr ULONG kDeferredContextId = 0x80000000;
// What a request refused after it found its context records.
constexpr LONG kRefusedRequest = -2;
// Version 5's version answer: the API version and the number of effect sends.
constexpr ULONG kVersionInformation[2] = {5, 4};
constexpr LONG kHeadphoneGeometry = -1;

enum ContextId : ULONG {
    ContextNone = 0,
    ContextAll = 1,
    ContextPrimarySlot = 2,
    ContextDistanceFactor = 3,
    ContextAirAbsorptionHF = 4,
    ContextHFReference = 5,
    ContextLastError = 6,
    ContextSpeakers = 7,
    ContextVersion = 8,
    ContextMacroFx = 9,
};

// A request without a target, or with a target of another class, gives nullptr, which
// HandleContext refuses.
CFilterContext* ContextFilterOf(const PropertyRequest* request)
{
    return request->Target ? dynamic_cast<CFilterContext*>(request->Target) : nullptr;
}

// The value size of an id, or 0 for an id outside the version's table (id 0 has no value and is handled first).
template <ULONG Version> ULONG ContextValueBytes(ULONG id)
{
    switch (id) {
    case ContextAll: return sizeof(typename OrbContextParams<Version>::Values);
    case ContextPrimarySlot: return sizeof(GUID);
    case ContextDistanceFactor:
    case ContextAirAbsorptionHF:
    case ContextHFReference:
    case ContextLastError: return 4;
    // The 0 for version 4 makes HandleContext refuse the id, which is why the speaker and version
    // cases of GetContextValue need no version test of their own.
    case ContextSpeakers:
    case ContextMacroFx: return Version == 5 ? 4 : 0;
    case ContextVersion: return Version == 5 ? sizeof(kVersionInformation) : 0;
    default: return 0;
    }
}

// Copies without a size check, so the caller must have compared ValueLength with
// ContextValueBytes. The length is then cut to what was written: a 32-byte buffer used for the
// distance factor comes back as 4.
template <class T> void Put(PropertyRequest* request, const T& value)
{
    std::memcpy(request->Value, &value, sizeof(value));
    request->ValueLength = sizeof(value);
}

template <class T> T Take(const PropertyRequest* request)
{
    T value;
    std::memcpy(&value, request->Value, sizeof(value));
    return value;
}

template <ULONG Version>
bool GetContextValue(PropertyRequest* request, CFilterContext& filter, OrbContextParams<Version>& block, ULONG id)
{
    const auto all = block.GetAll();
    switch (id) {
    case ContextAll: Put(request, all); return true;
    case ContextPrimarySlot: Put(request, all.PrimaryFxSlotId); return true;
    case ContextDistanceFactor: Put(request, all.DistanceFactor); return true;
    case ContextAirAbsorptionHF: Put(request, all.AirAbsorptionHF); return true;
    case ContextHFReference: Put(request, all.HFReference); return true;
    // Reading clears: a second get with no refusal in between answers 0.
    case ContextLastError: Put(request, block.TakeLastError()); return true;
    case ContextSpeakers: {
        ULONG mask = 0;
        LONG geometry = 0;
        filter.State().Load(StateValue::SpeakerConfiguration, &mask);
        filter.State().Load(StateValue::SpeakerGeometry, &geometry);
        Put(request, Orb5SpeakerConfiguration(mask, geometry));
        return true;
    }
    case ContextVersion: Put(request, kVersionInformation); return true;
    case ContextMacroFx:
        // The version 4 Values has no such member, so the branch must vanish at compile time.
        if constexpr (Version == 5) {
            Put(request, all.MacroFxFactor);
            return true;
        }
        return false;
    default: return false;
    }
}

template <ULONG Version> bool SetContextValue(const PropertyRequest* request, OrbContextParams<Version>& block, ULONG id)
{
    switch (id) {
    case ContextAll: return block.SetAll(Take<typename OrbContextParams<Version>::Values>(request));
    case ContextPrimarySlot: return block.SetPrimaryFxSlotId(Take<GUID>(request));
    case ContextDistanceFactor: return block.SetDistanceFactor(Take<float>(request));
    case ContextAirAbsorptionHF: return block.SetAirAbsorptionHF(Take<float>(request));
    case ContextHFReference: return block.SetHFReference(Take<float>(request));
    case ContextVersion: return true;  // accepted and ignored
    // No version test is needed, since SetMacroFxFactor itself refuses on version 4.
    case ContextMacroFx: return block.SetMacroFxFactor(Take<float>(request));
    default: return false;             // the last error and the speakers are read only
    }
}

template <ULONG Version>
NTSTATUS HandleContext(PropertyRequest* request, BYTE CapabilityRecord::*gate,
                       OrbContextParams<Version> CListenerContext::*blockOf)
{
    CFilterContext* filter = ContextFilterOf(request);
    if (filter == nullptr || filter->Device() == nullptr || filter->Device()->Capabilities().*gate == 0) {
        return STATUS_UNSUCCESSFUL;
    }
    // Answered before the listener is looked up, so asking for the access flags neither needs a
    // context nor changes its version.
    if (request->Flags & KSPROPERTY_TYPE_BASICSUPPORT) {
        return DescribeAccess(request);
    }
    if (request->PropertyLength < kContextProperty) {
        return STATUS_UNSUCCESSFUL;
    }
    // The reference obtained here is given back by the Release at the end; a return added in
    // between would leak it.
    CListenerContext* context = RequestListenerContext(*filter, request);
    if (context == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    // Gets too move the context to this version.
    filter->SetGlobalReverbActive(0);
    context->SetApiVersion(Version);

    OrbContextParams<Version>& block = context->*blockOf;
    const ULONG id = request->Item->Id & ~kDeferredContextId;
    // Get wins when a request carries both flags.
    const bool get = (request->Flags & KSPROPERTY_TYPE_GET) != 0;
    const bool set = !get && (request->Flags & KSPROPERTY_TYPE_SET) != 0;
    bool done = false;
    if (get || set) {
        if (id == ContextNone) {
            request->ValueLength = 0;
            done = true;
        } else {
            const ULONG bytes = ContextValueBytes<Version>(id);
            // The buffer may be larger than the value but not smaller: all values of version 4
            // need 28 bytes, so 27 are refused.
            if (bytes != 0 && request->Value != nullptr && request->ValueLength >= bytes) {
                done = get ? GetContextValue(request, *filter, block, id) : SetContextValue(request, block, id);
            }
        }
    }
    if (!done) {
        // The code -2 lies within both versions' ranges (-4 to 0 and -6 to 0), so SetLastError
        // takes it.
        block.SetLastError(kRefusedRequest);
    } else if (set && (request->Item->Id & kDeferredContextId) == 0) {
        // A set of id 0 stores nothing but still arrives here as done and marks the listener.
        context->MarkChanged(CListenerContext::ListenerChanged);
    }
    context->Release();
    return done ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

}  // namespace

ULONG Orb5SpeakerConfiguration(ULONG channelMask, LONG geometry)
{
    // Counts speakers, not positions: mask 0x3F has six and gives 3, mask 0x63F has eight and
    // gives 5. Geometry matters only up to two speakers, and an empty mask is treated like those.
    const int speakers = std::popcount(channelMask);
    if (speakers <= 2) {
        return geometry == kHeadphoneGeometry ? 0 : 1;
    }
    if (speakers <= 4) return 2;
    if (speakers <= 6) return 3;
    if (speakers == 7) return 4;
    return 5;
}

NTSTATUS Orb4ContextHandler(PropertyRequest* request)
{
    return HandleContext<4>(request, &CapabilityRecord::Orb4, &CListenerContext::Orb4);
}

NTSTATUS Orb5ContextHandler(PropertyRequest* request)
{
    return HandleContext<5>(request, &CapabilityRecord::Orb5, &CListenerContext::Orb5);
}

void FillContextHandlers(ControlSurfaceHandlers& handlers)
{
    handlers.Orb4Context = Orb4ContextHandler;
    handlers.Orb5Context = Orb5ContextHandler;
}
