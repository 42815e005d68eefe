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
    BOOL GetRect(RECT* rect);
    BOOL SetCaption(LPCWSTR text);
    BOOL SetStateFlag4(BOOL on, BOOL redraw) { return SetStateBit(ZON_STATE_ENABLED, on, redraw, false); }
};

class ZonLabelWP : public ZonControlWP {
public:
    BOOL GetRect(RECT* rect);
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
    BOOL SetStateFlag1(BOOL on, BOOL redraw) { return SetStateBit(ZON_STATE_VISIBLE, on, redraw, false); }
    // Writes the bits even when the enabled bit already has the wanted value.
    BOOL SetStateFlag4(BOOL on, BOOL redraw) { return SetStateBit(ZON_STATE_ENABLED, on, redraw, true); }
};
