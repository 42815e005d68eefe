/*
 * Forwards a window's requests to the skin engine through the one function the library exports,
 * CallThemeEngine. Load fetches the library and that function, and each request passes the address
 * of engineContext_, so the engine sees the same context from applying a theme to closing the
 * session. Only ApplyTheme, EnableControl, Redraw and Call0A load the library themselves; the
 * other requests give 0 until one of these has run. Unload drops library, function and context
 * together.
 */
#include "console/framework/theme_engine_wp.h"

#include <cstdint>
#include <cstring>

#include "console/framework/theme_library.h"
#include "platform/win32/module.h"
#include "platform/win32/user32/message_queue.h"

// RegisterWindowMessageW gives the same number for the same text throughout the session, which is
// how two modules agree on a message without a shared constant. The texts must therefore match the
// other side's exactly.
const UINT g_msgThemeCtrlNotify = RegisterWindowMessageW(u"TMREGMESG_THEMECTRLNOTIFY");
const UINT g_msgKnobCtrlScroll = RegisterWindowMessageW(u"WM_KNOBCTRL_SCROLL");
const UINT g_msgTransitionNotify = RegisterWindowMessageW(u"WM_TRANSITION_NOTIFY");
const UINT g_msgToolBarCallback = RegisterWindowMessageW(u"WM_THMTOOLBAR_CALLBACK");
const UINT g_msgToolBarQueryItemRect = RegisterWindowMessageW(u"WM_THMTOOLBAR_QUERYITEMRECT");
const UINT g_msgToolBarQueryItemCount = RegisterWindowMessageW(u"WM_THMTOOLBAR_QUERYITEMCOUNT");
const UINT g_msgToolBarIsToolBarCtrl = RegisterWindowMessageW(u"WM_THMTOOLBAR_ISTOOLBARCTRL");
const UINT g_msgTabCtrlCallback = RegisterWindowMessageW(u"WM_TABCTRL_CALLBACK");
const UINT g_msgThemeEngine[15] = {
    RegisterWindowMessageW(u"THMMESG_GETTEXT"),          RegisterWindowMessageW(u"THMMESG_GETFRAME"),
    RegisterWindowMessageW(u"THMMESG_GETFONT"),          RegisterWindowMessageW(u"THMMESG_GETCURSOR"),
    RegisterWindowMessageW(u"THMMESG_GETCONTROL"),       RegisterWindowMessageW(u"THMMESG_GETBITMAP"),
    RegisterWindowMessageW(u"THMMESG_GETLAYERSECTION"),  RegisterWindowMessageW(u"THMMESG_GETRESIZEPT"),
    RegisterWindowMessageW(u"THMMESG_DOCKWINDOW"),       RegisterWindowMessageW(u"THMMESG_UNDOCKWINDOW"),
    RegisterWindowMessageW(u"THMMESG_MOVEWINDOW"),       RegisterWindowMessageW(u"THMMESG_EX_FUNCTION"),
    RegisterWindowMessageW(u"THMMESG_EXT_GETFRAME"),     RegisterWindowMessageW(u"THMMESG_EXT_GETBACKGROUNDLS"),
    RegisterWindowMessageW(u"THMMESG_EXT_GETBACKGROUNDHBM"),
};

ThemeEngineWP::~ThemeEngineWP() { Unload(); }

// If the library loads but lacks the export, module_ stays set: IsLoaded is then true, no new
// attempt is made, and each request still gives 0.
void ThemeEngineWP::Load()
{
    if (module_) return;
    module_ = LoadThemeLibrary(u"Skinwork.dll");
    if (module_) callThemeEngine_ = reinterpret_cast<CallThemeEngineProc>(GetProcAddress(module_, "CallThemeEngine"));
}

LONG_PTR ThemeEngineWP::ApplyTheme(ThemeApplyRequest* request)
{
    Load();
    // Checked after Load, so even a null request brings the library in.
    if (!callThemeEngine_ || !request) return 0;
    return callThemeEngine_(&engineContext_, THEME_APPLY, reinterpret_cast<LONG_PTR>(request), 0);
}

LONG_PTR ThemeEngineWP::GetControlObject(UINT id)
{
    if (!callThemeEngine_) return 0;
    return callThemeEngine_(&engineContext_, THEME_GET_CONTROL, static_cast<LONG_PTR>(id), 0);
}

ThemeControlRef ThemeEngineWP::GetControl(UINT id)
{
    ThemeControlRef ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF;
    // Only the low 16 bits of the id are used, so 0x14E21 asks for 0x4E21, which is 20001. When no
    // control is found the variant is still VT_BYREF but holds a null pointer, so callers have to
    // test byref, not vt.
    ref.byref = reinterpret_cast<PVOID>(GetControlObject(id & 0xFFFF));
    return ref;
}

BOOL ThemeEngineWP::CloseSession()
{
    if (!callThemeEngine_) return FALSE;
    // The context is forgotten only after the engine has answered with a nonzero value. On FALSE
    // it is kept, so closing can be tried again.
    if (!callThemeEngine_(&engineContext_, THEME_CLOSE, 0, 0)) return FALSE;
    engineContext_ = 0;
    return TRUE;
}

LONG_PTR ThemeEngineWP::EnableControl(BOOL enable, UINT id, BOOL redraw)
{
    Load();
    if (!callThemeEngine_) return 0;
    LONG_PTR result = callThemeEngine_(&engineContext_, THEME_ENABLE, enable, static_cast<LONG_PTR>(id));
    // Sent after the change so that the redraw shows the new state. Its result is dropped; the
    // caller gets that of the enable request.
    if (redraw) callThemeEngine_(&engineContext_, THEME_REDRAW, 0, 0);
    return result;
}

LONG_PTR ThemeEngineWP::Redraw()
{
    Load();
    if (!callThemeEngine_) return 0;
    return callThemeEngine_(&engineContext_, THEME_REDRAW, 0, 0);
}

LONG_PTR ThemeEngineWP::Call(UINT code, LONG_PTR value)
{
    return callThemeEngine_ ? callThemeEngine_(&engineContext_, code, value, 0) : 0;
}

LONG_PTR ThemeEngineWP::Call02(LONG_PTR value) { return value ? Call(THEME_CALL_02, value) : 0; }
LONG_PTR ThemeEngineWP::Call04(LONG_PTR value) { return value ? Call(THEME_CALL_04, value) : 0; }

LONG_PTR ThemeEngineWP::Call04IfFlagged(const BYTE* record)
{
    // The record must have 12 readable bytes when the bit is set, as the value fills bytes 8 to
    // 11.
    if (!record || !(record[1] & 0x40)) return 0;
    std::uint32_t value = 0;
    // Copied bytewise because the record need not be aligned for a 32-bit read. Being unsigned,
    // 0x80000000 does not turn negative in a 64-bit LONG_PTR, and a value of 0 is stopped by
    // Call04.
    std::memcpy(&value, record + 8, sizeof value);
    return Call04(static_cast<LONG_PTR>(value));
}

LONG_PTR ThemeEngineWP::Call07() { return Call(THEME_CALL_07, 0); }
LONG_PTR ThemeEngineWP::Call08(LONG_PTR value) { return Call(THEME_CALL_08, value); }
LONG_PTR ThemeEngineWP::Call0E(LONG_PTR value) { return Call(THEME_CALL_0E, value); }
LONG_PTR ThemeEngineWP::Call0F(LONG_PTR value) { return Call(THEME_CALL_0F, value); }

LONG_PTR ThemeEngineWP::Call0A(LONG_PTR pointer)
{
    Load();
    return Call(THEME_CALL_0A, pointer);
}

CWnd* ThemeEngineWP::GetContainerWindow(int index) { return reinterpret_cast<CWnd*>(Call(THEME_CONTAINER, index)); }

void ThemeEngineWP::ApplyThemeVariant(VARIANT* out, const VARIANT* in)
{
    // Any other variant type counts as a missing request, for which ApplyTheme gives 0.
    auto* request = in && in->vt == VT_BYREF ? static_cast<ThemeApplyRequest*>(in->byref) : nullptr;
    // Runs before out is looked at, so the theme is applied even when the caller wants no result.
    // It also means in has been read before out is overwritten, and both may be the same variant.
    const LONG_PTR result = ApplyTheme(request);
    if (!out) return;
    // VariantInit releases nothing, so out must not own a string or object when it is passed in.
    VariantInit(out);
    out->vt = VT_UINT;
    out->uintVal = static_cast<UINT>(result);
}

// Sends no THEME_CLOSE, so a session that should end properly needs CloseSession first. The
// function pointer leads into the freed library and has to be cleared with it; a later Load then
// starts afresh.
void ThemeEngineWP::Unload()
{
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
    callThemeEngine_ = nullptr;
    engineContext_ = 0;
}
