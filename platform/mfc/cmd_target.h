/*
 * Lets a class declare as a table which messages it handles. DECLARE_MESSAGE_MAP goes into the
 * class; BEGIN_MESSAGE_MAP, a run of ON_ macros and END_MESSAGE_MAP then define one function that
 * returns a static map linked to the base class's map. DispatchMessageMap starts from the virtual
 * GetMessageMap, follows those links and calls a matching entry's small function, which unpacks
 * wParam and lParam and calls the member. That function's answer decides whether the search stops,
 * and the message's result travels separately through the result pointer.
 */
#pragma once
// CObject and CCmdTarget with message maps. An entry's handler is a small function made by the
// ON_* macro inside the class's map, so each handler is called with its own signature.
#include "platform/win32/user32/user_types.h"
#include "platform/win32/user32/window_constants.h"

class CCmdTarget;

// Notifications a parent hands back to the control that sent them: WM_REFLECT_BASE + the message.
constexpr UINT WM_REFLECT_BASE = 0xBC00;

using AFX_HANDLER = BOOL (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam, LRESULT* result);

// One row of a map. For WM_COMMAND and WM_NOTIFY the code must be equal and the id must lie in nID
// to nLastID, both ends included; for other messages those three fields are not looked at.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;             // 0 ends the map
    UINT nCode;                // WM_COMMAND notification code, WM_NOTIFY code
    UINT nID;                  // first and last control id of WM_COMMAND and WM_NOTIFY entries
    UINT nLastID;
    // When this is set, nMessage is not compared, but it must still be nonzero or the row would
    // end the map.
    const UINT* pRegistered;   // registered messages: the variable that holds the number
    // TRUE ends the search; FALSE lets later rows and base maps try the same message.
    AFX_HANDLER pfn;
};

// One class's table and the way to its base. The link is a function, not a pointer to a map,
// because each map is a static inside its function and is reached by calling it; a null function
// ends the chain.
struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

class CObject {
public:
    // Virtual so that deleting through a base pointer runs the derived destructor; it also makes
    // the hierarchy usable with dynamic_cast.
    virtual ~CObject() = default;
};

class CCmdTarget : public CObject {
public:
    // Virtual, so dispatch through a base pointer still begins at the map of the object's real
    // class.
    virtual const AFX_MSGMAP* GetMessageMap() const;
    // Calls the entries of this class's maps (most derived first) that match the message, until one
    // reports it handled. WM_COMMAND and WM_NOTIFY entries match by code and id.
    BOOL DispatchMessageMap(UINT message, UINT code, UINT id, WPARAM wParam, LPARAM lParam, LRESULT* result);

protected:
    // Static and not virtual: a derived map stores this function's address as its base link, and a
    // virtual call there would come back to the most derived map.
    static const AFX_MSGMAP* GetThisMessageMap();
};

// Leaves the access at public, so members declared after it are public unless the class states
// otherwise.
#define DECLARE_MESSAGE_MAP()                              \
protected:                                                 \
    static const AFX_MSGMAP* GetThisMessageMap();          \
    const AFX_MSGMAP* GetMessageMap() const override;      \
                                                           \
public:

// Opens both the function and the entry array, which END_MESSAGE_MAP must close. ThisClass and
// TheBaseClass are the names by which the entries and the closing macro refer to the two classes.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                     \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                \
    {                                                                              \
        using ThisClass = theClass;                                                \
        using TheBaseClass = baseClass;                                            \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

// The row of zeros is the end mark the dispatch loop needs; without it the loop would run past the
// array.
#define END_MESSAGE_MAP()                                                           \
    {0, 0, 0, 0, nullptr, nullptr}};                                                \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
    return &messageMap;                                                             \
    }

// Builds a row whose handler captures nothing and so converts to a plain function pointer. It is
// written inside a member of the class, so it can call protected and private handlers. The casts
// turn a negative code into its unsigned form: -2 becomes 0xFFFFFFFE. A comma in body must stand
// inside parentheses, or the preprocessor would split the argument there.
#define AFX_ENTRY(message, code, id, lastId, registered, body)                                  \
    {message, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(lastId), registered, \
     [](CCmdTarget* target_, WPARAM wParam_, LPARAM lParam_, LRESULT* result_) -> BOOL {           \
         [[maybe_unused]] auto* self_ = static_cast<ThisClass*>(target_);                          \
         (void)wParam_;                                                                            \
         (void)lParam_;                                                                            \
         (void)result_;                                                                            \
         body                                                                                      \
     }},

// Code 0 is sent both by a menu choice and by a button click (BN_CLICKED), so one entry serves a
// menu item and a button that share an id.
#define ON_COMMAND(id, fn) AFX_ENTRY(WM_COMMAND, 0, id, id, nullptr, self_->fn(); *result_ = 0; return TRUE;)
// The handler gets the actual id from the low word of wParam, so it can tell the members of the
// range apart.
#define ON_COMMAND_RANGE(id, lastId, fn) \
    AFX_ENTRY(WM_COMMAND, 0, id, lastId, nullptr, self_->fn(static_cast<UINT>(LOWORD(wParam_))); *result_ = 0; return TRUE;)
// Like ON_COMMAND but for a given notification code, such as a change in an edit box.
#define ON_CONTROL(code, id, fn) AFX_ENTRY(WM_COMMAND, code, id, id, nullptr, self_->fn(); *result_ = 0; return TRUE;)
// A control's own notification, reflected to it by its parent (the parent's map is not asked).
#define ON_CONTROL_REFLECT(code, fn) \
    AFX_ENTRY(WM_REFLECT_BASE + WM_COMMAND, 0, 0, 0, nullptr, if (HIWORD(wParam_) != (code)) return FALSE; self_->fn(); *result_ = 0; return TRUE;)
// Leaves *result_ untouched, as do the other entries that do not assign it; the value the caller
// put there stands.
#define ON_WM_CHAR() \
    AFX_ENTRY(WM_CHAR, 0, 0, 0, nullptr, self_->OnChar(static_cast<UINT>(wParam_), LOWORD(lParam_), HIWORD(lParam_)); return TRUE;)
// The coordinates are read as signed, since they can be negative while the mouse is captured: a
// low word of 0xFFFB gives x = -5.
#define ON_WM_LBUTTONDOWN()                                                                                       \
    AFX_ENTRY(WM_LBUTTONDOWN, 0, 0, 0, nullptr,                                                                   \
              self_->OnLButtonDown(static_cast<UINT>(wParam_), POINT{GET_X_LPARAM(lParam_), GET_Y_LPARAM(lParam_)}); \
              return TRUE;)
// The handler's return value becomes the message's result, and the message counts as handled
// whatever that value is.
#define ON_MESSAGE(message, fn) AFX_ENTRY(message, 0, 0, 0, nullptr, *result_ = self_->fn(wParam_, lParam_); return TRUE;)
// The number is known only at run time, so the row keeps the variable's address and dispatch reads
// it for each message. REGISTERED_MESSAGE_FIRST merely keeps nMessage from being 0.
#define ON_REGISTERED_MESSAGE(variable, fn) \
    AFX_ENTRY(REGISTERED_MESSAGE_FIRST, 0, 0, 0, &(variable), *result_ = self_->fn(wParam_, lParam_); return TRUE;)
// The handler answers TRUE when it handled the notification; FALSE lets it go on to the next entry.
#define ON_NOTIFY_EX(code, id, fn)                                                                  \
    AFX_ENTRY(WM_NOTIFY, code, id, id, nullptr, LRESULT r_ = 0;                                      \
              if (self_->fn(static_cast<UINT>(wParam_), reinterpret_cast<NMHDR*>(lParam_), &r_)) {   \
                  *result_ = r_;                                                                     \
                  return TRUE;                                                                       \
              } return FALSE;)
// Reports the notification as handled in every case, so no later row or base map sees it. The
// result is 0 unless the handler sets it.
#define ON_NOTIFY(code, id, fn)                                                                     \
    AFX_ENTRY(WM_NOTIFY, code, id, id, nullptr, LRESULT r_ = 0;                                      \
              self_->fn(reinterpret_cast<NMHDR*>(lParam_), &r_); *result_ = r_; return TRUE;)

// The result is OnCreate's own; -1 makes the window's creation fail.
#define ON_WM_CREATE() \
    AFX_ENTRY(WM_CREATE, 0, 0, 0, nullptr, *result_ = self_->OnCreate(reinterpret_cast<CREATESTRUCTW*>(lParam_)); return TRUE;)
#define ON_WM_DESTROY() AFX_ENTRY(WM_DESTROY, 0, 0, 0, nullptr, self_->OnDestroy(); return TRUE;)
#define ON_WM_CLOSE() AFX_ENTRY(WM_CLOSE, 0, 0, 0, nullptr, self_->OnClose(); return TRUE;)
#define ON_WM_TIMER() AFX_ENTRY(WM_TIMER, 0, 0, 0, nullptr, self_->OnTimer(wParam_); return TRUE;)
#define ON_WM_SYSCOMMAND() \
    AFX_ENTRY(WM_SYSCOMMAND, 0, 0, 0, nullptr, self_->OnSysCommand(static_cast<UINT>(wParam_), lParam_); return TRUE;)
// CWnd must be fully declared where this macro is used, as this header does not include it.
#define ON_WM_SETFOCUS() \
    AFX_ENTRY(WM_SETFOCUS, 0, 0, 0, nullptr, self_->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam_))); return TRUE;)
#define ON_WM_KILLFOCUS() \
    AFX_ENTRY(WM_KILLFOCUS, 0, 0, 0, nullptr, self_->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam_))); return TRUE;)
#define ON_WM_ACTIVATE()                                                                                  \
    AFX_ENTRY(WM_ACTIVATE, 0, 0, 0, nullptr,                                                              \
              self_->OnActivate(LOWORD(wParam_), CWnd::FromHandle(reinterpret_cast<HWND>(lParam_)), HIWORD(wParam_)); \
              return TRUE;)
#define ON_WM_SHOWWINDOW() \
    AFX_ENTRY(WM_SHOWWINDOW, 0, 0, 0, nullptr, self_->OnShowWindow(static_cast<BOOL>(wParam_), static_cast<UINT>(lParam_)); return TRUE;)
// The casts to short keep the sign: on a screen left of the primary one a low word of 0xFFF8 means
// -8, not 65528.
#define ON_WM_MOVE()                                                                                     \
    AFX_ENTRY(WM_MOVE, 0, 0, 0, nullptr,                                                                 \
              self_->OnMove(static_cast<short>(LOWORD(lParam_)), static_cast<short>(HIWORD(lParam_))); return TRUE;)
#define ON_WM_SIZE() \
    AFX_ENTRY(WM_SIZE, 0, 0, 0, nullptr, self_->OnSize(static_cast<UINT>(wParam_), LOWORD(lParam_), HIWORD(lParam_)); return TRUE;)
// The handler gets the drag rectangle itself and may change it in place; the TRUE result says the
// message was processed.
#define ON_WM_SIZING() \
    AFX_ENTRY(WM_SIZING, 0, 0, 0, nullptr, self_->OnSizing(static_cast<UINT>(wParam_), reinterpret_cast<RECT*>(lParam_)); *result_ = TRUE; return TRUE;)
#define ON_WM_MOVING() \
    AFX_ENTRY(WM_MOVING, 0, 0, 0, nullptr, self_->OnMoving(static_cast<UINT>(wParam_), reinterpret_cast<RECT*>(lParam_)); *result_ = TRUE; return TRUE;)
// The menu object comes from CMenu::FromHandle, so the handler must neither delete it nor treat it
// as its own.
#define ON_WM_INITMENUPOPUP()                                                                         \
    AFX_ENTRY(WM_INITMENUPOPUP, 0, 0, 0, nullptr,                                                     \
              self_->OnInitMenuPopup(CMenu::FromHandle(reinterpret_cast<HMENU>(wParam_)), LOWORD(lParam_), \
                                     HIWORD(lParam_));                                                \
              return TRUE;)
#define ON_WM_ENDSESSION() AFX_ENTRY(WM_ENDSESSION, 0, 0, 0, nullptr, self_->OnEndSession(static_cast<BOOL>(wParam_)); return TRUE;)
// The handler's answer is the result: FALSE asks the system not to end the session.
#define ON_WM_QUERYENDSESSION() AFX_ENTRY(WM_QUERYENDSESSION, 0, 0, 0, nullptr, *result_ = self_->OnQueryEndSession(); return TRUE;)
#define ON_WM_POWERBROADCAST() \
    AFX_ENTRY(WM_POWERBROADCAST, 0, 0, 0, nullptr, *result_ = self_->OnPowerBroadcast(static_cast<UINT>(wParam_), lParam_); return TRUE;)
#define ON_WM_WTSSESSION_CHANGE() \
    AFX_ENTRY(WM_WTSSESSION_CHANGE, 0, 0, 0, nullptr, self_->OnSessionChange(static_cast<UINT>(wParam_), static_cast<UINT>(lParam_)); return TRUE;)
