#pragma once
// The per-window client of the skin engine: loads it on first use, holds the window's engine
// context between applying a section and closing the session.
#include "outside/skinwork/theme_engine_api.h"
#include "platform/com/variant.h"

// A control object of the engine, carried by reference (VT_BYREF).
using ThemeControlRef = VARIANT;

class ThemeEngineWP {
public:
    ThemeEngineWP() = default;
    virtual ~ThemeEngineWP();
    ThemeEngineWP(const ThemeEngineWP&) = delete;
    ThemeEngineWP& operator=(const ThemeEngineWP&) = delete;

    // The engine's result (0 = applied); 0 when the engine or the request is missing.
    LONG_PTR ApplyTheme(ThemeApplyRequest* request);
    LONG_PTR GetControlObject(UINT id);
    ThemeControlRef GetControl(UINT id);
    BOOL CloseSession();
    LONG_PTR EnableControl(BOOL enable, UINT id, BOOL redraw);
    LONG_PTR Redraw();
    void Unload();

    // Codes passed on for the engine's own use; 0 without the engine. The first three send nothing for 0.
    LONG_PTR Call02(LONG_PTR value);
    LONG_PTR Call04(LONG_PTR value);
    // Call04 with the u32 at byte 8 of the record when bit 0x40 of its second byte is set.
    LONG_PTR Call04IfFlagged(const BYTE* record);
    LONG_PTR Call07();
    LONG_PTR Call08(LONG_PTR value);
    LONG_PTR Call0E(LONG_PTR value);
    LONG_PTR Call0F(LONG_PTR value);
    // Loads the engine first.
    LONG_PTR Call0A(LONG_PTR pointer);
    CWnd* GetContainerWindow(int index);
    // ApplyTheme with the request the in variant holds by reference; the result as a VT_UINT variant.
    void ApplyThemeVariant(VARIANT* out, const VARIANT* in);

    LONG_PTR EngineContext() const { return engineContext_; }
    bool IsLoaded() const { return module_ != nullptr; }

private:
    // While no library is held, each loading operation tries again.
    void Load();
    LONG_PTR Call(UINT code, LONG_PTR value);

    HMODULE module_ = nullptr;
    CallThemeEngineProc callThemeEngine_ = nullptr;
    LONG_PTR engineContext_ = 0;
};

// The registered messages shared with the engine, registered when the library starts.
extern const UINT g_msgThemeCtrlNotify;      // "TMREGMESG_THEMECTRLNOTIFY"
extern const UINT g_msgKnobCtrlScroll;       // "WM_KNOBCTRL_SCROLL"
extern const UINT g_msgTransitionNotify;     // "WM_TRANSITION_NOTIFY"
extern const UINT g_msgToolBarCallback;      // "WM_THMTOOLBAR_CALLBACK"
extern const UINT g_msgToolBarQueryItemRect; // "WM_THMTOOLBAR_QUERYITEMRECT"
extern const UINT g_msgToolBarQueryItemCount;// "WM_THMTOOLBAR_QUERYITEMCOUNT"
extern const UINT g_msgToolBarIsToolBarCtrl; // "WM_THMTOOLBAR_ISTOOLBARCTRL"
extern const UINT g_msgTabCtrlCallback;      // "WM_TABCTRL_CALLBACK": a tab strip's click; no pane acts on it
// The fifteen "THMMESG_*" messages, in the engine's order.
extern const UINT g_msgThemeEngine[15];
