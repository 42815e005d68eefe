#pragma once
// The application object of a Studio pane's library: it makes the Studio's resource library, beside the
// library, its resource module at start and frees it at exit. A missing resource library does not stop
// the start: the pane's dialogs and strings are then missing.
#include "platform/mfc/win_app.h"
#include "platform/mfc/string.h"
#include "studio/shared/res_module.h"

class CStudioPluginApp : public CWinApp {
public:
    // The file name of the resource library InitInstance loads from the library's folder.
    void SetResourceLibrary(LPCWSTR fileName) { m_resourceLibrary = fileName; }
    BOOL InitInstance() override;
    int ExitInstance() override;

private:
    CResModule m_resources;
    HMODULE m_library = nullptr;
    CString m_resourceLibrary{u"Studiodesk.crl"};
};
