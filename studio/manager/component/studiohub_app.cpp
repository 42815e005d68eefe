// Studiohub's component table: the plug-in manager.
#include "console/framework/component_table.h"
#include "platform/mfc/win_app.h"
#include "platform/win32/module.h"
#include "studio/manager/studio_manager.h"

namespace {

CWinApp theApp;

} // namespace

const ComponentTableEntry ComponentTable[] = {
    {&CLSID_StudioManager, CStudioManager::CreateInstance, u"Studio Mode Manager", nullptr, nullptr, nullptr},
};
// Derived from the array, so it follows when rows are added.
const UINT ComponentTableCount = sizeof(ComponentTable) / sizeof(ComponentTable[0]);

extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, void*)
{
    // Thread notices and unloading need no work here.
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    // Both handles are set before InitInstance, so start-up code can already use them.
    theApp.m_hInstance = instance;
    ModuleInstance = instance;
    return theApp.InitInstance();
}
