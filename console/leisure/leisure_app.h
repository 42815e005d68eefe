#pragma once
// The Leisure console library's application object: it makes the console's resource library
// ("Leisuredesk.crl" beside the library) the library's resource module.
#include "platform/mfc/win_app.h"

class CLeisureModeApp : public CWinApp {
public:
    BOOL InitInstance() override;
    int ExitInstance() override;
    // This library's folder (no trailing backslash); FALSE and an empty text when it cannot be had.
    static BOOL GetModuleDirectory(WCHAR* out, DWORD size);
    HINSTANCE ResourceModule() const { return m_hResources; }

private:
    HINSTANCE m_hResources = nullptr;
};

CLeisureModeApp& LeisureApp();
