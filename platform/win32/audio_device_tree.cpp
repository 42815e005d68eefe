/*
 * Finds the machine's sound devices by listing the present interface links of three audio classes
 * and asking each link's device what it is. The links of all classes go into one list in class
 * order, and PublishedAudioDevices folds links with the same instance id into one record, so a
 * device with several filters appears once. Property values come back as raw UTF-16 units, which
 * are then cut at their terminators. A class or property that cannot be read adds nothing and does
 * not stop the walk.
 */
#include "platform/win32/audio_device_tree.h"

#include <algorithm>
#include <string_view>

#include "platform/base/wide_string.h"
#include "platform/ks/ks_guids.h"
#include "platform/win32/config_manager.h"

namespace {

// A sound device publishes at least one of these: its wave filters render or capture, its topology is audio.
constexpr const GUID* kAudioClasses[] = {&KSCATEGORY_AUDIO, &KSCATEGORY_RENDER, &KSCATEGORY_CAPTURE};

// Appends to links, keeping what earlier classes added.
void AddLinks(const GUID& interfaceClass, std::vector<std::u16string>& links)
{
    ULONG length = 0;
    if (CM_Get_Device_Interface_List_SizeW(&length, &interfaceClass, nullptr, CM_GET_DEVICE_INTERFACE_LIST_PRESENT) !=
        CR_SUCCESS)
        return;
    // The length counts terminators and is 2 for a class without links, so data() is not null,
    // which the list call would refuse.
    std::vector<WCHAR> list(length);
    // A device published between the two calls makes the list longer: none of the class is read then.
    if (CM_Get_Device_Interface_ListW(&interfaceClass, nullptr, list.data(), length, CM_GET_DEVICE_INTERFACE_LIST_PRESENT) !=
        CR_SUCCESS)
        return;
    // A zero where a link should start is the list's own terminator. For "ab\0cd\0\0" at goes 0,
    // 3, 6 and stops there.
    for (size_t at = 0; at < list.size() && list[at];) {
        const auto end = std::find(list.begin() + static_cast<ptrdiff_t>(at), list.end(), u'\0');
        links.emplace_back(list.begin() + static_cast<ptrdiff_t>(at), end);
        at = static_cast<size_t>(end - list.begin()) + 1;
    }
}

std::vector<std::u16string> Links()
{
    std::vector<std::u16string> links;
    for (const GUID* interfaceClass : kAudioClasses) AddLinks(*interfaceClass, links);
    return links;
}

// The property's bytes as UTF-16 units; empty when the device has none.
std::u16string Property(const std::u16string& link, const DEVPROPKEY& key)
{
    DEVPROPTYPE type = 0;
    ULONG size = 0;
    // Asked without a buffer, a property that exists answers CR_BUFFER_SMALL and its size in
    // bytes; any other result means there is nothing to read.
    if (CM_Get_Device_Interface_PropertyW(link.c_str(), &key, &type, nullptr, &size, 0) != CR_BUFFER_SMALL) return {};
    std::u16string units(size / sizeof(WCHAR), u'\0');
    size = static_cast<ULONG>(units.size() * sizeof(WCHAR));
    if (CM_Get_Device_Interface_PropertyW(link.c_str(), &key, &type, reinterpret_cast<BYTE*>(units.data()), &size, 0) !=
        CR_SUCCESS)
        return {};
    // The second call sets size to the bytes written, so a value that became shorter leaves no
    // spare zeros.
    units.resize(size / sizeof(WCHAR));
    return units;
}

std::u16string FirstString(const std::u16string& units) { return units.substr(0, units.find(u'\0')); }

std::vector<std::u16string> Strings(const std::u16string& units)
{
    std::vector<std::u16string> strings;
    for (size_t at = 0; at < units.size() && units[at];) {
        // A last string without a terminator runs to the end of the units; at then passes the size
        // and the loop ends.
        const size_t end = std::min(units.find(u'\0', at), units.size());
        strings.push_back(units.substr(at, end - at));
        at = end + 1;
    }
    return strings;
}

int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The four hex digits after the field's name (as "DEV_") in the first hardware id that has them; 0 when none does.
USHORT HardwareIdField(const std::vector<std::u16string>& hardwareIds, std::u16string_view field)
{
    for (const std::u16string& id : hardwareIds) {
        // Upper case makes the search ignore case, so field itself must be given in upper case.
        const std::u16string upper = WideUpperAscii(id);
        const size_t at = upper.find(field);
        const size_t from = at + field.size();
        if (at == std::u16string::npos || upper.size() < from + 4) continue;
        unsigned value = 0;
        bool hex = true;
        for (size_t i = from; i < from + 4; ++i) {
            const int digit = HexDigit(upper[i]);
            hex = hex && digit >= 0;
            value = value * 16 + static_cast<unsigned>(std::max(digit, 0));
        }
        // An id with a non-hex character among the four is passed over and the next id is tried.
        if (hex) return static_cast<USHORT>(value);
    }
    return 0;
}

}  // namespace

USHORT PublishedAudioDevice::VendorId() const { return HardwareIdField(HardwareIds, u"VEN_"); }

USHORT PublishedAudioDevice::DeviceId() const { return HardwareIdField(HardwareIds, u"DEV_"); }

std::vector<PublishedAudioDevice> PublishedAudioDevices()
{
    std::vector<PublishedAudioDevice> devices;
    for (const std::u16string& link : Links()) {
        PublishedAudioDevice device;
        device.InstanceId = FirstString(Property(link, DEVPKEY_Device_InstanceId));
        if (device.InstanceId.empty()) continue;  // gone since it was listed
        const bool known = std::any_of(devices.begin(), devices.end(), [&](const PublishedAudioDevice& d) {
            return WideEqualNoCase(d.InstanceId, device.InstanceId);
        });
        // Tested before the other properties are read, so a repeated device costs one property
        // query only.
        if (known) continue;
        device.Description = FirstString(Property(link, DEVPKEY_Device_DeviceDesc));
        device.HardwareIds = Strings(Property(link, DEVPKEY_Device_HardwareIds));
        devices.push_back(std::move(device));
    }
    return devices;
}
