/*
 * Carries one device-control IRP from the KS object list to the handler or pin that answers it.
 * The object is found from the file object's FsContext and kept referenced while DispatchOnObject
 * sorts the request by its function code. Property and event requests work on a captured copy of
 * the caller's buffers, gathered into a PropertyRequest for the object's dispatchers. Stream and
 * reset requests go to the pin in FsContext2 and are refused on a handle that has none. The
 * returned status also decides who owns the IRP afterwards, so STATUS_NOT_IMPLEMENTED and
 * STATUS_PENDING are passed back with nothing copied.
 */
#include "driver/core/ks/ks_device_control.h"

#include <cstring>

#include "driver/core/ks/ks_object.h"
#include "driver/core/ks/ks_pin.h"
#include "driver/core/base/pool.h"
#include "platform/ks/ks_types.h"

namespace {

// The caller's property and value, copied into the driver's own memory before any handler sees them;
// the value goes back to the caller only when the request succeeds.
class CapturedBuffers {
public:
    // The request's Property and Value point into this block, so a handler that returns
    // STATUS_PENDING must not keep those pointers.
    ~CapturedBuffers() { DriverFree(block_); }

    NTSTATUS Capture(const void* property, ULONG propertyLength, void* value, ULONG valueLength)
    {
        // The limit applies before null pointers zero the lengths, so a null buffer with a huge
        // length is refused too. It also keeps the sums below small: at most 0x200000 for both
        // parts.
        if (propertyLength > kMaxCapturedRequestBytes || valueLength > kMaxCapturedRequestBytes)
            return STATUS_INVALID_PARAMETER;
        if (!property) propertyLength = 0;
        if (!value) valueLength = 0;
        userValue_ = value;
        propertyLength_ = propertyLength;
        valueLength_ = valueLength;
        const ULONG valueOffset = Align8(propertyLength);
        // With nothing to copy, both pointers stay null and the capture still succeeds, so
        // handlers must expect a null Value.
        if (propertyLength + valueLength == 0) return STATUS_SUCCESS;
        block_ = static_cast<BYTE*>(AllocateZeroedPool(NonPagedPool, valueOffset + valueLength, kQueryPoolTag));
        if (!block_) return STATUS_INSUFFICIENT_RESOURCES;
        if (propertyLength) std::memcpy(block_, property, propertyLength);
        if (valueLength) std::memcpy(block_ + valueOffset, value, valueLength);
        property_ = propertyLength ? block_ : nullptr;
        value_ = valueLength ? block_ + valueOffset : nullptr;
        return STATUS_SUCCESS;
    }

    void CopyBack(ULONG length) const
    {
        if (userValue_ && value_) std::memcpy(userValue_, value_, length < valueLength_ ? length : valueLength_);
    }

    PVOID Property() const { return property_; }
    ULONG PropertyLength() const { return propertyLength_; }
    PVOID Value() const { return value_; }

private:
    // One allocation holds both copies: the property at its start, the value at an aligned offset
    // behind it.
    BYTE* block_ = nullptr;
    PVOID property_ = nullptr;
    PVOID value_ = nullptr;
    PVOID userValue_ = nullptr;
    ULONG propertyLength_ = 0;
    ULONG valueLength_ = 0;
};

// Builds the request of a property or event enable from the captured buffers.
void FillRequest(PropertyRequest& request, const CapturedBuffers& buffers, ULONG outputLength)
{
    request.PropertyLength = buffers.PropertyLength();
    request.Property = buffers.Property();
    // This is the length the caller claimed, even if the value pointer was null; a handler has to
    // test Value before it trusts ValueLength.
    request.ValueLength = outputLength;
    request.Value = buffers.Value();
    request.NodeId = KSFILTER_NODE;
    request.Flags = 0;
    // A property shorter than KSP_NODE carries no node and keeps KSFILTER_NODE. The node is read
    // whatever the flags say; ChooseTable uses it only when the topology flag is set.
    if (request.Property && request.PropertyLength >= sizeof(KSP_NODE)) {
        KSP_NODE node{};
        std::memcpy(&node, request.Property, sizeof(node));
        request.NodeId = node.NodeId;
    }
    if (request.Property && request.PropertyLength >= sizeof(KSPROPERTY)) {
        KSPROPERTY property{};
        std::memcpy(&property, request.Property, sizeof(property));
        request.Flags = property.Flags;
    }
}

NTSTATUS DispatchOnObject(CKsObject* object, PIRP irp, ULONG_PTR* information)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    PFILE_OBJECT file = stack->FileObject;
    auto* pin = static_cast<CKsPin*>(file->FsContext2);
    const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    const ULONG inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    const ULONG outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    // Function 7 passes this test but has no case below, so it ends in the default.
    if (KsIoctlDeviceType(code) != KS_DEVICE_TYPE || KsIoctlFunction(code) > 7) return object->RouteRequest(irp);

    // Where the caller's buffers are: the type-3 input buffer and the user buffer; in a buffered request
    // both at the start of the system buffer, which holds the input and is as long as the longer of the two.
    const void* property = stack->Parameters.DeviceIoControl.Type3InputBuffer;
    void* value = irp->UserBuffer;
    if (irp->Flags & IRP_BUFFERED_IO) {
        value = irp->AssociatedIrp.SystemBuffer;
        property = value;
    }

    PropertyRequest request{};
    request.Target = object;
    request.Pin = pin;
    request.Irp = irp;
    CapturedBuffers buffers;
    NTSTATUS status = STATUS_NOT_IMPLEMENTED;
    switch (KsIoctlFunction(code)) {
    case 0:
    case 1: {
        status = buffers.Capture(property, inputLength, value, outputLength);
        if (!NT_SUCCESS(status)) return status;
        FillRequest(request, buffers, outputLength);
        status = KsIoctlFunction(code) == 0 ? object->PropertyRequestDispatch(&request)
                                            : object->EventRequestDispatch(&request);
        // In both cases the IRP is no longer ours to complete, so neither the caller's value nor
        // *information is touched.
        if (status == STATUS_NOT_IMPLEMENTED || status == STATUS_PENDING) return status;
        // A warning such as STATUS_BUFFER_OVERFLOW is neither success nor error: no value is
        // copied, yet the length is still reported. A set-support size query on three sets thus
        // returns 48 with no data.
        if (NT_SUCCESS(status)) {
            if (request.ValueLength > outputLength) request.ValueLength = outputLength;
            buffers.CopyBack(request.ValueLength);
        }
        *information = NT_ERROR(status) ? 0 : request.ValueLength;
        return status;
    }
    case 2:
        // A disable carries its event data in the input buffer, captured here as the value.
        // PropertyLength and Flags stay 0, which is how EventRequestDispatch tells a disable from
        // an enable.
        status = buffers.Capture(nullptr, 0, const_cast<void*>(property), inputLength);
        if (!NT_SUCCESS(status)) return status;
        request.NodeId = KSFILTER_NODE;
        request.ValueLength = inputLength;
        request.Value = buffers.Value();
        return object->EventRequestDispatch(&request);
    case 3:
        return object->RouteRequest(irp);
    case 4:
        return pin ? pin->WriteStream(irp, object) : STATUS_INVALID_PARAMETER;
    case 5:
        return pin ? pin->ReadStream(irp, object) : STATUS_INVALID_PARAMETER;
    case 6:
        if (stack->Parameters.DeviceIoControl.Type3InputBuffer && inputLength >= sizeof(ULONG)) {
            if (!pin) return STATUS_INVALID_PARAMETER;
            ULONG reset = 0;
            std::memcpy(&reset, stack->Parameters.DeviceIoControl.Type3InputBuffer, sizeof(reset));
            return pin->ResetState(reset, object);
        }
        return STATUS_NOT_IMPLEMENTED;
    default:
        return STATUS_INVALID_DEVICE_REQUEST;
    }
}

}  // namespace

NTSTATUS KsDispatchDeviceControl(CKsObjectList& objects, PIRP irp, ULONG_PTR* information)
{
    *information = 0;
    // Without a current stack location there is nothing valid to read, so this test must precede
    // the lookup.
    if (irp->CurrentLocation > irp->StackCount) return STATUS_NOT_IMPLEMENTED;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (!stack || !stack->FileObject) return STATUS_NOT_IMPLEMENTED;

    // The object stays referenced while its request runs, whatever the device's tear-down does meanwhile.
    CKsObject* object = objects.Reference(stack->FileObject->FsContext);
    if (!object) return STATUS_NOT_IMPLEMENTED;
    NTSTATUS status = DispatchOnObject(object, irp, information);
    // This may be the last reference if the handle was closed meanwhile, so the object must not be
    // used after it.
    object->Release();
    return status;
}
