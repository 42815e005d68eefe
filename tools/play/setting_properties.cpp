/*
 * Sends one stored value to an open filter as a KS property set: the request buffer names the
 * property, the data buffer carries a copy of the value, whose length comes from the value table.
 */
#include "tools/play/setting_properties.h"

#include <cstring>
#include <vector>

#include "platform/ks/ks_types.h"

NTSTATUS SendSetting(HANDLE filter, const SettingProperty& row, const BYTE* value)
{
    const KSPROPERTY property{*row.Set, row.Id, KSPROPERTY_TYPE_SET};
    std::vector<BYTE> request(sizeof(property));
    std::memcpy(request.data(), &property, sizeof(property));
    // An indexed row's index follows directly after the KSPROPERTY header; other rows send the
    // header alone.
    if (row.Index != SettingProperty::kNoIndex) {
        request.resize(sizeof(property) + sizeof(row.Index));
        std::memcpy(request.data() + sizeof(property), &row.Index, sizeof(row.Index));
    }
    std::vector<BYTE> bytes(value, value + InfoOf(row.Value).Size);
    DWORD returned = 0;
    if (DeviceIoControl(filter, IOCTL_KS_PROPERTY, request.data(), static_cast<DWORD>(request.size()), bytes.data(),
                        static_cast<DWORD>(bytes.size()), &returned, nullptr))
        return STATUS_SUCCESS;
    return RtlGetLastNtStatus();
}
