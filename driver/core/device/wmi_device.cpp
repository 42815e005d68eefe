/*
 * Answers WMI requests for a device from a list of block instances. The constructor adds the
 * binary-MOF instance when MOF data exists; without it the count stays 0, further instances are
 * refused and system control requests go down the stack. The PnP dispatch registers the device
 * with WMI at start and deregisters it at removal. Queries find an instance by GUID, let its
 * handler fill the data part and wrap the result in the WNODE layout. Between construction and
 * destruction the list is walked and changed under one mutex.
 */
#include "driver/core/device/wmi_device.h"

#include <cstring>

#include "driver/core/device/startup.h"

WmiMofData g_WmiMofData{nullptr, 0};
WmiRegistration g_WmiMofRegistration{};
WmiRegistration g_WmiDataBlockRegistration{};

namespace {

// The platform's binary-MOF data block.
constexpr GUID kBinaryMofGuid{0x05901221, 0xD566, 0x11D1, {0xB2, 0xF0, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0x10}};
// The driver's 12-byte statistics block.
constexpr GUID kStatisticsGuid{0x16F15197, 0xF045, 0x4EA6, {0x8F, 0x7B, 0xAF, 0x25, 0x0D, 0xBD, 0xCC, 0xD5}};

// Five ULONGs make 20 bytes, padded to 24 because the GUID entries hold a pointer-sized member.
constexpr ULONG kRegInfoHeader = offsetof(WMIREGINFOW, WmiRegGuid); // 24
constexpr ULONG kAllDataFixed = sizeof(WNODE_ALL_DATA);             // 72
constexpr ULONG kSingleInstanceFixed = offsetof(WNODE_SINGLE_INSTANCE, VariableData); // 64
// The enable and disable requests name their block by the WNODE header's GUID.
constexpr ULONG kCollectionMinimum = offsetof(WNODE_HEADER, Guid) + sizeof(GUID);

// Writes a counted string (16-bit byte length, then the characters) and returns the bytes written.
ULONG WriteCounted(BYTE* at, const UNICODE_STRING* const* parts, ULONG partCount, PCWSTR tail, USHORT tailBytes)
{
    // Example: a 20-byte description, a 10-byte name and the 4-byte tail store 34 in the length
    // field, and the call returns 36, which moves the caller's offset to the next string.
    USHORT length = tailBytes;
    for (ULONG i = 0; i < partCount; ++i) length = static_cast<USHORT>(length + parts[i]->Length);
    std::memcpy(at, &length, sizeof length);
    ULONG offset = sizeof length;
    for (ULONG i = 0; i < partCount; ++i) {
        if (parts[i]->Length) std::memcpy(at + offset, parts[i]->Buffer, parts[i]->Length);
        offset += parts[i]->Length;
    }
    if (tailBytes) std::memcpy(at + offset, tail, tailBytes);
    return offset + tailBytes;
}

// Overwrites the start of the caller's WNODE with the smaller WNODE_TOO_SMALL, which tells WMI how
// large a buffer to send next. It fits because both callers have already checked for at least 72
// or 64 bytes.
void TurnIntoTooSmall(WNODE_HEADER* header, ULONG sizeNeeded)
{
    auto* tooSmall = reinterpret_cast<WNODE_TOO_SMALL*>(header);
    tooSmall->WnodeHeader.BufferSize = sizeof(WNODE_TOO_SMALL);
    tooSmall->WnodeHeader.Flags |= WNODE_FLAG_TOO_SMALL;
    tooSmall->SizeNeeded = sizeNeeded;
}

} // namespace

void InitWmiMofRegistration() { g_WmiMofRegistration = {kBinaryMofGuid, 1, WmiMofHandler}; }

// The statistics block's handler belongs to the filter context, which registers the block itself.
void InitWmiDataBlockRegistration()
{
    // The handler pointer is copied here, so the hooks must be installed before this runs. If it
    // is null, queries for the block end in STATUS_WMI_GUID_NOT_FOUND.
    g_WmiDataBlockRegistration = {kStatisticsGuid, 1, g_StartupHooks.StatisticsBlockHandler};
}

NTSTATUS WmiMofHandler(WmiRequest* request)
{
    if (!(request->Verb & kWmiVerbQuery)) return STATUS_UNSUCCESSFUL;
    const ULONG size = g_WmiMofData.Size;
    // A buffer shorter than the data gets the size needed instead of an overrun.
    if (!request->Buffer || request->BufferSize < size) {
        request->BufferSize = size;
        return STATUS_BUFFER_TOO_SMALL;
    }
    if (size) std::memcpy(request->Buffer, g_WmiMofData.Data, size);
    request->BufferSize = size;
    return STATUS_SUCCESS;
}

CWmiDevice::CWmiDevice(PDEVICE_OBJECT physicalDevice, PDEVICE_OBJECT deviceObject, PDEVICE_OBJECT lowerDevice)
    : CDeviceBase(physicalDevice, deviceObject, lowerDevice)
{
    InitializeListHead(&m_WmiInstances);
    ULONG needed = 0;
    if (IoGetDeviceProperty(physicalDevice, DevicePropertyDeviceDescription, 0, nullptr, &needed) ==
            STATUS_BUFFER_TOO_SMALL &&
        needed >= sizeof(WCHAR)) {
        auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, needed, kQueryPoolTag));
        if (buffer) {
            ULONG length = 0;
            // The second call may report another length than the first, so it is checked against
            // the allocation. A length of 24 gives 22 bytes of text; 25 leaves 23, rounded down to
            // 22.
            if (NT_SUCCESS(IoGetDeviceProperty(physicalDevice, DevicePropertyDeviceDescription, needed, buffer, &length)) &&
                length >= sizeof(WCHAR) && length <= needed) {
                // The property ends with its terminator; an odd count loses its last byte.
                CUnicodeString description(buffer, static_cast<int>((length - sizeof(WCHAR)) & ~1u));
                m_Description.Assign(description);
            }
            ExFreePoolWithTag(buffer, kQueryPoolTag);
        }
    }
    // Tested once per device, so the MOF data has to be in place before the device is built. If
    // the allocation fails, the count stays 0 and the device runs without WMI.
    if (g_WmiMofData.Size) {
        auto* instance = new (PagedPool) WmiInstance;
        if (instance) {
            instance->Registration = &g_WmiMofRegistration;
            instance->Context = this;
            InsertTailList(&m_WmiInstances, &instance->Links);
            m_WmiInstanceCount = 1;
        }
    }
}

CWmiDevice::~CWmiDevice()
{
    while (!IsListEmpty(&m_WmiInstances)) FreeInstance(CONTAINING_RECORD(RemoveHeadList(&m_WmiInstances), WmiInstance, Links));
}

void CWmiDevice::FreeInstance(WmiInstance* instance) { delete instance; }

// Links the new instance before asking WMI to query the registration again, because AnswerRegInfo
// reports what is in the list. If WMI refuses, the insertion is undone and the error returned. The
// instance keeps the registration by pointer, so the registration must outlive it; duplicates are
// not checked for.
NTSTATUS CWmiDevice::AddWmiInstance(const WmiRegistration* registration, const CUnicodeString& name, PVOID context)
{
    if (m_WmiInstanceCount == 0) return STATUS_UNSUCCESSFUL;
    auto* instance = new (PagedPool) WmiInstance;
    if (!instance) return STATUS_INSUFFICIENT_RESOURCES;
    instance->Registration = registration;
    instance->Name.Assign(name);
    instance->Context = context;
    {
        CMutexLock hold(m_WmiMutex);
        InsertTailList(&m_WmiInstances, &instance->Links);
        ++m_WmiInstanceCount;
    }
    // The mutex is released by now because AnswerRegInfo takes the same one when WMI asks for the
    // new registration.
    NTSTATUS status = IoWMIRegistrationControl(m_DeviceObject, WMIREG_ACTION_REREGISTER);
    if (!NT_SUCCESS(status)) {
        {
            CMutexLock hold(m_WmiMutex);
            RemoveEntryList(&instance->Links);
            --m_WmiInstanceCount;
        }
        FreeInstance(instance);
    }
    return status;
}

// Removes the first instance with this registration and name, ignoring case. After a removal the
// status is that of the re-registration; a failure there does not put the instance back.
NTSTATUS CWmiDevice::RemoveWmiInstance(const WmiRegistration* registration, const CUnicodeString& name)
{
    CMutexLock hold(m_WmiMutex);
    for (PLIST_ENTRY entry = m_WmiInstances.Flink; entry != &m_WmiInstances; entry = entry->Flink) {
        WmiInstance* instance = CONTAINING_RECORD(entry, WmiInstance, Links);
        if (instance->Registration != registration || !CUnicodeString::EqualsNoCase(instance->Name, name)) continue;
        RemoveEntryList(entry);
        --m_WmiInstanceCount;
        // Handlers run with the mutex held, so none can be using the instance here. The method
        // returns from this pass, so the freed entry's Flink is not read.
        FreeInstance(instance);
        hold.Unlock();
        return IoWMIRegistrationControl(m_DeviceObject, WMIREG_ACTION_REREGISTER);
    }
    return STATUS_NOT_FOUND;
}

WmiInstance* CWmiDevice::FindQueryable(const GUID& guid)
{
    for (PLIST_ENTRY entry = m_WmiInstances.Flink; entry != &m_WmiInstances; entry = entry->Flink) {
        WmiInstance* instance = CONTAINING_RECORD(entry, WmiInstance, Links);
        // A block with bit 0 clear is hidden from queries, while AnswerRegInfo and
        // AnswerCollection still include it.
        if (instance->Registration->Guid == guid && (instance->Registration->Flags & 1)) return instance;
    }
    return nullptr;
}

// Each request goes one of two ways: down the stack, or completed here with the status and byte
// count of an Answer method. Requests for another provider, other minor codes and a device without
// instances go down.
NTSTATUS CWmiDevice::DispatchSystemControl(PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (m_WmiInstanceCount == 0 || stack->Parameters.WMI.ProviderId != reinterpret_cast<ULONG_PTR>(m_DeviceObject))
        return PassDown(irp);
    ULONG_PTR information = 0;
    NTSTATUS status;
    switch (stack->MinorFunction) {
    case IRP_MN_REGINFO:
    case IRP_MN_REGINFO_EX:
        // WMI uses the same request for a first registration and for an update; just the
        // WMIREGISTER form is answered here.
        if (reinterpret_cast<ULONG_PTR>(stack->Parameters.WMI.DataPath) != WMIREGISTER) return PassDown(irp);
        status = AnswerRegInfo(stack, &information);
        break;
    case IRP_MN_QUERY_ALL_DATA:
        status = AnswerQueryAllData(stack, irp, &information);
        break;
    case IRP_MN_QUERY_SINGLE_INSTANCE:
        status = AnswerQuerySingleInstance(stack, irp, &information);
        break;
    case IRP_MN_ENABLE_COLLECTION:
        status = AnswerCollection(stack, irp, kWmiVerbEnableCollection);
        break;
    case IRP_MN_DISABLE_COLLECTION:
        status = AnswerCollection(stack, irp, kWmiVerbDisableCollection);
        break;
    default:
        return PassDown(irp);
    }
    // A handler can return this status to leave the request to the lower driver, so the check
    // comes before the IRP is given a status.
    if (status == STATUS_NOT_IMPLEMENTED) return PassDown(irp);
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    CompleteDeviceIrp(this, irp, IO_NO_INCREMENT);
    return status;
}

// Lays out the fixed part, one GUID entry per instance, the registry path and one base name per
// instance. Example with two instances, a 100-byte path, a 20-byte description and names of 0 and
// 10 bytes: the path goes to 24 + 64 = 88, the base names to 190 and 216, and the size is 252.
NTSTATUS CWmiDevice::AnswerRegInfo(PIO_STACK_LOCATION stack, ULONG_PTR* information)
{
    CMutexLock hold(m_WmiMutex);
    const ULONG count = m_WmiInstanceCount;
    ULONG size = kRegInfoHeader + sizeof(WMIREGGUIDW) * count + g_DriverRegistryPath.Length + sizeof(USHORT);
    // This sum must match what the writing loop below emits: a 2-byte length, the description, the
    // name and 4 bytes of tail. The mutex keeps the list unchanged between the two passes.
    for (PLIST_ENTRY entry = m_WmiInstances.Flink; entry != &m_WmiInstances; entry = entry->Flink)
        size += m_Description.Length + sizeof(USHORT) + CONTAINING_RECORD(entry, WmiInstance, Links)->Name.Length + 4;
    if (stack->Parameters.WMI.BufferSize < size || !stack->Parameters.WMI.Buffer) {
        *information = size;
        return STATUS_BUFFER_TOO_SMALL;
    }
    auto* buffer = static_cast<BYTE*>(stack->Parameters.WMI.Buffer);
    auto* info = reinterpret_cast<WMIREGINFOW*>(buffer);
    info->BufferSize = size;
    info->NextWmiRegInfo = 0;
    info->RegistryPath = kRegInfoHeader + sizeof(WMIREGGUIDW) * count;
    info->MofResourceName = 0;
    info->GuidCount = count;
    ULONG offset = info->RegistryPath;
    const UNICODE_STRING* path[] = {&g_DriverRegistryPath};
    offset += WriteCounted(buffer + offset, path, 1, nullptr, 0);
    ULONG index = 0;
    for (PLIST_ENTRY entry = m_WmiInstances.Flink; entry != &m_WmiInstances; entry = entry->Flink, ++index) {
        WmiInstance* instance = CONTAINING_RECORD(entry, WmiInstance, Links);
        WMIREGGUIDW* guid = &info->WmiRegGuid[index];
        guid->Guid = instance->Registration->Guid;
        guid->Flags = WMIREG_FLAG_INSTANCE_BASENAME;
        if ((instance->Registration->Flags & 0x30) == 0x30) guid->Flags |= WMIREG_FLAG_EXPENSIVE;
        guid->InstanceCount = 1;
        guid->Pdo = 0;
        guid->BaseNameOffset = offset;
        const UNICODE_STRING* parts[] = {&m_Description, &instance->Name};
        offset += WriteCounted(buffer + offset, parts, 2, u" #", 4);
    }
    *information = size;
    return STATUS_SUCCESS;
}

// The handler sees just the space after the 72-byte fixed part. Example with 1000 bytes of MOF
// data and a 200-byte buffer: it is offered 128 bytes and reports 1000, so the reply becomes a
// WNODE_TOO_SMALL asking for 1072.
NTSTATUS CWmiDevice::AnswerQueryAllData(PIO_STACK_LOCATION stack, PIRP irp, ULONG_PTR* information)
{
    const ULONG bufferSize = stack->Parameters.WMI.BufferSize;
    if (bufferSize < kAllDataFixed || !stack->Parameters.WMI.Buffer) return STATUS_BUFFER_TOO_SMALL;
    auto* node = static_cast<WNODE_ALL_DATA*>(stack->Parameters.WMI.Buffer);
    CMutexLock hold(m_WmiMutex);
    WmiInstance* instance = FindQueryable(node->WnodeHeader.Guid);
    if (!instance || !instance->Registration->Handler) {
        return STATUS_WMI_GUID_NOT_FOUND;
    }
    WmiRequest request{instance->Context,
                       instance->Registration,
                       kWmiVerbQuery,
                       bufferSize - kAllDataFixed,
                       bufferSize > kAllDataFixed ? reinterpret_cast<BYTE*>(node) + kAllDataFixed : nullptr,
                       irp};
    NTSTATUS status = instance->Registration->Handler(&request);
    if (NT_SUCCESS(status)) {
        node->DataBlockOffset = kAllDataFixed;
        node->InstanceCount = 1;
        node->OffsetInstanceDataAndLength[0] = {kAllDataFixed, request.BufferSize};
        KeQuerySystemTime(&node->WnodeHeader.TimeStamp);
        node->WnodeHeader.BufferSize = kAllDataFixed + request.BufferSize;
        *information = kAllDataFixed + request.BufferSize;
    } else if (status == STATUS_BUFFER_TOO_SMALL) {
        TurnIntoTooSmall(&node->WnodeHeader, kAllDataFixed + request.BufferSize);
        *information = sizeof(WNODE_TOO_SMALL);
        // WMI expects success together with a too-small node; the node carries the shortage, not
        // the status.
        status = STATUS_SUCCESS;
    }
    return status;
}

// Works like AnswerQueryAllData, but the caller chooses where the data begins. Offset 64 in a
// 64-byte buffer is accepted: the handler then gets a null buffer of size 0 and can still report
// the size it needs.
NTSTATUS CWmiDevice::AnswerQuerySingleInstance(PIO_STACK_LOCATION stack, PIRP irp, ULONG_PTR* information)
{
    const ULONG bufferSize = stack->Parameters.WMI.BufferSize;
    if (bufferSize < kSingleInstanceFixed || !stack->Parameters.WMI.Buffer) return STATUS_BUFFER_TOO_SMALL;
    auto* node = static_cast<WNODE_SINGLE_INSTANCE*>(stack->Parameters.WMI.Buffer);
    const ULONG offset = node->DataBlockOffset;
    // The data block must lie inside the buffer and after the fixed part it would otherwise overwrite.
    if (offset < kSingleInstanceFixed || offset > bufferSize) return STATUS_INVALID_PARAMETER;
    CMutexLock hold(m_WmiMutex);
    WmiInstance* instance = FindQueryable(node->WnodeHeader.Guid);
    if (!instance || !instance->Registration->Handler) {
        return STATUS_WMI_GUID_NOT_FOUND;
    }
    WmiRequest request{instance->Context, instance->Registration, kWmiVerbQuery, bufferSize - offset,
                       offset < bufferSize ? reinterpret_cast<BYTE*>(node) + offset : nullptr, irp};
    NTSTATUS status = instance->Registration->Handler(&request);
    if (NT_SUCCESS(status)) {
        node->SizeDataBlock = request.BufferSize;
        KeQuerySystemTime(&node->WnodeHeader.TimeStamp);
        node->WnodeHeader.BufferSize = offset + request.BufferSize;
        *information = offset + request.BufferSize;
    } else if (status == STATUS_BUFFER_TOO_SMALL) {
        TurnIntoTooSmall(&node->WnodeHeader, offset + request.BufferSize);
        *information = sizeof(WNODE_TOO_SMALL);
        status = STATUS_SUCCESS;
    }
    return status;
}

// Tells each instance of the GUID that has a handler that collection starts or stops. Handler
// results are dropped, so a listed GUID succeeds even when its handler fails or is null.
NTSTATUS CWmiDevice::AnswerCollection(PIO_STACK_LOCATION stack, PIRP irp, ULONG verb)
{
    if (stack->Parameters.WMI.BufferSize < kCollectionMinimum || !stack->Parameters.WMI.Buffer)
        return STATUS_BUFFER_TOO_SMALL;
    const GUID guid = static_cast<WNODE_HEADER*>(stack->Parameters.WMI.Buffer)->Guid;
    bool found = false;
    CMutexLock hold(m_WmiMutex);
    for (PLIST_ENTRY entry = m_WmiInstances.Flink; entry != &m_WmiInstances; entry = entry->Flink) {
        WmiInstance* instance = CONTAINING_RECORD(entry, WmiInstance, Links);
        if (!(instance->Registration->Guid == guid)) continue;
        found = true;
        if (!instance->Registration->Handler) continue;
        WmiRequest request{instance->Context, instance->Registration, verb, 0, nullptr, irp};
        instance->Registration->Handler(&request);
    }
    return found ? STATUS_SUCCESS : STATUS_WMI_GUID_NOT_FOUND;
}

// At removal WMI is told before the base class handles the request, while the device object is
// still there to name. A device without instances makes no WMI call; the base class gets the
// request either way.
NTSTATUS CWmiDevice::DispatchPnp(PIRP irp)
{
    if (m_WmiInstanceCount != 0) {
        UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
        if (minor == IRP_MN_START_DEVICE) IoWMIRegistrationControl(m_DeviceObject, WMIREG_ACTION_REGISTER);
        if (minor == IRP_MN_REMOVE_DEVICE) IoWMIRegistrationControl(m_DeviceObject, WMIREG_ACTION_DEREGISTER);
    }
    return CDeviceBase::DispatchPnp(irp);
}
