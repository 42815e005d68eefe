#pragma once
// Creditbox, the about box: "KVAboutBoxDefaultEx" fills a request with the library's defaults,
// "KVCreateAboutBoxEx" shows the box it describes and returns when the box is closed.
#include <functional>
#include <vector>

#include "platform/win32/user32/user_types.h"

// Field order as the library defines it; handles take their native size.
struct AboutBoxRequest {
    DWORD size;
    DWORD flags;         // 0; the Studio console asks with 32
    WCHAR title[262];    // terminated
    HWND owner;
    HINSTANCE instance;  // the calling library
    HINSTANCE resources; // the box's pictures and texts
    WORD second;         // values of the caller's Show, in the library's order
    WORD first;
    WCHAR text[2048];    // terminated
    WORD fifth;
    WORD fourth;
    WORD third;
    BYTE libraryData[18];
};

using KVAboutBoxDefaultExProc = BOOL (*)(AboutBoxRequest** request);
using KVCreateAboutBoxExProc = BOOL (*)(AboutBoxRequest** request, HWND* aboutWindow);

class ICreditboxTest {
public:
    // Every box shown, as it was asked for.
    virtual std::vector<AboutBoxRequest> TakeShown() = 0;
    // Runs while the next box is open (before KVCreateAboutBoxEx returns).
    virtual void WhileOpen(std::function<void()> action) = 0;

protected:
    ~ICreditboxTest() = default;
};
using CreditboxTestInterfaceProc = ICreditboxTest* (*)();
