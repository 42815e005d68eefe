#include "platform/mfc/module_state.h"

#include "platform/win32/module.h"

namespace {

// The class library is linked into each module, so this object is the module's own.
AFX_MODULE_STATE g_staticState;
thread_local AFX_MODULE_STATE* t_current = nullptr;

HINSTANCE OwnModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&g_staticState), &module);
    return module;
}

}  // namespace

AFX_MODULE_STATE* AfxGetStaticModuleState()
{
    if (!g_staticState.m_hCurrentInstanceHandle) g_staticState.m_hCurrentInstanceHandle = OwnModule();
    return &g_staticState;
}

AFX_MODULE_STATE* AfxGetModuleState() { return t_current ? t_current : AfxGetStaticModuleState(); }

AFX_MODULE_STATE* AfxSetModuleState(AFX_MODULE_STATE* state)
{
    AFX_MODULE_STATE* previous = t_current;
    t_current = state;
    return previous;
}

HINSTANCE AfxGetInstanceHandle() { return AfxGetModuleState()->m_hCurrentInstanceHandle; }

HINSTANCE AfxGetResourceHandle()
{
    AFX_MODULE_STATE* state = AfxGetModuleState();
    return state->m_hCurrentResourceHandle ? state->m_hCurrentResourceHandle : state->m_hCurrentInstanceHandle;
}

void AfxSetResourceHandle(HINSTANCE resources) { AfxGetModuleState()->m_hCurrentResourceHandle = resources; }
