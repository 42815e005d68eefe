#include "outside/devicecontrol/dcs_test.h"

#include "outside/devicecontrol/server_runtime.h"
#include "platform/wdm/virtual_clock.h"

namespace DcsTest {

void Drain()
{
    if (auto runtime = dcs::Runtime::Current()) runtime->Drain();
}

void AdvanceClock(unsigned milliseconds)
{
    kernel_host::VirtualClock::Advance(static_cast<LONGLONG>(milliseconds) * 10000);
}

void Inject(unsigned adapter, UINT event, UINT p1, UINT p2)
{
    if (auto runtime = dcs::Runtime::Current())
        if (auto target = runtime->AdapterAt(adapter)) runtime->Raise(target.get(), event, p1, p2);
}

void FailNext(const IID& iid, UINT slot, HRESULT hr)
{
    if (auto runtime = dcs::Runtime::Current()) runtime->SetFailure(iid, slot, hr);
}

std::vector<std::string> CallLog()
{
    if (auto runtime = dcs::Runtime::Current()) return runtime->CallLog();
    return {};
}

void Reset()
{
    if (auto runtime = dcs::Runtime::Current()) runtime->ClearTestState();
    dcs::SetCardSourceForTests(nullptr);
}

} // namespace DcsTest
