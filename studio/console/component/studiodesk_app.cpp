// Studiodesk's application object and component table: the Studio mode component.
#include "console/framework/component_table.h"
#include "platform/win32/module.h"
#include "studio/console/studio_mode.h"
#include "studio/shared/studio_plugin_app.h"

namespace {

// Loads the Studio's resource library beside this one as the module's resources.
CStudioPluginApp theApp;

// Runs the application's shut-down when the library is unloaded, as a detach would.
struct DetachOnUnload {
    ~DetachOnUnload() { theApp.ExitInstance(); }
} detachOnUnload;

} // namespace

const ComponentTableEntry ComponentTable[] = {
    {&CLSID_StudioModeConsole, CStudioMode::CreateInstance, u"Studio Mode", u"CATEGORY_Mode2", nullptr, nullptr},
};
const UINT ComponentTableCount = sizeof(ComponentTable) / sizeof(ComponentTable[0]);

extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, void*)
{
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    theApp.m_hInstance = instance;
    return theApp.InitInstance();
}
