/*
 * Records about-box requests instead of drawing a window. One shared object serves the exported
 * functions: Defaults prepares a request, Show checks it and stores a copy, and the test interface
 * takes the copies out or queues work for a later Show. One mutex guards both the records and the
 * queue.
 */
#include "outside/creditbox/about_box.h"

#include <cstring>
#include <utility>

AboutBox& AboutBox::Instance()
{
    static AboutBox box;
    return box;
}

BOOL AboutBox::Defaults(AboutBoxRequest** request)
{
    if (!request || !*request) return FALSE;
    AboutBoxRequest* r = *request;
    std::memset(r, 0, sizeof *r);
    // Show refuses any other size, so this has to come after the clearing.
    r->size = sizeof(AboutBoxRequest);
    std::memset(r->libraryData, 0xA5, sizeof r->libraryData);  // the library's own defaults
    return TRUE;
}

BOOL AboutBox::Show(AboutBoxRequest** request, HWND* aboutWindow)
{
    if (!request || !*request || (*request)->size != sizeof(AboutBoxRequest)) return FALSE;
    std::function<void()> action;
    {
        std::lock_guard lock(mutex_);
        AboutBoxRequest copy = **request;
        // Texts are read only up to their terminators, whatever the caller left behind them.
        copy.title[261] = 0;
        copy.text[2047] = 0;
        shown_.push_back(copy);
        // Each box uses up one queued action, oldest first.
        if (!whileOpen_.empty()) {
            action = std::move(whileOpen_.front());
            whileOpen_.pop_front();
        }
    }
    // Runs with the mutex released, so the action can call TakeShown or WhileOpen without
    // deadlocking; its own box is already recorded by then.
    if (action) action();
    if (aboutWindow) *aboutWindow = nullptr;  // the box is gone when this returns
    return TRUE;
}

std::vector<AboutBoxRequest> AboutBox::TakeShown()
{
    std::lock_guard lock(mutex_);
    // Leaves the store empty, so a request is handed out once.
    return std::exchange(shown_, {});
}

void AboutBox::WhileOpen(std::function<void()> action)
{
    std::lock_guard lock(mutex_);
    whileOpen_.push_back(std::move(action));
}

extern "C" BOOL KVAboutBoxDefaultEx(AboutBoxRequest** request) { return AboutBox::Instance().Defaults(request); }
extern "C" BOOL KVCreateAboutBoxEx(AboutBoxRequest** request, HWND* aboutWindow)
{
    return AboutBox::Instance().Show(request, aboutWindow);
}
extern "C" ICreditboxTest* CreditboxTestInterface() { return &AboutBox::Instance(); }
