#pragma once
// CWinApp: the program's (or library's) application object, its message loop and command line.
#include <vector>

#include "platform/mfc/module_state.h"
#include "platform/mfc/wnd.h"

class CCommandLineInfo;

class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(LPCWSTR appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return exitCode_; }
    // Runs the message loop until WM_QUIT, then ExitInstance.
    virtual int Run();
    virtual BOOL OnIdle(LONG count);
    virtual BOOL PreTranslateMessage(MSG* msg);
    void ParseCommandLine(CCommandLineInfo& info);
    // The command line arguments after the program name (as AfxWinMain received them).
    void SetCommandLineArguments(std::vector<CString> arguments) { arguments_ = std::move(arguments); }
    const std::vector<CString>& CommandLineArguments() const { return arguments_; }

    void Enable3dControls() {}
    void Enable3dControlsStatic() {}
    void BeginWaitCursor();
    void EndWaitCursor();

    HINSTANCE m_hInstance = nullptr;
    CWnd* m_pMainWnd = nullptr;
    LPCWSTR m_pszAppName = nullptr;

private:
    std::vector<CString> arguments_;
    int exitCode_ = 0;
    std::vector<HCURSOR> waitCursors_;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
void AfxEnableControlContainer();
// The program's entry: arguments, InitInstance, Run (or ExitInstance when InitInstance fails).
int AfxWinMain(int argc, char** argv);

// Shows the wait cursor for its lifetime.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    HCURSOR previous_;
};
