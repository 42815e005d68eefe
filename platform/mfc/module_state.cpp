/*
 * Keeps the current module state for each thread and answers instance and resource lookups from
 * it. A thread with no state set falls back to the module's own object, whose instance handle is
 * filled in on first use. The setter hands back what it replaces, so a caller can put it back when
 * its scope ends.
 */
#include "platform/mfc/module_state.h"

#include "platform/mfc/thread_slot.h"
#include "platform/win32/module.h"
#include "platform/win32/resources.h"

namespace {

// The class library is linked into each module, so this object is the module's own.
AFX_MODULE_STATE g_staticState;
// The state made current on each thread (none: the module's own).
ThreadSlot<AFX_MODULE_STATE>& Current()
{
    static ThreadSlot<AFX_MODULE_STATE> slot;
    return slot;
}

HINSTANCE OwnModule()
{
    HMODULE module = nullptr;
    // The address of an object in this module identifies the module; the reference count is left
    // alone, so nobody has to free the handle.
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

AFX_MODULE_STATE* AfxGetModuleState()
{
    AFX_MODULE_STATE* current = Current().Get();
    return current ? current : AfxGetStaticModuleState();
}

AFX_MODULE_STATE* AfxSetModuleState(AFX_MODULE_STATE* state)
{
    // Null here means none was set, and setting null again restores the fallback.
    AFX_MODULE_STATE* previous = Current().Get();
    Current().Set(state);
    return previous;
}

HINSTANCE AfxGetInstanceHandle() { return AfxGetModuleState()->m_hCurrentInstanceHandle; }

HINSTANCE AfxGetResourceHandle()
{
    AFX_MODULE_STATE* state = AfxGetModuleState();
    return state->m_hCurrentResourceHandle ? state->m_hCurrentResourceHandle : state->m_hCurrentInstanceHandle;
}

void AfxSetResourceHandle(HINSTANCE resources) { AfxGetModuleState()->m_hCurrentResourceHandle = resources; }

HINSTANCE AfxFindResourceHandle(LPCWSTR name, LPCWSTR type)
{
    HINSTANCE resources = AfxGetResourceHandle();
    return FindResourceW(resources, name, type) ? resources : AfxGetInstanceHandle();
}
