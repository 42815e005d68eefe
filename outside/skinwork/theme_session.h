#pragma once
// A section applied to a window: the session that the caller's engine context refers to, with the
// controls made from the section's descriptor.
#include <memory>
#include <string>
#include <vector>

#include "outside/skinwork/skin_control.h"
#include "outside/skinwork/skinwork_test_api.h"

class ThemeSession {
public:
    // The descriptor "<folder of the request's module>\Theme\<section>.skin"; a THEME_E_* code on failure.
    static LONG_PTR Open(const ThemeApplyRequest* request, std::unique_ptr<ThemeSession>* session);

    HWND owner = nullptr;
    std::u16string section;
    DWORD flags = 0;
    WORD language = 0;
    int redraws = 0;
    std::vector<std::unique_ptr<SkinControl>> controls;
    std::vector<std::unique_ptr<SkinWindowControl>> windows;
    HWND tooltipWindow = nullptr;  // made when a tooltip is first asked for

    ~ThemeSession();

    SkinControl* Control(UINT id) const;
    SkinWindowControl* WindowControl(UINT id) const;

    // The mouse on the owner, as a person uses the command controls: a button, check box or label clicks
    // when the button comes up over it where it went down; a slider's thumb follows the mouse while the
    // button is held (grabbed where it was pressed, or centred on the point when the press missed it).
    // True when the message was the controls'.
    bool Mouse(UINT message, LPARAM lParam);

private:
    // The usable control painted last over the point (controls the mouse can act on only).
    SkinControl* ControlAt(POINT point) const;
    UINT pressed_ = 0;  // the clickable control the button went down on
    bool double_ = false;
    UINT dragging_ = 0;  // the slider whose thumb follows the mouse
    int grab_ = 0;       // where on the thumb it was taken, from the thumb's centre along the slider
};

extern "C" LONG_PTR CallThemeEngine(LONG_PTR* context, UINT code, LONG_PTR p1, LONG_PTR p2);
extern "C" ISkinworkTest* SkinworkTestInterface();
