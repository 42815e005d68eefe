#include "console/arcade/arcade_app.h"

#include "platform/win32/module.h"

namespace {

CArcadeModeApp theApp;

// Runs the application's shut-down when the library is unloaded, as a detach would.
struct DetachOnUnload {
    ~DetachOnUnload() { theApp.ExitInstance(); }
} detachOnUnload;

}  // namespace

extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, void*)
{
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    theApp.m_hInstance = instance;
    return theApp.InitInstance();
}
