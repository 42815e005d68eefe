#pragma once
// The configuration manager's device-interface queries for user mode: the enabled links of an interface
// class (as "\\?\..." paths a client opens with CreateFileW) and a link's device instance id, of the kernel host
// in the service when this process uses one (device_route), else of its own.
#include "platform/base/guid.h"
#include "platform/win32/win32_types.h"

using CONFIGRET = DWORD;
constexpr CONFIGRET CR_SUCCESS = 0x00;
constexpr CONFIGRET CR_INVALID_POINTER = 0x03;
constexpr CONFIGRET CR_INVALID_FLAG = 0x04;
constexpr CONFIGRET CR_BUFFER_SMALL = 0x1A;
constexpr CONFIGRET CR_NO_SUCH_VALUE = 0x25;
constexpr CONFIGRET CR_NO_SUCH_DEVICE_INTERFACE = 0x37;

constexpr ULONG CM_GET_DEVICE_INTERFACE_LIST_PRESENT = 0x0;
constexpr ULONG CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES = 0x1;

struct DEVPROPKEY {
    GUID fmtid;
    ULONG pid;
};
using DEVPROPTYPE = ULONG;
constexpr DEVPROPTYPE DEVPROP_TYPE_STRING = 0x12;

inline constexpr DEVPROPKEY DEVPKEY_Device_InstanceId{
    {0x78C34FC8, 0x104A, 0x4ACA, {0x9E, 0xA4, 0x52, 0x4D, 0x52, 0x99, 0x6E, 0x57}}, 256};

// Characters (terminators included) the list of the class needs; the device filter must be null.
CONFIGRET CM_Get_Device_Interface_List_SizeW(ULONG* length, const GUID* interfaceClass, LPCWSTR deviceId, ULONG flags);
// The links as a double-terminated list; CR_BUFFER_SMALL when they do not fit (nothing written then).
CONFIGRET CM_Get_Device_Interface_ListW(const GUID* interfaceClass, LPCWSTR deviceId, WCHAR* buffer, ULONG length,
                                        ULONG flags);
// DEVPKEY_Device_InstanceId of a link (a string); the size is in bytes, and set to what is needed when the
// buffer is too small or null.
CONFIGRET CM_Get_Device_Interface_PropertyW(LPCWSTR deviceInterface, const DEVPROPKEY* key, DEVPROPTYPE* type,
                                            BYTE* buffer, ULONG* size, ULONG flags);
