#pragma once
// Dialogs from templates: modeless (CreateDialog*) and modal (DialogBox*, with its own message
// loop until EndDialog). A template here is what a headless dialog needs: class, styles, rectangle
// and caption, and the system controls it holds (most of the suite's controls belong to the skin engine).
#include <string>
#include <vector>

#include "platform/win32/user32/user_types.h"
#include "platform/win32/user32/window_constants.h"

// A control of the template: made a child of the dialog, with its id, before WM_INITDIALOG.
struct DialogItemInfo {
    WORD id = 0;
    std::u16string className;
    std::u16string text;
    DWORD style = 0;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
};

struct DialogTemplateInfo {
    DWORD style = WS_POPUP;
    DWORD exStyle = 0;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    std::u16string className;  // empty: the dialog class "#32770"
    std::u16string caption;
    std::vector<DialogItemInfo> items;
};

// Where templates come from: the resource-library loader installs a function that finds a template
// by module and name; templates registered directly (tests, tools) are looked up first.
using DialogTemplateLoader = bool (*)(HINSTANCE module, LPCWSTR name, DialogTemplateInfo* out);
void SetDialogTemplateLoader(DialogTemplateLoader loader);
void RegisterDialogTemplate(HINSTANCE module, WORD id, const DialogTemplateInfo& info);
void UnregisterDialogTemplate(HINSTANCE module, WORD id);
bool FindDialogTemplate(HINSTANCE module, LPCWSTR name, DialogTemplateInfo* out);

HWND CreateDialogIndirectParamW(HINSTANCE instance, const DialogTemplateInfo* info, HWND parent, DLGPROC proc,
                                LPARAM initParam);
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM initParam);
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const DialogTemplateInfo* info, HWND parent, DLGPROC proc,
                                LPARAM initParam);
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM initParam);
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT DefDlgProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Esc (WM_KEYDOWN VK_ESCAPE to the dialog or a child) becomes WM_COMMAND IDCANCEL to the dialog; TRUE
// when the message was the dialog manager's.
BOOL IsDialogMessageW(HWND dialog, MSG* msg);
// TRUE once EndDialog was called for the dialog (its result in *result).
BOOL IsDialogEnded(HWND dialog, INT_PTR* result);
