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
// The next `times` calls of that interface's slot (after `after` calls that go through) return hr without
// doing anything.
void FailNext(const IID& iid, UINT slot, HRESULT hr, unsigned after = 0, unsigned times = 1);
// Feature calls so far: "{IID} mN arguments".
std::vector<std::string> CallLog();
// A meter's reading on one channel of a Studio object, named as the feature list names it ("MONITOR", "Line In",
// "Effect Slot 1"); the meters read -96 dB until set.
void SetMeter(unsigned adapter, const char* object, unsigned channel, float db);
// What a digital input receives: its channel-status words and rate (its 2061 is raised); NoSpdifSignal takes
// the signal away again.
void SetSpdifSignal(unsigned adapter, unsigned input, DWORD bytes0To3, DWORD bytes4To7, DWORD hertz);
void NoSpdifSignal(unsigned adapter, unsigned input);
// A jack that senses its own plug (Rear, Center/LFE, Side: 1 to 3) plugged or not; a change raises its 2115.
void SetJackPlugged(unsigned adapter, unsigned jack, bool plugged);
// The Studio feature list serves only the objects of these names, in this order (empty: all, in the card's).
void SetFeatureOrder(const std::vector<std::string>& names);
// The effect-type enumerator serves these records instead of the card's (empty: the card's again).
void SetEffectTypeRecords(const std::vector<EffectTypeInfo>& records);
// What the named object answers when asked whether it accepts that effect type.
void SetEffectAcceptance(const char* object, const GUID& type, HRESULT hr, DWORD accepted);
// The named object's sub-object count (method 7); 0 makes an effect slot unusable.
void SetObjectCount(const char* object, DWORD count);
// The named object's flags (method 5) in place of its own: 0x4 makes a source an ASIO one.
void SetObjectFlags(const char* object, DWORD flags);
// A digital input's name (0-based input) in place of its own, empty too.
void SetSpdifInputName(unsigned input, const std::string& name);
// A MIDI channel's (0-15) instrument name in place of its own, empty too.
void SetMidiInstrument(unsigned channel, const std::string& name);
// The range a level reports in place of the card's; the values the card or driver takes stay its own.
enum class Level { Upmix, SubwooferGain, MicMix };
void SetLevelRange(Level level, float minimum, float maximum, float step);
// Forgets failures and the call log, and gives the machine's cards back to the server.
void Reset();

} // namespace DcsTest

// The server's classes in this process (as CoRegisterClassObject), before any registered server library.
HRESULT DcsRegisterClassObjects();
void DcsRevokeClassObjects();
