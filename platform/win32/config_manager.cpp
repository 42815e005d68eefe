#include "platform/win32/config_manager.h"

#include <cstring>
#include <string>

#include "platform/wdm/device_interface.h"
#include "platform/wdm/pool.h"

namespace {

// The class's links in the user-mode form, each with its terminator, and the list's own terminator.
CONFIGRET Links(const GUID* interfaceClass, LPCWSTR deviceId, ULONG flags, std::u16string* list)
{
    if (!interfaceClass) return CR_INVALID_POINTER;
    if (flags & ~CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES) return CR_INVALID_FLAG;
    // Interfaces of one device instance are not asked for here.
    if (deviceId && deviceId[0]) return CR_NO_SUCH_DEVICE_INTERFACE;
    PWSTR links = nullptr;
    const ULONG kernelFlags = flags & CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES ? DEVICE_INTERFACE_INCLUDE_NONACTIVE : 0;
    if (!NT_SUCCESS(IoGetDeviceInterfaces(interfaceClass, nullptr, kernelFlags, &links))) return CR_NO_SUCH_VALUE;
    list->clear();
    for (const WCHAR* link = links; *link; link += std::char_traits<char16_t>::length(link) + 1) {
        std::u16string path(link);
        path[1] = u'\\';  // "\??\" opens as "\\?\"
        *list += path;
        *list += u'\0';
    }
    ExFreePool(links);
    *list += u'\0';
    return CR_SUCCESS;
}

} // namespace

CONFIGRET CM_Get_Device_Interface_List_SizeW(ULONG* length, const GUID* interfaceClass, LPCWSTR deviceId, ULONG flags)
{
    if (!length) return CR_INVALID_POINTER;
    std::u16string list;
    const CONFIGRET result = Links(interfaceClass, deviceId, flags, &list);
    if (result == CR_SUCCESS) *length = static_cast<ULONG>(list.size() < 2 ? 2 : list.size());
    return result;
}

CONFIGRET CM_Get_Device_Interface_ListW(const GUID* interfaceClass, LPCWSTR deviceId, WCHAR* buffer, ULONG length,
                                        ULONG flags)
{
    if (!buffer) return CR_INVALID_POINTER;
    std::u16string list;
    const CONFIGRET result = Links(interfaceClass, deviceId, flags, &list);
    if (result != CR_SUCCESS) return result;
    if (list.size() < 2) list += u'\0';  // an empty list is two terminators
    if (list.size() > length) return CR_BUFFER_SMALL;
    std::memcpy(buffer, list.data(), list.size() * sizeof(WCHAR));
    return CR_SUCCESS;
}

CONFIGRET CM_Get_Device_Interface_PropertyW(LPCWSTR deviceInterface, const DEVPROPKEY* key, DEVPROPTYPE* type,
                                            BYTE* buffer, ULONG* size, ULONG flags)
{
    if (!deviceInterface || !key || !type || !size) return CR_INVALID_POINTER;
    if (flags) return CR_INVALID_FLAG;
    if (!(key->fmtid == DEVPKEY_Device_InstanceId.fmtid) || key->pid != DEVPKEY_Device_InstanceId.pid)
        return CR_NO_SUCH_VALUE;
    std::u16string instance;
    if (!NT_SUCCESS(kernel_host::DeviceInterfaceInstance(deviceInterface, &instance))) return CR_NO_SUCH_DEVICE_INTERFACE;
    const ULONG needed = static_cast<ULONG>((instance.size() + 1) * sizeof(WCHAR));
    *type = DEVPROP_TYPE_STRING;
    if (!buffer || *size < needed) {
        *size = needed;
        return CR_BUFFER_SMALL;
    }
    std::memcpy(buffer, instance.c_str(), needed);
    *size = needed;
    return CR_SUCCESS;
}
