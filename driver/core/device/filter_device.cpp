#include "driver/core/device/filter_device.h"

#include <cstring>
#include <string_view>

#include "driver/core/streams/ks_filter.h"
#include "driver/core/streams/lower_request.h"
#include "driver/core/base/reg_key.h"
#include "driver/core/device/startup.h"
#include "platform/base/wide_string.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_ids.h"

namespace {

constexpr ACCESS_MASK kConfigurationReadAccess = 0x20019;
constexpr ULONGLONG kDirectXGate = 408000000;

// The last element of an interface path: the text after its last backslash.
std::u16string_view LastElement(std::u16string_view path)
{
    const size_t slash = path.rfind(u'\\');
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

CFilterDevice::CFilterDevice(PDEVICE_OBJECT physicalDevice, PDEVICE_OBJECT deviceObject, PDEVICE_OBJECT lowerDevice)
    : CKsDevice(physicalDevice, deviceObject, lowerDevice)
{
}

CFilterDevice* CFilterDevice::Create(PDEVICE_OBJECT physicalDevice, PDEVICE_OBJECT deviceObject, PDEVICE_OBJECT lowerDevice)
{
    auto* device = new (NonPagedPool) CFilterDevice(physicalDevice, deviceObject, lowerDevice);
    if (device) device->AddRef();
    return device;
}

CFilterDevice::~CFilterDevice() = default;

NTSTATUS CFilterDevice::ReadRenderFactoryName(PWSTR* name, ULONG* chars)
{
    *name = nullptr;
    *chars = 0;
    if (!DriverKeyPath().Length) return STATUS_SUCCESS;  // no driver key: no configuration
    CUnicodeString configuration(u"\\Orvinta\\Configuration", CUnicodeString::kMeasure);
    CUnicodeString path = CUnicodeString::Concat(DriverKeyPath(), configuration);
    if (!path.Length) return STATUS_INSUFFICIENT_RESOURCES;
    CRegKey key;
    NTSTATUS status = key.Open(path, kConfigurationReadAccess);
    if (status == STATUS_INSUFFICIENT_RESOURCES) return status;
    if (!NT_SUCCESS(status)) return STATUS_SUCCESS;  // no key: no name
    const CUnicodeString value(u"RenderFactory", CUnicodeString::kMeasure);
    if (!value.Length) return STATUS_INSUFFICIENT_RESOURCES;
    ULONG size = 0;
    status = key.QueryValue(value, nullptr, 0, &size);
    if (status == STATUS_INSUFFICIENT_RESOURCES) return status;
    // No value, or fewer than two bytes, which hold no character: no name.
    if ((!NT_SUCCESS(status) && status != STATUS_BUFFER_OVERFLOW) || size < sizeof(WCHAR)) return STATUS_SUCCESS;
    auto* buffer = static_cast<PWSTR>(AllocateZeroedPool(PagedPool, size, kLargeObjectPoolTag));
    if (!buffer) return STATUS_INSUFFICIENT_RESOURCES;
    ULONG got = 0;
    status = key.QueryValue(value, buffer, size, &got);
    if (!NT_SUCCESS(status)) {
        ExFreePool(buffer);
        return status == STATUS_INSUFFICIENT_RESOURCES ? status : STATUS_SUCCESS;
    }
    // Whole characters up to the terminator, if the value has one; an odd last byte is not a character.
    const ULONG bytes = (got < size ? got : size) & ~1u;
    *chars = static_cast<ULONG>(WideLength(buffer, bytes / sizeof(WCHAR)));
    *name = buffer;
    return STATUS_SUCCESS;
}

NTSTATUS CFilterDevice::MatchCard(PFILE_OBJECT probe, const DeviceCapabilityEntry** match)
{
    *match = nullptr;
    const DeviceCapabilityTableList& tables = ActiveSupportedDevices();
    // By component id: asked through this device, which hands it to the card with the probe's file object.
    KSPROPERTY property{KSPROPSETID_General, KSPROPERTY_GENERAL_COMPONENTID, KSPROPERTY_TYPE_GET};
    KSCOMPONENTID id{};
    ULONG_PTR returned = 0;
    NTSTATUS status = SendSynchronousControl(DeviceObject(), probe, IOCTL_KS_PROPERTY, &property, sizeof(property), &id,
                                             sizeof(id), &returned);
    // A reply shorter than the record names no card.
    if (NT_SUCCESS(status) && returned >= sizeof(id)) *match = MatchComponentId(tables, id.Manufacturer, id.Product);
    if (*match) return STATUS_SUCCESS;

    // By the leading part of the first hardware id.
    ULONG needed = 0;
    if (IoGetDeviceProperty(PhysicalDevice(), DevicePropertyHardwareID, 0, nullptr, &needed) != STATUS_BUFFER_TOO_SMALL ||
        needed < sizeof(WCHAR))
        return STATUS_NOT_SUPPORTED;
    auto* ids = static_cast<PWSTR>(AllocateZeroedPool(PagedPool, needed, kQueryPoolTag));
    if (!ids) return STATUS_INSUFFICIENT_RESOURCES;
    ULONG length = 0;
    if (NT_SUCCESS(IoGetDeviceProperty(PhysicalDevice(), DevicePropertyHardwareID, needed, ids, &length)))
        *match = MatchHardwareId(tables, ids, (length < needed ? length : needed) / sizeof(WCHAR));
    ExFreePool(ids);
    return *match ? STATUS_SUCCESS : STATUS_NOT_SUPPORTED;
}

NTSTATUS CFilterDevice::ConstructFilter(const UNICODE_STRING& interfacePath)
{
    // The control surface's filter when the driver image installed it, else the plain mirror. The object
    // registers itself in the device's list, which holds it from then on.
    CKsFilter* filter = g_StartupHooks.ConstructFilter
                            ? g_StartupHooks.ConstructFilter(this, LowerDevice(), interfacePath)
                            : new (NonPagedPool) CKsFilter(this, LowerDevice(), interfacePath);
    if (!filter) return STATUS_INSUFFICIENT_RESOURCES;
    // A filter the list could not take, or one that could not open the card for want of memory, is no
    // filter at all: it goes, and the next create tries again.
    CKsObject* listed = Objects().Reference(filter);
    if (listed) listed->Release();
    if (!listed || filter->OpenStatus() == STATUS_INSUFFICIENT_RESOURCES) {
        if (listed) {
            Objects().RemoveObject(filter);
            filter->Release();  // the list's reference
        } else {
            delete filter;
        }
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CFilterDevice::StartFilters()
{
    // 1. A system without WDM 1.0 and DirectX 8 or later is not served.
    if (g_WdmLevel == 0 && g_DirectXNumber < kDirectXGate) return STATUS_UNSUCCESSFUL;

    // 2. The render-factory name, if configured.
    ULONG nameChars = 0;
    PWSTR name = nullptr;
    NTSTATUS status = ReadRenderFactoryName(&name, &nameChars);
    if (!NT_SUCCESS(status)) return status;

    // 3, 4. The render interfaces of this card, and the one to take.
    PWSTR list = nullptr;
    status = IoGetDeviceInterfaces(&KSCATEGORY_RENDER, PhysicalDevice(), 0, &list);
    PWSTR chosen = nullptr;
    if (NT_SUCCESS(status)) {
        status = STATUS_NOT_FOUND;
        for (PWSTR entry = list; entry && *entry; entry += WideLength(entry) + 1) {
            if (!name || WideEqualNoCase(LastElement(entry), std::u16string_view(name, nameChars))) {
                chosen = entry;
                status = STATUS_SUCCESS;
                break;
            }
        }
    }

    HANDLE probeHandle = nullptr;
    PFILE_OBJECT probe = nullptr;
    UNICODE_STRING path{};
    if (NT_SUCCESS(status)) {
        const size_t chars = WideLength(chosen);
        path = UNICODE_STRING{static_cast<USHORT>(chars * sizeof(WCHAR)), static_cast<USHORT>(chars * sizeof(WCHAR)),
                              chosen};
        // 5. The probe: the card's filter, opened through this device like any other create.
        status = OpenKernelFile(path, nullptr, FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                &probeHandle);
        if (NT_SUCCESS(status)) status = ReferenceFileObject(probeHandle, &probe);
    }

    const DeviceCapabilityEntry* match = nullptr;
    if (NT_SUCCESS(status)) {
        // 6-8. The card in the table.
        status = MatchCard(probe, &match);
    }
    // 9. Its flags.
    if (match) std::memcpy(&m_Capabilities, match->Capabilities, sizeof(m_Capabilities));
    // 10. The probe is not kept.
    if (probe) ObDereferenceObject(probe);
    if (probeHandle) CloseKernelHandle(probeHandle);
    // 11. The filter over the card. A failed allocation is reported, so the next create tries again.
    if (match) status = ConstructFilter(path);

    // 12.
    if (list) ExFreePool(list);
    if (name) ExFreePool(name);
    return status;
}
