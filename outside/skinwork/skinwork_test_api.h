#pragma once
// The engine's side door for tests and tools: find a window's controls, act on them as a user would
// and read what the engine was asked. Reached through the export "SkinworkTestInterface".
#include <optional>
#include <string>
#include <vector>

#include "outside/skinwork/skin_control.h"

struct EngineCall {
    LONG_PTR context;
    UINT code;
    LONG_PTR p1;
    LONG_PTR p2;
    LONG_PTR result;
    std::u16string section;  // THEME_APPLY: the section asked for
    // THEME_APPLY: what else the request held.
    DWORD requestSize = 0;
    DWORD flags = 0;
    WORD language = 0;
    HINSTANCE instance = nullptr;
};

class ISkinworkTest {
public:
    // What the controls of the section applied to owner hold (null when none).
    virtual SkinControlData* FindControl(HWND owner, UINT id) = 0;
    virtual SkinWindowData* FindWindowControl(HWND owner, UINT id) = 0;
    virtual std::u16string AppliedSection(HWND owner) = 0;
    virtual int Redraws(HWND owner) = 0;
    virtual bool Click(HWND owner, UINT id, bool doubleClick) = 0;
    virtual bool Drag(HWND owner, UINT id, int position) = 0;
    virtual bool Turn(HWND owner, UINT id, int position, DWORD bits) = 0;
    // A click on the toolbar's item that carries command.
    virtual bool ClickToolBarItem(HWND owner, UINT id, UINT command) = 0;
    // A click on the tab of that index in a tab strip (shown and enabled).
    virtual bool ClickTab(HWND owner, UINT id, int index) = 0;
    // The mouse rests on a dial: the owner is asked for its tooltip (WM_NOTIFY, TTN_GETDISPINFOW, the
    // tool named by its window); the text it gave, or nullopt when there is no such dial.
    virtual std::optional<std::u16string> Tooltip(HWND owner, UINT id) = 0;
    virtual std::vector<EngineCall> TakeCalls() = 0;
    // Read-only: the controls of the section applied to owner, in the descriptor's order (empty when none).
    virtual std::vector<const SkinControlData*> Controls(HWND owner) = 0;
    virtual std::vector<const SkinWindowData*> WindowControls(HWND owner) = 0;

protected:
    ~ISkinworkTest() = default;
};

using SkinworkTestInterfaceProc = ISkinworkTest* (*)();
