/*
 * Shows no window: each call is recorded and answered at once, from a queue of scripted answers if
 * it holds any, with one lock guarding both lists.
 */
#include "platform/win32/message_box.h"

#include <deque>
#include <mutex>
#include <utility>

namespace {

std::mutex lock;
std::deque<int> answers;
std::vector<MessageBoxRecord> records;

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    std::lock_guard guard(lock);
    records.push_back({owner, caption ? caption : u"", text ? text : u"", type});
    // Only the low four bits choose the buttons, so icon flags in type do not hide MB_YESNO.
    if (answers.empty()) return (type & 0xF) == MB_YESNO ? IDYES : IDOK;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

void ScriptMessageBoxAnswer(int answer)
{
    std::lock_guard guard(lock);
    answers.push_back(answer);
}

std::vector<MessageBoxRecord> TakeMessageBoxRecords()
{
    std::lock_guard guard(lock);
    return std::exchange(records, {});
}
