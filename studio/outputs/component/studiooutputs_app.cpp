// Studiooutputs's application object and component table: the mixer plug-in.
#include "console/framework/component_table.h"
#include "platform/win32/module.h"
#include "studio/outputs/outputs_plugin.h"
#include "studio/shared/studio_plugin_app.h"

namespace {

CStudioPluginApp theApp;

// Runs the application's shut-down when the library is unloaded, as a detach would.
struct DetachOnUnload {
    ~DetachOnUnload() { theApp.ExitInstance(); }
} detachOnUnload;

}  // namespace

const ComponentTableEntry ComponentTable[] = {
    {&CLSID_StudioOutputs, COutputsStudioPlugin::CreateInstance, u"Studio Mode Mixer Plugin", u"CATEGORY_Studio", nullptr,
     nullptr},
};
const UINT ComponentTableCount = sizeof(ComponentTable) / sizeof(ComponentTable[0]);

extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, void*)
{
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    theApp.m_hInstance = instance;
    return theApp.InitInstance();
}
