#pragma once
// What the skin engine and its clients share: the entry point, its codes, the records handed to it
// and the control objects it gives out. Values that carry pointers are pointer-sized.
#include "platform/win32/user32/user_types.h"

class CWnd;

// CallThemeEngine (address of the caller's context, code, p1, p2).
using CallThemeEngineProc = LONG_PTR (*)(LONG_PTR* context, UINT code, LONG_PTR p1, LONG_PTR p2);

constexpr UINT THEME_APPLY = 0xEE0001;        // p1 ThemeApplyRequest*; 0 = applied
constexpr UINT THEME_GET_CONTROL = 0xEE0003;  // p1 control id; the control object or 0
constexpr UINT THEME_CLOSE = 0xEE0005;        // non-zero when a session was closed
constexpr UINT THEME_ENABLE = 0xEE000B;       // p1 enable, p2 control id
constexpr UINT THEME_REDRAW = 0xEE000C;
constexpr UINT THEME_CONTAINER = 0xEE000D;   // p1 index; the skin's index-th container window or 0
// Codes passed on for the engine's own use: answered with 1 while a session exists, and recorded.
constexpr UINT THEME_CALL_02 = 0xEE0002;
constexpr UINT THEME_CALL_04 = 0xEE0004;
constexpr UINT THEME_CALL_07 = 0xEE0007;
constexpr UINT THEME_CALL_08 = 0xEE0008;
constexpr UINT THEME_CALL_0A = 0xEE000A;
constexpr UINT THEME_CALL_0E = 0xEE000E;
constexpr UINT THEME_CALL_0F = 0xEE000F;

// Results of THEME_APPLY besides 0.
constexpr LONG_PTR THEME_E_NO_SECTION = 1;   // no descriptor for the section
constexpr LONG_PTR THEME_E_BAD_SECTION = 2;  // the descriptor cannot be read
constexpr LONG_PTR THEME_E_BAD_REQUEST = 3;

struct ThemeApplyRequest {
    DWORD size;           // sizeof(ThemeApplyRequest)
    CWnd* window;         // the window to skin
    HINSTANCE instance;   // the calling library: its folder holds the skin ("<folder>\Theme\<section>.skin")
    DWORD flags;          // 0 top-level window, 2 screen
    WCHAR section[256];   // up to 255 characters and a terminator
    BYTE reserved[1560];  // zero
    DWORD language;       // LANGID in the low 16 bits
};

// Control objects of buttons, labels and scroll bars: Command is their first virtual operation.
class IThemeControl {
public:
    virtual LONG_PTR Command(UINT code, LONG_PTR p1, LONG_PTR p2) = 0;

protected:
    ~IThemeControl() = default;
};

// Control commands.
constexpr UINT ZON_BUTTON_SET_VALUE = 0xCC010000;  // p1: the state value, bit 0 checked (GET_CHECK reads it)
constexpr UINT ZON_BUTTON_GET_CHECK = 0xCC010002;
constexpr UINT ZON_BUTTON_FILE = 0xCC01000B;       // p1: a bitmap file's full path
constexpr UINT ZON_BUTTON_SET_CHECKED = 0xCC010004;
constexpr UINT ZON_BUTTON_SET_UNCHECKED = 0xCC010005;
constexpr UINT ZON_SCROLL_SET_RANGE = 0xCC020000;
constexpr UINT ZON_SCROLL_GET_RANGE = 0xCC020001;
constexpr UINT ZON_SCROLL_GET_POS = 0xCC020002;
constexpr UINT ZON_SCROLL_SET_POS = 0xCC020003;
constexpr UINT ZON_SCROLL_STEP = 0xCC02000D;
constexpr UINT ZON_SCROLL_VALUE_TEXT = 0xCC020020;
constexpr UINT ZON_LABEL_SET_TEXT = 0xCC030002;
constexpr UINT ZON_LABEL_COMMAND_3 = 0xCC030003;
constexpr UINT ZON_LABEL_BITMAP = 0xCC030005;
constexpr UINT ZON_GET_ID = 0xCCFF0002;
constexpr UINT ZON_GET_RECT = 0xCCFF0005;
constexpr UINT ZON_GET_STATE = 0xCCFF0008;
constexpr UINT ZON_GET_FONT = 0xCCFF000C;
constexpr UINT ZON_TEXT_12 = 0xCCFF0012;   // p1 0: the control's value text (a scroll bar's) or label text; else passed on
constexpr UINT ZON_GET_TEXT = 0xCCFF0014;  // the caption or label text
constexpr UINT ZON_GET_IMAGE = 0xCCFF0016; // the current image (a bitmap handle) or 0
constexpr UINT ZON_PLACEMENT = 0xCCFF0024; // p1 ZonPlacement*
constexpr UINT ZON_COMMAND_2A = 0xCCFF002A;
constexpr UINT ZON_GET_PARENT_WINDOW = 0xCCFF001B;
constexpr UINT ZON_SET_STATE = 0xCCFF0026;
constexpr UINT ZON_SET_CAPTION = 0xCCFF002E;
constexpr UINT ZON_SET_TEXT30 = 0xCCFF0030;
constexpr DWORD ZON_STATE_VISIBLE = 0x1;
constexpr DWORD ZON_STATE_ENABLED = 0x4;
constexpr DWORD ZON_STATE_200 = 0x200;

// The placement record of ZON_PLACEMENT: a position in the owner's client area, a size and flags
// (SWP_NOSIZE keeps the size).
struct ZonPlacement {
    LONG x;
    LONG y;
    LONG width;
    LONG height;
    LONG flags;
};
static_assert(sizeof(ZonPlacement) == 20);

// Messages from the engine's controls to their owner (wParam the slider's control object).
constexpr UINT WM_ZONSCROLL_B201 = 0xB201;
constexpr UINT WM_ZONSCROLL_B202 = 0xB202;
// Private messages of the window-based controls.
constexpr UINT WM_THEMECTL_PRIVATE = 2293;
constexpr UINT WM_TRANSITION_START = 1093;
// A meter's requests (WM_THEMECTL_PRIVATE): 1 sets the range (lParam's low word the low end, its high word the
// high end), 2 sets the value (lParam's low word).
constexpr WPARAM METER_SET_RANGE = 1;
constexpr WPARAM METER_SET_VALUE = 2;  // lParam TransitionRequest*; the control keeps a copy

// A picture's requests (WM_THEMECTL_PRIVATE, wParam the command): 8 shows frame lParam; 1 keeps the record at
// lParam; 6 writes the kept record's bytes 16 to 31 into the record at lParam; 4 answers the picture's state
// (ZON_STATE_VISIBLE, ZON_STATE_ENABLED); 2, 3, 5, 7, 9 and 21 to 23 are the engine's own and only recorded.
constexpr WPARAM PICTURE_SET_RECORD = 1;
constexpr WPARAM PICTURE_COMMAND2 = 2;
constexpr WPARAM PICTURE_COMMAND3 = 3;
constexpr WPARAM PICTURE_GET_STATE = 4;
constexpr WPARAM PICTURE_COMMAND5 = 5;
constexpr WPARAM PICTURE_GET_RECORD = 6;
constexpr WPARAM PICTURE_COMMAND7 = 7;
constexpr WPARAM PICTURE_SET_FRAME = 8;
constexpr WPARAM PICTURE_COMMAND9 = 9;
constexpr WPARAM PICTURE_COMMAND21 = 21;
constexpr WPARAM PICTURE_COMMAND22 = 22;
constexpr WPARAM PICTURE_COMMAND23 = 23;
struct PictureRecord {
    LONG values[8];  // bytes 0, 4, ... 28
};
static_assert(sizeof(PictureRecord) == 32);

// A tab strip's requests (WM_THEMECTL_PRIVATE, wParam the command): 1 the selected tab's index, 2 selects
// the tab lParam, 3 deletes tab LOWORD(lParam) (HIWORD: redraw), 4 deletes every tab, 7 writes the page area
// (in its parent's client coordinates) to the RECT at lParam, 8 inserts the tab of the record at lParam, 10
// lays the tabs out again; 6 and 9 are the engine's own and only recorded. A click on a tab selects it and
// sends the parent "WM_TABCTRL_CALLBACK" (wParam the tab's index, lParam the strip's window). The selected
// tab's page is shown and every other page hidden whenever the selection or the tabs change.
constexpr WPARAM TAB_GET_CURSEL = 1;
constexpr WPARAM TAB_SET_CURSEL = 2;
constexpr WPARAM TAB_DELETE_ITEM = 3;
constexpr WPARAM TAB_DELETE_ALL = 4;
constexpr WPARAM TAB_COMMAND6 = 6;
constexpr WPARAM TAB_GET_PAGE_RECT = 7;
constexpr WPARAM TAB_INSERT_ITEM = 8;
constexpr WPARAM TAB_COMMAND9 = 9;
constexpr WPARAM TAB_LAYOUT = 10;
// The height of the strip of tabs above the page area.
constexpr int kTabStripHeight = 20;
struct TabItemRecord {
    DWORD cbSize;  // sizeof(TabItemRecord)
    int index;     // where it goes; past the end appends
    LPCWSTR text;  // copied
    CWnd* page;
    LONG_PTR values[3];
};
struct TabRecord9 {
    DWORD cbSize;  // sizeof(TabRecord9)
    LONG_PTR values[5];
};

// What a screen switch hands the transition control: the outgoing and incoming windows and their names.
struct TransitionRequest {
    DWORD cbSize;  // sizeof(TransitionRequest)
    CWnd* from;
    const char* fromName;
    CWnd* to;
    const char* toName;
    DWORD fromHome;  // 1 when the outgoing screen is the home screen
    CWnd* owner;
};

// A toolbar's requests (WM_THEMECTL_PRIVATE, wParam the code): 4 sets its value (lParam), 6 empties its
// items, 7 appends the item of the record at lParam (the toolbar copies it, text included).
constexpr WPARAM TOOLBAR_SET_VALUE = 4;
constexpr WPARAM TOOLBAR_CLEAR_ITEMS = 6;
constexpr WPARAM TOOLBAR_ADD_ITEM = 7;
struct ThmToolBarItemRecord {
    LONG_PTR index;    // -1
    HANDLE bitmap;     // the item's icon; the caller keeps it
    LPCWSTR text;
    UINT command;      // sent to the callback window as WM_COMMAND
    DWORD state;
    DWORD style;       // 2 a normal item; 0x2000 marks one that refuses access
    LONG_PTR image;    // -1
};
constexpr DWORD TOOLBAR_STYLE_REFUSED = 0x2000;

// "TMREGMESG_THEMECTRLNOTIFY" lParam: a press (or double-click) on a button or label, offered to the owner
// before the engine takes it; an owner that answers nonzero handles the press and the mouse after it itself.
struct ThemeCtrlNotify {
    UINT message;
    LPARAM lParam;
    WPARAM wParam;
    UINT id;
};

// "WM_KNOBCTRL_SCROLL" lParam: requests to a dial (wParam -16 get, -1 set) and its notifications.
struct ThmDialRequest {
    DWORD size;  // 20
    DWORD mask;
    LONG position;
    LONG minimum;
    LONG maximum;
};
static_assert(sizeof(ThmDialRequest) == 20);
constexpr WPARAM DIAL_GET = static_cast<WPARAM>(-16);
constexpr WPARAM DIAL_SET = static_cast<WPARAM>(-1);
constexpr DWORD DIAL_MASK_POS = 0x1;
constexpr DWORD DIAL_MASK_RANGE = 0x6;
constexpr DWORD DIAL_MASK_ENABLE = 0x8;
constexpr DWORD DIAL_DISABLED = 0x10000;
constexpr DWORD DIAL_MASK_MODE = 0x80;
constexpr DWORD DIAL_MODE_ONE = 0x40000000;
constexpr DWORD DIAL_NOTIFY = 0x80000000;
constexpr DWORD DIAL_TRACK_START = 0x10;
constexpr DWORD DIAL_TRACK_END = 0x20;
constexpr DWORD DIAL_TRACK_DRAG = 0x40;

// Window classes of the window-based controls.
inline constexpr WCHAR kDialClass[] = u"Theme_DialCtrl_Class";
inline constexpr WCHAR kPictureClass[] = u"Theme_PictureCtrl_Class";
inline constexpr WCHAR kToolBarClass[] = u"Theme_ToolBar_Class";
inline constexpr WCHAR kTransitionClass[] = u"Theme_Transition_Class";
inline constexpr WCHAR kTabClass[] = u"Theme_TabCtrl_Class";
inline constexpr WCHAR kMeterClass[] = u"Theme_MeterCtrl_Class";
// The window the engine puts over a command control when a client asks for the control's window.
inline constexpr WCHAR kControlAreaClass[] = u"Theme_ControlArea_Class";
// The engine's tooltip window, the sender of tooltip requests.
inline constexpr WCHAR kToolTipClass[] = u"Theme_ToolTip_Class";
