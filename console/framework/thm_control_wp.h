#pragma once
// Wrappers around the engine's window-based controls (dial, picture, toolbar, transition). Attach
// keeps the window object only when its window is of the expected class (letter case aside).
#include "console/framework/theme_engine_wp.h"
#include "platform/mfc/wnd.h"

class ThmWindowControlWP {
public:
    virtual ~ThmWindowControlWP() = default;
    CWnd* Window() const { return wnd_; }
    BOOL Show(BOOL show);

protected:
    BOOL AttachOfClass(const ThemeControlRef& ref, LPCWSTR className, int nameChars);
    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam);
    // Sends only while the window exists.
    LRESULT SendToLiveWindow(UINT message, WPARAM wParam, LPARAM lParam);
    // The window's rectangle in its parent's client coordinates (on the screen without parent); FALSE
    // without window, or without parent when one is needed.
    BOOL RectInParent(RECT* rect, bool needParent);

    CWnd* wnd_ = nullptr;
};

class ThmDialCtrlWP : public ThmWindowControlWP {
public:
    BOOL Attach(const ThemeControlRef& ref) { return AttachOfClass(ref, kDialClass, 128); }
    // Keeps the window only when its class name is exactly the dial's (letter case counts); otherwise
    // says so on the debug output and keeps nothing.
    BOOL Assign(CWnd* window);
    void Detach() { wnd_ = nullptr; }
    BOOL IsEnabled();
    int GetPos();
    BOOL GetRange(int* minimum, int* maximum);
    BOOL SetRange(int minimum, int maximum, BOOL notify);
    BOOL SetPos(int position, BOOL notify);
    BOOL Enable(BOOL enable, BOOL notify);
    BOOL SetMode80(int value);

private:
    BOOL Set(DWORD mask, LONG position, LONG minimum, LONG maximum, BOOL notify);
};

class ThmPictureCtrlWP : public ThmWindowControlWP {
public:
    BOOL Attach(const ThemeControlRef& ref) { return AttachOfClass(ref, kPictureClass, 128); }
    LRESULT SetFrame(int index);
    void Detach() { wnd_ = nullptr; }

    // The engine's own picture commands, passed on as they are.
    LRESULT GetState4();
    LRESULT Command21(LPARAM value);
    LRESULT Command22(LPARAM value);
    LRESULT Command23(LPARAM value);
    // Value 1 at byte 0 of the record and the others at bytes 16 to 28.
    LRESULT Command1(LONG a, LONG b, LONG c, LONG d, LONG e);
    LRESULT Command1b(LONG a, LONG b, LONG c, LONG d, LONG e);
    // The six values at bytes 8 to 28.
    LRESULT Command1c(LONG a, LONG b, LONG c, LONG d, LONG e, LONG f);
    LRESULT Command2();
    LRESULT Command3();
    LRESULT Command5();
    LRESULT Command7();
    LRESULT Command9();
    // The record the picture fills: its bytes 20, 16, 24 and 28 into the outputs (null ones skipped).
    LRESULT Command6(LONG* a, LONG* b, LONG* c, LONG* d);
    BOOL Update();
    // size: the window's width and height.
    BOOL GetRectInParent(RECT* rect, SIZE* size);

private:
    LRESULT SendRecord(const PictureRecord& record);
};

class ThmToolBarWP : public ThmWindowControlWP {
public:
    BOOL Attach(const ThemeControlRef& ref) { return AttachOfClass(ref, kToolBarClass, 64); }
    LRESULT SetValue(LPARAM value);
    // Empties the toolbar's items.
    LRESULT Query6();
    // Appends an item (the toolbar copies the record and its text; the bitmap stays the caller's).
    LRESULT SetItemRecord(LONG_PTR index, HBITMAP bitmap, LPCWSTR text, UINT command, DWORD state, DWORD style, LONG_PTR image);
    LRESULT SendCallback(WPARAM value);
};

// The themed tab strip that hosts a pane's pages.
class ThmTabCtrlWP : public ThmWindowControlWP {
public:
    // Keeps the window when its class is the tab strip's (letter case aside).
    BOOL Attach(CWnd* window);
    int GetCurSel();
    int SetCurSel(int index);
    LRESULT DeleteItem(int index, BOOL redraw);
    LRESULT DeleteAllItems();
    LRESULT Command6(LPARAM value);
    // The area the pages are made in, in the parent's client coordinates.
    BOOL GetPageRect(RECT* rect);
    // The strip copies the text; the page stays the caller's.
    int InsertItem(int index, LPCWSTR text, CWnd* page, LONG_PTR a, LONG_PTR b, LONG_PTR c);
    LRESULT Command9(LONG_PTR a, LONG_PTR b, LONG_PTR c, LONG_PTR d, LONG_PTR e);
    // Sent after a set of tabs was inserted or removed.
    LRESULT Command10();
    // FALSE without window or parent.
    BOOL GetRectInParent(RECT* rect);
    CWnd* GetWindow() const { return wnd_; }
    void Detach() { wnd_ = nullptr; }
};

class TransitionWC : public ThmWindowControlWP {
public:
    BOOL Attach(const ThemeControlRef& ref) { return AttachOfClass(ref, kTransitionClass, 128); }
    // lParam carries the value (the caller's TransitionRequest).
    LRESULT Start(LPARAM value);
};
