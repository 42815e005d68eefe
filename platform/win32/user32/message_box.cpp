#include "platform/win32/user32/message_box.h"

#include <deque>
#include <mutex>
#include <utility>

#include "platform/win32/user32/user_state.h"

namespace {

std::mutex g_boxMutex;
std::deque<int> g_answers;
std::vector<MessageBoxRecord> g_boxes;
user_state::PopupHistory<MessageBoxRecord> g_recentBoxes;  // the latest, for pictures

int FirstButton(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO:
        return IDYES;
    case MB_RETRYCANCEL:
        return IDRETRY;
    default:
        return IDOK;
    }
}

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    std::lock_guard lock(g_boxMutex);
    int answer = FirstButton(type);
    if (!g_answers.empty()) {
        answer = g_answers.front();
        g_answers.pop_front();
    }
    MessageBoxRecord record{owner, caption ? caption : u"Error", text ? text : u"", type, answer, user_state::NextPopupSerial()};
    g_boxes.push_back(record);
    g_recentBoxes.Add(record);
    return answer;
}

void ScriptMessageBoxAnswer(int answer)
{
    std::lock_guard lock(g_boxMutex);
    g_answers.push_back(answer);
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
