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
};

extern "C" LONG_PTR CallThemeEngine(LONG_PTR* context, UINT code, LONG_PTR p1, LONG_PTR p2);
extern "C" ISkinworkTest* SkinworkTestInterface();
