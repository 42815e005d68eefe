#pragma once
// The cards the server serves: each card's identity and its endpoints as core audio lists them.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "outside/devicecontrol/kiva_interfaces.h"
#include "platform/base/guid.h"
#include "platform/base/windows_types.h"

namespace dcs {

constexpr DWORD kEndpointActive = 0x1;
constexpr DWORD kEndpointNotPresent = 0x4;
constexpr DWORD kEndpointUnplugged = 0x8;

struct CardEndpoint {
    std::u16string Id;  // the core-audio endpoint id
    UINT Flow;          // 0 render, 1 capture
    GUID Type;          // KS node type
    DWORD State;
};

// Capability bytes of the card (the driver's filter-start record): 0 excludes the features behind it.
constexpr size_t kCapabilityCount = 18;

// The card's stereo modes: all of them (the processing list's item is HOLO3), or duplication only (the
// item is stereo widening).
constexpr DWORD kStereoModesAll = 3;
constexpr DWORD kStereoModesDuplication = 1;

struct CardDescription {
    std::u16string InstanceId;
    std::u16string Name;
    USHORT DeviceId = 0;
    std::array<BYTE, kCapabilityCount> Capabilities{};
    DWORD StereoModeCaps = kStereoModesAll;
    std::vector<CardEndpoint> Endpoints;
    // The modes the card offers, in the mode picker's dial order (a card of one mode offers no choice).
    std::vector<GUID> Modes{KIVA_MODE_LEISURE, KIVA_MODE_STUDIO, KIVA_MODE_ARCADE};
    // The functions of the multi-function jack, the jack list's last: line in, digital in, then digital out
    // (a card whose jack also drives an output); 0: the card has no such jack.
    UINT JackFunctions = 2;
    // Which compressed formats the card decodes: a card without a decoder offers no feature for it.
    bool DolbyDecoder = true;
    bool DtsDecoder = true;
    // The speakers (KSAUDIO channel bits) the speaker endpoint's configuration names but the endpoint does
    // not physically have: a 5.1 endpoint without a centre, say (every configuration's bits lie below 0x800).
    WORD AbsentSpeakers = 0;
};

// The jacks (indices in the jack list) that belong to the endpoint of that flow and node type.
std::vector<UINT> JacksOn(UINT flow, const GUID& type);

// The simulated card of this machine, with every capability.
CardDescription SimulatedCard();

// The cards present now, in the machine's order. Tests may put in their own list (nullptr restores the
// machine's).
std::vector<CardDescription> PresentCards();
void SetCardSourceForTests(std::function<std::vector<CardDescription>()> source);

// Whether core audio's device enumerator can be created (the endpoint model exists).
bool CoreAudioPresent();

} // namespace dcs
