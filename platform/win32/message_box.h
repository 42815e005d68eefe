#pragma once
// Message boxes. Until windows exist, MessageBoxW is a seam: it shows nothing, records each box
// (owner, caption, text, flags) and returns the next scripted answer (IDOK, or IDYES for MB_YESNO,
// when none is scripted). The window layer replaces this with a real modal box.
#include <string>
#include <vector>

#include "platform/win32/win32_types.h"

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

struct MessageBoxRecord {
    HWND owner;
    std::u16string caption;
    std::u16string text;
    UINT type;
};
// Test side of the seam.
void ScriptMessageBoxAnswer(int answer);
std::vector<MessageBoxRecord> TakeMessageBoxRecords();
