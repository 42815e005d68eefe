#include "platform/ks/user/ks_user.h"

#include "platform/ks/ks_create_pin.h"

DWORD KsCreatePin(HANDLE filterHandle, KSPIN_CONNECT* connect, ACCESS_MASK desiredAccess, HANDLE* connectionHandle)
{
    if (!connect || !connectionHandle) return ERROR_INVALID_PARAMETER;
    *connectionHandle = nullptr;
    // The driver judges the format; only its size decides how much of it goes with the name.
    const auto* format = reinterpret_cast<const KSDATAFORMAT*>(connect + 1);
    HANDLE pin = CreateFileRelativeW(filterHandle, KsPinCreateName(*connect, *format), desiredAccess);
    if (pin == INVALID_HANDLE_VALUE) return GetLastError();
    *connectionHandle = pin;
    return ERROR_SUCCESS;
}
