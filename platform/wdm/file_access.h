/*
 * Gives file access and share masks, and packs I/O control codes from the method and access
 * constants at compile time.
 */
#pragma once
// File access, share and control-code definitions that kernel and user mode both use.
#include "platform/base/windows_types.h"

constexpr ULONG FILE_READ_DATA = 0x0001;
constexpr ULONG FILE_WRITE_DATA = 0x0002;
constexpr ULONG FILE_SHARE_READ = 0x00000001;
constexpr ULONG FILE_SHARE_WRITE = 0x00000002;
constexpr ULONG FILE_SHARE_DELETE = 0x00000004;

constexpr ULONG METHOD_BUFFERED = 0;
constexpr ULONG METHOD_IN_DIRECT = 1;
constexpr ULONG METHOD_OUT_DIRECT = 2;
constexpr ULONG METHOD_NEITHER = 3;
constexpr ULONG FILE_ANY_ACCESS = 0;
constexpr ULONG FILE_READ_ACCESS = 1;
constexpr ULONG FILE_WRITE_ACCESS = 2;
constexpr ULONG CTL_CODE(ULONG deviceType, ULONG function, ULONG method, ULONG access)
{
    // Each argument must fit its own bits: device 0x22, function 0x800, buffered, any access gives
    // 0x220000 | 0x2000 = 0x222000.
    return (deviceType << 16) | (access << 14) | (function << 2) | method;
}
