#pragma once
// The theme object every Studio window holds: it applies the window's skin section in the language of the
// component's resource library and attaches the themed controls by id.
#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_resource_wp.h"
#include "console/framework/zon_control_wp.h"
#include "platform/mfc/wnd.h"

class CThemeHost {
public:
    CThemeHost() = default;
    virtual ~CThemeHost();
    CThemeHost(const CThemeHost&) = delete;
    CThemeHost& operator=(const CThemeHost&) = delete;

    // Applies section to window with flags; the language is the first translation of the library at
    // resourcePath (1033 when it names none). FALSE when the engine refuses the section.
    BOOL LoadTheme(CWnd* window, LPCWSTR resourcePath, LPCWSTR section, DWORD flags);
    int Close();
    WORD GetLanguageId() const { return language_; }

    // Each attaches the control of that id (nothing for a null wrapper) and returns 1.
    BOOL AttachButton(ZonButtonWP* button, UINT id);
    BOOL AttachScrollBar(ZonScrollBarWP* slider, UINT id);
    // A string id other than 0 replaces the skin's text with that string of the resource module.
    BOOL AttachLabel(ZonLabelWP* label, UINT id, UINT stringId);
    // The string as the button's caption and tooltip; nothing for string 0.
    BOOL SetButtonTextRes(ZonButtonWP* button, UINT stringId);
    // The control object of that id (a command control, or the window of a window-based control).
    BOOL GetControlObject(LONG_PTR* object, UINT id);
    // Asks the skin-resource library for the named resource of that id; 1.
    BOOL LoadResource(LPCWSTR name, UINT id);
    // The skin's container window, parent of the pages and panes put into the window.
    CWnd* GetContainerWindow();

    ThemeEngineWP& Engine() { return engine_; }

private:
    ThemeEngineWP engine_;
    ThemeResourceWP resources_;
    WORD language_ = 0;
};
