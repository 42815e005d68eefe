#pragma once
// The library's about box: records each request and returns when the box is closed (at once,
// unless a test has work to do while it is open).
#include <deque>
#include <mutex>

#include "outside/creditbox/creditbox_api.h"

class AboutBox : public ICreditboxTest {
public:
    static AboutBox& Instance();
    BOOL Defaults(AboutBoxRequest** request);
    BOOL Show(AboutBoxRequest** request, HWND* aboutWindow);
    std::vector<AboutBoxRequest> TakeShown() override;
    void WhileOpen(std::function<void()> action) override;

private:
    std::mutex mutex_;
    std::vector<AboutBoxRequest> shown_;
    std::deque<std::function<void()>> whileOpen_;
};

extern "C" BOOL KVAboutBoxDefaultEx(AboutBoxRequest** request);
extern "C" BOOL KVCreateAboutBoxEx(AboutBoxRequest** request, HWND* aboutWindow);
extern "C" ICreditboxTest* CreditboxTestInterface();
