/*
 * Implements the engine's controls in two forms: SkinControl, drawn within its owner's window, and
 * SkinWindowControl, a child window of its own. Requests reach the first through Command and the
 * second through WindowProc; both log the request with its result and repaint only if a compared
 * field changed. Mouse input and the click, drag and turn methods change the same fields and
 * report to the owner by window message. The window classes have to be registered before a window
 * is created, which both creation paths see to themselves.
 */
#include "outside/skinwork/skin_control.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "outside/skinwork/skin_geometry.h"
#include "outside/skinwork/snapshot_painter.h"
#include "platform/base/wide_string.h"
#include "platform/win32/resources.h"
#include "platform/win32/user32/gdi.h"

namespace {

// The engine's controls share one font, the one their pictures are drawn in; made once and deleted when the
// process ends.
HFONT ControlFont()
{
    struct SharedFont {
        // A negative height asks for the character height rather than the cell height.
        HFONT font = CreateFontW(-kSnapshotTextPixels, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, kSnapshotFontFace);
        ~SharedFont() { DeleteObject(font); }
    };
    static const SharedFont shared;
    return shared.font;
}

// Text arrives as an integer parameter. Null becomes an empty string, and the copy lets the caller
// reuse its buffer.
std::u16string TextOf(LONG_PTR p) { return p ? std::u16string(reinterpret_cast<LPCWSTR>(p)) : std::u16string(); }

LRESULT ControlWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

// Windows gives the same number for the same name throughout a session, so an owner that registers
// this name recognises the message. The static asks once; the two functions below work alike.
UINT KnobMessage()
{
    static const UINT id = RegisterWindowMessageW(u"WM_KNOBCTRL_SCROLL");
    return id;
}

UINT TabCallbackMessage()
{
    static const UINT id = RegisterWindowMessageW(u"WM_TABCTRL_CALLBACK");
    return id;
}

UINT ToolBarCallbackMessage()
{
    static const UINT id = RegisterWindowMessageW(u"WM_THMTOOLBAR_CALLBACK");
    return id;
}

void RegisterSkinWindowClasses()
{
    // The static's initialiser runs once, so later calls do not register the classes again.
    static const bool done = [] {
        for (LPCWSTR name : {kDialClass, kPictureClass, kToolBarClass, kTransitionClass, kTabClass, kMeterClass, kToolTipClass, kControlAreaClass}) {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = ControlWindowProc;
            wc.lpszClassName = name;
            RegisterClassExW(&wc);
        }
        return true;
    }();
    (void)done;
}

// Copies the description and creates no window; AreaWindow makes one when it is asked for.
SkinControl::SkinControl(const SkinControlDesc& desc, HWND ownerWindow)
{
    id = desc.id;
    kind = desc.kind;
    rect = desc.rect;
    owner = ownerWindow;
    text = desc.text;
}

SkinControl::~SkinControl()
{
    // The handle is tested as well, because the child window may already have gone with its owner.
    if (area_ && area_->m_hWnd) area_->DestroyWindow();
}

// Returns the control's child window, making it on first request or again if the former one was
// destroyed. The control keeps ownership. The result is null when the owner is gone or creation
// fails.
CWnd* SkinControl::AreaWindow()
{
    if (area_ && ::IsWindow(area_->m_hWnd)) return area_.get();
    if (!::IsWindow(owner)) return nullptr;
    RegisterSkinWindowClasses();
    auto window = std::make_unique<CWnd>();
    if (!window->CreateEx(0, kControlAreaClass, nullptr, WS_CHILD | WS_VISIBLE, rect, CWnd::FromHandle(owner), id))
        return nullptr;
    // Stored only after creation succeeded, so a failed window never replaces area_.
    area_ = std::move(window);
    return area_.get();
}

namespace {

// What a picture shows of a control: a change to any of it paints the control again.
template <class Data>
auto Look(const Data& d)
{
    // A template because both control classes carry these three fields.
    return std::make_tuple(d.position, d.minimum, d.maximum);
}

}  // namespace

// Runs one request and compares the visible fields before and after. Checking a button that is
// already checked is logged and counted in redraws, but it does not invalidate anything.
LONG_PTR SkinControl::Command(UINT code, LONG_PTR p1, LONG_PTR p2)
{
    const auto before = std::make_tuple(state, checked, lights, text, bitmapPath, image, Look(*this));
    LONG_PTR result = Handle(code, p1, p2);
    // Recorded after Handle so that the result is included; unknown codes are logged too, with 0.
    requests.push_back(ControlRequest{code, p1, p2, result});
    if (before != std::make_tuple(state, checked, lights, text, bitmapPath, image, Look(*this))) Invalidate();
    return result;
}

// ownedImage_ takes the bitmap over and lets go of the former one, while image is the plain handle
// to it. The two must change together; null clears both.
void SkinControl::SetImage(HBITMAP bitmap)
{
    ownedImage_.reset(bitmap);
    image = bitmap;
}

void SkinControl::Invalidate() const
{
    // The control is painted in its owner's window, so its rectangle is marked there.
    if (::IsWindow(owner)) ::InvalidateRect(owner, &rect, TRUE);
}

// Carries out a request and answers 0 when the code is unknown or does not suit the kind of
// control. Logging and the general repaint are left to Command.
LONG_PTR SkinControl::Handle(UINT code, LONG_PTR p1, LONG_PTR p2)
{
    const bool button = kind == SkinControlKind::Button || kind == SkinControlKind::CheckBox;
    const bool label = kind == SkinControlKind::Label || kind == SkinControlKind::Area;
    switch (code) {
    case ZON_BUTTON_GET_CHECK:
        return button ? static_cast<LONG_PTR>((checked ? 1u : 0u) | lights) : 0;
    case ZON_BUTTON_SET_VALUE:
        if (!button) return 0;
        // Bit 0 is the check mark and the remaining bits are the lights: 0x11 gives checked with
        // lights 0x10, and ZON_BUTTON_GET_CHECK puts them together again as 0x11.
        checked = (p1 & 1) != 0;
        lights = static_cast<DWORD>(p1) & ~1u;
        ++redraws;
        return 1;
    case ZON_BUTTON_FILE:
        if (!button || !p1) return 0;
        bitmapPath = TextOf(p1);
        return 1;
    case ZON_LABEL_COMMAND_3:
        return label ? 1 : 0;
    case ZON_TEXT_12:
        // A non-zero p1 is merely acknowledged. Otherwise the pointer returned belongs to the
        // control's own string and holds until that string changes.
        if (p1) return 1;
        return reinterpret_cast<LONG_PTR>(IsScrollBar() ? valueText.c_str() : text.c_str());
    case ZON_GET_TEXT:
        return reinterpret_cast<LONG_PTR>(text.c_str());
    case ZON_GET_IMAGE:
        if (!label) return 0;
        // The file is loaded on first request and then kept. If loading fails, image stays null
        // and the next request tries again.
        if (!image && !bitmapPath.empty())
            SetImage(static_cast<HBITMAP>(LoadImageW(nullptr, bitmapPath.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE)));
        return reinterpret_cast<LONG_PTR>(image);
    case ZON_PLACEMENT: {
        if (!p1) return 0;
        const auto* placement = reinterpret_cast<const ZonPlacement*>(p1);
        // With SWP_NOSIZE the present size is kept: a control from 10 to 110 placed at x 50 then
        // reaches from 50 to 150.
        const LONG width = (placement->flags & SWP_NOSIZE) ? rect.right - rect.left : placement->width;
        const LONG height = (placement->flags & SWP_NOSIZE) ? rect.bottom - rect.top : placement->height;
        // Command does not compare rect, so the old area is marked here, while rect still
        // describes it.
        Invalidate();
        rect = RECT{placement->x, placement->y, placement->x + width, placement->y + height};
        return 1;
    }
    case ZON_COMMAND_2A:
        return 1;
    case ZON_BUTTON_SET_CHECKED:
    case ZON_BUTTON_SET_UNCHECKED:
        if (!button) return 0;
        // One branch serves both codes, and unlike ZON_BUTTON_SET_VALUE it leaves the lights
        // alone.
        checked = code == ZON_BUTTON_SET_CHECKED;
        ++redraws;
        return 1;
    case ZON_SCROLL_SET_RANGE:
        if (!IsScrollBar()) return 0;
        minimum = static_cast<int>(p1);
        maximum = static_cast<int>(p2);
        return 1;
    case ZON_SCROLL_GET_RANGE:
        // Both addresses are required; with one missing, neither value is written.
        if (!IsScrollBar() || !p1 || !p2) return 0;
        *reinterpret_cast<int*>(p1) = minimum;
        *reinterpret_cast<int*>(p2) = maximum;
        return 1;
    case ZON_SCROLL_GET_POS:
        return IsScrollBar() ? position : 0;
    case ZON_SCROLL_SET_POS:
        if (!IsScrollBar()) return 0;
        // A scroll bar keeps its position inside its range.
        position = minimum <= maximum ? std::clamp(static_cast<int>(p1), minimum, maximum) : static_cast<int>(p1);
        return 1;
    case ZON_SCROLL_STEP:
        if (!IsScrollBar()) return 0;
        step = p1;
        return 1;
    case ZON_SCROLL_VALUE_TEXT:
        if (!IsScrollBar()) return 0;
        valueText = TextOf(p1);
        return 1;
    case ZON_LABEL_SET_TEXT:
        if (!label) return 0;
        text = TextOf(p1);
        if (p2) ++redraws;
        return 1;
    case ZON_LABEL_BITMAP:
        if (!label) return 0;
        // p1 is either a bitmap handle or a pointer to a path. The handle test has to come first,
        // or a handle would be read as text.
        if (p1 && IsBitmapHandle(reinterpret_cast<HGDIOBJ>(p1))) {
            // The label keeps a copy: the caller may change or free its bitmap after.
            SetImage(static_cast<HBITMAP>(CopyImage(reinterpret_cast<HANDLE>(p1), IMAGE_BITMAP, 0, 0, 0)));
            // Without this, a failed copy would let ZON_GET_IMAGE load the earlier file.
            bitmapPath.clear();
            if (p2) ++redraws;
            return image ? 1 : 0;
        }
        // Dropping the image makes the next ZON_GET_IMAGE load the new file. A null or empty path
        // clears the label and answers 0.
        SetImage(nullptr);
        bitmapPath = TextOf(p1);
        if (p2) ++redraws;
        return bitmapPath.empty() ? 0 : 1;
    case ZON_GET_ID:
        return id;
    case ZON_GET_RECT:
        if (!p1) return 0;
        *reinterpret_cast<RECT*>(p1) = rect;
        return 1;
    case ZON_GET_STATE:
        return state;
    case ZON_GET_FONT:
        return reinterpret_cast<LONG_PTR>(ControlFont());
    case ZON_GET_PARENT_WINDOW:
        return reinterpret_cast<LONG_PTR>(AreaWindow());
    case ZON_SET_STATE:
        state = static_cast<DWORD>(p1);
        if (p2) ++redraws;
        return 1;
    case ZON_SET_CAPTION:
        // Captions are for buttons and ZON_LABEL_SET_TEXT is for labels, yet both write the same
        // text field.
        if (!button) return 0;
        text = TextOf(p1);
        return 1;
    case ZON_SET_TEXT30:
        if (!button && !label && !IsScrollBar()) return 0;
        secondaryText = TextOf(p1);
        return 1;
    default:
        return 0;
    }
}

bool SkinControl::Click(bool doubleClick)
{
    // A check box shows its new state before its owner hears of the click.
    if (!Clickable() || !Usable() || !IsWindow(owner)) return false;
    if (kind == SkinControlKind::CheckBox) {
        checked = !checked;
        ++redraws;
        Invalidate();
    }
    // The owner handles the click before this returns. The high word is 1 for a double click. The
    // cast picks the IThemeControl base, whose address the owner receives in lParam.
    SendMessageW(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), doubleClick ? 1 : 0),
                 reinterpret_cast<LPARAM>(static_cast<IThemeControl*>(this)));
    return true;
}

// A whole drag in one call: the position is set and reported, then its end is reported. If Track
// refuses, no end is posted.
bool SkinControl::Drag(int newPosition) { return Track(newPosition) && Settle(); }

bool SkinControl::Track(int newPosition)
{
    if (!IsScrollBar() || !Usable() || !IsWindow(owner)) return false;
    const int was = position;
    // std::clamp needs low <= high, so a reversed range takes the position as it comes. With a
    // range of 0 to 100, 130 becomes 100.
    position = minimum <= maximum ? std::clamp(newPosition, minimum, maximum) : newPosition;
    if (position != was) Invalidate();
    // Posted even when the position did not change. The message carries a pointer and is handled
    // later, so the control has to exist until then.
    PostMessageW(owner, WM_ZONSCROLL_B202, reinterpret_cast<WPARAM>(static_cast<IThemeControl*>(this)), 0);
    return true;
}

bool SkinControl::Settle()
{
    // Usable() is not asked here, so a drag can still be ended after the control was disabled.
    if (!IsScrollBar() || !IsWindow(owner)) return false;
    PostMessageW(owner, WM_ZONSCROLL_B201, reinterpret_cast<WPARAM>(static_cast<IThemeControl*>(this)), 0);
    return true;
}

SkinWindowControl::SkinWindowControl(const SkinControlDesc& desc, HWND ownerWindow)
{
    id = desc.id;
    kind = desc.kind;
    rect = desc.rect;
    owner = ownerWindow;
}

SkinWindowControl::~SkinWindowControl()
{
    // Destroyed here, while this class's part of the object still exists; in the base destructor
    // WindowProc would no longer be the override.
    if (m_hWnd) DestroyWindow();
}

bool SkinWindowControl::Create()
{
    RegisterSkinWindowClasses();
    // A kind not named in the chain gets the transition class.
    LPCWSTR className = kind == SkinControlKind::Dial      ? kDialClass
                        : kind == SkinControlKind::Picture ? kPictureClass
                        : kind == SkinControlKind::ToolBar ? kToolBarClass
                        : kind == SkinControlKind::Tab     ? kTabClass
                        : kind == SkinControlKind::Meter   ? kMeterClass
                                                           : kTransitionClass;
    if (!CreateEx(0, className, nullptr, WS_CHILD | WS_VISIBLE, rect, CWnd::FromHandle(owner), id)) return false;
    window = m_hWnd;
    return true;
}

// Mouse input goes first and, when taken, is neither logged nor compared. After that, the message
// and the control's kind together choose the handler, and whatever matches none goes to CWnd.
LRESULT SkinWindowControl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (Mouse(message, wParam, lParam)) return 0;
    // Items and tabs are compared by number, which is enough because a request can add or remove
    // them but not edit one.
    const auto before = std::make_tuple(enabled, mode, frame, toolbarValue, items.size(), Look(*this), tabs.size(), selected);
    LRESULT result = 0;
    bool mine = true;
    if (message == KnobMessage() && kind == SkinControlKind::Dial) {
        result = DialRequest(wParam, reinterpret_cast<ThmDialRequest*>(lParam));
    } else if (message == WM_THEMECTL_PRIVATE && kind == SkinControlKind::Picture) {
        result = PictureRequest(wParam, lParam);
    } else if (message == WM_THEMECTL_PRIVATE && kind == SkinControlKind::ToolBar) {
        // A toolbar command outside this chain still counts as handled: it is logged with result
        // 0.
        if (wParam == TOOLBAR_SET_VALUE) {
            toolbarValue = lParam;
            result = 1;
        } else if (wParam == TOOLBAR_CLEAR_ITEMS) {
            // Taken before the clear, so the result tells whether there was anything to remove.
            result = items.empty() ? 0 : 1;
            items.clear();
        } else if (wParam == TOOLBAR_ADD_ITEM && lParam) {
            const auto* record = reinterpret_cast<const ThmToolBarItemRecord*>(lParam);
            SkinToolBarItem item;
            item.command = record->command;
            item.style = record->style;
            // Only the presence of a bitmap is noted and the text is copied, so the record is
            // needed just for the length of the call.
            item.hasBitmap = record->bitmap != nullptr;
            if (record->text) item.text = record->text;
            items.push_back(std::move(item));
            result = 1;
        }
    } else if (message == WM_THEMECTL_PRIVATE && kind == SkinControlKind::Tab) {
        result = TabRequest(wParam, lParam);
    } else if (message == WM_THEMECTL_PRIVATE && kind == SkinControlKind::Meter) {
        result = MeterRequest(wParam, lParam);
    } else if (message == ToolBarCallbackMessage() && kind == SkinControlKind::ToolBar) {
        // The window named last is the one ClickItem sends to.
        toolbarCallbacks.push_back(wParam);
        result = 1;
    } else if (message == WM_TRANSITION_START && kind == SkinControlKind::Transition) {
        const auto* request = reinterpret_cast<const TransitionRequest*>(lParam);
        // A record of another size is not read any further; the request is still logged, with 0.
        if (request && request->cbSize == sizeof(TransitionRequest)) {
            transitions.push_back(*request);
            result = 1;
        }
    } else {
        mine = false;
    }
    if (!mine) return CWnd::WindowProc(message, wParam, lParam);
    requests.push_back(ControlRequest{message, static_cast<LONG_PTR>(wParam), lParam, result});
    if (before != std::make_tuple(enabled, mode, frame, toolbarValue, items.size(), Look(*this), tabs.size(), selected))
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
    return result;
}

void SkinWindowControl::ShowSelectedPage()
{
    // The selected tab's page fills the page area; every other page is hidden.
    for (size_t i = 0; i < tabs.size(); ++i) {
        const HWND page = tabs[i].page;
        if (!page || !::IsWindow(page)) continue;
        if (static_cast<int>(i) != selected) {
            if (::IsWindowVisible(page)) ::ShowWindow(page, SW_HIDE);
            continue;
        }
        // rect is in the owner's coordinates, but a page may have another parent, so the corners
        // are mapped before the page is moved.
        POINT corners[2] = {{rect.left, rect.top + kTabStripHeight}, {rect.right, rect.bottom}};
        ::MapWindowPoints(owner, ::GetParent(page), corners, 2);
        ::SetWindowPos(page, nullptr, corners[0].x, corners[0].y, corners[1].x - corners[0].x, corners[1].y - corners[0].y,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        // Shown after the move, so the page does not appear in its old place first.
        if (!::IsWindowVisible(page)) ::ShowWindow(page, SW_SHOW);
    }
}

LRESULT SkinWindowControl::TabRequest(WPARAM command, LPARAM value)
{
    const LRESULT result = TabCommand(command, value);
    // These commands can change which tab is selected or where it stands. TAB_DELETE_ALL needs no
    // pass, as it leaves no tabs to go through.
    if (command == TAB_SET_CURSEL || command == TAB_DELETE_ITEM || command == TAB_INSERT_ITEM) ShowSelectedPage();
    return result;
}

LRESULT SkinWindowControl::TabCommand(WPARAM command, LPARAM value)
{
    const int count = static_cast<int>(tabs.size());
    switch (command) {
    case TAB_GET_CURSEL:
        return selected;
    case TAB_SET_CURSEL: {
        const int was = selected;
        // -1 deselects. Since the previous selection is returned, an answer of -1 can mean a
        // refused index or that nothing was selected before.
        if (value < -1 || value >= count) return -1;
        selected = static_cast<int>(value);
        return was;
    }
    case TAB_DELETE_ITEM: {
        // The low 16 bits give an index that cannot be negative, so the upper bound is the one
        // check needed.
        const int index = static_cast<int>(value & 0xFFFF);
        if (index >= count) return 0;
        tabs.erase(tabs.begin() + index);
        // With the last of three tabs (2) selected, deleting it selects tab 1. Deleting tab 0
        // instead lowers selected from 2 to 1, so the same tab stays chosen.
        if (selected == index) selected = tabs.empty() ? -1 : std::min(index, static_cast<int>(tabs.size()) - 1);
        else if (selected > index) --selected;
        return 1;
    }
    case TAB_DELETE_ALL:
        tabs.clear();
        selected = -1;
        return 1;
    case TAB_GET_PAGE_RECT: {
        auto* area = reinterpret_cast<RECT*>(value);
        if (!area) return 0;
        *area = RECT{rect.left, rect.top + kTabStripHeight, rect.right, rect.bottom};
        return 1;
    }
    case TAB_INSERT_ITEM: {
        const auto* record = reinterpret_cast<const TabItemRecord*>(value);
        if (!record || record->cbSize != sizeof(TabItemRecord)) return -1;
        SkinTabItem item;
        if (record->text) item.text = record->text;
        // Only the page's window handle is kept; the tab does not own the page, and
        // ShowSelectedPage checks that it still exists.
        item.page = record->page ? record->page->m_hWnd : nullptr;
        std::copy(std::begin(record->values), std::end(record->values), item.values);
        // Out-of-range indexes are moved to the ends: with two tabs, -1 inserts at 0 and 99
        // appends at 2.
        const int index = std::clamp(record->index, 0, count);
        tabs.insert(tabs.begin() + index, std::move(item));
        // With nothing selected, the first tab becomes the selected one. Otherwise an insertion at
        // or before the selected tab moves its index up by one, so the same page stays in front.
        if (selected < 0) selected = 0;
        else if (selected >= index) ++selected;
        return index;
    }
    case TAB_LAYOUT:
        ++layouts;
        return 1;
    default:
        return 0;  // recorded only
    }
}

LRESULT SkinWindowControl::MeterRequest(WPARAM command, LPARAM value)
{
    // The range comes as two 16-bit halves, the value as the low half; both are read as signed.
    if (command == METER_SET_RANGE) {
        // For example, 0x0064FFF6 sets a range of -10 (0xFFF6 as signed) to 100 (0x0064).
        minimum = static_cast<SHORT>(LOWORD(value));
        maximum = static_cast<SHORT>(HIWORD(value));
        return 1;
    }
    if (command == METER_SET_VALUE) {
        position = static_cast<SHORT>(LOWORD(value));
        return 1;
    }
    return 0;
}

LRESULT SkinWindowControl::PictureRequest(WPARAM command, LPARAM value)
{
    switch (command) {
    case PICTURE_SET_FRAME:
        frame = value;
        return 1;
    case PICTURE_SET_RECORD:
        if (!value) return 0;
        pictureRecord = *reinterpret_cast<const PictureRecord*>(value);
        return 1;
    case PICTURE_GET_RECORD: {
        auto* out = reinterpret_cast<PictureRecord*>(value);
        if (!out) return 0;
        // Fills only values 4 to 7; the rest of the caller's record stays as it was.
        std::copy(pictureRecord.values + 4, pictureRecord.values + 8, out->values + 4);
        return 1;
    }
    case PICTURE_GET_STATE:
        // Visibility is asked of the window itself, while enabled is the control's own flag.
        return (::IsWindowVisible(m_hWnd) ? ZON_STATE_VISIBLE : 0) | (enabled ? ZON_STATE_ENABLED : 0);
    case PICTURE_COMMAND2:
    case PICTURE_COMMAND3:
    case PICTURE_COMMAND5:
    case PICTURE_COMMAND7:
    case PICTURE_COMMAND9:
    case PICTURE_COMMAND21:
    case PICTURE_COMMAND22:
    case PICTURE_COMMAND23:
        return 1;  // recorded only
    default:
        return 0;
    }
}

bool SkinWindowControl::ClickTab(int index)
{
    if (kind != SkinControlKind::Tab || !enabled || !m_hWnd || index < 0 || index >= static_cast<int>(tabs.size())) return false;
    // The owner is told even if the tab was already selected; only the repaint and the page change
    // depend on a real change. The new page is in place before the owner hears of it.
    if (selected != index) {
        selected = index;
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
        ShowSelectedPage();
    }
    ::SendMessageW(owner, TabCallbackMessage(), static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(m_hWnd));
    return true;
}

// Returns true when the message is used up, and WindowProc then answers 0 without the default
// handling. A disabled control uses up its clicks as well.
bool SkinWindowControl::Mouse(UINT message, WPARAM wParam, LPARAM lParam)
{
    const bool dial = kind == SkinControlKind::Dial;
    const bool toolbar = kind == SkinControlKind::ToolBar;
    // A picture is clicked as a whole: its owner hears WM_COMMAND with its id.
    if (kind == SkinControlKind::Picture && message == WM_LBUTTONUP) {
        ClickPicture();
        return true;
    }
    // Read as signed values, since a captured mouse can be left of or above the window. The wheel
    // message carries screen coordinates, but its branch does not use the point.
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    RECT own{};
    ::GetClientRect(m_hWnd, &own);
    if (kind == SkinControlKind::Tab && message == WM_LBUTTONDOWN) {
        for (size_t i = 0; i < tabs.size(); ++i) {
            const RECT tab = TabItem(own, i, tabs.size());
            if (::PtInRect(&tab, point)) ClickTab(static_cast<int>(i));
        }
        return true;
    }
    if (!dial && !toolbar) return false;
    // The toolbar's item under the point, if any.
    UINT hit = 0;
    for (size_t i = 0; toolbar && i < items.size(); ++i) {
        const RECT item = ToolBarItem(own, i, items.size());
        if (::PtInRect(&item, point)) hit = items[i].command;
    }
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // A press on a disabled control or between toolbar items starts no tracking, so the
        // release that follows does nothing.
        if (!enabled || (toolbar && !hit)) return true;
        // The capture set next keeps moves and the release coming here even outside the window.
        tracking_ = true;
        ::SetCapture(m_hWnd);
        if (dial) Turn(DialPositionAt(own, minimum, maximum, point), DIAL_TRACK_START);
        return true;
    case WM_MOUSEMOVE:
        if (tracking_ && dial) Turn(DialPositionAt(own, minimum, maximum, point), DIAL_TRACK_DRAG);
        return true;
    case WM_LBUTTONUP:
        if (!tracking_) return true;
        // With tracking_ still set, WM_CAPTURECHANGED would send the owner an extra
        // DIAL_TRACK_END.
        tracking_ = false;  // before the release, which tells this window it lost the capture
        ::ReleaseCapture();
        // A toolbar acts on the item under the release, not the one that was pressed; letting go
        // beside the items clicks nothing.
        if (dial) Turn(DialPositionAt(own, minimum, maximum, point), DIAL_TRACK_END);
        else if (hit) ClickItem(hit);
        return true;
    case WM_CAPTURECHANGED:
        // Capture lost in mid-drag ends the drag at the present position, so the owner still gets
        // its end notice.
        if (tracking_ && dial) Turn(position, DIAL_TRACK_END);
        tracking_ = false;
        return true;
    case WM_MOUSEWHEEL:
        if (dial && enabled) {
            // A notch moves a twentieth of the range, at least one step.
            const int step = std::max(1, (maximum - minimum) / 20);
            Turn(position + GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * step, DIAL_TRACK_END);
        }
        return true;
    default:
        return false;
    }
}

bool SkinWindowControl::ClickPicture()
{
    if (kind != SkinControlKind::Picture || !enabled || !m_hWnd || !::IsWindowVisible(m_hWnd)) return false;
    ::SendMessageW(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), reinterpret_cast<LPARAM>(m_hWnd));
    return true;
}

bool SkinWindowControl::ClickItem(UINT command)
{
    if (kind != SkinControlKind::ToolBar || !enabled || !command || !m_hWnd) return false;
    if (std::none_of(items.begin(), items.end(), [command](const SkinToolBarItem& item) { return item.command == command; }))
        return false;
    // The window from the latest callback message receives the command; if there is none or it no
    // longer exists, the owner does.
    HWND target = toolbarCallbacks.empty() ? nullptr : reinterpret_cast<HWND>(toolbarCallbacks.back());
    if (!::IsWindow(target)) target = owner;
    ::SendMessageW(target, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), 0), reinterpret_cast<LPARAM>(m_hWnd));
    return true;
}

// Reads or writes the dial's fields as the bits of the request's mask select, and answers 0 for a
// null request, a wrong size or an unknown command.
LRESULT SkinWindowControl::DialRequest(WPARAM wParam, ThmDialRequest* request)
{
    if (!request || request->size != sizeof(ThmDialRequest)) return 0;
    if (wParam == DIAL_GET) {
        if (request->mask & DIAL_MASK_POS) request->position = position;
        if (request->mask & DIAL_MASK_RANGE) {
            request->minimum = minimum;
            request->maximum = maximum;
        }
        // On a read the mask carries the answer too: DIAL_DISABLED is set or cleared in it.
        if (request->mask & DIAL_MASK_ENABLE)
            request->mask = enabled ? (request->mask & ~DIAL_DISABLED) : (request->mask | DIAL_DISABLED);
        return 1;
    }
    if (wParam != DIAL_SET) return 0;
    // The range comes before the position, which is clamped to it. Going from 0..10 to 0..100 with
    // position 50 gives 50; in the other order it would be cut to 10.
    if (request->mask & DIAL_MASK_RANGE) {
        minimum = request->minimum;
        maximum = request->maximum;
    }
    if (request->mask & DIAL_MASK_POS)
        position = minimum <= maximum ? std::clamp(static_cast<int>(request->position), minimum, maximum) : request->position;
    if (request->mask & DIAL_MASK_ENABLE) {
        // The flag and the real window state are changed together.
        enabled = !(request->mask & DIAL_DISABLED);
        ::EnableWindow(m_hWnd, enabled ? TRUE : FALSE);
    }
    if (request->mask & DIAL_MASK_MODE) mode = (request->mask & DIAL_MODE_ONE) ? 1 : 0;
    // Sent last, so the owner sees the final values, and without tracking bits, as no drag is
    // involved.
    if (request->mask & DIAL_NOTIFY) Notify(0);
    return 1;
}

void SkinWindowControl::Notify(DWORD bits)
{
    // Lives on the stack; SendMessageW returns after the owner has handled it, so the owner must
    // not keep the pointer.
    ThmDialRequest note{sizeof(ThmDialRequest), DIAL_MASK_POS | bits, position, minimum, maximum};
    ::SendMessageW(owner, KnobMessage(), id, reinterpret_cast<LPARAM>(&note));
}

bool SkinWindowControl::Turn(int newPosition, DWORD bits)
{
    if (kind != SkinControlKind::Dial || !enabled || !m_hWnd || !CWnd::IsWindowVisible()) return false;
    const int was = position;
    position = minimum <= maximum ? std::clamp(newPosition, minimum, maximum) : newPosition;
    // Turns made by the mouse bypass the comparison in WindowProc, so the repaint is asked for
    // here.
    if (position != was) ::InvalidateRect(m_hWnd, nullptr, TRUE);
    // Sent even if the position stayed the same, because the start and end of a drag must reach
    // the owner anyway.
    Notify(bits);
    return true;
}
