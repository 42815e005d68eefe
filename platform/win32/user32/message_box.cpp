/*
 * Settles each message box in one of three ways: with the next scripted answer, with the user's
 * button when the owner is on a screen, or with the box's first button. The finished record then
 * goes to two stores, a list that is emptied when taken and a history read by serial. One mutex
 * guards the answers and both stores, and it is not held while a box waits for the user, so other
 * threads can read the history meanwhile.
 */
#include "platform/win32/user32/message_box.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/win32/user32/popup_layout.h"
#include "platform/win32/user32/popup_screen.h"
#include "platform/win32/user32/user_state.h"

namespace {

std::mutex g_boxMutex;
struct ScriptedAnswer {
    int answer;
    const void* owner;
};
std::deque<ScriptedAnswer> g_answers;
std::vector<MessageBoxRecord> g_boxes;
user_state::PopupHistory<MessageBoxRecord> g_recentBoxes;  // the latest, for pictures

// A box drawn over its owner: a click on a button (pressed and released on it) answers with it; Enter
// and Space press the default button, Tab and the arrows move it, Esc (and the owner's close button)
// cancel where the box has a Cancel button or nothing but OK.
class BoxOnScreen final : public popup_screen::Popup {
public:
    BoxOnScreen(const MessageBoxRecord& record, const RECT& owner)
        : type_(record.type), buttons_(MessageBoxButtons(record.type)),
          rect_(MessageBoxLayoutRect(record.text, record.type, owner))
    {
        // The default button sits in bits 8 to 11, counted from zero. MB_DEFBUTTON3 (0x200) on a
        // box with two buttons gives 2, which is cut to 1, the last button.
        const size_t chosen = (record.type & MB_DEFMASK) >> 8;
        focus_ = std::min(chosen, buttons_.size() - 1);
    }

    bool Mouse(UINT message, POINT screen) override
    {
        const int at = ButtonAt(screen);
        if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
            // A press outside the buttons stores -1, so dragging onto a button and releasing there
            // does not answer.
            pressed_ = at;
            if (at >= 0) focus_ = static_cast<size_t>(at);
        } else if (message == WM_LBUTTONUP) {
            const bool clicked = at >= 0 && at == pressed_;
            pressed_ = -1;
            if (clicked) answer_ = buttons_[static_cast<size_t>(at)];
            return clicked;
        }
        return false;
    }

    bool Key(UINT virtualKey) override
    {
        switch (virtualKey) {
        case VK_ESCAPE:
            return Cancel();
        case VK_RETURN:
        case VK_SPACE:
            answer_ = buttons_[focus_];
            return true;
        case VK_TAB:
        case VK_RIGHT:
            focus_ = (focus_ + 1) % buttons_.size();
            return false;
        case VK_LEFT:
            // The size is added first because focus_ is unsigned: from button 0 of 3 this gives (0
            // + 3 - 1) % 3 = 2.
            focus_ = (focus_ + buttons_.size() - 1) % buttons_.size();
            return false;
        default:
            return false;
        }
    }

    bool Close(bool* passOn) override
    {
        *passOn = false;
        return Cancel();
    }

    // An abandoned box still needs an answer, so where cancelling is refused, as with Yes/No, the
    // focused button is taken.
    void Abandon() override
    {
        if (!Cancel()) answer_ = buttons_[focus_];
    }

    // The answer; while open, the button Enter would press.
    int Shown() const { return answer_ ? answer_ : buttons_[focus_]; }

private:
    // Returns false and leaves answer_ alone when the box can't be cancelled, which keeps it open
    // on Esc.
    bool Cancel()
    {
        const bool cancel = std::find(buttons_.begin(), buttons_.end(), IDCANCEL) != buttons_.end();
        if (!cancel && (type_ & MB_TYPEMASK) != MB_OK) return false;
        answer_ = cancel ? IDCANCEL : IDOK;
        return true;
    }
    int ButtonAt(POINT p) const
    {
        for (size_t i = 0; i < buttons_.size(); ++i) {
            const RECT r = MessageBoxButtonRect(rect_, type_, i);
            if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return static_cast<int>(i);
        }
        return -1;
    }

    UINT type_;
    std::vector<int> buttons_;
    RECT rect_;
    size_t focus_ = 0;
    int pressed_ = -1;
    // Zero means not answered yet.
    int answer_ = 0;
};

int AskOnScreen(MessageBoxRecord* record, const RECT& owner)
{
    BoxOnScreen popup(*record, owner);
    record->open = true;
    record->answer = popup.Shown();
    {
        std::lock_guard lock(g_boxMutex);
        g_recentBoxes.Add(*record);
    }
    popup_screen::Run(record->owner, record->serial, popup, [&] {
        // Moving the focus changes what Shown returns, so the history entry is refreshed here and
        // true reports the change; otherwise the lock isn't touched.
        if (popup.Shown() == record->answer) return false;
        record->answer = popup.Shown();
        std::lock_guard lock(g_boxMutex);
        g_recentBoxes.Replace(*record);
        return true;
    });
    record->open = false;
    return popup.Shown();
}

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    MessageBoxRecord record{owner, caption ? caption : u"Error", text ? text : u"", type, MessageBoxButtons(type).front(), 0};
    bool scripted = false;
    {
        // The answer and the serial are taken under one lock, which is released before the box can
        // wait on screen.
        std::lock_guard lock(g_boxMutex);
        if (!g_answers.empty()) {
            record.answer = g_answers.front().answer;
            g_answers.pop_front();
            scripted = true;
        }
        record.serial = user_state::NextPopupSerial();
    }
    RECT place{};
    const bool onScreen = !scripted && popup_screen::OwnerOnScreen(owner, &place);
    if (onScreen) record.answer = AskOnScreen(&record, place);
    std::lock_guard lock(g_boxMutex);
    g_boxes.push_back(record);
    // AskOnScreen has already added this serial as an open box, so its entry is replaced with the
    // closed one; adding again would list the box twice.
    if (onScreen) g_recentBoxes.Replace(record);
    else g_recentBoxes.Add(record);
    return record.answer;
}

void ScriptMessageBoxAnswer(int answer, const void* owner)
{
    std::lock_guard lock(g_boxMutex);
    g_answers.push_back({answer, owner});
}

size_t DropMessageBoxAnswers(const void* owner)
{
    // Null is the tag of answers scripted without an owner, and those are left in place.
    if (!owner) return 0;
    std::lock_guard lock(g_boxMutex);
    return std::erase_if(g_answers, [owner](const ScriptedAnswer& scripted) { return scripted.owner == owner; });
}

std::vector<MessageBoxRecord> TakeMessageBoxRecords()
{
    std::lock_guard lock(g_boxMutex);
    return std::exchange(g_boxes, {});
}

std::vector<MessageBoxRecord> RecentMessageBoxes(ULONGLONG since)
{
    std::lock_guard lock(g_boxMutex);
    return g_recentBoxes.Since(since);
}
