#pragma once
// Module state: each library that links the class library has its own (instance, resource module,
// application object). AFX_MANAGE_STATE makes a library's state current for a scope, so that its
// strings and dialogs come from its own resource library.
#include "platform/win32/user32/user_types.h"

class CWinApp;

struct AFX_MODULE_STATE {
    HINSTANCE m_hCurrentInstanceHandle = nullptr;
    HINSTANCE m_hCurrentResourceHandle = nullptr;
    CWinApp* m_pCurrentWinApp = nullptr;
};

// This library's own state.
AFX_MODULE_STATE* AfxGetStaticModuleState();
// The state current on this thread (the library's own when none was made current).
AFX_MODULE_STATE* AfxGetModuleState();
AFX_MODULE_STATE* AfxSetModuleState(AFX_MODULE_STATE* state);

class AFX_MAINTAIN_STATE2 {
public:
    explicit AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* state) : previous_(AfxSetModuleState(state)) {}
    ~AFX_MAINTAIN_STATE2() { AfxSetModuleState(previous_); }
    AFX_MAINTAIN_STATE2(const AFX_MAINTAIN_STATE2&) = delete;
    AFX_MAINTAIN_STATE2& operator=(const AFX_MAINTAIN_STATE2&) = delete;

private:
    AFX_MODULE_STATE* previous_;
};
#define AFX_MANAGE_STATE(p) AFX_MAINTAIN_STATE2 _ctlState(p)

HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE resources);
// The module that holds the resource: the resource module when it does, else the instance.
HINSTANCE AfxFindResourceHandle(LPCWSTR name, LPCWSTR type);
