/*
 * Steers the device-control server's runtime from a test. Apart from AdvanceClock, the hooks work
 * on the process's current runtime and, when there is none, do nothing or return an empty result,
 * so nothing set that early is kept for a later runtime. Hooks for one adapter also skip an index
 * that finds no adapter. Studio objects are given by name and turned into ids before the runtime
 * is touched.
 */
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
    // The clock takes 100 ns units, 10,000 to a millisecond: 100 ms becomes 1,000,000. Widening
    // before the multiplication matters, since a 32-bit product would wrap beyond 429,496 ms.
    kernel_host::VirtualClock::Advance(static_cast<LONGLONG>(milliseconds) * 10000);
}

void Inject(unsigned adapter, UINT event, UINT p1, UINT p2)
{
    if (auto runtime = dcs::Runtime::Current())
        if (auto target = runtime->AdapterAt(adapter)) runtime->Raise(target.get(), event, p1, p2);
}

void FailNext(const IID& iid, UINT slot, HRESULT hr, unsigned after, unsigned times)
{
    if (auto runtime = dcs::Runtime::Current()) runtime->SetFailure(iid, slot, hr, after, times);
}

std::vector<std::string> CallLog()
{
    if (auto runtime = dcs::Runtime::Current()) return runtime->CallLog();
    return {};
}

void SetMeter(unsigned adapter, const char* object, unsigned channel, float db)
{
    // A null name is looked up as an empty one, because a string must not be built from null. An
    // unknown name ends the call silently, so a misspelt object shows only as a reading that did
    // not change.
    const std::optional<UINT> found = dcs::FindStudioObject(object ? object : "");
    if (!found) return;
    if (auto runtime = dcs::Runtime::Current())
        if (auto target = runtime->AdapterAt(adapter)) target->Studio().SetMeter(*found, channel, db);
}

void SetSpdifSignal(unsigned adapter, unsigned input, DWORD bytes0To3, DWORD bytes4To7, DWORD hertz)
{
    if (auto runtime = dcs::Runtime::Current())
        if (auto target = runtime->AdapterAt(adapter)) target->Studio().SetSpdif(input, {true, bytes0To3, bytes4To7, hertz});
}

void NoSpdifSignal(unsigned adapter, unsigned input)
{
    if (auto runtime = dcs::Runtime::Current())
        if (auto target = runtime->AdapterAt(adapter)) target->Studio().SetSpdif(input, {});
}

void SetJackPlugged(unsigned adapter, unsigned jack, bool plugged)
{
    if (auto runtime = dcs::Runtime::Current())
        if (auto target = runtime->AdapterAt(adapter)) target->SetJackPlugged(jack, plugged);
}

void SetFeatureOrder(const std::vector<std::string>& names)
{
    std::vector<UINT> objects;
    // Names without a match are dropped and the rest keep their order. If none matches, the list
    // is empty, which selects all objects again.
    for (const std::string& name : names)
        if (const std::optional<UINT> found = dcs::FindStudioObject(name)) objects.push_back(*found);
    if (auto runtime = dcs::Runtime::Current()) runtime->SetFeatureOrder(std::move(objects));
}

void SetEffectTypeRecords(const std::vector<EffectTypeInfo>& records)
{
    if (auto runtime = dcs::Runtime::Current()) runtime->SetEffectTypeRecords(records);
}

void SetEffectAcceptance(const char* object, const GUID& type, HRESULT hr, DWORD accepted)
{
    const std::optional<UINT> found = dcs::FindStudioObject(object ? object : "");
    if (!found) return;
    if (auto runtime = dcs::Runtime::Current()) runtime->SetAcceptance(*found, type, hr, accepted);
}

void SetLevelRange(Level level, float minimum, float maximum, float step)
{
    // The last branch takes whatever is not named before it, so a new Level needs its own case or
    // it would change the microphone mix.
    const dcs::ValueId id = level == Level::Upmix          ? dcs::kUpmixLevel
                            : level == Level::SubwooferGain ? dcs::kSubGainLevel
                                                            : dcs::kMicMix;
    if (auto runtime = dcs::Runtime::Current()) runtime->SetLevelRange(id, minimum, maximum, step);
}

void SetObjectCount(const char* object, DWORD count)
{
    const std::optional<UINT> found = dcs::FindStudioObject(object ? object : "");
    if (!found) return;
    if (auto runtime = dcs::Runtime::Current()) runtime->SetObjectCount(*found, count);
}

void SetObjectFlags(const char* object, DWORD flags)
{
    const std::optional<UINT> found = dcs::FindStudioObject(object ? object : "");
    if (!found) return;
    if (auto runtime = dcs::Runtime::Current()) runtime->SetObjectFlags(*found, flags);
}

void SetSpdifInputName(unsigned input, const std::string& name)
{
    if (auto runtime = dcs::Runtime::Current()) runtime->SetSpdifInputName(input, name);
}

void SetMidiInstrument(unsigned channel, const std::string& name)
{
    if (auto runtime = dcs::Runtime::Current()) runtime->SetMidiInstrumentName(channel, name);
}

void Reset()
{
    if (auto runtime = dcs::Runtime::Current()) runtime->ClearTestState();
    // Runs without a runtime too, so a card source set by one test does not reach the next.
    dcs::SetCardSourceForTests(nullptr);
}

} // namespace DcsTest
