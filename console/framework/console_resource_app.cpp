/*
 * Manages one handle, m_hResources, which InitInstance loads and publishes as the MFC module's
 * resource handle and ExitInstance frees and withdraws.
 */
#include "console/framework/console_resource_app.h"

#include <string>

#include "console/framework/kv_unknown.h"
#include "platform/mfc/module_state.h"
#include "console/framework/program_launch.h"
#include "platform/win32/module.h"

BOOL CConsoleResourceApp::GetModuleDirectory(WCHAR* out, DWORD size)
{
    return ::GetModuleDirectory(AfxGetStaticModuleState()->m_hCurrentInstanceHandle, out, size);
}

BOOL CConsoleResourceApp::InitInstance()
{
    ModuleInstance = m_hInstance;
    // Only the library's own folder: without it the resources are not looked for anywhere else.
    WCHAR folder[MAX_PATH];
    if (!GetModuleDirectory(folder, MAX_PATH)) return FALSE;
    const std::u16string path = std::u16string(folder) + u"\\" + resourceFile_;
    m_hResources = LoadLibraryW(path.c_str());
    if (!m_hResources) return FALSE;
    // Published before the base InitInstance, so whatever that loads already comes from the
    // resource library.
    AfxGetStaticModuleState()->m_hCurrentResourceHandle = m_hResources;
    return CWinApp::InitInstance();
}

int CConsoleResourceApp::ExitInstance()
{
    // The handle is null when the library never loaded, so this also works after a failed start.
    if (m_hResources) {
        FreeLibrary(m_hResources);
        m_hResources = nullptr;
        AfxGetStaticModuleState()->m_hCurrentResourceHandle = nullptr;
    }
    return CWinApp::ExitInstance();
}
