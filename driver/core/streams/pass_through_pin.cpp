/*
 * Opens the lower filter's pin once, in the constructor, and holds it by a referenced file object
 * rather than a handle. Stream reads and writes are only redirected, by putting that file object
 * into the caller's IRP, while a reset goes down as a new synchronous request. The constructor
 * also fills the shared descriptor entry from the lower pin while that entry has no property sets.
 */
#include "driver/core/streams/pass_through_pin.h"

#include <cstring>

#include "driver/core/base/descriptor_pool.h"
#include "driver/core/ks/filter_descriptor.h"
#include "driver/core/streams/ks_filter.h"
#include "driver/core/streams/lower_request.h"
#include "platform/ks/ks_ids.h"

CPassThroughPin::CPassThroughPin(NTSTATUS* status, CKsFilter* filter, ULONG pinId, bool dataFlowOut,
                                 const KSDATAFORMAT* format, PDEVICE_OBJECT lowerDevice, HANDLE lowerFilterHandle,
                                 PinDescriptor* pinEntry)
    : CKsPin(filter, pinId, dataFlowOut), m_LowerDevice(lowerDevice)
{
    *status = STATUS_INSUFFICIENT_RESOURCES;
    // The client's create name, replayed as it came: its head, then FormatSize bytes of format (which the
    // create already checked lie inside the name). An odd length gets a zero byte to make whole characters.
    const ULONG length = kPinCreateNameHead + format->FormatSize;
    // UNICODE_STRING counts bytes in a USHORT, and 0xFFFE is the largest even count that fits;
    // 0xFFFD still rounds up to it.
    if (length > 0xFFFE) {
        *status = STATUS_INVALID_PARAMETER;
        return;
    }
    // Rounds up to an even size: 147 gives 148, and 148 stays 148. The pool must be zeroed because
    // the copy does not write the extra byte.
    auto* name = static_cast<WCHAR*>(AllocateZeroedPool(PagedPool, (length + 1) & ~1u, kQueryPoolTag));
    if (!name) return;
    std::memcpy(name, KsCreateNameOf(format), length);
    UNICODE_STRING text{static_cast<USHORT>((length + 1) & ~1u), static_cast<USHORT>((length + 1) & ~1u), name};
    HANDLE handle = nullptr;
    *status = OpenKernelFile(text, lowerFilterHandle, dataFlowOut ? FILE_READ_DATA : FILE_WRITE_DATA, 0, &handle);
    ExFreePool(name);
    if (!NT_SUCCESS(*status)) return;
    *status = ReferenceFileObject(handle, &m_LowerPinFileObject);
    // Closed whether or not the reference was obtained. With the reference, the file object lives
    // on until the destructor drops it.
    CloseKernelHandle(handle);
    if (!NT_SUCCESS(*status)) return;

    // The first pin of an id learns the lower pin's property sets for every later one.
    if (!pinEntry || pinEntry->Automation.PropertySetCount != 0) return;
    // Asks for the list of set GUIDs, first without a buffer to learn its size: 208 bytes mean 13
    // sets. *status is already a success here, so a failure from now on leaves the entry without
    // sets but the pin usable.
    KSPROPERTY sets{GUID_NULL, 0, KSPROPERTY_TYPE_SETSUPPORT};
    ULONG_PTR needed = 0;
    if (SendSynchronousControl(m_LowerDevice, m_LowerPinFileObject, IOCTL_KS_PROPERTY, &sets, sizeof(sets), nullptr, 0,
                               &needed) != STATUS_BUFFER_OVERFLOW)
        return;
    const ULONG count = static_cast<ULONG>(needed / sizeof(GUID));
    GUID* guids = count ? AllocDescriptorArray<GUID>(count) : nullptr;
    if (!guids) return;
    ULONG_PTR returned = 0;
    // The second answer may be shorter or longer than the first, so the merged count is capped at
    // what was allocated.
    if (NT_SUCCESS(SendSynchronousControl(m_LowerDevice, m_LowerPinFileObject, IOCTL_KS_PROPERTY, &sets, sizeof(sets),
                                          guids, count * sizeof(GUID), &returned)))
        MergeItemlessSets(pinEntry->Automation, guids, static_cast<ULONG>(returned / sizeof(GUID)) < count
                                                           ? static_cast<ULONG>(returned / sizeof(GUID))
                                                           : count);
    FreeDescriptorArray(guids);
}

CPassThroughPin::~CPassThroughPin()
{
    // Still null when the constructor failed before it got the reference.
    if (m_LowerPinFileObject) ObDereferenceObject(m_LowerPinFileObject);
}

NTSTATUS CPassThroughPin::ReadStream(PIRP irp, CKsObject*) { return RouteRequest(irp); }

NTSTATUS CPassThroughPin::WriteStream(PIRP irp, CKsObject*) { return RouteRequest(irp); }

// The pin queues no IRP of its own, so there is nothing to take back here.
NTSTATUS CPassThroughPin::CancelIrp(PIRP) { return STATUS_SUCCESS; }

NTSTATUS CPassThroughPin::ResetState(ULONG resetValue, CKsObject*)
{
    ULONG_PTR returned = 0;
    return SendSynchronousControl(m_LowerDevice, m_LowerPinFileObject, IOCTL_KS_RESET_STATE, &resetValue,
                                  sizeof(resetValue), nullptr, 0, &returned);
}

// Does not call the lower device itself: the IRP stays with the caller, and ReadStream and
// WriteStream return this status unchanged.
NTSTATUS CPassThroughPin::RouteRequest(PIRP irp)
{
    IoGetCurrentIrpStackLocation(irp)->FileObject = m_LowerPinFileObject;
    return STATUS_NOT_IMPLEMENTED;
}
