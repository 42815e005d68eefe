#pragma once
// The channel renderer's virtual speakers: per rate, head-related filter pairs for the front (+-30
// degrees), side (+-90) and rear (+-135) speaker pairs in sum/difference form, and a back-centre
// filter (180 degrees) for headphones and one for a pair of loudspeakers. The values are measured
// data made at build time (gen/make_hrtf_tables.cpp); the lengths below are the one fact both the
// generator and the renderer read.
//
// For a pair, "sum" = (same-side ear + opposite-side ear) / 2 and "difference" = (same - opposite)
// / 2, each cut from the same-side ear's onset. Every array is stored oldest tap first: its last
// element meets the newest input sample. The opposite ear starts later, so sum and difference share
// their last element.
#include "platform/base/windows_types.h"

constexpr ULONG VirtualSpeakerRateCount = 3;

struct VirtualSpeakerLengths {
    ULONG Rate;
    ULONG Front, Side, Rear, BackCentre;
};
constexpr VirtualSpeakerLengths VirtualSpeakerLayout[VirtualSpeakerRateCount] = {
    {22050, 28, 36, 32, 24},
    {44100, 56, 72, 68, 44},
    {48000, 60, 80, 72, 48},
};
// The longest of each, for the renderer's histories (the 48 kHz lengths).
constexpr ULONG VirtualFrontMax = 60;
constexpr ULONG VirtualSideMax = 80;
constexpr ULONG VirtualRearMax = 72;
constexpr ULONG VirtualBackCentreMax = 48;

// The speaker directions (degrees, positive to the listener's right) of the left speaker of each pair.
constexpr float VirtualFrontAzimuth = -30.0f;
constexpr float VirtualSideAzimuth = -90.0f;
constexpr float VirtualRearAzimuth = -135.0f;
constexpr float VirtualBackCentreAzimuth = 180.0f;

struct VirtualSpeakerArrays {
    ULONG Rate;
    const float* FrontSum;
    const float* FrontDifference;
    const float* SideSum;
    const float* SideDifference;
    const float* RearSum;
    const float* RearDifference;
    const float* BackCentreHeadphones;
    const float* BackCentreSpeakers;
    ULONG FrontLength, SideLength, RearLength, BackCentreLength;
};

// In the order of VirtualSpeakerLayout.
extern const VirtualSpeakerArrays VirtualSpeakerTables[VirtualSpeakerRateCount];

// The arrays of a rate, or null at a rate without them.
const VirtualSpeakerArrays* FindVirtualSpeakerArrays(ULONG rate);
