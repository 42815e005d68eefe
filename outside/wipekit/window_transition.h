/*
 * Declares the single object behind the library's exports, which serves both the transition calls
 * and the test interface. Its mutex guards the handle table, the failure flag and the call log
 * together.
 */
#pragma once
// The library's transitions: handles with their windows and effect, and every call recorded.
#include <map>
#include <mutex>

#include "outside/wipekit/wipekit_api.h"

class WindowTransition : public IWipekitTest {
public:
    static WindowTransition& Instance();
    LONG_PTR Call(UINT op, LONG_PTR handle, LONG_PTR argument, HWND window, LPCWSTR text);
    std::vector<TransitionCall> TakeCalls() override;
    void FailCreate(bool fail) override;

private:
    struct Transition {
        std::u16string effect;
        HWND outgoing = nullptr;
        HWND incoming = nullptr;
    };
    LONG_PTR Handle(UINT op, LONG_PTR handle, LONG_PTR argument, HWND window, LPCWSTR text);

    std::mutex mutex_;
    std::map<LONG_PTR, Transition> transitions_;
    // Starts at 1 because 0 means failure; it only rises, so an ended handle is not given out
    // again.
    LONG_PTR nextHandle_ = 1;
    // Stays in force until it is set back, not just for one creation.
    bool failCreate_ = false;
    std::vector<TransitionCall> calls_;
};

extern "C" LONG_PTR CallWindowTransition(UINT op, LONG_PTR handle, LONG_PTR argument, HWND window, LPCWSTR text);
extern "C" IWipekitTest* WipekitTestInterface();
