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

extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, void*)
{
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    theApp.m_hInstance = instance;
    return theApp.InitInstance();
}
