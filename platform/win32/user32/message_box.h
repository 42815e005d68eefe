#pragma once
// Message boxes are recorded (owner, text, caption, flags) and answered with the next scripted answer.
// With none scripted, a box whose owner is on a screen is drawn over it and answered by the user's
// button; elsewhere it never shows and its first button answers.
#include <string>
#include <vector>

#include "platform/win32/user32/user_types.h"
#include "platform/win32/user32/window_constants.h"

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

struct MessageBoxRecord {
    HWND owner;
    std::u16string caption;
    std::u16string text;
    UINT type;
    int answer;
    ULONGLONG serial = 0;  // shared with tracked menus (LatestPopupSerial)
    bool open = false;     // on the screen, waiting for the user (answer: the button Enter would press)
};
// The next box's answer; the owner (a test's driver) tags it so that DropMessageBoxAnswers takes back
// what it left unused.
void ScriptMessageBoxAnswer(int answer, const void* owner = nullptr);
// Removes the answers this owner scripted; returns how many.
size_t DropMessageBoxAnswers(const void* owner);
// Every box shown since the last call, oldest first.
std::vector<MessageBoxRecord> TakeMessageBoxRecords();
// The latest boxes with a serial above since, oldest first, whether or not they were taken.
std::vector<MessageBoxRecord> RecentMessageBoxes(ULONGLONG since);
