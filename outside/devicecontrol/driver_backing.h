#pragma once
// Which of the server's values live in the effects driver, through which stored value's property, and how
// a feature's value becomes the driver's 32-bit one.
#include <optional>
#include <vector>

#include "driver/interface/setting_properties.h"
#include "outside/devicecontrol/value_table.h"

namespace dcs {

enum class Conversion {
    Switch,     // 0/1 both ways
    Millibels,  // dB <-> mB, mB = lround(dB x 100)
    Whole,      // Hz, %, focus: the number itself
    Inverted,   // decoder state: the feature's 0 is the driver's 1 (decoding on)
    Identity,   // choices
};

// Rows of mode-indexed or two-property values are the server's own cases.
enum class Backing { Plain, StereoMode, Speakers, SubGain };

struct DriverRow {
    ValueId Id;
    StateValue Value;   // the stored value whose property backs it (its set, id and index)
    Conversion How;
    const GUID* Probe;  // the set whose id 0 answers basic support when the driver offers the feature
    Backing Kind = Backing::Plain;
    bool Shadowed = false;  // the driver refuses it while the stage is off or excluded by the layout
};

// The row of a value, or null for one that is always simulated.
const DriverRow* DriverRowOf(ValueId id);
// Every row, in value order.
const std::vector<DriverRow>& DriverRows();

// The feature's raw value (DWORD or float bits) as the driver's value, and back.
LONG ToDriver(const DriverRow& row, DWORD raw);
DWORD FromDriver(const DriverRow& row, LONG value);

// The stereo output mode a speaker configuration selects (the upmix's index): headphones 0, stereo 1,
// multichannel 2.
ULONG StereoOutputModeOf(DWORD config);
// The speaker configuration of a driver mask and geometry: 0x3 with -1 is headphones, 0xFF reads as 7.1,
// another mask the configuration that covers most of its bits.
DWORD SpeakerConfigOf(ULONG mask, LONG geometry);

// The capability byte a probe set stands for.
std::optional<size_t> CapabilityOf(const GUID& set);

} // namespace dcs
