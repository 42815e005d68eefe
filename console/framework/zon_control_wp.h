#pragma once
// Thin wrappers around the engine's command objects (buttons, labels, scroll bars). Each is made on
// the stack around a call; every operation returns 0 and does nothing while no control is attached.
#include "console/framework/theme_engine_wp.h"

class ZonControlWP {
public:
    ZonControlWP() = default;
    virtual ~ZonControlWP() = default;

    // Keeps the reference's control object, whatever kind of wrapper this is.
    BOOL Attach(const ThemeControlRef& ref);
    BOOL Attach(IThemeControl* control);
    IThemeControl* Control() const { return control_; }
    // The control's id (0xCCFF0002).
    UINT GetId();
    LONG_PTR Command(UINT code, LONG_PTR p1, LONG_PTR p2);
    void Detach() { control_ = nullptr; }
    // The control's rectangle in its owner's client area (cleared first).
    BOOL GetRect(RECT* rect);
    BOOL SetPlacement24(LONG x, LONG y, LONG width, LONG height, LONG flags);
    BOOL GetStateFlag4();
    // The control's second text (0xCCFF0030): a button's or label's, a slider's caption.
    BOOL SetText30(LPCWSTR text);

protected:
    // Reads the state bits and writes them back with bit set or cleared; only when they change,
    // unless alwaysWrite.
    BOOL SetStateBit(DWORD bit, BOOL on, BOOL redraw, bool alwaysWrite);

    IThemeControl* control_ = nullptr;
};

class ZonButtonWP : public ZonControlWP {
public:
    BOOL SetCheck(BOOL checked);
    LONG_PTR GetCheck();
    // A toggle button's value: 1 checked, 0 not.
    LONG_PTR Command0(LONG_PTR value);
    BOOL SetRecord24(LONG x, LONG y, LONG width, LONG height, LONG flags) { return SetPlacement24(x, y, width, height, flags); }
    // Only a file that exists is sent.
    LONG_PTR SetFile0B(LPCWSTR path);
    // The caption, cut to fit the buffer of length characters (terminator included).
    BOOL GetText14(WCHAR* buffer, int length);
    BOOL SetCaption(LPCWSTR text);
    BOOL SetStateFlag1(BOOL on, BOOL redraw) { return SetStateBit(ZON_STATE_VISIBLE, on, redraw, false); }
    BOOL SetStateFlag4(BOOL on, BOOL redraw) { return SetStateBit(ZON_STATE_ENABLED, on, redraw, false); }
};

class ZonLabelWP : public ZonControlWP {
public:
    // Sent only when both are non-zero.
    BOOL Command12(LONG_PTR pointer, LONG_PTR value);
    LONG_PTR Command3(LONG_PTR a, LONG_PTR b);
    HBITMAP GetImage();
    BOOL GetText14(WCHAR* buffer, int length);
    LONG_PTR Command2A(LONG_PTR value);
    BOOL SetText(LPCWSTR text, BOOL redraw);
    LONG_PTR Command5(LPCWSTR path, BOOL redraw);
    LONG_PTR GetValueC();
    BOOL SetStateFlag1(BOOL on, BOOL redraw) { return SetStateBit(ZON_STATE_VISIBLE, on, redraw, false); }
    BOOL SetStateFlag4(BOOL on, BOOL redraw) { return SetStateBit(ZON_STATE_ENABLED, on, redraw, false); }
};

class ZonScrollBarWP : public ZonControlWP {
public:
    BOOL SetRange(int minimum, int maximum);
    BOOL GetRange(int* minimum, int* maximum);
    LONG_PTR GetPos();
    BOOL SetPos(int position);
    LONG_PTR SetStep(LONG_PTR value);
    LONG_PTR SetValueText(LPCWSTR text);
    // The value text, cut to fit the buffer; 0 when the control gives none.
    BOOL GetText12(WCHAR* buffer, int length);
    // Bit 0x200 cleared when on, set when off; the other bits are kept.
    BOOL SetStateFlag200Off(BOOL on, BOOL redraw);
    IThemeControl* GetControl() const { return control_; }
    BOOL SetStateFlag1(BOOL on, BOOL redraw) { return SetStateBit(ZON_STATE_VISIBLE, on, redraw, false); }
    // Writes the bits even when the enabled bit already has the wanted value.
    BOOL SetStateFlag4(BOOL on, BOOL redraw) { return SetStateBit(ZON_STATE_ENABLED, on, redraw, true); }
};
