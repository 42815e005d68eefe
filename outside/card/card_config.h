#pragma once
// What a simulated card is: its identity, its render interfaces, the format it prefers, and the knobs that
// let a test make it misbehave.
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "outside/card/card_format.h"
#include "outside/card/card_identity.h"
#include "outside/card/card_sink.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_types.h"

// Invented identity of the simulated card family (no real maker's ids).
inline constexpr GUID kSimCardManufacturer{0x5C1A0D10, 0x7E55, 0x4CA2, {0x9B, 0x61, 0x2D, 0x48, 0x0F, 0x93, 0xA1, 0x00}};
inline constexpr GUID kSimCardProduct{0x5C1A0D10, 0x7E55, 0x4CA2, {0x9B, 0x61, 0x2D, 0x48, 0x0F, 0x93, 0xA1, 0x01}};
inline constexpr GUID kSimCardProductPlus{0x5C1A0D10, 0x7E55, 0x4CA2, {0x9B, 0x61, 0x2D, 0x48, 0x0F, 0x93, 0xA1, 0x02}};
inline constexpr char16_t kSimCardPlusHardwareId[] = u"PCI\\VEN_5C1A&DEV_0D11&SUBSYS_00021A5C&REV_01";
// The card's own control set: one ULONG property (id 0) on the filter and its pins. Nothing above the card
// knows it, so its requests only ever reach the card by being handed down.
inline constexpr GUID kSimCardControlSet{0x5C1A0D10, 0x7E55, 0x4CA2, {0x9B, 0x61, 0x2D, 0x48, 0x0F, 0x93, 0xA1, 0x10}};

// Pin ids of the card's render filter.
enum SimCardPin : ULONG { kRenderPin = 0, kSpdifPin = 1, kRenderBridgePin = 2, kSpdifBridgePin = 3, kSimCardPinCount = 4 };
// Node ids: the render path is volume then DAC, the digital path its own DAC.
enum SimCardNode : ULONG { kVolumeNode = 0, kRenderDacNode = 1, kSpdifDacNode = 2, kSimCardNodeCount = 3 };

// The card's inputs, in the order of the capture filter's pins and of the recording selector's items.
// "Stereo Mix" is what the render pin plays.
enum SimCardInput : ULONG { kInputLineIn = 0, kInputMicrophone, kInputDigital, kInputStereoMix, kSimCardInputCount };
inline constexpr const char16_t* kSimCardInputNames[kSimCardInputCount] = {u"Line In", u"Microphone", u"Digital Input",
                                                                         u"Stereo Mix"};
// Pin ids of the card's capture filter: one pin per input that has a jack, and the wave-in pin, which
// records the input the recording selector chooses.
enum SimCardCapturePin : ULONG {
    kLineInCapturePin = kInputLineIn,
    kMicrophoneCapturePin = kInputMicrophone,
    kDigitalCapturePin = kInputDigital,
    kWaveInCapturePin = 3,
    kSimCardCapturePinCount = 4
};
// Node ids of the capture filter: each input's volume and mute (2 i, 2 i + 1), then the recording selector,
// whose KSPROPERTY_AUDIO_MUX_SOURCE value is a SimCardInput.
constexpr ULONG CaptureVolumeNode(ULONG input) { return 2 * input; }
constexpr ULONG CaptureMuteNode(ULONG input) { return 2 * input + 1; }
inline constexpr ULONG kCaptureSelectorNode = 2 * kSimCardInputCount;
inline constexpr ULONG kCaptureNodeCount = kCaptureSelectorNode + 1;
// The reference string of the capture filter's KSCATEGORY_CAPTURE interface.
inline constexpr char16_t kSimCardCaptureReference[] = u"Capture";

// What an input hears.
enum class CardInputKind { Silence, Tone, File, Loopback };
struct CardInput {
    CardInputKind Kind = CardInputKind::Silence;
    double Frequency = 0;  // Tone: Hz
    double PeakDb = 0;     // Tone: peak level, dB of full scale
    std::filesystem::path File;  // File: a WAV file at the capture rate, played from the capture's start
};

enum class CardWriteMode {
    Normal,         // one period consumed per period of the clock
    FailAtOnce,     // every write completes at once with WriteFailStatus
    FailAtPeriod,   // writes queue, and each period completes one with WriteFailStatus
    NeverComplete,  // writes queue and stay until a stop, reset or cancel
};

// Given: the render pin plays into RenderSink (a sound device, say), the others into memory.
enum class CardSinkKind { Memory, WavFile, Given, None };

struct CardConfig {
    // Device identity (the rig makes the physical device from these).
    std::u16string InstancePath = kSimCardInstanceId;
    std::u16string Description = kSimCardName;
    std::vector<std::u16string> HardwareIds{kSimCardHardwareId, kSimCardHardwareIdPrefix};
    std::u16string DriverKeyName = u"{4d36e96c-e325-11ce-bfc1-08002be10318}\\0001";

    // KSCATEGORY_RENDER interfaces, by reference string; each opens the same render filter.
    std::vector<std::u16string> RenderInterfaces{u"Wave"};

    // KSPROPERTY_GENERAL_COMPONENTID: the reply, or the status that fails it.
    KSCOMPONENTID ComponentId{kSimCardManufacturer, kSimCardProduct, GUID_NULL, GUID_NULL, 1, 0};
    NTSTATUS ComponentIdStatus = STATUS_SUCCESS;

    // Render pin ranges: PCM and float, up to this many channels.
    ULONG MaxChannels = 8;
    ULONG RenderInstances = 8;
    // The format the card picks in a data intersection (clamped into the client's range).
    CardFormat Preferred{KSDATAFORMAT_SUBTYPE_PCM, 2, 0, 16, 16, 48000, false};
    // A card that answers an intersection with its preferred channels and rate as they are, even outside
    // the client's range.
    bool UnclampedAnswers = false;
    // Data ranges whose FormatSize is not a multiple of 8 (the list still keeps them 8-byte aligned).
    bool OddRangeSizes = false;
    // Pin NAME requests fail (STATUS_NOT_FOUND) instead of answering.
    bool FailPinNames = false;
    // The render DAC node answers the channel configuration and stereo speaker geometry (else not found).
    bool SpeakerProperties = true;

    // State steps (from, to) the render and S/PDIF pins refuse, and the status they give.
    std::vector<std::pair<KSSTATE, KSSTATE>> RefusedStateSteps;
    NTSTATUS RefusedStateStatus = STATUS_UNSUCCESSFUL;

    CardWriteMode WriteMode = CardWriteMode::Normal;
    NTSTATUS WriteFailStatus = STATUS_UNSUCCESSFUL;
    // Each consumed write completes no earlier than this long (100 ns) after its last byte played.
    LONGLONG CompletionDelay = 0;
    // Frames consumed per period; 0 picks 3 ms rounded down to a multiple of 128 (at least 128).
    ULONG PeriodFrames = 0;

    // What Line In, Microphone and Digital Input hear ("Stereo Mix" always hears the render pin).
    std::array<CardInput, kInputStereoMix> Inputs{
        CardInput{CardInputKind::Tone, 1000.0, -20.0, {}},
        CardInput{CardInputKind::Tone, 440.0, -30.0, {}},
        CardInput{},
    };

    CardSinkKind Sink = CardSinkKind::Memory;
    std::filesystem::path WavPath;  // for CardSinkKind::WavFile (the render pin's sink)
    std::shared_ptr<CCardSink> RenderSink;  // for CardSinkKind::Given
};
