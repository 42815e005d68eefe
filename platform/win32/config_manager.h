#pragma once
// The configuration manager's device-interface queries for user mode: the enabled links of an interface
// class (as "\\?\..." paths a client opens with CreateFileW) and the properties of a link's device (instance
// id, description, hardware ids), of the kernel host in the service when this process uses one (device_route),
// else of its own.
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
constexpr DEVPROPTYPE DEVPROP_TYPE_STRING_LIST = 0x2012;  // a multi-string: each ended by a zero, the list by another

inline constexpr DEVPROPKEY DEVPKEY_Device_InstanceId{
    {0x78C34FC8, 0x104A, 0x4ACA, {0x9E, 0xA4, 0x52, 0x4D, 0x52, 0x99, 0x6E, 0x57}}, 256};
inline constexpr DEVPROPKEY DEVPKEY_Device_DeviceDesc{
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 2};
inline constexpr DEVPROPKEY DEVPKEY_Device_HardwareIds{
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 3};

// Characters (terminators included) the list of the class needs; the device filter must be null.
CONFIGRET CM_Get_Device_Interface_List_SizeW(ULONG* length, const GUID* interfaceClass, LPCWSTR deviceId, ULONG flags);
// The links as a double-terminated list; CR_BUFFER_SMALL when they do not fit (nothing written then).
CONFIGRET CM_Get_Device_Interface_ListW(const GUID* interfaceClass, LPCWSTR deviceId, WCHAR* buffer, ULONG length,
                                        ULONG flags);
// DEVPKEY_Device_InstanceId or DEVPKEY_Device_DeviceDesc of a link's device (a string), or its
// DEVPKEY_Device_HardwareIds (a string list); CR_NO_SUCH_VALUE for another key or one the device lacks. The
// size is in bytes, and set to what is needed when the buffer is too small or null.
CONFIGRET CM_Get_Device_Interface_PropertyW(LPCWSTR deviceInterface, const DEVPROPKEY* key, DEVPROPTYPE* type,
                                            BYTE* buffer, ULONG* size, ULONG flags);
