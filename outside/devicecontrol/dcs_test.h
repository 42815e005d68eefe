#pragma once
// Test hooks of the device-control server, on the process's runtime.
#include <string>
#include <vector>

#include "outside/devicecontrol/kiva_interfaces.h"

namespace DcsTest {

// Returns once no event is queued, no delivery runs and no poll is due.
void Drain();
// Moves the virtual clock (manual mode); with Drain, 100 ms runs one poll.
void AdvanceClock(unsigned milliseconds);
// Raises an event on the index-th adapter as if the server had.
void Inject(unsigned adapter, UINT event, UINT p1, UINT p2);
// The next call of that interface's slot returns hr without doing anything.
void FailNext(const IID& iid, UINT slot, HRESULT hr);
// Feature calls so far: "{IID} mN arguments".
std::vector<std::string> CallLog();
// Forgets failures and the call log, and gives the machine's cards back to the server.
void Reset();

} // namespace DcsTest

// The server's classes in this process (as CoRegisterClassObject), before any registered server library.
HRESULT DcsRegisterClassObjects();
void DcsRevokeClassObjects();
