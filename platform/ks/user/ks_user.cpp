/*
 * Opens a pin from user mode and prepares the record that such an open takes. KsStreamingConnect
 * lays out a connect record with the format behind it, and KsCreatePin turns that block into a
 * create name and opens it relative to the filter's handle.
 */
#include "platform/ks/user/ks_user.h"

#include <algorithm>
#include <cstring>

#include "platform/ks/ks_create_pin.h"
#include "platform/ks/ks_guids.h"

DWORD KsCreatePin(HANDLE filterHandle, KSPIN_CONNECT* connect, ACCESS_MASK desiredAccess, HANDLE* connectionHandle)
{
    if (!connect || !connectionHandle) return ERROR_INVALID_PARAMETER;
    *connectionHandle = nullptr;
    // The driver judges the format; only its size decides how much of it goes with the name.
    const auto* format = reinterpret_cast<const KSDATAFORMAT*>(connect + 1);
    HANDLE pin = CreateFileRelativeW(filterHandle, KsPinCreateName(*connect, *format), desiredAccess);
    // A failed open is reported as INVALID_HANDLE_VALUE, not null; the caller's handle stays null
    // in that case.
    if (pin == INVALID_HANDLE_VALUE) return GetLastError();
    *connectionHandle = pin;
    return ERROR_SUCCESS;
}

std::vector<BYTE> KsStreamingConnect(ULONG pinId, const void* format, ULONG formatSize)
{
    std::vector<BYTE> request(sizeof(KSPIN_CONNECT) + std::max<ULONG>(formatSize, sizeof(KSDATAFORMAT)), 0);
    KSPIN_CONNECT connect{};
    connect.Interface = {KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0};
    connect.Medium = {KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0};
    connect.PinId = pinId;
    connect.Priority = {KSPRIORITY_NORMAL, 1};
    std::memcpy(request.data(), &connect, sizeof(connect));
    // A zero size may come with a null format, which memcpy must not be given.
    if (formatSize) std::memcpy(request.data() + sizeof(connect), format, formatSize);
    KSDATAFORMAT header;
    std::memcpy(&header, request.data() + sizeof(connect), sizeof(header));
    // KsPinCreateName copies FormatSize bytes, so a format claiming 82 with only 70 given is
    // lowered to 70; a smaller claim stays as it is.
    header.FormatSize = std::min(header.FormatSize, formatSize);
    std::memcpy(request.data() + sizeof(connect), &header, sizeof(header));
    return request;
}
