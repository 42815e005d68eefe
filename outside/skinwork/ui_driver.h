#pragma once
// The driver every console test acts through: it clicks skinned buttons, drags sliders, turns dials,
// picks menu items, answers message boxes, closes dialogs and moves the one virtual clock, each
// reaching the window as the message the system's code expects. While a driver exists the kernel
// host's clock is manual and window timers run on it.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "outside/skinwork/skinwork_test_api.h"
#include "platform/win32/user32/user32.h"

class UiDriver {
public:
    UiDriver();
    ~UiDriver();
    UiDriver(const UiDriver&) = delete;
    UiDriver& operator=(const UiDriver&) = delete;

    // The folder of the skin engine and its sister libraries, as a Windows path with a final backslash.
    static std::u16string EngineFolder();
    // Writes the folder to HKLM "Software\Tavrin Tech\Theme\Version_1" value "Path", as the installer does.
    static bool RegisterEngineFolder();
    // The engine's side door (the engine is loaded for the driver's lifetime).
    ISkinworkTest* Engine() const { return engine_; }

    // Skinned controls of a window; each action is delivered, then pending messages are handled.
    bool Click(HWND owner, UINT id);
    bool DoubleClick(HWND owner, UINT id);
    bool DragSlider(HWND owner, UINT id, int position);
    bool TurnDial(HWND owner, UINT id, int position, DWORD bits = DIAL_TRACK_END);
    // A click on the item of a toolbar that carries this command.
    bool ClickToolBarItem(HWND owner, UINT id, UINT command);
    // A click on the tab of that index in a tab strip.
    bool ClickTab(HWND owner, UINT id, int index);
    // The tooltip text the owner gives for a dial (nullopt when there is no such dial).
    std::optional<std::u16string> DialTooltip(HWND owner, UINT id);
    SkinControlData* Control(HWND owner, UINT id) const;
    SkinWindowData* WindowControl(HWND owner, UINT id) const;

    // The mouse at pixels of a window (its client coordinates, as in its picture), moved as a person moves
    // it: the messages take the path the screen's do (platform/win32/user32/input.h), then pending
    // messages are handled. False when a point lies outside the window.
    bool ClickAt(HWND window, POINT point, bool doubleClick = false);
    bool DragAt(HWND window, POINT from, POINT to, int steps = 4);
    bool WheelAt(HWND window, POINT point, int notches);
    // Keys as a keyboard gives them to the window (activated and focused first, as a click would): the key
    // goes down and up, with its character for Esc, Enter, Backspace and Tab; TypeText gives each character
    // with its key where it has one.
    bool PressKey(HWND window, UINT virtualKey);
    bool TypeText(HWND window, const std::u16string& text);

    // The system's controls of a dialog (its child of that id, shown and enabled): a button clicked, text
    // typed into an edit control (over its selection) or a combo box's edit field, an item of a combo box picked or of a list box or list view clicked (as a
    // person would: the dialog hears it).
    bool PressButton(HWND dialog, UINT id);
    bool TypeInto(HWND dialog, UINT id, const std::u16string& text);
    bool SelectItem(HWND dialog, UINT id, int item);

    // What the driver scripts below and nothing used by the time it goes is dropped with it.
    // The next tracked menu picks this item (by command or text), or is dismissed.
    void PickMenuItem(UINT command);
    void PickMenuItem(const std::u16string& text);
    void DismissMenu();
    // The next message box gets this answer; MessageBoxes() returns those shown so far.
    void AnswerNextMessageBox(int answer);
    std::vector<MessageBoxRecord> MessageBoxes();

    // Work done inside the next modal loop (a dialog's or the program's) once it is idle.
    void WhenIdle(std::function<void()> action);
    // Ends a dialog as its button with that id would.
    bool CloseDialog(HWND dialog, int id = IDCANCEL);

    // Moves the virtual clock (kernel timers and window timers alike), then handles what became due.
    void AdvanceClock(std::chrono::milliseconds delta);
    int Pump();

    // The window drawn to an RGB PNG, with its structural dump beside it (the path's ".png" replaced by
    // ".txt", or ".txt" added). Over the window: the windows it owns, and the message boxes and menus
    // shown since this driver's last action began. Reads state only (call it on the window's thread);
    // false when the window is not one or a file cannot be written.
    bool Snapshot(HWND window, const std::string& pngPath);
    // The structural dump alone (what Snapshot writes beside the picture).
    std::string Dump(HWND window) const;
    // When SPX_UI_SNAPSHOTS names a folder, a snapshot "<folder>/<name>.png" of a key state; otherwise
    // nothing is written. Names are letters, digits, '-', '_' and inner dots. False when it failed.
    bool KeepSnapshot(HWND window, const std::string& name);
    static constexpr const char* kSnapshotFolderVariable = "SPX_UI_SNAPSHOTS";
    // The window of the engine's controls with this id: the window, one of its visible descendants or a
    // shown window it or its top-level window owns (top-most first), or nullptr.
    HWND FindControlOwner(HWND window, UINT id) const;

private:
    // Boxes and menus shown after this serial belong to the current action.
    void BeginAction();

    HMODULE engineModule_ = nullptr;
    ULONGLONG popupsSince_ = 0;
    ISkinworkTest* engine_ = nullptr;
};
