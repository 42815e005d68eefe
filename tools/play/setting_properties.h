#pragma once
// spatifex-play sends each --set value through its property (the table is the driver's control header's).
#include "driver/interface/setting_properties.h"
#include "platform/win32/device_io.h"

// One IOCTL_KS_PROPERTY set of the value, its bytes as the stored field holds them, on the open filter:
// STATUS_SUCCESS or the status the driver refused it with.
NTSTATUS SendSetting(HANDLE filter, const SettingProperty& row, const BYTE* value);
