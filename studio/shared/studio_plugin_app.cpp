/*
 * Ties the resource library's lifetime to the application object: loaded in InitInstance, freed in
 * ExitInstance.
 */
#include "studio/shared/studio_plugin_app.h"

#include "console/framework/kv_unknown.h"

BOOL CStudioPluginApp::InitInstance()
{
    ModuleInstance = m_hInstance;
    m_library = m_resources.Load(m_resourceLibrary, m_hInstance);
    return CWinApp::InitInstance();
}

int CStudioPluginApp::ExitInstance()
{
    if (m_library) {
        CResModule::Free(m_hInstance, m_library);
        // Cleared so that a repeated ExitInstance does not free the library twice.
        m_library = nullptr;
    }
    return CWinApp::ExitInstance();
}
