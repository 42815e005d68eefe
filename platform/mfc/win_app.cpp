/*
 * Keeps the application object: it enters itself in the module state, runs the message loop,
 * passes on the command line and handles the wait cursor. AfxWinMain finds the entered object,
 * stores the arguments, calls InitInstance and then Run, so an application object must exist
 * before it is called.
 */
#include "platform/mfc/win_app.h"

#include "platform/base/wide_string.h"
#include "platform/mfc/command_line_info.h"

CWinApp::CWinApp(LPCWSTR appName) : m_pszAppName(appName)
{
    AFX_MODULE_STATE* state = AfxGetStaticModuleState();
    state->m_pCurrentWinApp = this;
    m_hInstance = state->m_hCurrentInstanceHandle;
}

CWinApp::~CWinApp()
{
    AFX_MODULE_STATE* state = AfxGetStaticModuleState();
    // A later application object may have taken the slot, and its entry must stay.
    if (state->m_pCurrentWinApp == this) state->m_pCurrentWinApp = nullptr;
}

int CWinApp::Run()
{
    MSG msg;
    for (;;) {
        LONG idle = 0;
        // PM_NOREMOVE leaves the message for GetMessageW below. Idle work repeats until a message
        // arrives or OnIdle returns FALSE, which the base version does at once.
        while (!::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) && OnIdle(idle++)) {
        }
        BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        // GetMessageW gives 0 for WM_QUIT, whose wParam is the PostQuitMessage code, and -1 on
        // error.
        if (got <= 0) {
            exitCode_ = got == 0 ? static_cast<int>(msg.wParam) : -1;
            break;
        }
        if (!PreTranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    return ExitInstance();
}

BOOL CWinApp::OnIdle(LONG)
{
    // Temporary window wrappers go here, so a pointer to one must not be kept across messages.
    AfxDeleteTempMap();
    return FALSE;
}

BOOL CWinApp::PreTranslateMessage(MSG* msg)
{
    // From the target window up through its parents, as the class library does.
    for (HWND h = msg->hwnd; h; h = ::GetParent(h)) {
        CWnd* wnd = CWnd::FromHandlePermanent(h);
        if (wnd && wnd->PreTranslateMessage(msg)) return TRUE;
        // GetParent returns the owner of a popup, so without this stop an owner would be offered
        // its popup's messages.
        if (!(::GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) break;
    }
    return FALSE;
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info)
{
    for (size_t i = 0; i < arguments_.size(); ++i) {
        LPCWSTR param = arguments_[i];
        BOOL flag = FALSE;
        // One leading mark is removed: "/u" is passed as "u" with the flag set, and "--u" as "-u".
        if (param[0] == u'-' || param[0] == u'/') {
            flag = TRUE;
            ++param;
        }
        info.ParseParam(param, flag, i + 1 == arguments_.size());
    }
}

// The replaced cursor is stacked, so nested calls unwind in order.
void CWinApp::BeginWaitCursor() { waitCursors_.push_back(::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_WAIT_ID)))); }

void CWinApp::EndWaitCursor()
{
    if (waitCursors_.empty()) return;
    ::SetCursor(waitCursors_.back());
    waitCursors_.pop_back();
}

CWinApp* AfxGetApp() { return AfxGetModuleState()->m_pCurrentWinApp; }

CWnd* AfxGetMainWnd()
{
    CWinApp* app = AfxGetApp();
    return app ? app->m_pMainWnd : nullptr;
}

void AfxEnableControlContainer() {}

int AfxWinMain(int argc, char** argv)
{
    CWinApp* app = AfxGetApp();
    if (!app) return -1;
    std::vector<CString> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(Utf8ToUtf16Lossy(argv[i]));
    app->SetCommandLineArguments(std::move(arguments));
    // ExitInstance runs even when start-up is refused, and its result becomes the exit code.
    if (!app->InitInstance()) return app->ExitInstance();
    return app->Run();
}

CWaitCursor::CWaitCursor() : previous_(::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_WAIT_ID)))) {}
CWaitCursor::~CWaitCursor() { ::SetCursor(previous_); }
