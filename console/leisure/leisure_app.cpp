#include "console/leisure/leisure_app.h"

#include <string>

#include "console/framework/kv_unknown.h"
#include "console/framework/program_launch.h"
#include "platform/win32/module.h"

namespace {

CLeisureModeApp theApp;

// Runs the application's shut-down when the library is unloaded, as a detach would.
struct DetachOnUnload {
    ~DetachOnUnload() { theApp.ExitInstance(); }
} detachOnUnload;

}  // namespace

CLeisureModeApp& LeisureApp() { return theApp; }

BOOL CLeisureModeApp::GetModuleDirectory(WCHAR* out, DWORD size)
{
    return ::GetModuleDirectory(AfxGetStaticModuleState()->m_hCurrentInstanceHandle, out, size);
}

BOOL CLeisureModeApp::InitInstance()
{
    ModuleInstance = m_hInstance;
    // Only the library's own folder: without it the resources are not looked for anywhere else.
    WCHAR folder[MAX_PATH];
    if (!GetModuleDirectory(folder, MAX_PATH)) return FALSE;
    const std::u16string path = std::u16string(folder) + u"\\Leisuredesk.crl";
    m_hResources = LoadLibraryW(path.c_str());
    if (!m_hResources) return FALSE;
    AfxGetStaticModuleState()->m_hCurrentResourceHandle = m_hResources;
    return CWinApp::InitInstance();
}

int CLeisureModeApp::ExitInstance()
{
    if (m_hResources) {
        FreeLibrary(m_hResources);
        m_hResources = nullptr;
        AfxGetStaticModuleState()->m_hCurrentResourceHandle = nullptr;
    }
    return CWinApp::ExitInstance();
}

extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, void*)
{
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    theApp.m_hInstance = instance;
    return theApp.InitInstance();
}
