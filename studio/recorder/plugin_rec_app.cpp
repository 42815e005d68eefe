#include "studio/recorder/plugin_rec_app.h"

#include "console/framework/component_table.h"
#include "platform/win32/module.h"
#include "studio/recorder/recorder.h"

namespace {

CPluginRecApp theApp;

// Runs the application's shut-down when the library is unloaded, as a detach would.
struct DetachOnUnload {
    ~DetachOnUnload() { theApp.ExitInstance(); }
} detachOnUnload;

}  // namespace

const ComponentTableEntry ComponentTable[] = {
    {&CLSID_KVRecorder, CRecorder::CreateInstance, u"Studio Mode Rec Plugin", nullptr, nullptr, nullptr},
};
const UINT ComponentTableCount = sizeof(ComponentTable) / sizeof(ComponentTable[0]);

BOOL CPluginRecApp::InitInstance()
{
    ModuleInstance = m_hInstance;
    // A component that cannot be loaded is not reported: the recorder's calls then find no schema.
    for (const WCHAR* component : kRecorderComponents) m_loader.LoadWeftComponent(component);
    return CWinApp::InitInstance();
}

int CPluginRecApp::ExitInstance()
{
    for (const WCHAR* component : kRecorderComponents) m_loader.UnloadWeftComponent(component);
    return CWinApp::ExitInstance();
}

extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, void*)
{
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    theApp.m_hInstance = instance;
    return theApp.InitInstance();
}
