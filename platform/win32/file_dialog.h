#pragma once
// The file-open dialog. Nobody sits at this machine's dialog: each one is recorded (owner, filter, initial
// folder and file, flags) and answered with the next scripted file, or cancelled when none is scripted.
#include <string>
#include <vector>

#include "platform/win32/user32/user_types.h"
#include "platform/win32/win32_types.h"

constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

struct OPENFILENAMEW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter;  // pairs of texts, each ending in a NUL, the list in a second NUL
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPWSTR lpstrFile;  // in: the initial file name; out: the chosen path
    DWORD nMaxFile;    // characters of lpstrFile
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    void* lpfnHook;
    LPCWSTR lpTemplateName;
};

// TRUE with the chosen path in lpstrFile; FALSE when cancelled, for a bad record, or when the answer does
// not fit nMaxFile.
BOOL GetOpenFileNameW(OPENFILENAMEW* info);

struct OpenFileNameRecord {
    HWND owner;
    std::vector<std::u16string> filter;  // the filter's texts in order
    std::u16string initialDir;
    std::u16string initialFile;
    DWORD flags;
    DWORD filterIndex;
};
// The next dialog chooses this file (a Windows path); an empty text cancels it.
void ScriptOpenFileNameAnswer(std::u16string file);
// Every dialog since the last call, oldest first.
std::vector<OpenFileNameRecord> TakeOpenFileNameRecords();
