// A library with window code of its own, for the loader's tests: a class whose procedure lies in it,
// registered once per load the first time it is asked (as a skin library registers its controls'
// classes), a window procedure and a dialog procedure. Each answers WM_APP with kLibraryAnswer.
#include "platform/win32/tests/window_library/window_library.h"

#include "platform/win32/user32/dialog.h"
#include "platform/win32/user32/window.h"

namespace {

LRESULT LibraryWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP) return kLibraryAnswer;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

INT_PTR LibraryDialogProc(HWND hwnd, UINT message, WPARAM, LPARAM)
{
    if (message != WM_APP) return FALSE;
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, kLibraryAnswer);
    return TRUE;
}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) BOOL RegisterLibraryClass()
{
    static const BOOL registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = LibraryWindowProc;
        wc.lpszClassName = u"" WINDOW_LIBRARY_CLASS;
        return RegisterClassExW(&wc) != 0 ? TRUE : FALSE;
    }();
    return registered;
}

__attribute__((visibility("default"))) WNDPROC LibraryWindowProcedure() { return LibraryWindowProc; }
__attribute__((visibility("default"))) DLGPROC LibraryDialogProcedure() { return LibraryDialogProc; }
}
