/*
 * Stands in for the system's WMI registration: each call is recorded with its device and action
 * and answered with a status a test can choose. One mutex guards both the list and the status.
 */
#include "platform/wdm/wmi.h"

#include <mutex>

namespace {

struct WmiState {
    std::mutex Lock;
    std::vector<kernel_host::WmiRegistrationCall> Calls;
    NTSTATUS Status = STATUS_SUCCESS;
};

WmiState& TheWmi()
{
    static auto* state = new WmiState;
    return *state;
}

} // namespace

NTSTATUS IoWMIRegistrationControl(PDEVICE_OBJECT deviceObject, ULONG action)
{
    WmiState& state = TheWmi();
    std::lock_guard lock(state.Lock);
    state.Calls.push_back({deviceObject, action});
    return state.Status;
}

namespace kernel_host {

// Returns a copy, so the caller can walk it while other threads register.
std::vector<WmiRegistrationCall> WmiRegistrationCalls()
{
    std::lock_guard lock(TheWmi().Lock);
    return TheWmi().Calls;
}

void ClearWmiRegistrationCalls()
{
    std::lock_guard lock(TheWmi().Lock);
    TheWmi().Calls.clear();
}

void SetWmiRegistrationStatus(NTSTATUS status)
{
    std::lock_guard lock(TheWmi().Lock);
    TheWmi().Status = status;
}

} // namespace kernel_host
