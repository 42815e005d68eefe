/*
 * Drives a meter window by packing numbers into the parameter of one private message. Attach comes
 * first, since the other calls do nothing without a window; its FALSE for a foreign class does not
 * stop them from sending.
 */
#include "studio/outputs/thm_meter_ctrl_wp.h"

#include "outside/skinwork/theme_engine_api.h"
#include "platform/base/wide_string.h"
#include "platform/win32/user32/user32.h"

BOOL ThmMeterCtrlWP::Attach(LONG_PTR, LONG_PTR, HWND window, LONG_PTR)
{
    window_ = window;
    if (!window) return FALSE;
    WCHAR name[64] = {};
    if (GetClassNameW(window, name, 64) <= 0) return FALSE;
    return WideEqualNoCase(name, kMeterClass) ? TRUE : FALSE;
}

LRESULT ThmMeterCtrlWP::SetRange(int low, int high)
{
    if (!window_) return 0;
    // The high limit fills the upper word: 0 and 100 give 0x00640000. Masking keeps a negative low
    // limit out of the upper half.
    const DWORD packed = (static_cast<DWORD>(high & 0xFFFF) << 16) | static_cast<DWORD>(low & 0xFFFF);
    return SendMessageW(window_, WM_THEMECTL_PRIVATE, METER_SET_RANGE, static_cast<LPARAM>(packed));
}

LRESULT ThmMeterCtrlWP::SetValue(int value)
{
    if (!window_) return 0;
    return SendMessageW(window_, WM_THEMECTL_PRIVATE, METER_SET_VALUE, static_cast<LPARAM>(value & 0xFFFF));
}

BOOL ThmMeterCtrlWP::Show(BOOL show)
{
    if (!window_) return 0;
    ShowWindow(window_, show ? SW_SHOW : SW_HIDE);
    return TRUE;
}
