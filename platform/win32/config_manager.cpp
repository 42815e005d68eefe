#include "platform/win32/config_manager.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wdm/device_interface.h"
#include "platform/wdm/pnp_manager.h"
#include "platform/wdm/pool.h"
#include "platform/win32/device_route.h"

namespace {

// A kernel list's "\??\" links in the user-mode form, each with its terminator, and the list's own terminator.
std::u16string UserForm(const std::u16string& kernelList)
{
    std::u16string list;
    for (size_t at = 0; at < kernelList.size() && kernelList[at];) {
        const size_t end = std::min(kernelList.find(u'\0', at), kernelList.size());
        std::u16string path = kernelList.substr(at, end - at);
        path[1] = u'\\';  // "\??\" opens as "\\?\"
        list += path;
        list += u'\0';
        at = end + 1;
    }
    list += u'\0';
    return list;
}

// The class's links in the user-mode form, each with its terminator, and the list's own terminator.
CONFIGRET Links(const GUID* interfaceClass, LPCWSTR deviceId, ULONG flags, std::u16string* list)
{
    if (!interfaceClass) return CR_INVALID_POINTER;
    if (flags & ~CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES) return CR_INVALID_FLAG;
    // Interfaces of one device instance are not asked for here.
    if (deviceId && deviceId[0]) return CR_NO_SUCH_DEVICE_INTERFACE;
    std::u16string kernelList;
    if (device_route::UseService()) {
        // The kernel host in the service: its links are the ones this process opens (it lists enabled ones only).
        if (!NT_SUCCESS(device_route::ServiceInterfaces(*interfaceClass, &kernelList))) return CR_NO_SUCH_VALUE;
    } else {
        PWSTR links = nullptr;
        const ULONG kernelFlags = flags & CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES ? DEVICE_INTERFACE_INCLUDE_NONACTIVE : 0;
        if (!NT_SUCCESS(IoGetDeviceInterfaces(interfaceClass, nullptr, kernelFlags, &links))) return CR_NO_SUCH_VALUE;
        for (const WCHAR* link = links; *link; link += std::char_traits<char16_t>::length(link) + 1) {
            kernelList += link;
            kernelList += u'\0';
        }
        ExFreePool(links);
    }
    *list = UserForm(kernelList);
    return CR_SUCCESS;
}

// The instance a link of the service's names, as the kernel names its links: "\\?\<instance, each '\' a '#'>#{class}",
// a reference string after it.
bool InstanceOfServiceLink(std::u16string_view link, std::u16string* instance)
{
    if (link.size() < 4 || (link.substr(0, 4) != u"\\\\?\\" && link.substr(0, 4) != u"\\??\\")) return false;
    std::u16string_view body = link.substr(4);
    body = body.substr(0, body.find(u'\\'));
    const size_t mark = body.rfind(u"#{");
    if (mark == std::u16string_view::npos || mark == 0 || body.back() != u'}') return false;
    instance->assign(body.substr(0, mark));
    for (char16_t& c : *instance)
        if (c == u'#') c = u'\\';
    return true;
}

bool SameKey(const DEVPROPKEY& a, const DEVPROPKEY& b) { return a.fmtid == b.fmtid && a.pid == b.pid; }

// The device's properties a link answers besides its instance id: which the kernel keeps, and how they are typed.
struct DeviceProperty {
    DEVPROPKEY Key;
    DEVICE_REGISTRY_PROPERTY Kernel;
    DEVPROPTYPE Type;
};
constexpr DeviceProperty kDeviceProperties[] = {
    {DEVPKEY_Device_DeviceDesc, DevicePropertyDeviceDescription, DEVPROP_TYPE_STRING},
    {DEVPKEY_Device_HardwareIds, DevicePropertyHardwareID, DEVPROP_TYPE_STRING_LIST},
};

std::optional<DeviceProperty> PropertyOf(const DEVPROPKEY& key)
{
    for (const DeviceProperty& property : kDeviceProperties)
        if (SameKey(property.Key, key)) return property;
    return std::nullopt;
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
    std::vector<uint8_t> value;
    DEVPROPTYPE valueType = DEVPROP_TYPE_STRING;
    if (SameKey(*key, DEVPKEY_Device_InstanceId)) {
        std::u16string instance;
        if (device_route::UseService() ? !InstanceOfServiceLink(deviceInterface, &instance)
                                       : !NT_SUCCESS(kernel_host::DeviceInterfaceInstance(deviceInterface, &instance)))
            return CR_NO_SUCH_DEVICE_INTERFACE;
        value.resize((instance.size() + 1) * sizeof(WCHAR));
        std::memcpy(value.data(), instance.c_str(), value.size());
    } else {
        const std::optional<DeviceProperty> property = PropertyOf(*key);
        if (!property) return CR_NO_SUCH_VALUE;
        const NTSTATUS status =
            device_route::UseService() ? device_route::ServiceInterfaceProperty(deviceInterface, property->Kernel, &value)
                                       : kernel_host::DeviceInterfaceProperty(deviceInterface, property->Kernel, &value);
        if (status == STATUS_NOT_FOUND) return CR_NO_SUCH_VALUE;
        if (!NT_SUCCESS(status)) return CR_NO_SUCH_DEVICE_INTERFACE;
        valueType = property->Type;
    }
    const auto needed = static_cast<ULONG>(value.size());
    *type = valueType;
    if (!buffer || *size < needed) {
        *size = needed;
        return CR_BUFFER_SMALL;
    }
    std::memcpy(buffer, value.data(), needed);
    *size = needed;
    return CR_SUCCESS;
}
