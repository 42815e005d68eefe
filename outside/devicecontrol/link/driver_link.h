#pragma once
// The way to the effects driver of one card: the card's render filter found through the
// configuration manager and opened as any client opens it, basic-support probes, 32-bit property gets and
// sets (with an optional band or output-mode index after the KSPROPERTY), and change events, each on a
// kernel event of its own that the server thread waits on.
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/guid.h"
#include "platform/base/ntstatus.h"
#include "platform/ks/ks_types.h"
#include "platform/win32/win32_types.h"

namespace dcs {

class DriverLink {
public:
    // The card's render filter when its driver answers the speaker set's basic support (the effects driver
    // is present); null otherwise. The filter named by the driver's "RenderFactory" is not looked for: the
    // first render interface of the card is taken.
    static std::unique_ptr<DriverLink> Open(const std::u16string& instanceId);
    ~DriverLink();
    DriverLink(const DriverLink&) = delete;
    DriverLink& operator=(const DriverLink&) = delete;

    // The filter, open for reading and writing (the link keeps it).
    HANDLE Filter() const { return filter_; }
    // Basic support of the set's id (the capability probe).
    bool Supports(const GUID& set, ULONG id);
    // STATUS_SUCCESS or the status the driver answered with.
    NTSTATUS Get(const GUID& set, ULONG id, std::optional<ULONG> index, LONG* value);
    NTSTATUS Set(const GUID& set, ULONG id, std::optional<ULONG> index, LONG value);
    // Enables the change event of (set, id[, index]) on a new auto-reset event; the event's handle, or null
    // when the driver refuses it. Enabled events stay until the link closes.
    HANDLE EnableEvent(const GUID& set, ULONG id, std::optional<ULONG> index);
    // The filter's 3D node (~0u: none), where the effect-slot sets are asked.
    ULONG ThreeDNode() const { return threeDNode_; }
    // A value of any size at a node's property, asked without a listener id.
    NTSTATUS NodeGet(ULONG node, const GUID& set, ULONG id, void* value, ULONG size);
    NTSTATUS NodeSet(ULONG node, const GUID& set, ULONG id, const void* value, ULONG size);

private:
    explicit DriverLink(HANDLE filter) : filter_(filter) {}
    NTSTATUS Send(ULONG code, const GUID& set, ULONG id, ULONG flags, std::optional<ULONG> index, void* out,
                  ULONG outLength, ULONG* returned = nullptr);

    NTSTATUS SendNode(ULONG node, const GUID& set, ULONG id, ULONG flags, void* value, ULONG size, ULONG* returned);

    HANDLE filter_;
    ULONG threeDNode_ = ~0u;
    // The event data stays where it was enabled: its address names the event to a disable.
    std::deque<KSEVENTDATA> events_;
};

} // namespace dcs
