/*
 * Keeps window transitions as table entries and logs each request with its result. The exported
 * entry point forwards to one process-wide object, whose Call takes the lock, lets Handle change
 * the table and then appends the record. The test interface reads that log and switches creation
 * failures on or off under the same mutex.
 */
#include "outside/wipekit/window_transition.h"

#include <utility>

WindowTransition& WindowTransition::Instance()
{
    static WindowTransition transition;
    return transition;
}

LONG_PTR WindowTransition::Call(UINT op, LONG_PTR handle, LONG_PTR argument, HWND window, LPCWSTR text)
{
    std::lock_guard lock(mutex_);
    LONG_PTR result = Handle(op, handle, argument, window, text);
    // Recorded after Handle so that the result is known; a null text is stored as empty, since a
    // string cannot be built from null.
    calls_.push_back(TransitionCall{op, handle, argument, window, text ? text : u"", result});
    return result;
}

// Expects mutex_ to be held by Call; locking it again here would deadlock.
LONG_PTR WindowTransition::Handle(UINT op, LONG_PTR handle, LONG_PTR argument, HWND window, LPCWSTR text)
{
    if (op == WIPE_CREATE) {
        if (failCreate_) return 0;
        transitions_[nextHandle_] = Transition{};
        return nextHandle_++;
    }
    auto it = transitions_.find(handle);
    if (it == transitions_.end()) return 0;
    switch (op) {
    case WIPE_END:
        transitions_.erase(it);
        return 1;
    case WIPE_RUN:
        return argument ? 1 : 0;
    case WIPE_LOAD:
        if (!text || !*text) return 0;
        it->second.effect = text;
        return 1;
    case WIPE_OUTGOING:
        // Stored before the check: a null window returns 0 but still replaces the earlier one.
        it->second.outgoing = window;
        return window ? 1 : 0;
    case WIPE_INCOMING:
        it->second.incoming = window;
        return window ? 1 : 0;
    default:
        return 0;
    }
}

std::vector<TransitionCall> WindowTransition::TakeCalls()
{
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
}

void WindowTransition::FailCreate(bool fail)
{
    std::lock_guard lock(mutex_);
    failCreate_ = fail;
}

extern "C" LONG_PTR CallWindowTransition(UINT op, LONG_PTR handle, LONG_PTR argument, HWND window, LPCWSTR text)
{
    return WindowTransition::Instance().Call(op, handle, argument, window, text);
}

extern "C" IWipekitTest* WipekitTestInterface() { return &WindowTransition::Instance(); }
