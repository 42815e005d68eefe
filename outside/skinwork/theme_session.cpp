/*
 * Runs skins on windows: one entry point takes a code, finds the session named by the caller's
 * context and answers with a number. Applying a skin reads its section file, builds a session of
 * drawn controls and window-based ones, lists it, and puts a procedure over the owner window so
 * that mouse messages reach the session first. Closing goes the other way: off the list, deleted,
 * then the window's own procedure put back. The entry point also records its calls, and a test
 * interface finds sessions by window and plays the user's part.
 */
#include "outside/skinwork/theme_session.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>

#include "outside/skinwork/skin_geometry.h"
#include "outside/skinwork/snapshot_painter.h"
#include "platform/base/wide_string.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"

namespace {

// Guards g_sessions and g_calls. It is not recursive, so nothing that looks up a session, and
// nothing that may send a window message, can run while it is held: OwnerProc locks it again.
std::mutex g_mutex;
// The pointers here do not own. Apply releases the session into the caller's context value, and
// Close is what deletes it.
std::vector<ThemeSession*> g_sessions;  // live sessions, newest last
// Grows by one record per finished CallThemeEngine call until TakeCalls empties it.
std::vector<EngineCall> g_calls;
// The procedures the engine took over from the windows it dresses (the windows' own thread only).
std::map<HWND, WNDPROC> g_ownerProcs;

// While the engine is loaded, the display draws windows as pictures draw them.
const ScreenPainterScope g_screenPainter(SkinworkTestInterface());

// The context value is compared with the live list before it is ever dereferenced. That matters
// because Close leaves the caller's value as it was, so a context used after THEME_CLOSE still
// holds the old number and must come out as null here.
ThemeSession* SessionOf(const LONG_PTR* context)
{
    if (!context || !*context) return nullptr;
    auto* session = reinterpret_cast<ThemeSession*>(*context);
    std::lock_guard lock(g_mutex);
    return std::find(g_sessions.begin(), g_sessions.end(), session) != g_sessions.end() ? session : nullptr;
}

// Searches from the newest end, so when two contexts dress the same window, the skin applied last
// gets its mouse and answers the test interface.
ThemeSession* SessionOfWindow(HWND owner)
{
    std::lock_guard lock(g_mutex);
    for (auto it = g_sessions.rbegin(); it != g_sessions.rend(); ++it)
        if ((*it)->owner == owner) return *it;
    return nullptr;
}

// The engine's procedure over a dressed window: the mouse on its controls is the engine's, everything
// else the window's own.
LRESULT OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto it = g_ownerProcs.find(hwnd);
    const WNDPROC own = it == g_ownerProcs.end() ? DefWindowProcW : it->second;
    // The window is going away, so its entry goes too. The procedure was copied out above because
    // the iterator is dead after this, and the message must still reach the window's own
    // procedure.
    if (message == WM_NCDESTROY) g_ownerProcs.erase(hwnd);
    if (ThemeSession* session = SessionOfWindow(hwnd); session && session->Mouse(message, lParam)) return 0;
    return CallWindowProcW(own, hwnd, message, wParam, lParam);
}

// Does nothing for a window already taken over. A second pass would store OwnerProc as the
// window's own procedure, and OwnerProc would then call itself without end.
void TakeOverMouse(HWND owner)
{
    if (g_ownerProcs.count(owner)) return;
    g_ownerProcs[owner] = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(owner, GWLP_WNDPROC));
    SetWindowLongPtrW(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&OwnerProc));
}

// The window gets its procedure back when no session dresses it any more and nobody took it over since.
void GiveBackMouse(HWND owner)
{
    const auto it = g_ownerProcs.find(owner);
    if (it == g_ownerProcs.end() || SessionOfWindow(owner)) return;
    // Another procedure was installed on top and may still pass messages down to OwnerProc. The
    // entry therefore stays, so that OwnerProc can go on finding the window's own procedure.
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(owner, GWLP_WNDPROC)) != &OwnerProc) return;
    SetWindowLongPtrW(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(it->second));
    g_ownerProcs.erase(it);
}

// Section names are relative paths under the skin folder: no drive, no root, no "..".
bool SafeSectionName(std::u16string_view name)
{
    if (name.empty() || name.front() == u'\\' || name.front() == u'/' || name.find(u':') != std::u16string_view::npos)
        return false;
    size_t start = 0;
    // The bound is <= so that a trailing separator is seen as an empty last part: for "a\" start
    // becomes 2, equal to the size, and the name is refused. "a\..\b" fails on its second part,
    // while "a\b" passes.
    while (start <= name.size()) {
        size_t end = name.find_first_of(u"\\/", start);
        std::u16string_view part = name.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
        if (part.empty() || part == u"..") return false;
        if (end == std::u16string_view::npos) break;
        start = end + 1;
    }
    return true;
}

// The session leaves the list first, so messages sent during its destruction no longer find it,
// and the lock is dropped before the delete because such messages lock it again. The owner is
// copied out beforehand, and GiveBackMouse has to come after the removal since it asks whether a
// session still dresses the window.
void Close(ThemeSession* session)
{
    {
        std::lock_guard lock(g_mutex);
        std::erase(g_sessions, session);
    }
    const HWND owner = session->owner;
    delete session;
    if (IsWindow(owner)) {
        GiveBackMouse(owner);
        InvalidateRect(owner, nullptr, TRUE);
    }
}

LONG_PTR Apply(LONG_PTR* context, const ThemeApplyRequest* request)
{
    std::unique_ptr<ThemeSession> session;
    LONG_PTR result = ThemeSession::Open(request, &session);
    if (result != 0) return result;
    // The old skin is closed only once the new one has opened completely, so a failed request
    // leaves the caller's context and current skin as they were.
    if (ThemeSession* old = SessionOf(context)) Close(old);
    const HWND owner = session->owner;
    {
        std::lock_guard lock(g_mutex);
        g_sessions.push_back(session.get());
    }
    *context = reinterpret_cast<LONG_PTR>(session.release());
    // Must follow the closing of the old session: with the same owner, that Close may just have
    // given the window its procedure back, since the new session was not yet listed.
    TakeOverMouse(owner);
    InvalidateRect(owner, nullptr, TRUE);
    return 0;
}

// Finds everything by owner window, not by context. A window without a session, or an id that is
// not there, gives null, false, zero or an empty result.
class SkinworkTest : public ISkinworkTest {
public:
    SkinControlData* FindControl(HWND owner, UINT id) override
    {
        ThemeSession* s = SessionOfWindow(owner);
        return s ? s->Control(id) : nullptr;
    }
    SkinWindowData* FindWindowControl(HWND owner, UINT id) override
    {
        ThemeSession* s = SessionOfWindow(owner);
        return s ? s->WindowControl(id) : nullptr;
    }
    std::u16string AppliedSection(HWND owner) override
    {
        ThemeSession* s = SessionOfWindow(owner);
        return s ? s->section : std::u16string();
    }
    int Redraws(HWND owner) override
    {
        ThemeSession* s = SessionOfWindow(owner);
        return s ? s->redraws : 0;
    }
    // Drawn controls are tried first; the picture click is reached only when no drawn control has
    // the id.
    bool Click(HWND owner, UINT id, bool doubleClick) override
    {
        ThemeSession* s = SessionOfWindow(owner);
        if (SkinControl* c = s ? s->Control(id) : nullptr) return c->Click(doubleClick);
        SkinWindowControl* w = s ? s->WindowControl(id) : nullptr;
        return w && w->ClickPicture();
    }
    bool Drag(HWND owner, UINT id, int position) override
    {
        ThemeSession* s = SessionOfWindow(owner);
        SkinControl* c = s ? s->Control(id) : nullptr;
        return c && c->Drag(position);
    }
    bool Turn(HWND owner, UINT id, int position, DWORD bits) override
    {
        ThemeSession* s = SessionOfWindow(owner);
        SkinWindowControl* w = s ? s->WindowControl(id) : nullptr;
        return w && w->Turn(position, bits);
    }
    bool ClickToolBarItem(HWND owner, UINT id, UINT command) override
    {
        ThemeSession* s = SessionOfWindow(owner);
        SkinWindowControl* w = s ? s->WindowControl(id) : nullptr;
        return w && w->ClickItem(command);
    }
    bool ClickTab(HWND owner, UINT id, int index) override
    {
        ThemeSession* s = SessionOfWindow(owner);
        SkinWindowControl* w = s ? s->WindowControl(id) : nullptr;
        return w && w->ClickTab(index);
    }
    std::optional<std::u16string> Tooltip(HWND owner, UINT id) override
    {
        ThemeSession* s = SessionOfWindow(owner);
        SkinWindowControl* w = s ? s->WindowControl(id) : nullptr;
        if (!w || w->kind != SkinControlKind::Dial || !w->m_hWnd) return std::nullopt;
        // Created on first use and kept in the session, whose destructor destroys it.
        if (!s->tooltipWindow) {
            RegisterSkinWindowClasses();
            s->tooltipWindow = CreateWindowExW(WS_EX_TOPMOST, kToolTipClass, nullptr, WS_POPUP, 0, 0, 0, 0, owner,
                                               nullptr, nullptr, nullptr);
        }
        // Asks the owner for text the way a tooltip control does, with the dial's window as the
        // id, which TTF_IDISHWND announces. The owner may fill szText or point lpszText at its own
        // text.
        NMTTDISPINFOW info{};
        info.hdr.hwndFrom = s->tooltipWindow;
        info.hdr.idFrom = reinterpret_cast<UINT_PTR>(w->m_hWnd);
        info.hdr.code = TTN_GETDISPINFOW;
        info.uFlags = TTF_IDISHWND;
        SendMessageW(owner, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
        // szText holds 80 characters; ending it at the last one keeps the string built below
        // inside the buffer when the owner filled it completely.
        info.szText[79] = 0;
        return std::u16string(info.lpszText ? info.lpszText : info.szText);
    }
    // The pointers are borrowed from the session and die with it.
    std::vector<const SkinControlData*> Controls(HWND owner) override
    {
        std::vector<const SkinControlData*> out;
        if (ThemeSession* s = SessionOfWindow(owner))
            for (const auto& c : s->controls) out.push_back(c.get());
        return out;
    }
    std::vector<const SkinWindowData*> WindowControls(HWND owner) override
    {
        std::vector<const SkinWindowData*> out;
        if (ThemeSession* s = SessionOfWindow(owner))
            for (const auto& w : s->windows) out.push_back(w.get());
        return out;
    }
    std::vector<EngineCall> TakeCalls() override
    {
        std::lock_guard lock(g_mutex);
        return std::exchange(g_calls, {});
    }
};

}  // namespace

// Checks the request, finds and parses the section file, then builds the controls. It touches
// neither the session list nor the window's procedure, and *session is written only on success, so
// each early return simply drops what was built so far.
LONG_PTR ThemeSession::Open(const ThemeApplyRequest* request, std::unique_ptr<ThemeSession>* session)
{
    if (!request || request->size != sizeof(ThemeApplyRequest) || !request->window) return THEME_E_BAD_REQUEST;
    HWND owner = request->window->m_hWnd;
    if (!IsWindow(owner)) return THEME_E_BAD_REQUEST;
    const std::u16string section(request->section, WideLength(request->section, 256));
    if (!SafeSectionName(section)) return THEME_E_BAD_REQUEST;
    WCHAR modulePath[1024];
    DWORD length = GetModuleFileNameW(request->instance, modulePath, 1024);
    // GetModuleFileNameW returns the buffer size when the path was cut off, so 1024 counts as a
    // failure as much as 0 does.
    if (length == 0 || length >= 1024) return THEME_E_NO_SECTION;
    std::u16string path(modulePath, length);
    // Cuts the file name and its backslash: "C:\App\skin.dll" with section "Main" gives
    // "C:\App\Theme\Main.skin".
    path.resize(path.find_last_of(u'\\') == std::u16string::npos ? 0 : path.find_last_of(u'\\'));
    path += u"\\Theme\\" + section + u".skin";
    auto linuxPath = WindowsPathToLinux(path);
    if (!linuxPath) return THEME_E_NO_SECTION;
    std::ifstream file(*linuxPath, std::ios::binary);
    if (!file) return THEME_E_NO_SECTION;
    std::stringstream content;
    content << file.rdbuf();
    std::string error;
    auto descs = ParseSkinSection(content.str(), &error);
    if (!descs) return THEME_E_BAD_SECTION;
    auto s = std::make_unique<ThemeSession>();
    s->owner = owner;
    s->section = section;
    s->flags = request->flags;
    s->language = static_cast<WORD>(request->language & 0xFFFF);
    for (const auto& desc : *descs) {
        if (IsWindowKind(desc.kind)) {
            auto w = std::make_unique<SkinWindowControl>(desc, owner);
            if (!w->Create()) return THEME_E_BAD_SECTION;
            s->windows.push_back(std::move(w));
        } else {
            s->controls.push_back(std::make_unique<SkinControl>(desc, owner));
        }
    }
    *session = std::move(s);
    return 0;
}

// The tooltip window is owned by the dressed window and is destroyed along with it, hence the
// IsWindow test for a session that outlives its owner.
ThemeSession::~ThemeSession()
{
    if (tooltipWindow && IsWindow(tooltipWindow)) DestroyWindow(tooltipWindow);
}

// With duplicate ids the first in descriptor order is found.
SkinControl* ThemeSession::Control(UINT id) const
{
    for (const auto& c : controls)
        if (c->id == id) return c.get();
    return nullptr;
}

SkinWindowControl* ThemeSession::WindowControl(UINT id) const
{
    for (const auto& w : windows)
        if (w->id == id) return w.get();
    return nullptr;
}

// Walks backwards, so of overlapping controls the one described last takes the point. Disabled
// controls are found too; Mouse decides what a press on them does.
SkinControl* ThemeSession::ControlAt(POINT point) const
{
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        SkinControl* c = it->get();
        if ((c->state & ZON_STATE_VISIBLE) && (c->Clickable() || c->IsScrollBar()) && PtInRect(&c->rect, point)) return c;
    }
    return nullptr;
}

// Returns true when the message is used up and the window's own procedure must not see it. A press
// sets either pressed_ (a click in progress) or dragging_ (a slider held), each a control id with
// 0 for none; moves follow it, and the release or a lost capture ends it.
bool ThemeSession::Mouse(UINT message, LPARAM lParam)
{
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // The thumb's centre follows the point, less where on the thumb it was taken.
    auto along = [&](const SkinControl& slider) {
        // A slider at least as wide as it is high runs horizontally, so a square one does too.
        const bool across = Width(slider.rect) >= Height(slider.rect);
        return across ? POINT{point.x - grab_, point.y} : POINT{point.x, point.y - grab_};
    };
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        SkinControl* c = ControlAt(point);
        if (!c) return false;
        // A label is text drawn on the window: the window hears a press on it as well as the label's click,
        // so it can act on where the press fell (a number edit opened over a value).
        const bool passOn = c->kind == SkinControlKind::Label;
        if (!c->Usable()) return !passOn;  // a disabled control does nothing with the press
        if (c->Clickable()) {
            static const UINT notify = RegisterWindowMessageW(u"TMREGMESG_THEMECTRLNOTIFY");
            ThemeCtrlNotify offer{message, lParam, 0, c->id};
            // The offer goes out before the capture and pressed_ are set. If the owner takes it,
            // there is nothing to undo, and the moves and release that follow pass through to the
            // window.
            if (SendMessageW(owner, notify, 0, reinterpret_cast<LPARAM>(&offer))) return true;
        }
        // Lets the release arrive even when the mouse has left the window. The press is noted only
        // afterwards, because a WM_CAPTURECHANGED coming in during this call would clear it.
        SetCapture(owner);
        if (c->Clickable()) {
            pressed_ = c->id;
            double_ = message == WM_LBUTTONDBLCLK;
            return !passOn;
        }
        const RECT thumb = SliderThumb(c->rect, c->position, c->minimum, c->maximum);
        const bool across = Width(c->rect) >= Height(c->rect);
        // With a thumb from 40 to 60, a press at 55 gives 55 - 50 = 5, and along() then yields 50,
        // so the thumb does not jump under the mouse. A press beside the thumb gives 0 and brings
        // its centre to the point.
        grab_ = !PtInRect(&thumb, point)  ? 0
                : across                 ? point.x - (thumb.left + thumb.right) / 2
                                         : point.y - (thumb.top + thumb.bottom) / 2;
        dragging_ = c->id;
        c->Track(SliderPositionAt(c->rect, c->minimum, c->maximum, along(*c)));
        return true;
    }
    case WM_MOUSEMOVE:
        if (SkinControl* c = dragging_ ? Control(dragging_) : nullptr) {
            // Small moves that map to the position already held are not tracked again.
            if (c->position != SliderPositionAt(c->rect, c->minimum, c->maximum, along(*c)))
                c->Track(SliderPositionAt(c->rect, c->minimum, c->maximum, along(*c)));
            return true;
        }
        return pressed_ != 0;
    case WM_LBUTTONUP: {
        const UINT pressed = std::exchange(pressed_, 0);
        const UINT dragging = std::exchange(dragging_, 0);
        if (!pressed && !dragging) return false;
        ReleaseCapture();  // after the state is cleared: the loss of the capture then ends nothing
        SkinControl* c = pressed ? Control(pressed) : nullptr;
        const bool passOn = c && c->kind == SkinControlKind::Label;  // the window heard the press on it too
        // Releasing outside the control drops the click.
        if (c && PtInRect(&c->rect, point)) c->Click(double_);
        if (SkinControl* d = dragging ? Control(dragging) : nullptr) {
            d->Track(SliderPositionAt(d->rect, d->minimum, d->maximum, along(*d)));
            d->Settle();
        }
        return !passOn;
    }
    case WM_CAPTURECHANGED: {
        // The capture went elsewhere: a press is dropped, a drag ends where the thumb is.
        pressed_ = 0;
        const UINT dragging = std::exchange(dragging_, 0);
        if (SkinControl* c = dragging ? Control(dragging) : nullptr) c->Settle();
        return false;
    }
    default:
        return false;
    }
}

// The session is looked up once, before the switch. Session codes answer 0 when there is none, and
// unknown codes answer 0 as well, but all of them are recorded on the way out.
extern "C" LONG_PTR CallThemeEngine(LONG_PTR* context, UINT code, LONG_PTR p1, LONG_PTR p2)
{
    LONG_PTR result = 0;
    std::u16string section;
    EngineCall call{context ? *context : 0, code, p1, p2, 0, {}};
    ThemeSession* session = SessionOf(context);
    switch (code) {
    case THEME_APPLY: {
        auto* request = reinterpret_cast<const ThemeApplyRequest*>(p1);
        if (request) {
            // Copied before Apply runs, so that refused requests are recorded with their section
            // too.
            section.assign(request->section, WideLength(request->section, 256));
            call.requestSize = request->size;
            call.flags = request->flags;
            call.language = static_cast<WORD>(request->language & 0xFFFF);
            call.instance = request->instance;
        }
        result = context ? Apply(context, request) : THEME_E_BAD_REQUEST;
        break;
    }
    case THEME_GET_CONTROL:
        if (session) {
            const UINT id = static_cast<UINT>(p1);
            // The client receives a plain number and reads it back as IThemeControl*, so the cast
            // to that base must come first: a base's address can differ from the object's.
            // Window-based controls are handed out as CWnd* for the same reason.
            if (SkinControl* c = session->Control(id)) result = reinterpret_cast<LONG_PTR>(static_cast<IThemeControl*>(c));
            else if (SkinWindowControl* w = session->WindowControl(id)) result = reinterpret_cast<LONG_PTR>(static_cast<CWnd*>(w));
        }
        break;
    case THEME_CLOSE:
        if (session) {
            Close(session);
            result = 1;
        }
        break;
    case THEME_ENABLE:
        if (session) {
            const UINT id = static_cast<UINT>(p2);
            if (SkinControl* c = session->Control(id)) {
                // Touches only the enabled bit: disabling state 0x5 leaves 0x1, still visible.
                c->state = p1 ? (c->state | ZON_STATE_ENABLED) : (c->state & ~ZON_STATE_ENABLED);
                InvalidateRect(session->owner, &c->rect, TRUE);
                result = 1;
            } else if (SkinWindowControl* w = session->WindowControl(id)) {
                w->enabled = p1 != 0;
                w->EnableWindow(p1 ? TRUE : FALSE);
                result = 1;
            }
        }
        break;
    case THEME_CONTAINER:
        if (session) {
            LONG_PTR index = p1;
            for (const auto& c : session->controls) {
                // The index counts down on Area controls only, as the || skips the decrement for
                // other kinds. With p1 = 1 the first Area lowers it to 0 and the second one
                // answers.
                if (c->kind != SkinControlKind::Area || index-- != 0) continue;
                result = c->Command(ZON_GET_PARENT_WINDOW, 0, 0);
                break;
            }
        }
        break;
    case THEME_CALL_02:
    case THEME_CALL_04:
    case THEME_CALL_07:
    case THEME_CALL_08:
    case THEME_CALL_0A:
    case THEME_CALL_0E:
    case THEME_CALL_0F:
        result = session ? 1 : 0;
        break;
    case THEME_REDRAW:
        if (session) {
            ++session->redraws;
            InvalidateRect(session->owner, nullptr, TRUE);
            result = 1;
        }
        break;
    default:
        break;
    }
    // Locked only now because the lookups, Apply and Close above take the lock themselves. An
    // engine call made from inside another one is therefore recorded before the outer one.
    std::lock_guard lock(g_mutex);
    // Read again because a successful THEME_APPLY has put the new session there; after THEME_CLOSE
    // it still shows the closed one's number.
    call.context = context ? *context : 0;
    call.result = result;
    call.section = std::move(section);
    g_calls.push_back(std::move(call));
    return result;
}

extern "C" ISkinworkTest* SkinworkTestInterface()
{
    // Built on the first call, which g_screenPainter makes while the file's globals are still
    // being initialised.
    static SkinworkTest test;
    return &test;
}
