/*
 * Finds a card's render filter by comparing the device instance behind each present render
 * interface with the wanted one, then carries KS property requests to it over DeviceIoControl.
 * Open gives out a link only when the filter also answers a support probe; from then on the link
 * owns the filter handle and its event handles. Plain properties and event enabling share one
 * request builder, while node properties have their own because a node id follows the property.
 * Failures of the driver come back as NTSTATUS values.
 */
#include "outside/devicecontrol/link/driver_link.h"

#include <cstring>

#include "driver/interface/driver_property_sets.h"
#include "outside/card/client/voice_client.h"
#include "platform/ks/ks_guids.h"
#include "platform/wdm/object_manager.h"
#include "platform/win32/config_manager.h"
#include "platform/win32/device_io.h"

namespace dcs {

namespace {

std::u16string InstanceOf(const std::u16string& link)
{
    DEVPROPTYPE type = 0;
    ULONG size = 0;
    // The first call passes no buffer and has to answer CR_BUFFER_SMALL, which leaves the needed
    // byte count in size. Any other answer, or a size below one character, means there is no
    // instance id to compare.
    if (CM_Get_Device_Interface_PropertyW(link.c_str(), &DEVPKEY_Device_InstanceId, &type, nullptr, &size, 0) !=
            CR_BUFFER_SMALL ||
        size < sizeof(WCHAR))
        return {};
    // The size is in bytes, the vector in characters. The extra zero element ends the text even if
    // the stored value has no terminator.
    std::vector<WCHAR> text(size / sizeof(WCHAR) + 1, 0);
    if (CM_Get_Device_Interface_PropertyW(link.c_str(), &DEVPKEY_Device_InstanceId, &type,
                                          reinterpret_cast<BYTE*>(text.data()), &size, 0) != CR_SUCCESS ||
        type != DEVPROP_TYPE_STRING)
        return {};
    return std::u16string(text.data());
}

bool SameInstance(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Only the letters a to z are folded, by the fixed distance of 32 between the ASCII cases:
        // 'a' (97) becomes 'A' (65). Device instance ids are compared without regard to case.
        const auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

} // namespace

std::unique_ptr<DriverLink> DriverLink::Open(const std::u16string& instanceId)
{
    ULONG length = 0;
    if (CM_Get_Device_Interface_List_SizeW(&length, &KSCATEGORY_RENDER, nullptr, CM_GET_DEVICE_INTERFACE_LIST_PRESENT) !=
        CR_SUCCESS)
        return nullptr;
    std::vector<WCHAR> list(length, 0);
    if (CM_Get_Device_Interface_ListW(&KSCATEGORY_RENDER, nullptr, list.data(), length,
                                      CM_GET_DEVICE_INTERFACE_LIST_PRESENT) != CR_SUCCESS)
        return nullptr;
    // The list is a row of zero-terminated links closed by an empty one. For "ab", "cde" the
    // starts are 0, 3 and 7, and the zero at 7 ends the loop.
    for (const WCHAR* at = list.data(); *at; at += std::char_traits<char16_t>::length(at) + 1) {
        const std::u16string link(at);
        if (!SameInstance(InstanceOf(link), instanceId)) continue;
        HANDLE filter = CreateFileW(link.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (filter == INVALID_HANDLE_VALUE) continue;
        // The link owns the handle from here on, so giving up on this filter below also closes it.
        std::unique_ptr<DriverLink> link_(new DriverLink(filter));
        // Only the effects driver answers its speaker set.
        if (!link_->Supports(ORVPROPSETID_Speakers, 0)) continue;
        link_->threeDNode_ = FindNode(filter, KSNODETYPE_3D_EFFECTS);
        return link_;
    }
    return nullptr;
}

DriverLink::~DriverLink()
{
    // Each event is disabled while the filter is still open and before its handle is closed, so
    // the driver does not keep an enabled event whose handle is gone.
    for (KSEVENTDATA& data : events_) {
        DWORD returned = 0;
        DeviceIoControl(filter_, IOCTL_KS_DISABLE_EVENT, &data, sizeof data, nullptr, 0, &returned, nullptr);
        CloseHandle(data.EventHandle.Event);
    }
    CloseHandle(filter_);
}

NTSTATUS DriverLink::Send(ULONG code, const GUID& set, ULONG id, ULONG flags, std::optional<ULONG> index, void* out,
                          ULONG outLength, ULONG* returned)
{
    // The index, when there is one, lies directly behind the KSPROPERTY, and the length sent tells
    // the driver whether it is there: 24 bytes without it, 28 with it.
    BYTE request[sizeof(KSPROPERTY) + sizeof(ULONG)];
    const KSPROPERTY property{set, id, flags};
    std::memcpy(request, &property, sizeof property);
    if (index) std::memcpy(request + sizeof property, &*index, sizeof(ULONG));
    DWORD bytes = 0;
    const BOOL ok = DeviceIoControl(filter_, code, request, index ? sizeof request : sizeof property, out, outLength,
                                    &bytes, nullptr);
    if (returned) *returned = bytes;
    // The status belongs to the last failed call on this thread, so it has to be read before
    // another system call replaces it.
    return ok ? STATUS_SUCCESS : RtlGetLastNtStatus();
}

bool DriverLink::Supports(const GUID& set, ULONG id)
{
    ULONG access = 0;
    // Only the success of the probe counts; the access flags it returns are dropped.
    return NT_SUCCESS(Send(IOCTL_KS_PROPERTY, set, id, KSPROPERTY_TYPE_BASICSUPPORT, std::nullopt, &access, sizeof access));
}

NTSTATUS DriverLink::Get(const GUID& set, ULONG id, std::optional<ULONG> index, LONG* value)
{
    ULONG returned = 0;
    const NTSTATUS status = Send(IOCTL_KS_PROPERTY, set, id, KSPROPERTY_TYPE_GET, index, value, sizeof *value, &returned);
    // A short answer is no answer.
    return NT_SUCCESS(status) && returned < sizeof *value ? STATUS_UNSUCCESSFUL : status;
}

NTSTATUS DriverLink::Set(const GUID& set, ULONG id, std::optional<ULONG> index, LONG value)
{
    return Send(IOCTL_KS_PROPERTY, set, id, KSPROPERTY_TYPE_SET, index, &value, sizeof value);
}

NTSTATUS DriverLink::SendNode(ULONG node, const GUID& set, ULONG id, ULONG flags, void* value, ULONG size,
                              ULONG* returned)
{
    // The topology flag marks the request as one for a node, so the driver reads the node id
    // behind the property.
    KSP_NODE property{{set, id, flags | KSPROPERTY_TYPE_TOPOLOGY}, node, 0};
    DWORD bytes = 0;
    const BOOL ok =
        DeviceIoControl(filter_, IOCTL_KS_PROPERTY, &property, sizeof property, value, size, &bytes, nullptr);
    *returned = bytes;
    return ok ? STATUS_SUCCESS : RtlGetLastNtStatus();
}

NTSTATUS DriverLink::NodeGet(ULONG node, const GUID& set, ULONG id, void* value, ULONG size)
{
    ULONG returned = 0;
    const NTSTATUS status = SendNode(node, set, id, KSPROPERTY_TYPE_GET, value, size, &returned);
    // A get that fills less than the caller's buffer fails, just as in Get, so a caller does not
    // take a partly written value for a whole one.
    return NT_SUCCESS(status) && returned < size ? STATUS_UNSUCCESSFUL : status;
}

NTSTATUS DriverLink::NodeSet(ULONG node, const GUID& set, ULONG id, const void* value, ULONG size)
{
    ULONG returned = 0;
    return SendNode(node, set, id, KSPROPERTY_TYPE_SET, const_cast<void*>(value), size, &returned);
}

HANDLE DriverLink::EnableEvent(const GUID& set, ULONG id, std::optional<ULONG> index)
{
    HANDLE event = nullptr;
    if (!NT_SUCCESS(kernel_host::CreateEventHandle(SynchronizationEvent, FALSE, UserMode, &event))) return nullptr;
    // The entry goes into the deque before the driver sees it, because its address must be final
    // by then. Adding or removing at the end of a deque leaves the addresses of the other entries
    // as they are.
    KSEVENTDATA& data = events_.emplace_back();
    data.NotificationType = KSEVENTF_EVENT_HANDLE;
    data.EventHandle.Event = event;
    if (!NT_SUCCESS(Send(IOCTL_KS_ENABLE_EVENT, set, id, KSEVENT_TYPE_ENABLE, index, &data, sizeof data))) {
        // A refused event must leave the deque, or the destructor would disable it and close its
        // handle a second time.
        events_.pop_back();
        CloseHandle(event);
        return nullptr;
    }
    return event;
}

} // namespace dcs
