#include "platform/win32/user32/message_box.h"

#include <deque>
#include <mutex>
#include <utility>

namespace {

std::mutex g_mutex;
std::deque<int> g_answers;
std::vector<MessageBoxRecord> g_boxes;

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
    std::lock_guard lock(g_mutex);
    int answer = FirstButton(type);
    if (!g_answers.empty()) {
        answer = g_answers.front();
        g_answers.pop_front();
    }
    g_boxes.push_back(MessageBoxRecord{owner, caption ? caption : u"Error", text ? text : u"", type, answer});
    return answer;
}

void ScriptMessageBoxAnswer(int answer)
{
    std::lock_guard lock(g_mutex);
    g_answers.push_back(answer);
}

std::vector<MessageBoxRecord> TakeMessageBoxRecords()
{
    std::lock_guard lock(g_mutex);
    return std::exchange(g_boxes, {});
}
