#pragma once
// For the whole-driver tests: a client of the maker's control sets as an application is one, over
// DeviceIoControl on a filter handle: properties with an optional index or node, change events on the
// kernel's event and semaphore objects, and the persisted values as the registry holds them.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/wdm/object_manager.h"
#include "rig/testing/driver_image.h"

namespace control_client {

// A request's outcome as the client sees it: 0 or the Win32 error, and the bytes returned.
struct Reply {
    DWORD Error;
    DWORD Bytes;
};

inline DWORD ErrorOf(NTSTATUS status) { return NT_SUCCESS(status) ? 0 : RtlNtStatusToDosError(status); }
inline const DWORD kRefused = ErrorOf(STATUS_UNSUCCESSFUL);
inline const DWORD kOutOfRange = ErrorOf(STATUS_INVALID_PARAMETER);
// The access an item's basic support reports.
constexpr ULONG kGetSet = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET;
constexpr ULONG kGetOnly = KSPROPERTY_TYPE_GET;

// The property a client sends: a KSPROPERTY, then a 32-bit index (band or output mode) when given.
inline std::vector<BYTE> PropertyBytes(const GUID& set, ULONG id, ULONG flags, std::optional<ULONG> index = {})
{
    std::vector<BYTE> bytes(sizeof(KSPROPERTY) + (index ? sizeof(ULONG) : 0));
    const KSPROPERTY property{set, id, flags};
    std::memcpy(bytes.data(), &property, sizeof(property));
    if (index) std::memcpy(bytes.data() + sizeof(property), &*index, sizeof(ULONG));
    return bytes;
}

// A node property (KSP_NODE, topology flag added).
inline std::vector<BYTE> NodeBytes(const GUID& set, ULONG id, ULONG flags, ULONG node)
{
    std::vector<BYTE> bytes(sizeof(KSP_NODE));
    const KSP_NODE property{{set, id, flags | KSPROPERTY_TYPE_TOPOLOGY}, node, 0};
    std::memcpy(bytes.data(), &property, sizeof(property));
    return bytes;
}

inline Reply Send(HANDLE handle, ULONG code, const std::vector<BYTE>& in, void* out, ULONG outLength)
{
    const card_test::Reply r =
        card_test::Ioctl(handle, code, in.data(), static_cast<ULONG>(in.size()), out, outLength);
    return {r.Ok ? 0 : r.Error, r.Bytes};
}

inline Reply Get(HANDLE handle, const GUID& set, ULONG id, LONG* value, std::optional<ULONG> index = {},
                 ULONG size = sizeof(LONG))
{
    return Send(handle, IOCTL_KS_PROPERTY, PropertyBytes(set, id, KSPROPERTY_TYPE_GET, index), value, size);
}

inline Reply Set(HANDLE handle, const GUID& set, ULONG id, LONG value, std::optional<ULONG> index = {},
                 ULONG size = sizeof(LONG))
{
    return Send(handle, IOCTL_KS_PROPERTY, PropertyBytes(set, id, KSPROPERTY_TYPE_SET, index), &value, size);
}

inline Reply Basic(HANDLE handle, const GUID& set, ULONG id, std::vector<BYTE>& out)
{
    return Send(handle, IOCTL_KS_PROPERTY, PropertyBytes(set, id, KSPROPERTY_TYPE_BASICSUPPORT), out.data(),
                static_cast<ULONG>(out.size()));
}

// A persisted value as the state key holds it; none when it was never written.
inline std::optional<LONG> Persisted(DriverImage& image, const char16_t* name)
{
    RegistryValue v;
    if (RegistryStore::Default().QueryValue(image.StateKey(), name, &v) != STATUS_SUCCESS || v.data.size() != 4)
        return std::nullopt;
    LONG value = 0;
    std::memcpy(&value, v.data.data(), 4);
    return value;
}

// Writes a value no handler would write, so a later write of the real value shows.
inline void Mark(DriverImage& image, const char16_t* name)
{
    const LONG marker = 0x5A5A5A5A;
    image.SetState(name, &marker, 4);
}

// A change event as a client enables it: its own semaphore (each signal counts one) or event, and its
// event data, whose address names it to a disable. An output mode, when given, rides after the data.
class ClientEvent {
public:
    explicit ClientEvent(bool semaphore = true)
    {
        if (semaphore) {
            EXPECT_EQ(kernel_host::CreateSemaphoreHandle(0, 1000, UserMode, &handle_), STATUS_SUCCESS);
            data_.Data.NotificationType = KSEVENTF_SEMAPHORE_HANDLE;
            data_.Data.SemaphoreHandle.Semaphore = handle_;
            data_.Data.SemaphoreHandle.Adjustment = 1;
        } else {
            EXPECT_EQ(kernel_host::CreateEventHandle(NotificationEvent, FALSE, UserMode, &handle_), STATUS_SUCCESS);
            data_.Data.NotificationType = KSEVENTF_EVENT_HANDLE;
            data_.Data.EventHandle.Event = handle_;
        }
        EXPECT_EQ(ObReferenceObjectByHandle(handle_, SYNCHRONIZE, nullptr, UserMode, &object_, nullptr), STATUS_SUCCESS);
        semaphore_ = semaphore;
    }
    ~ClientEvent()
    {
        if (object_) ObDereferenceObject(object_);
        if (handle_) ObCloseHandle(handle_, UserMode);
    }
    ClientEvent(const ClientEvent&) = delete;
    ClientEvent& operator=(const ClientEvent&) = delete;

    Reply Enable(HANDLE filter, const GUID& set, ULONG id, bool oneShot = false, std::optional<ULONG> band = {},
                 std::optional<ULONG> mode = {}, ULONG dataLength = sizeof(KSEVENTDATA))
    {
        ULONG length = dataLength;
        if (mode) {
            data_.Mode = *mode;
            length = sizeof(data_);
        }
        const ULONG flags = KSEVENT_TYPE_ENABLE | (oneShot ? KSEVENT_TYPE_ONESHOT : 0);
        return Send(filter, IOCTL_KS_ENABLE_EVENT, PropertyBytes(set, id, flags, band), &data_, length);
    }
    Reply Disable(HANDLE filter)
    {
        const card_test::Reply r =
            card_test::Ioctl(filter, IOCTL_KS_DISABLE_EVENT, &data_.Data, sizeof(KSEVENTDATA), nullptr, 0);
        return {r.Ok ? 0 : r.Error, r.Bytes};
    }
    // How often it was signalled since the last look (an event counts at most once).
    LONG Taken()
    {
        if (semaphore_) {
            LONG count = 0;
            while (KeReadStateSemaphore(static_cast<PRKSEMAPHORE>(object_)) > 0) {
                EXPECT_EQ(KeWaitForSingleObject(object_, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
                ++count;
            }
            return count;
        }
        const LONG state = KeReadStateEvent(static_cast<PRKEVENT>(object_));
        KeClearEvent(static_cast<PRKEVENT>(object_));
        return state ? 1 : 0;
    }

private:
    struct {
        KSEVENTDATA Data{};
        ULONG Mode = 0;
    } data_;
    HANDLE handle_ = nullptr;
    PVOID object_ = nullptr;
    bool semaphore_ = true;
};

} // namespace control_client
