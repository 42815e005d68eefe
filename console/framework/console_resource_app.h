#pragma once
// The application object of a console library whose dialogs, strings and bitmaps live in a resource library
// beside it: InitInstance loads that library as the module's resources, and the library does not start
// without it; ExitInstance frees it.
#include "platform/mfc/win_app.h"

class CConsoleResourceApp : public CWinApp {
public:
    // resourceFile: the resource library's file name, e.g. u"Leisuredesk.crl".
    explicit CConsoleResourceApp(const WCHAR* resourceFile) : resourceFile_(resourceFile) {}
    BOOL InitInstance() override;
    int ExitInstance() override;
    // This library's folder (no trailing backslash); FALSE and an empty text when it cannot be had.
    static BOOL GetModuleDirectory(WCHAR* out, DWORD size);
    HINSTANCE ResourceModule() const { return m_hResources; }

private:
    const WCHAR* resourceFile_;
    HINSTANCE m_hResources = nullptr;
};
