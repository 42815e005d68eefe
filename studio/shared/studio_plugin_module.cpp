/*
 * Holds the library's one application object, starts it on process attach and shuts it down
 * through a static destructor.
 */
#include "studio/shared/studio_plugin_module.h"

#include "studio/shared/studio_plugin_app.h"

namespace {

CStudioPluginApp theApp;

// Must stay declared after theApp: statics are destroyed in reverse order, so theApp still exists
// when this destructor uses it.
struct DetachOnUnload {
    ~DetachOnUnload() { theApp.ExitInstance(); }
} detachOnUnload;

}  // namespace

BOOL AttachStudioPluginModule(HINSTANCE instance, DWORD reason, LPCWSTR resourceLibrary)
{
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    theApp.m_hInstance = instance;
    theApp.SetResourceLibrary(resourceLibrary);
    return theApp.InitInstance();
}
