#pragma once
// The per-window theme utility: applies a skin section to the window and drives the engine's
// controls by control id. The window owns both this and its engine.
#include "console/framework/thm_control_wp.h"
#include "console/framework/zon_control_wp.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/wnd.h"

class CThemeUtil {
public:
    explicit CThemeUtil(ThemeEngineWP* engine = nullptr) : engine_(engine) {}
    virtual ~CThemeUtil() { Detach(); }
    CThemeUtil(const CThemeUtil&) = delete;
    CThemeUtil& operator=(const CThemeUtil&) = delete;

    void SetEngine(ThemeEngineWP* engine) { engine_ = engine; }
    BOOL HasEngine() const { return engine_ ? TRUE : FALSE; }
    // Closes the engine session and forgets the engine.
    void Detach();

    // TRUE when the engine applied the section (result 0); topLevel picks request flags 0, else 2.
    BOOL ApplyTheme(CWnd* window, LPCWSTR section, LANGID language, BOOL topLevel);

    BOOL AttachControl(ZonControlWP& wrapper, UINT id);
    BOOL SetLabelText(UINT id, LPCWSTR text, BOOL redraw);
    BOOL SetLabelTextRes(UINT id, UINT stringId, BOOL redraw);
    LONG_PTR LabelCommand5(UINT id, LPCWSTR path, BOOL redraw);
    BOOL SetLabelFlag1(UINT id, BOOL on, BOOL redraw);
    BOOL SetLabelText30Res(UINT id, UINT stringId);
    BOOL SetButtonCaption(UINT id, LPCWSTR text);
    BOOL SetButtonCaptionRes(UINT id, UINT stringId);
    BOOL SetButtonText30(UINT id, LPCWSTR text);
    BOOL SetButtonText30Res(UINT id, UINT stringId);
    BOOL SetButtonFlag1(UINT id, BOOL on, BOOL redraw);
    BOOL SetButtonCheck(UINT id, BOOL checked);
    LONG_PTR GetButtonCheck(UINT id);
    BOOL SetScrollBarFlag1(UINT id, BOOL on, BOOL redraw);
    BOOL AttachDial(ThmDialCtrlWP& wrapper, UINT id);
    BOOL AttachPicture(ThmPictureCtrlWP& wrapper, UINT id);
    BOOL AttachToolBar(ThmToolBarWP& wrapper, UINT id);
    BOOL SetDialPos(UINT id, int position);
    BOOL ShowDial(UINT id, BOOL show);
    // Drops the menu below the button's left edge; the chosen command, or 0 when dismissed.
    LONG_PTR ShowButtonMenu(CWnd* parent, CMenu* menu, UINT buttonId, BOOL setCaption, BOOL fitWidth);

    // The module's folder followed by "\Theme" / "\Theme\Default"; FALSE (text cut and terminated)
    // when it does not fit in size characters.
    static BOOL GetThemeRootDirectory(HMODULE module, LPWSTR buffer, DWORD size);
    static BOOL GetDefaultThemeDirectory(HMODULE module, LPWSTR buffer, DWORD size);

private:
    ThemeEngineWP* engine_;
};

// The control a tool-tip text request is for (its tool id, or the tool window's control id).
UINT ToolTipControlId(const NMTTDISPINFOW* info);
// Fills a dial's tool-tip text request with its position as a share of its maximum ("45%"; a maximum of
// 0 reads 0%); FALSE, the request untouched, when the dial or its range cannot be read.
BOOL DialPercentToolTip(CThemeUtil& theme, UINT dialId, NMTTDISPINFOW* info);
// A level slider's text: its position with a per cent sign ("45%").
CString SliderPercentText(int position);

// The button's screen rectangle, read through the engine (FALSE when the button is unknown).
BOOL ThemeButtonScreenRect(ThemeEngineWP* engine, CWnd* parent, UINT buttonId, RECT* rect);
