/*
 * Start-up helpers of a windowed program. Arguments are gathered into a map of switch to text, a
 * named mutex tells whether another instance already runs, and a window class is built from the
 * system dialog's. The resource library is loaded by a full path made from the program's own
 * folder.
 */
#include "console/launcher/single_instance.h"

#include <string>

#include "console/framework/program_launch.h"
#include "platform/win32/device_io.h"
#include "platform/win32/module.h"
#include "platform/win32/resources.h"
#include "platform/win32/sync_objects.h"
#include "platform/win32/user32/user32.h"

void CSwitchCommandLineInfo::ParseParam(LPCWSTR param, BOOL isSwitch, BOOL)
{
    if (isSwitch) {
        m_switches.SetAt(param, u"TRUE");
        // The switch stays pending so that the next plain argument replaces its "TRUE": "/size 5"
        // ends as size = "5". A further plain argument finds nothing pending and is dropped.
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
    // CreateMutexW also succeeds for an existing name, so only the last error tells the cases
    // apart, and it must be read before another call changes it. The extra handle is closed,
    // leaving the mutex to its first holder.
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

namespace {
constexpr UINT kClassIcon = 103;
}  // namespace

BOOL RegisterDialogLikeClass(LPCWSTR name, HINSTANCE instance, HINSTANCE iconModule)
{
    WNDCLASSW dialog{};
    if (!GetClassInfoW(nullptr, u"#32770", &dialog)) return FALSE;
    WNDCLASSW existing{};
    // Registering a name twice fails, so a class found here counts as success.
    if (GetClassInfoW(instance, name, &existing)) return TRUE;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = dialog.style;
    wc.lpfnWndProc = dialog.lpfnWndProc;
    wc.cbClsExtra = dialog.cbClsExtra;
    wc.cbWndExtra = dialog.cbWndExtra;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(iconModule, MAKEINTRESOURCEW(kClassIcon));
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kClassIcon), IMAGE_ICON, 16, 16, 0));
    wc.hCursor = dialog.hCursor;
    wc.hbrBackground = dialog.hbrBackground;
    wc.lpszMenuName = dialog.lpszMenuName;
    wc.lpszClassName = name;
    return RegisterClassExW(&wc) != 0 ? TRUE : FALSE;
}

std::u16string ProgramFolderFile(LPCWSTR fileName)
{
    WCHAR folder[MAX_PATH];
    if (!GetModuleDirectory(nullptr, folder, MAX_PATH)) return {};
    return std::u16string(folder) + u"\\" + fileName;
}

HMODULE LoadProgramResources(LPCWSTR fileName)
{
    const std::u16string path = ProgramFolderFile(fileName);
    return path.empty() ? nullptr : LoadLibraryW(path.c_str());
}
