#pragma once
// Device interfaces: a physical device registers an interface class with a reference string and enables
// it; clients find the enabled links and open them by path.
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/guid.h"
#include "platform/wdm/io_manager.h"

constexpr ULONG DEVICE_INTERFACE_INCLUDE_NONACTIVE = 0x00000001;

// The link comes back in paged pool; free it with RtlFreeUnicodeString.
NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT physicalDeviceObject, const GUID* interfaceClassGuid,
                                   PUNICODE_STRING referenceString, PUNICODE_STRING symbolicLinkName);
NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING symbolicLinkName, BOOLEAN enable);
// A REG_MULTI_SZ list of "\??\..." links from paged pool (free with ExFreePool); empty when none match.
NTSTATUS IoGetDeviceInterfaces(const GUID* interfaceClassGuid, PDEVICE_OBJECT physicalDeviceObject, ULONG flags,
                               PWSTR* symbolicLinkList);
void RtlFreeUnicodeString(PUNICODE_STRING unicodeString);

namespace kernel_host {

// Finds the enabled interface a path opens ("\\?\" or "\??\" form, case-insensitive); the remainder is
// what follows the link ("\" + reference string, and any further path).
NTSTATUS ResolveDeviceInterfacePath(std::u16string_view path, PDEVICE_OBJECT* physicalDevice, std::u16string* remainder);
// The device instance path of the physical device behind an interface link ("\\?\" or "\??\" form;
// a reference string after it is allowed), enabled or not.
NTSTATUS DeviceInterfaceInstance(std::u16string_view path, std::u16string* instance);
// A property of the physical device behind an interface link (any form DeviceInterfaceInstance takes), as
// IoGetDeviceProperty answers it: STATUS_OBJECT_NAME_NOT_FOUND when no such interface is registered,
// STATUS_NOT_FOUND when the device has no such property.
NTSTATUS DeviceInterfaceProperty(std::u16string_view path, ULONG property, std::vector<uint8_t>* bytes);
// Forgets every interface of a physical device (the device is going away).
void RemoveDeviceInterfaces(PDEVICE_OBJECT physicalDeviceObject);

} // namespace kernel_host
