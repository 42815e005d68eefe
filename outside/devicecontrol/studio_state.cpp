/*
 * Keeps one record of 32-bit words per host and holds three copies in step: hosts_ in memory, a
 * registry value per host, and the driver for the slots and the wave source. A setter checks its
 * input, offers a driver-backed change to the driver, and only then updates hosts_, writes the
 * record and raises events, all under lock_; the store generation is bumped after the lock is
 * released. Load fills hosts_ at the start, Reload takes over what the store holds, and ReadDriver
 * takes over parameter values found in the driver. Meter readings and digital input signals live
 * in memory only.
 */
#include "outside/devicecontrol/studio_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "outside/devicecontrol/server_runtime.h"
#include "platform/base/wide_string.h"
#include "platform/win32/registry_api.h"

namespace dcs {

namespace {

// The position here becomes the object's Id, and the text serves as Name and DisplayName. Since
// Name is also the registry value's name, renaming an input makes its stored record unreachable.
constexpr const char* kInputs[] = {"Line In", "Microphone", "Digital In"};
constexpr UINT kMidiChannels = 16;
// A level's silence, as the mixer's lines read it.
constexpr float kSilence = -100.0f;
// What a meter reads until SetMeter is called for it, and what Meter returns for an index out of
// range.
constexpr float kMeterFloor = -96.0f;

// One bit per channel number in kOutputChannels: 0 to 5, 9 and 10 give 0x63F, or 1599. Bits 6, 7
// and 8 stay clear.
DWORD OutputChannelMask()
{
    DWORD mask = 0;
    for (DWORD channel : kOutputChannels) mask |= 1u << channel;
    return mask;
}

// Floats are stored in the words as bit patterns, so reading one back is a byte copy and not a
// numeric conversion. FloatWord is the inverse.
float WordFloat(DWORD raw)
{
    float value;
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

// A slot's return as the driver plays it: its level with the louder of its channels that are not muted (the
// console's volume; the driver has one return level, so a balance between them stays the server's), silent
// while both channels or the slot are muted or while its effect is off; the effect's mix is the share of its
// wet return that comes back (the dry signal is already in the main mix).
std::pair<float, bool> SlotReturn(const std::array<DWORD, kHostWordCount>& words)
{
    // A muted channel enters the maximum below as kSilence, so it can't be the louder one. With
    // volume -6, left -10 and right -3 but muted, the result is -6 + -10 = -16 dB.
    const bool leftHeard = words[kHostMuteLeft] == 0, rightHeard = words[kHostMuteRight] == 0;
    bool silent = words[kHostMute] != 0 || (!leftHeard && !rightHeard);
    float db = WordFloat(words[kHostVolume]) + std::max(leftHeard ? WordFloat(words[kHostLevelLeft]) : kSilence,
                                                        rightHeard ? WordFloat(words[kHostLevelRight]) : kSilence);
    // Types count from 1, so the bound is checked before type - 1 is used as an index. With no
    // effect loaded the level passes through without a mix correction.
    if (const UINT type = words[kHostEffect]; type != 0 && type <= EffectTypes().size()) {
        const float mix = WordFloat(words[kHostParam0 + EffectTypes()[type - 1].MixIndex()]);
        // Written as a negation so that a NaN mix is silent too. A mix of 0 must not reach log10,
        // which would give minus infinity.
        silent = silent || words[kHostEffectOn] == 0 || !(mix > 0.0f);
        // The mix is a percentage turned into decibels: 100 adds 0 dB, 50 adds about -6.02 dB, so
        // a level of -16 becomes about -22.02.
        if (!silent) db += 20.0f * std::log10(mix / 100.0f);
    }
    return {db, silent};
}

DWORD FloatWord(float value)
{
    DWORD raw;
    std::memcpy(&raw, &value, sizeof raw);
    return raw;
}

// The fields are Float, Min, Max, Step, Default. Levels start at 0 dB, full volume.
constexpr WordRange kLevelRange{true, kSilence, 0.0f, 0.5f, 0.0f};
constexpr WordRange kSwitchRange{false, 0, 1, 1, 0};
constexpr WordRange kPanRange{true, -100.0f, 100.0f, 1.0f, 0.0f};
// Same span as a level but with silence as the default, so a source feeds no effect slot until a
// send is raised.
constexpr WordRange kSendRange{true, kSilence, 0.0f, 0.5f, kSilence};

// Covers only the words before kHostParam0; parameter words take their range from the loaded
// effect's type. The table is built once, on the first call.
const std::array<WordRange, kHostParam0>& Ranges()
{
    static const std::array<WordRange, kHostParam0> ranges = [] {
        // Zeroed first, so a word that gets no line below has the range 0 to 0 and accepts nothing
        // but 0. A new HostWord before kHostParam0 needs its own entry.
        std::array<WordRange, kHostParam0> all{};
        all[kHostEffect] = {false, 0, static_cast<float>(EffectTypes().size()), 1, 0};
        all[kHostEffectOn] = {false, 0, 1, 1, 1};
        all[kHostLevelLeft] = all[kHostLevelRight] = all[kHostVolume] = kLevelRange;
        all[kHostMuteLeft] = all[kHostMuteRight] = all[kHostMute] = kSwitchRange;
        all[kHostPanLeft] = all[kHostPanRight] = all[kHostPan] = kPanRange;
        for (UINT s = 0; s < kSendCount; ++s) all[kHostSend1 + s] = kSendRange;
        // The upper bound alone is too loose for a bit mask: 64 is below 1599 yet names no listed
        // channel. WordAccepts therefore tests the bits themselves.
        all[kHostChannelMutes] = {false, 0, static_cast<float>(OutputChannelMask()), 1, 0};
        all[kHostAzimuth] = {true, -180.0f, 180.0f, 0.1f, 0.0f};
        all[kHostElevation] = {true, -90.0f, 90.0f, 0.1f, 0.0f};
        all[kHostDistance] = {true, 0.0f, 100.0f, 0.1f, 1.0f};
        all[kHostSpread] = {true, 0.0f, 180.0f, 0.1f, 0.0f};
        return all;
    }();
    return ranges;
}

std::u16string StudioKeyPath(const Adapter& adapter) { return adapter.StoreKeyPath() + u"\\Studio"; }

} // namespace

// The position in this list is the host index used throughout: slots 0 to 3, wave 4, inputs 5 to
// 7, MIDI 8 to 23, MONITOR 24. MONITOR must stay last, because its index doubles as the number of
// hosts. Stored records are found by Name, not by index.
const std::vector<StudioObject>& StudioObjects()
{
    static const std::vector<StudioObject> objects = [] {
        std::vector<StudioObject> all;
        // Ids count from 0 while the names count from 1, so the object with Id 0 is "Effect Slot
        // 1".
        for (DWORD s = 0; s < kSlotCount; ++s)
            all.push_back({StudioKind::Slot, KIVA_FEATURE_EFFECT_SLOT, 0, s, "Effect Slot " + std::to_string(s + 1),
                           "Effect " + std::to_string(s + 1)});
        all.push_back({StudioKind::Wave, KIVA_FEATURE_WAVE, KIVA_FEATURE_FLAG_WAVE, 0, "Wave", "Wave"});
        for (DWORD i = 0; i < std::size(kInputs); ++i)
            all.push_back({StudioKind::Input, KIVA_FEATURE_INPUT, KIVA_FEATURE_FLAG_INPUT, i, kInputs[i], kInputs[i]});
        for (DWORD c = 0; c < kMidiChannels; ++c)
            all.push_back({StudioKind::Midi, KIVA_FEATURE_MIDI, KIVA_FEATURE_FLAG_MIDI, c, "MIDI " + std::to_string(c + 1),
                           "Channel " + std::to_string(c + 1)});
        all.push_back({StudioKind::Monitor, KIVA_FEATURE_CHANNEL_LEVELS, 0, 0, "MONITOR", "MONITOR"});
        return all;
    }();
    return objects;
}

// The hosts are the objects before MONITOR, so its index, 24, is their count and also the first
// index that isn't a host.
UINT HostCount() { return MonitorObject(); }
UINT MonitorObject() { return static_cast<UINT>(StudioObjects().size() - 1); }

// Finds the index by type and Id together, since the slots, inputs and MIDI channels each share
// one type among several objects. Flags aren't compared; no match gives nullopt.
std::optional<UINT> FindStudioObject(DWORD type, DWORD id)
{
    const std::vector<StudioObject>& objects = StudioObjects();
    for (UINT i = 0; i < objects.size(); ++i)
        if (objects[i].Type == type && objects[i].Id == id) return i;
    return std::nullopt;
}

// Compares the whole Name, case included, and not DisplayName: "MIDI 3" is found, "Channel 3" is
// not.
std::optional<UINT> FindStudioObject(const std::string& name)
{
    const std::vector<StudioObject>& objects = StudioObjects();
    for (UINT i = 0; i < objects.size(); ++i)
        if (objects[i].Name == name) return i;
    return std::nullopt;
}

// The numbers match kOutputChannels, which skips 6 to 8; those and other unlisted numbers get the
// plain "Channel".
const char* OutputChannelName(DWORD channel)
{
    switch (channel) {
    case 0: return "Front Left";
    case 1: return "Front Right";
    case 2: return "Center";
    case 3: return "Subwoofer";
    case 4: return "Back Left";
    case 5: return "Back Right";
    case 9: return "Side Left";
    case 10: return "Side Right";
    default: return "Channel";
    }
}

// Channels count from 0 here, so 9 is MIDI channel 10, the percussion channel of General MIDI.
const char* MidiInstrument(UINT channel) { return channel == 9 ? "Standard Drums" : "Grand Piano"; }

// The word must be below kHostParam0, as the index isn't checked; callers sort out parameter words
// first.
const WordRange& WordRangeOf(UINT word) { return Ranges()[word]; }

// Fills memory with defaults and touches neither registry nor driver; Load does that. The vectors
// get their final size here and aren't resized later, which is why methods can check an index
// before they take lock_.
StudioState::StudioState(Runtime& runtime, Adapter& adapter)
    : runtime_(runtime), adapter_(adapter), hosts_(HostCount()), loads_(HostCount(), 0),
      meters_(StudioObjects().size())
{
    for (UINT host = 0; host < hosts_.size(); ++host) hosts_[host] = Defaults(host);
    for (auto& meter : meters_) meter.fill(kMeterFloor);
}

StudioState::Words StudioState::Defaults(UINT host)
{
    Words words{};
    for (UINT w = 0; w < kHostParam0; ++w) {
        const WordRange& range = WordRangeOf(w);
        // A float word stores the default's bit pattern, an integer word its numeric value. Mixing
        // the two up would turn 1 into 0x3F800000.
        words[w] = range.Float ? FloatWord(range.Default) : static_cast<DWORD>(range.Default);
    }
    // The driver's default routing leaves a reverb in the first effect slot and a chorus in the second.
    const StudioObject& object = StudioObjects()[host];
    UINT effect = 0;
    if (object.Kind == StudioKind::Slot && object.Id == 0) effect = EffectTypeNumber(KIVA_EFFECT_REVERB);
    else if (object.Kind == StudioKind::Slot && object.Id == 1) effect = EffectTypeNumber(KIVA_EFFECT_CHORUS);
    if (effect) {
        words[kHostEffect] = effect;
        const EffectType& type = EffectTypes()[effect - 1];
        // Words past the type's parameter count keep the 0 they were created with, which is the
        // only value WordAccepts allows there.
        for (UINT i = 0; i < type.Count(); ++i) words[kHostParam0 + i] = ParamDefault(type.Params[i]);
    }
    return words;
}

// Judges one raw value for one word. For a parameter word the answer depends on the effect number
// held in words, so the caller must pass the record the value is meant for.
bool StudioState::WordAccepts(const Words& words, UINT word, DWORD raw)
{
    if (word >= kHostParam0) {
        const UINT type = words[kHostEffect];
        const UINT index = word - kHostParam0;
        // With no effect to give a parameter a meaning, its word must be 0. The same holds below
        // for indexes past the effect's own count.
        if (type == 0 || type > EffectTypes().size()) return raw == 0;
        const EffectType& effect = EffectTypes()[type - 1];
        return index < effect.Count() ? ParamAccepts(effect.Params[index], raw) : raw == 0;
    }
    const WordRange& range = WordRangeOf(word);
    if (word == kHostChannelMutes) return (raw & ~OutputChannelMask()) == 0;
    if (range.Float) {
        const float value = WordFloat(raw);
        return value >= range.Min && value <= range.Max;  // NaN fails both
    }
    return raw >= range.Min && raw <= range.Max;
}

// Decides whether a whole record read from the registry can be used; one bad word rejects all of
// it.
bool StudioState::Valid(const Words& words)
{
    // The effect word first: the parameters are checked against its type.
    if (!WordAccepts(words, kHostEffect, words[kHostEffect])) return false;
    for (UINT w = 0; w < kHostWordCount; ++w)
        if (!WordAccepts(words, w, words[w])) return false;
    return true;
}

// Returns the host's stored record, or its defaults when the key or value is missing or unusable.
// It leaves hosts_ alone, so Reload can compare the result with what is in memory.
StudioState::Words StudioState::Read(UINT host) const
{
    Words words{};
    HKEY key = nullptr;
    const std::u16string path = StudioKeyPath(adapter_);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return Defaults(host);
    const std::u16string name = Utf8ToUtf16Lossy(StudioObjects()[host].Name);
    // On input size is the buffer's capacity, on return the length of the stored data. A longer
    // record fails the query, and a shorter one succeeds but shows in the size check below.
    DWORD type = 0, size = sizeof words;
    const LONG status = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(words.data()), &size);
    RegCloseKey(key);
    // A record of another size or with a value outside its range is not ours: the host starts afresh.
    if (status != ERROR_SUCCESS || type != REG_BINARY || size != sizeof words || !Valid(words)) return Defaults(host);
    return words;
}

// Saves the host's whole record from hosts_, so the new words must be in place before the call.
// Callers hold lock_. A registry failure isn't reported: the change then stands in memory only.
void StudioState::Write(UINT host)
{
    HKEY key = nullptr;
    const std::u16string path = StudioKeyPath(adapter_);
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return;
    const std::u16string name = Utf8ToUtf16Lossy(StudioObjects()[host].Name);
    RegSetValueExW(key, name.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(hosts_[host].data()),
                   static_cast<DWORD>(sizeof(Words)));
    RegCloseKey(key);
}

// Setters call this after their lock_ block has ended, and skip it when nothing changed, so a
// silent set doesn't bump the generation.
void StudioState::Changed() { adapter_.BumpStoreGeneration(); }

// Takes the words as an argument instead of reading hosts_, so a setter can offer the driver a
// candidate record before committing it. The host must be a slot.
HRESULT StudioState::SendReturn(UINT host, const Words& words)
{
    const auto [db, silent] = SlotReturn(words);
    return adapter_.SendSlotReturn(StudioObjects()[host].Id, db, silent);
}

// Like SendReturn, works on candidate words. The send number is both the offset from kHostSend1
// and the number handed to the driver.
HRESULT StudioState::SendWaveSend(const Words& words, UINT send)
{
    return adapter_.SendVoiceSend(send, WordFloat(words[kHostSend1 + send]));
}

// Takes every host's record from the store and passes on the slot and wave settings. It raises no
// events and leaves the load counts alone.
void StudioState::Load()
{
    std::lock_guard lock(lock_);
    for (UINT host = 0; host < hosts_.size(); ++host) {
        hosts_[host] = Read(host);
        // The stored slot setup is what the driver plays from the start; a refusal leaves the driver's own.
        if (StudioObjects()[host].Kind == StudioKind::Slot) {
            const Words& words = hosts_[host];
            // The effect goes first, then the return level, then the parameters that belong to
            // that effect.
            adapter_.SendSlotEffect(StudioObjects()[host].Id, words[kHostEffect]);
            SendReturn(host, words);
            adapter_.SendSlotParams(StudioObjects()[host].Id, words[kHostEffect], &words[kHostParam0]);
        }
        if (StudioObjects()[host].Kind == StudioKind::Wave)
            for (UINT send = 0; send < kSendCount; ++send) SendWaveSend(hosts_[host], send);
    }
}

// Compares each host's stored record with memory and raises events only for words that differ. It
// doesn't write the record back or call Changed, as the values came from the store.
void StudioState::Reload()
{
    std::lock_guard lock(lock_);
    for (UINT host = 0; host < hosts_.size(); ++host) {
        const Words stored = Read(host);
        const Words old = hosts_[host];
        if (stored == old) continue;
        hosts_[host] = stored;
        const bool loaded = stored[kHostEffect] != old[kHostEffect];
        // Raising the count makes effect objects created for the earlier load stale: GetParam,
        // SetParams and SwitchEffect refuse their old count.
        if (loaded) ++loads_[host];
        std::vector<Announcement> announcements;
        // The parameter words come last in HostWord, so one break skips them all while changes to
        // levels, mutes and the rest are still announced.
        for (UINT w = 0; w < kHostWordCount; ++w) {
            // A new effect is one load, not a change of each of its parameters.
            if (loaded && w >= kHostParam0) break;
            if (stored[w] != old[w]) announcements.push_back(Describe(host, w));
        }
        Announce(announcements);
    }
}

// Maps a word to its event without raising it. Words that share a meaning, such as left, right and
// overall level, give equal results on purpose, and Announce folds those into one event.
StudioState::Announcement StudioState::Describe(UINT host, UINT word) const
{
    const StudioObject& object = StudioObjects()[host];
    const DWORD tag = object.Tag();
    // The parameter index sits in the upper 16 bits of the second value: parameter 3 gives
    // 0x30000. The host is known only from the target tag.
    if (word >= kHostParam0)
        return {KIVASPI_EVENT_EFFECT_PARAMETER, KIVA_P1_PARAMETER, (word - kHostParam0) << 16, {tag}, 1};
    if (word >= kHostSend1 && word < kHostSend1 + kSendCount) {
        // A send is heard by its source and by the slot it feeds.
        const DWORD slot = word - kHostSend1;
        // The shift binds tighter than the bitwise or, so this is the source's type with the slot
        // number from bit 8 up: slot 2 adds 0x200.
        return {KIVASPI_EVENT_FEATURE_CHANGE, KIVA_P1_SEND, object.Type | slot << 8,
                {tag, KIVA_FEATURE_EFFECT_SLOT | slot << 8}, 2};
    }
    UINT p1 = 0;
    DWORD p2 = tag;
    switch (word) {
    case kHostEffect: p1 = KIVA_P1_EFFECT_LOADED; break;
    case kHostEffectOn: p1 = KIVA_P1_EFFECT_SWITCHED; break;
    case kHostLevelLeft:
    case kHostLevelRight:
    case kHostVolume: p1 = KIVA_P1_LEVEL; break;
    case kHostMuteLeft:
    case kHostMuteRight:
    case kHostMute: p1 = KIVA_P1_MUTE; break;
    case kHostPanLeft:
    case kHostPanRight:
    case kHostPan: p1 = KIVA_P1_PAN; break;
    case kHostChannelMutes: p1 = KIVA_P1_CHANNEL_MUTE; break;
    case kHostSpread:
        p1 = KIVA_P1_POSITION;
        p2 |= 10u << 24;
        break;
    // Azimuth, elevation and distance come out identical, so a position set through SetWords is
    // heard once, not three times.
    default:  // direction and distance
        p1 = KIVA_P1_POSITION;
        p2 |= 3u << 24;
        break;
    }
    return {KIVASPI_EVENT_FEATURE_CHANGE, p1, p2, {tag}, 1};
}

// Raises each distinct announcement once, in order of first appearance, by looking for an equal
// one among the earlier entries. Equality ignores the targets. Callers hold lock_, so another
// setter can't change the words in between.
void StudioState::Announce(const std::vector<Announcement>& announcements)
{
    for (size_t i = 0; i < announcements.size(); ++i) {
        const Announcement& a = announcements[i];
        if (std::find(announcements.begin(), announcements.begin() + static_cast<std::ptrdiff_t>(i), a) !=
            announcements.begin() + static_cast<std::ptrdiff_t>(i))
            continue;
        if (a.TargetCount == 2)
            runtime_.Raise(&adapter_, a.Event, a.P1, a.P2, {a.Targets[0], a.Targets[1]});
        else
            runtime_.Raise(&adapter_, a.Event, a.P1, a.P2, {a.Targets[0]});
    }
}

// Brings slot parameters changed in the driver into hosts_, the store and the events. Nothing is
// sent back for them, since the driver is where they came from.
void StudioState::ReadDriver()
{
    // Collected over all slots, so several changed slots still cause a single generation bump,
    // after the lock is released.
    bool changed = false;
    {
        std::lock_guard lock(lock_);
        for (UINT host = 0; host < hosts_.size(); ++host) {
            const StudioObject& object = StudioObjects()[host];
            Words& current = hosts_[host];
            const UINT type = current[kHostEffect];
            // Parameters mean something only for the same effect type, so a slot is skipped while
            // the driver holds a different effect from the one recorded here.
            if (object.Kind != StudioKind::Slot || type == 0 || adapter_.DriverSlotEffect(object.Id) != type) continue;
            const auto record = adapter_.DriverSlotParams(object.Id, type);
            if (!record) continue;
            const EffectType& effect = EffectTypes()[type - 1];
            std::vector<Announcement> announcements;
            for (UINT n = 0; n < record->size(); ++n) {
                const UINT word = kHostParam0 + n;
                // A value outside the parameter's range is passed over and the old one kept;
                // storing it would make Read reject the whole record later.
                if (current[word] == (*record)[n] || !ParamAccepts(effect.Params[n], (*record)[n])) continue;
                current[word] = (*record)[n];
                announcements.push_back(Describe(host, word));
            }
            if (announcements.empty()) continue;
            Write(host);
            Announce(announcements);
            changed = true;
        }
    }
    if (changed) Changed();
}

// Hands out the raw word, parameter words included; for a float word the caller gets its bit
// pattern.
HRESULT StudioState::Get(UINT host, UINT word, DWORD* raw)
{
    if (!raw) return E_POINTER;
    if (host >= hosts_.size() || word >= kHostWordCount) return E_INVALIDARG;
    std::lock_guard lock(lock_);
    *raw = hosts_[host][word];
    return S_OK;
}

// A write of one word, so it follows the rules of SetWords and refuses parameter words with
// E_INVALIDARG.
HRESULT StudioState::Set(UINT host, UINT word, DWORD raw) { return SetWords(host, {{word, raw}}); }

// All or nothing: every value is checked and the driver has agreed before hosts_ changes.
// Parameter words are refused because they need the type and load check of SetParams.
HRESULT StudioState::SetWords(UINT host, const std::vector<std::pair<UINT, DWORD>>& words)
{
    if (host >= hosts_.size()) return E_INVALIDARG;
    {
        std::lock_guard lock(lock_);
        Words& current = hosts_[host];
        for (const auto& [word, raw] : words)
            if (word >= kHostParam0 || !WordAccepts(current, word, raw)) return E_INVALIDARG;
        if (StudioObjects()[host].Kind == StudioKind::Slot) {
            // The driver takes the slot's return first: its refusal changes nothing here.
            Words next = current;
            bool touched = false;
            for (const auto& [word, raw] : words) {
                next[word] = raw;
                // Only words that SlotReturn reads count here. The range test relies on both
                // levels and both mutes standing next to each other in HostWord; a pan change on a
                // slot sends nothing to the driver.
                touched |= word == kHostVolume || word == kHostMute || (word >= kHostLevelLeft && word <= kHostMuteRight);
            }
            if (touched && FAILED(SendReturn(host, next))) return E_FAIL;
        }
        if (StudioObjects()[host].Kind == StudioKind::Wave) {
            // The driver takes the wave source's sends first; a refusal puts back those already sent.
            Words next = current;
            for (const auto& [word, raw] : words) next[word] = raw;
            for (UINT send = 0; send < kSendCount; ++send) {
                // The second test runs only when the send differs, so an unchanged send isn't sent
                // again.
                if (next[kHostSend1 + send] == current[kHostSend1 + send] || SUCCEEDED(SendWaveSend(next, send)))
                    continue;
                // Resends the current levels for all sends before the refused one. If send 2 is
                // refused, sends 0 and 1 are put back; send 2 and later were never accepted.
                for (UINT back = 0; back < send; ++back) SendWaveSend(current, back);
                return E_FAIL;
            }
        }
        std::vector<UINT> changed;
        for (const auto& [word, raw] : words) {
            // Parameter words were refused above, so the index is within the range table.
            const WordRange& range = WordRangeOf(word);
            // Floats compare as numbers (0 and -0 are one value).
            const bool same = range.Float ? WordFloat(current[word]) == WordFloat(raw) : current[word] == raw;
            if (same) continue;
            current[word] = raw;
            changed.push_back(word);
        }
        // Equal values end here with S_OK: no registry write, no event and no generation bump.
        if (changed.empty()) return S_OK;
        Write(host);
        std::vector<Announcement> announcements;
        for (UINT word : changed) announcements.push_back(Describe(host, word));
        Announce(announcements);
    }
    Changed();
    return S_OK;
}

// Reads, changes and writes the mask under one lock, so two callers muting different channels
// can't lose each other's bit, as a separate Get and Set could.
HRESULT StudioState::SetChannelMute(UINT host, DWORD channel, bool mute)
{
    // The limit of 32 must come before the shift, which is undefined for larger counts. Channel 6
    // passes that limit but is refused by the mask.
    if (host >= hosts_.size() || channel >= 32 || !(OutputChannelMask() & (1u << channel))) return E_INVALIDARG;
    {
        std::lock_guard lock(lock_);
        DWORD& mutes = hosts_[host][kHostChannelMutes];
        // Touches one bit only: from a mask of 0x001, muting channel 9 gives 0x201, and unmuting
        // channel 0 then leaves 0x200.
        const DWORD now = mute ? mutes | 1u << channel : mutes & ~(1u << channel);
        if (now == mutes) return S_OK;
        mutes = now;
        Write(host);
        Announce(host, kHostChannelMutes);
    }
    Changed();
    return S_OK;
}

// Type and load count are read under the same lock, so the pair belongs to one load and can be
// handed back to GetParam or SetParams. For a host out of range the result is 0 and *loads isn't
// written.
UINT StudioState::Effect(UINT host, UINT* loads)
{
    if (host >= hosts_.size()) return 0;
    std::lock_guard lock(lock_);
    if (loads) *loads = loads_[host];
    return hosts_[host][kHostEffect];
}

// Replaces the host's effect and resets its parameters. Only slots involve the driver; other hosts
// just record the effect.
HRESULT StudioState::LoadEffect(UINT host, UINT type)
{
    if (host >= hosts_.size() || type > EffectTypes().size()) return E_INVALIDARG;
    const bool slot = StudioObjects()[host].Kind == StudioKind::Slot;
    {
        std::lock_guard lock(lock_);
        Words& current = hosts_[host];
        // Unloading nothing changes nothing.
        if (type == 0 && current[kHostEffect] == 0) return S_OK;
        // The driver loads first: a type it refuses leaves the slot as it was.
        if (slot && FAILED(adapter_.SendSlotEffect(StudioObjects()[host].Id, type))) return E_FAIL;
        // Raised only after the driver has accepted the load. No return lies between here and the
        // closing event, so listeners don't stay in the busy state.
        if (slot) runtime_.Raise(&adapter_, KIVASPI_EVENT_BUSY, KIVA_P1_BUSY, 0);
        current[kHostEffect] = type;
        current[kHostEffectOn] = 1;
        // Clears what the previous effect left behind. If an effect with fewer parameters followed
        // one with more, leftover values past its count would make Valid reject the record at the
        // next Read.
        for (UINT i = 0; i < kMaxEffectParams; ++i) current[kHostParam0 + i] = 0;
        if (type) {
            const EffectType& effect = EffectTypes()[type - 1];
            for (UINT i = 0; i < effect.Count(); ++i) current[kHostParam0 + i] = ParamDefault(effect.Params[i]);
        }
        // On with a full mix: the return is the slot's level again (the driver took the load, and its return
        // volume takes any level).
        if (slot) SendReturn(host, current);
        // Counts every load, even of the same type again and also an unload, so an object made for
        // the earlier load is told apart although the type number may match.
        ++loads_[host];
        Write(host);
        Announce(host, kHostEffect);
        if (slot) runtime_.Raise(&adapter_, KIVASPI_EVENT_BUSY, KIVA_P1_DONE, 0);
    }
    Changed();
    return S_OK;
}

// The type counts from 1 and must not be 0, since type - 1 is used as an index. The stale check
// comes before the index check, so an outdated object gets E_FAIL whatever index it asks for.
HRESULT StudioState::GetParam(UINT host, UINT type, UINT loads, UINT index, DWORD* raw)
{
    if (!raw) return E_POINTER;
    if (host >= hosts_.size()) return E_INVALIDARG;
    std::lock_guard lock(lock_);
    if (hosts_[host][kHostEffect] != type || loads_[host] != loads) return E_FAIL;
    if (index >= EffectTypes()[type - 1].Count()) return E_INVALIDARG;
    *raw = hosts_[host][kHostParam0 + index];
    return S_OK;
}

// Nothing changes unless all values pass and, for a slot, the driver takes them. The type must not
// be 0, as in GetParam.
HRESULT StudioState::SetParams(UINT host, UINT type, UINT loads, const std::vector<std::pair<UINT, DWORD>>& values,
                               bool reload)
{
    if (host >= hosts_.size()) return E_INVALIDARG;
    {
        std::lock_guard lock(lock_);
        Words& current = hosts_[host];
        if (current[kHostEffect] != type || loads_[host] != loads) return E_FAIL;
        const EffectType& effect = EffectTypes()[type - 1];
        for (const auto& [index, raw] : values)
            if (index >= effect.Count() || !ParamAccepts(effect.Params[index], raw)) return E_INVALIDARG;
        if (StudioObjects()[host].Kind == StudioKind::Slot) {
            // The driver's record takes the new values as one write first: refused, nothing changes.
            Words next = current;
            // The driver gets the complete parameter block, so the new values are laid over a copy
            // of the current ones.
            for (const auto& [index, raw] : values) next[kHostParam0 + index] = raw;
            if (FAILED(adapter_.SendSlotParams(StudioObjects()[host].Id, type, &next[kHostParam0]))) return E_FAIL;
            const UINT mix = kHostParam0 + effect.MixIndex();
            // The mix is part of the slot's return level as well as a parameter, so changing it
            // needs a second driver call. Other parameters leave the return as it is.
            if (next[mix] != current[mix] && FAILED(SendReturn(host, next))) {
                // Nothing half-applied: the record goes back to what it held.
                adapter_.SendSlotParams(StudioObjects()[host].Id, type, &current[kHostParam0]);
                return E_FAIL;
            }
        }
        std::vector<UINT> changed;
        for (const auto& [index, raw] : values) {
            const UINT word = kHostParam0 + index;
            const bool real = effect.Params[index].Type == KIVA_PARAM_REAL;
            // Real parameters compare as numbers, so 0 and -0 are equal although their bits
            // differ; the others compare as raw words.
            if (real ? WordFloat(current[word]) == WordFloat(raw) : current[word] == raw) continue;
            current[word] = raw;
            // The same index may appear twice in values: the last one wins, and the word is listed
            // for announcement once.
            if (std::find(changed.begin(), changed.end(), word) == changed.end()) changed.push_back(word);
        }
        if (changed.empty()) return S_OK;
        Write(host);
        if (reload)
            runtime_.Raise(&adapter_, KIVASPI_EVENT_EFFECT_PARAMETER, KIVA_P1_PARAMETERS_RELOADED, 0,
                           {StudioObjects()[host].Tag()});
        else {
            std::vector<Announcement> announcements;
            for (UINT word : changed) announcements.push_back(Describe(host, word));
            Announce(announcements);
        }
    }
    Changed();
    return S_OK;
}

// Switching off keeps the effect and its parameters loaded; for a slot it only silences the
// return, as SlotReturn treats a switched-off effect as silent.
HRESULT StudioState::SwitchEffect(UINT host, UINT type, UINT loads, bool on)
{
    if (host >= hosts_.size()) return E_INVALIDARG;
    {
        std::lock_guard lock(lock_);
        Words& current = hosts_[host];
        if (current[kHostEffect] != type || loads_[host] != loads) return E_FAIL;
        if (current[kHostEffectOn] == (on ? 1u : 0u)) return S_OK;
        if (StudioObjects()[host].Kind == StudioKind::Slot) {
            Words next = current;
            next[kHostEffectOn] = on ? 1 : 0;
            // The driver is asked with a copy, so a refusal leaves the recorded switch as it was.
            if (FAILED(SendReturn(host, next))) return E_FAIL;
        }
        current[kHostEffectOn] = on ? 1 : 0;
        Write(host);
        Announce(host, kHostEffectOn);
    }
    Changed();
    return S_OK;
}

// Covers all objects, MONITOR included, with 18 channels each. A reading is neither stored in the
// registry nor announced, and one for an unknown object or channel is dropped.
void StudioState::SetMeter(UINT object, UINT channel, float db)
{
    if (object >= meters_.size() || channel >= meters_[object].size()) return;
    std::lock_guard lock(lock_);
    meters_[object][channel] = db;
}

float StudioState::Meter(UINT object, UINT channel)
{
    if (object >= meters_.size() || channel >= meters_[object].size()) return kMeterFloor;
    std::lock_guard lock(lock_);
    return meters_[object][channel];
}

// Accepts inputs 0 and 1. The event is raised after the lock is released, with the new signal
// already in place, and also when the signal equals the old one.
void StudioState::SetSpdif(UINT input, const SpdifSignal& signal)
{
    if (input >= spdif_.size()) return;
    {
        std::lock_guard lock(lock_);
        spdif_[input] = signal;
    }
    runtime_.Raise(&adapter_, KIVASPI_EVENT_SPDIF_IN, KIVA_P1_SPDIF_IN, input);
}

// Returns a copy. An input out of range gives a default signal, with Present false and zero status
// words and rate.
SpdifSignal StudioState::Spdif(UINT input)
{
    if (input >= spdif_.size()) return {};
    std::lock_guard lock(lock_);
    return spdif_[input];
}

} // namespace dcs
