#pragma once
// The Studio side of a card, simulated: its effect slots and sources, each with its levels, mutes, pans,
// sends, output-channel mutes, 3D place and hosted effect; the MONITOR channels; and what test hooks feed in
// (meter readings, the digital inputs' signal). Every host's words are kept in the registry store, so another
// process and the next run see them; a change is heard as 2079 (or 2080 for an effect's parameter) by the
// host's objects.
#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "outside/devicecontrol/effect_types.h"

namespace dcs {

class Adapter;
class Runtime;

enum class StudioKind { Slot, Wave, Input, Midi, Monitor };

struct StudioObject {
    StudioKind Kind;
    DWORD Type;   // feature type (method 4)
    DWORD Flags;  // method 5
    DWORD Id;     // FeatureInfo @212
    std::string Name, DisplayName;
    // How events name the object: parameter 2 of 2079 and the key registrations hear by.
    DWORD Tag() const { return Type | Id << 8; }
};

// In list order: the four effect slots, the wave source, the three inputs, the sixteen MIDI channels, MONITOR.
// The objects before MONITOR are hosts (they keep words and may hold an effect).
const std::vector<StudioObject>& StudioObjects();
constexpr UINT kSlotCount = 4;
constexpr UINT kSendCount = kSlotCount;
UINT HostCount();
UINT MonitorObject();
std::optional<UINT> FindStudioObject(DWORD type, DWORD id);
std::optional<UINT> FindStudioObject(const std::string& name);

// The card's speaker positions, the channels of the output-level parts.
inline constexpr DWORD kOutputChannels[] = {0, 1, 2, 3, 4, 5, 9, 10};
const char* OutputChannelName(DWORD channel);
// A MIDI channel's instrument, never empty, shorter than its 20-byte field.
const char* MidiInstrument(UINT channel);

constexpr UINT kMaxEffectParams = 32;

// A host's words.
enum HostWord : UINT {
    kHostEffect,  // 0 none, else the type's number (EffectTypeNumber)
    kHostEffectOn,
    kHostLevelLeft,
    kHostLevelRight,
    kHostMuteLeft,
    kHostMuteRight,
    kHostVolume,  // the source control's
    kHostMute,
    kHostPanLeft,
    kHostPanRight,
    kHostPan,
    kHostSend1,  // then one per effect slot
    kHostChannelMutes = kHostSend1 + kSendCount,  // bit n: output channel n muted
    kHostAzimuth,
    kHostElevation,
    kHostDistance,
    kHostSpread,
    kHostParam0,
    kHostWordCount = kHostParam0 + kMaxEffectParams
};

// The range of a word that is not an effect parameter; floats in dB, degrees or percent.
struct WordRange {
    bool Float;
    float Min, Max, Step, Default;
};
const WordRange& WordRangeOf(UINT word);

struct SpdifSignal {
    bool Present = false;
    DWORD Status0 = 0, Status4 = 0, Rate = 0;
};

class StudioState {
public:
    StudioState(Runtime& runtime, Adapter& adapter);

    // The stored words (defaults where nothing or something invalid is stored).
    void Load();
    // Another process changed the store: takes its words and raises what differs.
    void Reload();
    // Another program changed a slot's effect record in the driver (the slot sets raise no change events, so
    // the poll reads them): takes the values of the effect the server loaded and raises each change as 2080.
    void ReadDriver();

    HRESULT Get(UINT host, UINT word, DWORD* raw);
    // Checked against the word's range; an equal value is S_OK and silent.
    HRESULT Set(UINT host, UINT word, DWORD raw);
    // Several words as one write (a 3D position), each checked first.
    HRESULT SetWords(UINT host, const std::vector<std::pair<UINT, DWORD>>& words);
    // One output channel's mute bit.
    HRESULT SetChannelMute(UINT host, DWORD channel, bool mute);

    // The host's effect: its type's number and the count of loads so far, which tells a stale effect object.
    UINT Effect(UINT host, UINT* loads = nullptr);
    // Loads a type (1-based; 0 unloads) with its defaults, switched on. A slot's load is bracketed by 2084.
    HRESULT LoadEffect(UINT host, UINT type);
    // For the effect of that type and load: E_FAIL when the host holds another one now.
    HRESULT GetParam(UINT host, UINT type, UINT loads, UINT index, DWORD* raw);
    // Every value checked first, then stored; each change raises 2080 0xC0000701, or one 0xC0000703 for a
    // reload (all values or a preset).
    HRESULT SetParams(UINT host, UINT type, UINT loads, const std::vector<std::pair<UINT, DWORD>>& values,
                      bool reload);
    HRESULT SwitchEffect(UINT host, UINT type, UINT loads, bool on);

    // Test hooks and their readings.
    void SetMeter(UINT object, UINT channel, float db);
    float Meter(UINT object, UINT channel);
    void SetSpdif(UINT input, const SpdifSignal& signal);
    SpdifSignal Spdif(UINT input);

private:
    using Words = std::array<DWORD, kHostWordCount>;
    // What a host holds before anything is stored for it.
    static Words Defaults(UINT host);
    static bool Valid(const Words& words);
    static bool WordAccepts(const Words& words, UINT word, DWORD raw);
    Words Read(UINT host) const;
    void Write(UINT host);
    // The event a word's change raises; a write of several words raises each distinct event once.
    struct Announcement {
        UINT Event, P1;
        DWORD P2;
        DWORD Targets[2];
        size_t TargetCount;
        bool operator==(const Announcement& o) const { return Event == o.Event && P1 == o.P1 && P2 == o.P2; }
    };
    Announcement Describe(UINT host, UINT word) const;
    void Announce(const std::vector<Announcement>& announcements);
    void Announce(UINT host, UINT word) { Announce(std::vector<Announcement>{Describe(host, word)}); }
    void Changed();
    // A slot's return level to the driver (SlotReturn of its words).
    HRESULT SendReturn(UINT host, const Words& words);
    // The wave source's send to one slot: the level the driver gives client voices.
    HRESULT SendWaveSend(const Words& words, UINT send);

    Runtime& runtime_;
    Adapter& adapter_;
    std::mutex lock_;
    std::vector<Words> hosts_;
    std::vector<UINT> loads_;
    std::vector<std::array<float, 18>> meters_;
    std::array<SpdifSignal, 2> spdif_{};
};

} // namespace dcs
