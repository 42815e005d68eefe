/*
 * Creates a titled window and pumps its thread's messages until it is closed: the WM_DESTROY that
 * follows a close posts the quit message, which ends the loop in RunCertconsole with 0.
 */
#include "outside/certconsole/certconsole.h"

#include "platform/win32/user32/message_queue.h"
#include "platform/win32/user32/window.h"

namespace {

constexpr char16_t kClassName[] = u"CertconsoleWindow";

LRESULT CertconsoleProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);  // WM_CLOSE destroys the window
}

}  // namespace

HWND CreateCertconsoleWindow(HINSTANCE instance)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = CertconsoleProc;
    wc.hInstance = instance;
    wc.lpszClassName = kClassName;
    WNDCLASSW known{};
    // A second window finds the class already known and skips RegisterClassW, which fails for a
    // class name registered twice.
    if (!GetClassInfoW(instance, kClassName, &known) && !RegisterClassW(&wc)) return nullptr;
    HWND window = CreateWindowExW(0, kClassName, kCertconsoleTitle, WS_OVERLAPPED | WS_CAPTION, 100, 100, 480, 320, nullptr, nullptr,
                                  instance, nullptr);
    if (window) ShowWindow(window, SW_SHOW);
    return window;
}

int RunCertconsole(HINSTANCE instance)
{
    if (!CreateCertconsoleWindow(instance)) return 1;
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}
