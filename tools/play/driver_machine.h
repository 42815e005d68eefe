#pragma once
// The machine a tool plays on: a registry of its own, the simulated card with the driver image above it,
// and the driver's filter opened as a user-mode client opens it. Time is the host's virtual clock, stepped
// by the caller one card period at a time.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "driver/control/control_state.h"
#include "outside/card/card_rig.h"
#include "platform/registry/temp_registry.h"
#include "platform/wdm/dispatcher.h"
#include "platform/win32/device_io.h"

class CFilterContext;
class COutputStream;

class CDriverMachine {
public:
    explicit CDriverMachine(CardConfig config);
    ~CDriverMachine();
    CDriverMachine(const CDriverMachine&) = delete;
    CDriverMachine& operator=(const CDriverMachine&) = delete;

    // Before Start: a value of the filter's stored control state, under its own name, type and size.
    NTSTATUS StoreState(const StateValueInfo& info, const void* data);
    // Loads the driver, starts the card and opens the filter with CreateFileW.
    NTSTATUS Start();
    // Closes the filter and unloads everything (the card's sinks are closed).
    void Stop();

    HANDLE Filter() const { return handle_; }
    CCardRig& Rig() { return *rig_; }
    // The driver's output stream while its graph is built, else null (its thread renders the periods).
    COutputStream* OutputStream();

private:
    std::u16string StateKey() const;
    CFilterContext* FilterContext();

    TempRegistry registry_;
    CardConfig config_;
    std::unique_ptr<CCardRig> rig_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// A user-mode client's request on a thread of its own (every request here is synchronous), known to the
// kernel host so the caller can tell when it is queued and waiting.
class CClientCall {
public:
    explicit CClientCall(std::function<bool()> body);
    ~CClientCall();
    CClientCall(const CClientCall&) = delete;
    CClientCall& operator=(const CClientCall&) = delete;

    // Returns once the call waits in the kernel or has finished.
    void WaitUntilQueued() const;
    bool Done() const { return done_; }
    bool Waiting() const;
    // Joins the thread; the call's result.
    bool Join();

private:
    std::thread thread_;
    std::atomic<PKTHREAD> kernelThread_{nullptr};
    std::atomic<bool> done_{false};
    bool result_ = false;  // read after the join
};
