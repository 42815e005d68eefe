#include "console/launcher/single_instance.h"

#include <string>

#include "platform/win32/device_io.h"
#include "platform/win32/sync_objects.h"

void CSwitchCommandLineInfo::ParseParam(LPCWSTR param, BOOL isSwitch, BOOL)
{
    if (isSwitch) {
        m_switches.SetAt(param, u"TRUE");
        m_pending = param;
    } else if (!m_pending.IsEmpty()) {
        m_switches.SetAt(m_pending, param);
        m_pending.Empty();
    }
}

BOOL CreateSingleInstanceMutex(LPCWSTR name, BOOL global, HANDLE* handle)
{
    constexpr size_t kLongest = 259;
    // Every platform here counts as NT 5 or later.
    std::u16string full = global ? std::u16string(u"Global\\") + name : std::u16string(name);
    if (full.size() > kLongest) full.resize(kLongest);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, full.c_str());
    if (!mutex) {
        *handle = nullptr;
        return TRUE;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        *handle = nullptr;
        return TRUE;
    }
    *handle = mutex;
    return FALSE;
}

void CloseHandleIfSet(HANDLE handle)
{
    if (handle) CloseHandle(handle);
}
