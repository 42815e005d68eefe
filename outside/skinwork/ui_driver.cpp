/*
 * Turns a test's actions into input for skinned controls, dialog controls and plain window pixels,
 * and records windows as pictures and text. An action marks the newest popup with BeginAction,
 * delivers its input through the engine, the simulated mouse and keyboard or a direct message, and
 * mostly ends in Pump so that its effects are in place on return. Dump and Snapshot hand that
 * mark, popupsSince_, on to tell this action's boxes and menus from earlier ones. Menu choices and
 * message box answers are queued, so they must be scripted before the action that meets them.
 */
#include "outside/skinwork/ui_driver.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "outside/skinwork/snapshot_painter.h"
#include "outside/skinwork/snapshot_tree.h"

#include "platform/base/wide_string.h"
#include "platform/registry/registry_types.h"
#include "platform/wdm/virtual_clock.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/user32/edit_control.h"
#include "platform/win32/user32/list_view.h"
#include "platform/win32/user32/standard_controls.h"

bool UiDriver::ClickTab(HWND owner, UINT id, int index)
{
    // The mark is set before delivery because a menu or box may open and close while the engine
    // call is still running. Without an engine the call is skipped and the result is false, though
    // pending messages are still handled.
    BeginAction();
    const bool done = engine_ && engine_->ClickTab(owner, id, index);
    Pump();
    return done;
}

namespace {

// Drivers may nest (a fixture's and a test's): the first one in makes the clock manual (window timers
// follow it), the last one out puts real time back.
int g_drivers = 0;

}  // namespace

std::u16string UiDriver::EngineFolder() { return LinuxPathToWindows(SPX_THEME_ENGINE_DIR) + u"\\"; }

bool UiDriver::RegisterEngineFolder()
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tavrin Tech\\Theme\\Version_1", 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const std::u16string folder = EngineFolder();
    LONG result = RegSetValueExW(key, u"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                                 static_cast<DWORD>((folder.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

UiDriver::UiDriver()
{
    if (g_drivers++ == 0) kernel_host::VirtualClock::SetManual(true);
    popupsSince_ = LatestPopupSerial();
    // If the library or its entry cannot be found, engine_ stays null; the constructor reports
    // nothing, and the skinned-control methods then answer false, null or nullopt.
    engineModule_ = LoadLibraryW((EngineFolder() + u"Skinwork.dll").c_str());
    if (engineModule_)
        if (auto entry = reinterpret_cast<SkinworkTestInterfaceProc>(GetProcAddress(engineModule_, "SkinworkTestInterface")))
            engine_ = entry();
}

UiDriver::~UiDriver()
{
    // What this driver scripted and nothing used goes with it: left queued, it would act in the next
    // test, usually through this driver's captures.
    DropIdleActions(this);
    DropMenuChoices(this);
    DropMessageBoxAnswers(this);
    if (--g_drivers == 0) kernel_host::VirtualClock::SetManual(false);
    if (engineModule_) FreeLibrary(engineModule_);
}

bool UiDriver::Click(HWND owner, UINT id)
{
    BeginAction();
    bool done = engine_ && engine_->Click(owner, id, false);
    Pump();
    return done;
}

bool UiDriver::DoubleClick(HWND owner, UINT id)
{
    BeginAction();
    bool done = engine_ && engine_->Click(owner, id, true);
    Pump();
    return done;
}

bool UiDriver::DragSlider(HWND owner, UINT id, int position)
{
    BeginAction();
    bool done = engine_ && engine_->Drag(owner, id, position);
    Pump();
    return done;
}

bool UiDriver::TurnDial(HWND owner, UINT id, int position, DWORD bits)
{
    BeginAction();
    bool done = engine_ && engine_->Turn(owner, id, position, bits);
    Pump();
    return done;
}

bool UiDriver::ClickToolBarItem(HWND owner, UINT id, UINT command)
{
    BeginAction();
    bool done = engine_ && engine_->ClickToolBarItem(owner, id, command);
    Pump();
    return done;
}

namespace {

// The screen point of a window's client point; false outside the window.
bool ScreenPointOf(HWND window, POINT client, POINT* screen)
{
    // PtInRect leaves out the right and bottom edges: in a client area 100 wide, x = 99 is inside
    // and x = 100 is not.
    RECT r{};
    if (!GetClientRect(window, &r) || !PtInRect(&r, client)) return false;
    *screen = client;
    return ClientToScreen(window, screen) != FALSE;
}

// The character a key gives with itself (the others come as text).
WCHAR KeyCharacter(UINT vk)
{
    switch (vk) {
    case VK_ESCAPE:
        return 0x1B;
    case VK_RETURN:
        return 0x0D;
    case VK_BACK:
        return 0x08;
    case VK_TAB:
        return 0x09;
    default:
        return 0;
    }
}

// The key a character is typed with, where it has one of its own.
UINT KeyOfCharacter(WCHAR c)
{
    // Letter keys are numbered by their capitals: 'c' gives 99 - 97 + 65 = 67, the code of 'C'. No
    // Shift is involved, as the case travels in the character that TypeText sends with the key.
    if (c >= u'a' && c <= u'z') return static_cast<UINT>(c - u'a' + 'A');
    if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return c;
    if (c == u' ') return VK_SPACE;
    return 0;
}

// The window takes the keyboard as a click on it would give it.
void GiveKeyboard(HWND window)
{
    HWND top = window;
    while (GetWindowLongW(top, GWL_STYLE) & WS_CHILD) top = GetParent(top);
    if (GetActiveWindow() != top) SetForegroundWindow(top);
    // Focus already on the window or inside it, such as in a combo box's edit field, is left
    // alone. This comes after activation, which can move the focus itself.
    if (GetFocus() != window && !IsChild(window, GetFocus())) SetFocus(window);
}

}  // namespace

bool UiDriver::ClickAt(HWND window, POINT point, bool doubleClick)
{
    POINT screen{};
    if (!ScreenPointOf(window, point, &screen)) return false;
    BeginAction();
    MouseMoveInput(screen);
    MouseButtonInput(screen, MouseButton::Left, true, doubleClick);
    MouseButtonInput(screen, MouseButton::Left, false);
    Pump();
    return true;
}

bool UiDriver::DragAt(HWND window, POINT from, POINT to, int steps)
{
    POINT start{};
    POINT end{};
    // Both ends are resolved before the button goes down, so a bad end point cannot leave it
    // pressed. They stay fixed on the screen even if the window moves during the drag.
    if (!ScreenPointOf(window, from, &start) || !ScreenPointOf(window, to, &end)) return false;
    BeginAction();
    steps = std::max(1, steps);
    MouseMoveInput(start);
    MouseButtonInput(start, MouseButton::Left, true);
    Pump();
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing keeps the rounding loss below one pixel and makes the last
        // step land exactly on the end: from x = 10 to 21 in 4 steps gives 12, 15, 18 and 21.
        MouseMoveInput(POINT{start.x + (end.x - start.x) * i / steps, start.y + (end.y - start.y) * i / steps});
        Pump();
    }
    MouseButtonInput(end, MouseButton::Left, false);
    Pump();
    return true;
}

bool UiDriver::WheelAt(HWND window, POINT point, int notches)
{
    POINT screen{};
    if (!ScreenPointOf(window, point, &screen)) return false;
    BeginAction();
    MouseMoveInput(screen);
    MouseWheelInput(screen, notches * WHEEL_DELTA);
    Pump();
    return true;
}

bool UiDriver::PressKey(HWND window, UINT virtualKey)
{
    if (!IsWindow(window) || virtualKey == 0 || virtualKey > 0xFF) return false;
    BeginAction();
    GiveKeyboard(window);
    KeyInput(virtualKey, true);
    // The character goes between press and release, the order in which a real key produces it;
    // keys for which KeyCharacter returns 0 send none.
    if (const WCHAR c = KeyCharacter(virtualKey)) CharInput(c);
    KeyInput(virtualKey, false);
    Pump();
    return true;
}

bool UiDriver::TypeText(HWND window, const std::u16string& text)
{
    if (!IsWindow(window)) return false;
    BeginAction();
    GiveKeyboard(window);
    for (WCHAR c : text) {
        const UINT vk = KeyOfCharacter(c);
        if (vk) KeyInput(vk, true);
        CharInput(c);
        if (vk) KeyInput(vk, false);
    }
    Pump();
    return true;
}

std::optional<std::u16string> UiDriver::DialTooltip(HWND owner, UINT id)
{
    return engine_ ? engine_->Tooltip(owner, id) : std::nullopt;
}

SkinControlData* UiDriver::Control(HWND owner, UINT id) const { return engine_ ? engine_->FindControl(owner, id) : nullptr; }

SkinWindowData* UiDriver::WindowControl(HWND owner, UINT id) const
{
    return engine_ ? engine_->FindWindowControl(owner, id) : nullptr;
}

// This and the other scripting calls below only queue; the driver's address goes along as the tag
// by which the destructor drops what was not used.
void UiDriver::PickMenuItem(UINT command) { QueueMenuChoice(command, this); }
void UiDriver::PickMenuItem(const std::u16string& text) { QueueMenuChoiceByText(text, this); }
void UiDriver::DismissMenu() { QueueMenuDismiss(this); }
void UiDriver::AnswerNextMessageBox(int answer) { ScriptMessageBoxAnswer(answer, this); }
std::vector<MessageBoxRecord> UiDriver::MessageBoxes() { return TakeMessageBoxRecords(); }
void UiDriver::WhenIdle(std::function<void()> action) { QueueIdleAction(std::move(action), this); }

namespace {

std::u16string ClassNameOf(HWND window)
{
    WCHAR name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// The dialog's child of that id while it can take input.
HWND UsableChild(HWND dialog, UINT id)
{
    const HWND child = GetDlgItem(dialog, static_cast<int>(id));
    return child && IsWindowVisible(child) && IsWindowEnabled(child) ? child : nullptr;
}

} // namespace

bool UiDriver::PressButton(HWND dialog, UINT id)
{
    const HWND button = UsableChild(dialog, id);
    if (!button || !WideEqualNoCase(ClassNameOf(button), kButtonClassName)) return false;
    BeginAction();
    // The release alone is sent, directly to the button: unlike ClickAt, this sends no pointer
    // move and does not depend on what lies over the button.
    SendMessageW(button, WM_LBUTTONUP, 0, 0);
    Pump();
    return true;
}

bool UiDriver::TypeInto(HWND dialog, UINT id, const std::u16string& text)
{
    const HWND box = UsableChild(dialog, id);
    if (!box || !(WideEqualNoCase(ClassNameOf(box), kComboBoxClassName) || WideEqualNoCase(ClassNameOf(box), kEditClassName)))
        return false;
    BeginAction();
    // The characters go straight to the control as WM_CHAR, without key messages or a change of
    // focus by the driver; an empty text sends nothing and still counts as done.
    for (char16_t c : text) SendMessageW(box, WM_CHAR, c, 0);
    Pump();
    return true;
}

bool UiDriver::SelectItem(HWND dialog, UINT id, int item)
{
    const HWND control = UsableChild(dialog, id);
    if (!control || item < 0) return false;
    const std::u16string kind = ClassNameOf(control);
    BeginAction();
    if (WideEqualNoCase(kind, kComboBoxClassName)) {
        if (SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(item), 0) == CB_ERR) return false;
        // CB_SETCURSEL changes the selection without telling the parent, so the notification a
        // user's pick would cause is sent by hand.
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), CBN_SELCHANGE), reinterpret_cast<LPARAM>(control));
    } else if (WideEqualNoCase(kind, kListBoxClassName)) {
        if (item >= SendMessageW(control, LB_GETCOUNT, 0, 0)) return false;
        SendMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(4, static_cast<WORD>(item * kListBoxItemHeight + kListBoxItemHeight / 2)));
    } else if (WideEqualNoCase(kind, kListViewClassName)) {
        if (item >= SendMessageW(control, LVM_GETITEMCOUNT, 0, 0)) return false;
        // Here the press is what is sent, and the header above the rows is added first: with a
        // header of 20 and rows of 18, item 1 would be hit at 20 + 18 + 9 = 47.
        SendMessageW(control, WM_LBUTTONDOWN, 0,
                     MAKELPARAM(4, static_cast<WORD>(kListViewHeaderHeight + item * kListViewRowHeight + kListViewRowHeight / 2)));
    } else {
        return false;
    }
    Pump();
    return true;
}

bool UiDriver::CloseDialog(HWND dialog, int id)
{
    if (!IsWindow(dialog)) return false;
    BeginAction();
    // Posted and not pumped, so the dialog's own loop can handle it after this returns; true means
    // only that the message was queued. The zero high word is BN_CLICKED, as from a button.
    return PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0) != FALSE;
}

void UiDriver::AdvanceClock(std::chrono::milliseconds delta)
{
    BeginAction();
    kernel_host::VirtualClock::Advance(delta);
    Pump();
}

int UiDriver::Pump() { return PumpPendingMessages(); }

void UiDriver::BeginAction() { popupsSince_ = LatestPopupSerial(); }

std::string UiDriver::Dump(HWND window) const { return DumpSnapshotTree(ReadSnapshotTree(window, engine_, popupsSince_)); }

bool UiDriver::Snapshot(HWND window, const std::string& pngPath)
{
    if (!IsWindow(window)) return false;
    // Picture and dump come from this one reading, so they show the same state.
    const SnapshotTree tree = ReadSnapshotTree(window, engine_, popupsSince_);
    std::string error;
    if (!WriteSnapshotPng(PaintSnapshot(tree), pngPath, &error)) return false;
    std::filesystem::path dumpPath(pngPath);
    if (dumpPath.extension() == ".png") dumpPath.replace_extension(".txt");
    else dumpPath += ".txt";
    std::ofstream dump(dumpPath, std::ios::binary | std::ios::trunc);
    dump << DumpSnapshotTree(tree);
    // Flushing before the test brings out write errors the buffer would hide; a file that never
    // opened also ends up false here.
    return static_cast<bool>(dump.flush());
}

bool UiDriver::KeepSnapshot(HWND window, const std::string& name)
{
    const char* folder = std::getenv(kSnapshotFolderVariable);
    if (!folder || !*folder) return true;
    // The name becomes a file name in the folder: no separators, no leading dot, no "..".
    const bool plain = !name.empty() && name.front() != '.' && name.find("..") == std::string::npos &&
                       std::all_of(name.begin(), name.end(), [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                  c == '-' || c == '_' || c == '.';
                       });
    if (!plain) return false;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The error code is tested because create_directories also returns false when the folder
    // already exists.
    if (ec) return false;
    return Snapshot(window, (std::filesystem::path(folder) / (name + ".png")).string());
}

HWND UiDriver::FindControlOwner(HWND window, UINT id) const
{
    if (!engine_) return nullptr;
    // Later children lie over earlier ones and children over their parent, so the walk's order is
    // reversed: the last child's deepest window first, the window itself last. The shown windows it or
    // its top-level window owns (a modeless popup) lie over it all and are walked after it, so that they
    // come first.
    std::vector<HWND> order;
    // A stack taken from the back: popups go in first and the window on top, so the window's own
    // tree is walked before them. For window W with children A and B, A1 inside A, and popup P,
    // the walk gives W, A, A1, B, P; reversed, the search goes P, B, A1, A, W.
    std::vector<HWND> pending;
    const HWND top = TopLevelOf(window);
    for (HWND h : TopLevelWindows()) {
        WindowView view;
        if (h != window && h != top && ViewWindow(h, &view) && (view.owner == window || view.owner == top) &&
            (view.style & WS_VISIBLE))
            pending.push_back(h);
    }
    pending.push_back(window);
    while (!pending.empty() && order.size() < 4096) {
        HWND h = pending.back();
        pending.pop_back();
        WindowView view;
        // A hidden window is skipped before its children are pushed, which drops its whole
        // subtree; the window asked about is searched even when hidden.
        if (!ViewWindow(h, &view) || (h != window && !(view.style & WS_VISIBLE))) continue;
        if (std::find(order.begin(), order.end(), h) != order.end()) continue;
        order.push_back(h);
        for (auto it = view.children.rbegin(); it != view.children.rend(); ++it) pending.push_back(*it);
    }
    std::reverse(order.begin(), order.end());
    for (HWND h : order) {
        for (const SkinControlData* c : engine_->Controls(h))
            if (c->id == id) return h;
        for (const SkinWindowData* w : engine_->WindowControls(h))
            if (w->id == id) return h;
    }
    return nullptr;
}
