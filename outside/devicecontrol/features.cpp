// The feature objects of an adapter, on the adapter's simulated values.
#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>

#include "outside/devicecontrol/feature_object.h"
#include "outside/devicecontrol/preset_store.h"
#include "platform/base/wide_string.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/text.h"

namespace dcs {

namespace {


// ---- device mode and claim ----

class DeviceMode final : public FeatureObject<IKVDeviceMode> {
public:
    // The events listed here reach the base class, whose Hears() gives them to each registration
    // made through Advise or AdviseEvent on this object. A registration here is therefore tied to
    // the mode change and the removal of this one adapter.
    DeviceMode(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a)
        : FeatureObject(std::move(r), std::move(a), {KIVASPI_EVENT_ACTIVITY_MODE, KIVASPI_EVENT_DEVICE_REMOVED})
    {
    }
    HRESULT GetModeAt(UINT index, GUID* mode) override
    {
        // DCS_ENTER holds a hidden return: what follows runs only when the card is present and no
        // failure was set for this slot. The slot is the method's place in the interface,
        // IUnknown's three methods being 0 to 2, so it must follow the interface's order. The UINT
        // is cast because Arg is overloaded for float and DWORD; where UINT is a type of its own,
        // the bare call would be ambiguous.
        DCS_ENTER(3, Arg(DWORD(index)));
        if (!mode) return E_POINTER;
        // The first Card() is the base's accessor to the Adapter, the second the adapter's record
        // of what the card offers.
        const std::vector<GUID>& modes = Card().Card().Modes;
        // Callers enumerate from 0 until this answer comes: with two modes, indexes 0 and 1 give a
        // GUID and index 2 ends the list with *mode left as it was.
        if (index >= modes.size()) return KIVA_E_NO_MORE_ITEMS;
        *mode = modes[index];
        return S_OK;
    }
    HRESULT QueryMode(GUID mode, DWORD* flag) override
    {
        DCS_ENTER(4, GuidToString(mode));
        if (!flag) return E_POINTER;
        // Only a GUID that is none of the three modes is an error, and *flag is then not written.
        if (mode != KIVA_MODE_LEISURE && mode != KIVA_MODE_STUDIO && mode != KIVA_MODE_ARCADE) return E_INVALIDARG;
        // A mode the card does not offer is known, and not there.
        const std::vector<GUID>& modes = Card().Card().Modes;
        *flag = std::find(modes.begin(), modes.end(), mode) != modes.end() ? 1 : 0;
        return S_OK;
    }
    HRESULT SetOption(DWORD option) override
    {
        DCS_ENTER(5, Arg(option));
        // The option gets no check of its own here; whatever SetDword answers goes back to the
        // caller.
        return Card().SetDword(kModeOption, option);
    }
    HRESULT GetCurrentMode(GUID* mode) override
    {
        DCS_ENTER(6);
        if (!mode) return E_POINTER;
        *mode = Card().Mode();
        return S_OK;
    }
    HRESULT SetMode(GUID mode) override
    {
        DCS_ENTER(7, GuidToString(mode));
        // SetMode and ResetMode end in the same adapter call. The last argument, false here and
        // true there, is all that tells them apart, besides the slot in the call log.
        return Card().SetMode(mode, false);
    }
    HRESULT ResetMode(GUID mode) override
    {
        DCS_ENTER(8, GuidToString(mode));
        return Card().SetMode(mode, true);
    }
};

// ---- device events for forwarding sinks ----

// Hands a registration's events to the forwarding sink.
class EventBridge final : public com::Object<INotifySink> {
public:
    // The bridge holds its own reference on the sink for as long as it lives, so the sink must not
    // be null; Register checks that before it builds one.
    explicit EventBridge(IKVDeviceEventSink* sink) : sink_(sink) { sink_->AddRef(); }
    // A forwarding sink has room for the event and its first parameter only, so the second
    // parameter and the context pointer are dropped. The sink's own result is handed back.
    HRESULT Notify(ULONG event, ULONG parameter1, ULONG, void*) override { return sink_->OnEvent(event, parameter1); }

private:
    // Private, so no outside code can delete a bridge or put one on the stack: it ends through its
    // reference count, and gives the sink's reference back then.
    ~EventBridge() override { sink_->Release(); }
    IKVDeviceEventSink* const sink_;
};

// Built on ComObject directly and not on FeatureObject, so GetId has no entry check: it is not
// entered in the call log by Enter, and it still answers after the card is removed.
class EventClass final : public ComObject<IKVEventClass> {
public:
    using ComObject::ComObject;
    HRESULT UnusedSlot3() override { return E_NOTIMPL; }
    HRESULT GetId(GUID* id) override
    {
        if (!id) return E_POINTER;
        *id = KIVA_EVENT_CLASS_CARD;
        return S_OK;
    }
};

class DeviceEvents final : public FeatureObject<IKVDeviceEvents> {
public:
    DeviceEvents(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a) : FeatureObject(std::move(r), std::move(a), {}) {}
    // The unused slots keep the later methods at their numbers. The interface's declaration sets
    // the order, not this class, so they can stand together here although GetEventClass in slot 9
    // lies between them. They answer without the entry check.
    HRESULT UnusedSlot3() override { return E_NOTIMPL; }
    HRESULT UnusedSlot4() override { return E_NOTIMPL; }
    HRESULT UnusedSlot5() override { return E_NOTIMPL; }
    HRESULT UnusedSlot6() override { return E_NOTIMPL; }
    HRESULT UnusedSlot7() override { return E_NOTIMPL; }
    HRESULT UnusedSlot8() override { return E_NOTIMPL; }
    HRESULT UnusedSlot10() override { return E_NOTIMPL; }
    HRESULT UnusedSlot11() override { return E_NOTIMPL; }
    HRESULT UnusedSlot12() override { return E_NOTIMPL; }
    HRESULT UnusedSlot13() override { return E_NOTIMPL; }
    // There is a single event class, at index 0. The caller gets a new object on each call and
    // owns the reference it was created with; at a higher index the pointer is set to null before
    // the list ends.
    HRESULT GetEventClass(UINT index, IKVEventClass** eventClass) override
    {
        DCS_ENTER(9, Arg(DWORD(index)));
        if (!eventClass) return E_POINTER;
        *eventClass = nullptr;
        if (index != 0) return KIVA_E_NO_MORE_ITEMS;
        *eventClass = new EventClass(runtime_, adapter_);
        return S_OK;
    }
    HRESULT Register(REFGUID eventClass, IKVDeviceEventSink* sink) override
    {
        DCS_ENTER(14, GuidToString(eventClass));
        if (!sink) return E_POINTER;
        if (eventClass != KIVA_EVENT_CLASS_CARD) return E_INVALIDARG;
        // The new bridge starts with one reference, which belongs to this method. It is released
        // after AddEventSink whatever the result, so a runtime that keeps the bridge needs a
        // reference of its own. If it keeps none, the Release destroys the bridge and with it the
        // hold on the sink.
        auto* bridge = new EventBridge(sink);
        // The caller's sink goes along as the key of the registration, since the caller never sees
        // the bridge and can name only its sink to Unregister.
        const HRESULT hr = runtime_->AddEventSink(adapter_.get(), sink, bridge);
        bridge->Release();
        return hr;
    }
    HRESULT Unregister(IKVDeviceEventSink* sink) override
    {
        DCS_ENTER(15);
        if (!sink) return E_POINTER;
        return runtime_->RemoveEventSink(adapter_.get(), sink);
    }
};

class Claim final : public FeatureObject<IKVClaim> {
public:
    Claim(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a) : FeatureObject(std::move(r), std::move(a), {}) {}
    HRESULT UnusedSlot3() override { return E_NOTIMPL; }
    HRESULT UnusedSlot4() override { return E_NOTIMPL; }
    HRESULT UnusedSlot5() override { return E_NOTIMPL; }
    HRESULT UnusedSlot6() override { return E_NOTIMPL; }
    // Two forms of request: with AllModes set, Count and Modes are not looked at; otherwise the
    // record must name exactly one mode, and that mode must be one of the three known ones.
    HRESULT Request(KVScopeRecord scope) override
    {
        DCS_ENTER(7, Arg(DWORD(scope.AllModes)) + " " + Arg(DWORD(scope.Count)));
        if (scope.AllModes) return Card().SetDword(kClaimAll, 1);
        // One mode released: its bit (dial order) leaves the claimed set.
        if (scope.Count != 1 || !scope.Modes) return E_INVALIDARG;
        // The position in this array is the bit number in kClaimMask, so the order must not
        // change: Leisure is bit 0, Studio bit 1 and Arcade bit 2.
        const GUID modes[] = {KIVA_MODE_LEISURE, KIVA_MODE_STUDIO, KIVA_MODE_ARCADE};
        const auto at = std::find(std::begin(modes), std::end(modes), *scope.Modes);
        if (at == std::end(modes)) return E_INVALIDARG;
        DWORD mask = 0;
        Card().GetDword(kClaimMask, &mask);
        // The claim on all modes is cleared first, and the mask is written only when that has
        // worked.
        HRESULT hr = Card().SetDword(kClaimAll, 0);
        // The mode's bit is added to those already stored. With a mask of 1, a request that names
        // Studio (position 1, bit value 2) stores 3; naming the same mode again leaves the mask as
        // it is.
        if (SUCCEEDED(hr)) hr = Card().SetDword(kClaimMask, mask | (1u << (at - std::begin(modes))));
        return hr;
    }
};

// ---- keyed values ----

class KeyedFeature final : public FeatureObject<IFeature> {
public:
    KeyedFeature(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a) : FeatureObject(std::move(r), std::move(a), {}) {}
    HRESULT GetValue(GUID key, DWORD* value) override
    {
        DCS_ENTER(3, GuidToString(key));
        if (!value) return E_POINTER;
        // The closed list of keys this feature answers for. A new key has to be added here, or
        // GetValue refuses it even when the registry holds a value for it.
        static constexpr const GUID* kKeys[] = {&KIVA_KEY_ACCEPTANCE, &KIVA_KEY_JACKTEST, &KIVA_KEY_LOGO,
                                                &KIVA_KEY_REDIRECT, &KIVA_KEY_MULTICHANNEL_RATES, &KIVA_KEY_EXTRA_RATES};
        // The GUIDs themselves are compared, not their addresses: key is a copy made for the call,
        // so its address would match none of these pointers.
        if (std::none_of(std::begin(kKeys), std::end(kKeys), [&](const GUID* k) { return *k == key; })) return E_INVALIDARG;
        // An installer may put a value in "...\Keys"; without one the key reads 0.
        DWORD stored = 0, type = 0, size = sizeof stored;
        HKEY keys = nullptr;
        const std::u16string path = Card().StoreKeyPath() + u"\\Keys";
        const std::u16string name = GuidToWideString(key);
        // A missing registry key is no error: the open fails, stored keeps its 0 and the caller
        // gets S_OK.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &keys) == ERROR_SUCCESS) {
            // The query can succeed with data that is not a DWORD: a string value that holds only
            // its 2-byte terminator fits into the four bytes too. Type and size are therefore
            // checked as well, and whatever was read is thrown away unless both are right.
            if (RegQueryValueExW(keys, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&stored), &size) != ERROR_SUCCESS ||
                type != REG_DWORD || size != sizeof stored)
                stored = 0;
            // Reached on both outcomes of the query, so the key is closed once for each successful
            // open.
            RegCloseKey(keys);
        }
        *value = stored;
        return S_OK;
    }
};

// ---- graphic equaliser and its presets ----

class Equaliser final : public FeatureObject<IKVEQ> {
public:
    Equaliser(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a)
        : FeatureObject(std::move(r), std::move(a), {KIVASPI_EVENT_ACTIVITY_GRAPHIC_EQ, KIVASPI_EVENT_EQ_PRESET})
    {
    }
    // The array bounds in the parameters are no more than a note, as both arrive as plain
    // pointers: the caller must supply 128 and 64 bytes. The band is checked before the pointers,
    // so band 10 with null buffers gives E_INVALIDARG and not E_POINTER.
    HRESULT BandName(UINT band, char name[128], char unit[64]) override
    {
        DCS_ENTER(3, Arg(DWORD(band)));
        if (band >= 10) return E_INVALIDARG;
        if (!name || !unit) return E_POINTER;
        std::strcpy(name, kEqBandNames[band]);
        std::strcpy(unit, "Hz");
        return S_OK;
    }
    HRESULT BandRange(UINT band, float* min, float* max, float* step, float* def) override
    {
        DCS_ENTER(4, Arg(DWORD(band)));
        if (band >= 10) return E_INVALIDARG;
        // The ten bands must be consecutive ValueIds from kEqBand0 on, in band order: band 3 is
        // kEqBand0 + 3. Every band method here relies on this, and the check against 10 keeps the
        // sum from running into the ids that follow.
        return RangeOf(static_cast<ValueId>(kEqBand0 + band), min, max, step, def);
    }
    HRESULT GetBand(UINT band, float* level) override
    {
        DCS_ENTER(5, Arg(DWORD(band)));
        if (band >= 10) return E_INVALIDARG;
        return Card().GetFloat(static_cast<ValueId>(kEqBand0 + band), level);
    }
    HRESULT SetBand(UINT band, float level) override
    {
        DCS_ENTER(6, Arg(DWORD(band)) + " " + Arg(level));
        if (band >= 10) return E_INVALIDARG;
        const HRESULT hr = Card().SetFloat(static_cast<ValueId>(kEqBand0 + band), level);
        // Called after the write, so that CheckCustom finds the new level in place, and skipped
        // when the write was refused. SetPre does the same, as the preamp counts like a band here.
        if (SUCCEEDED(hr)) CheckCustom(this->runtime_, Card());
        return hr;
    }
    HRESULT PreRange(float* min, float* max, float* step, float* def) override
    {
        // RangeAt makes the entry check itself. A DCS_ENTER here as well would log the call twice,
        // so a method has either the macro or one of the base's ...At helpers, not both.
        return RangeAt(7, kEqPreAmp, min, max, step, def);
    }
    HRESULT GetPre(float* level) override
    {
        DCS_ENTER(8);
        return Card().GetFloat(kEqPreAmp, level);
    }
    HRESULT SetPre(float level) override
    {
        DCS_ENTER(9, Arg(level));
        const HRESULT hr = Card().SetFloat(kEqPreAmp, level);
        if (SUCCEEDED(hr)) CheckCustom(this->runtime_, Card());
        return hr;
    }
    // On and Off write 1 and 0 to the same value. SwitchAt logs no argument, so the slot, 10 or
    // 11, is what tells the two apart in the call log.
    HRESULT On() override { return this->SwitchAt(10, kEqOn, true); }
    HRESULT Off() override { return this->SwitchAt(11, kEqOn, false); }
    HRESULT State(DWORD* on) override { return this->StateAt(12, kEqOn, on); }
};

// ---- ORB environment ----

class OrbEnvironment final : public FeatureObject<IKVORBEnvironment> {
public:
    // One level in slots 3 to 5 and one switch in slots 6 to 8. Nothing happens between entry and
    // value, so the base's helpers do all the work.
    OrbEnvironment(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a)
        : FeatureObject(std::move(r), std::move(a), {KIVASPI_EVENT_ACTIVITY_ORB, KIVASPI_EVENT_ORB_PRESET})
    {
    }
    HRESULT Range(float* min, float* max, float* step, float* def) override
    {
        return RangeAt(3, kOrbLevel, min, max, step, def);
    }
    HRESULT GetLevel(float* v) override { return GetFloatAt(4, kOrbLevel, v); }
    HRESULT SetLevel(float v) override { return SetFloatAt(5, kOrbLevel, v); }
    HRESULT On() override { return this->SwitchAt(6, kOrbOn, true); }
    HRESULT Off() override { return this->SwitchAt(7, kOrbOn, false); }
    HRESULT State(DWORD* on) override { return this->StateAt(8, kOrbOn, on); }
};

// ---- decoders ----

class Dolby final : public FeatureObject<IKVDolby, IKVDigitalBoost> {
public:
    Dolby(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a)
        : FeatureObject(std::move(r), std::move(a), {KIVASPI_EVENT_ACTIVITY_DOLBYDIGITAL})
    {
    }
    // This overload would hide the base's GetState() without arguments, the one that reports
    // removal and availability; the using-declaration at the end of the public part keeps both
    // callable on the class.
    HRESULT GetState(DWORD* v) override { return Get(3, kDolbyState, v); }
    HRESULT SetState(DWORD v) override { return Put(4, kDolbyState, v); }
    HRESULT GetProLogic(DWORD* v) override { return Get(5, kDolbyProLogic, v); }
    HRESULT SetProLogic(DWORD v) override { return Put(6, kDolbyProLogic, v); }
    HRESULT GetDigitalEx(DWORD* v) override { return Get(7, kDolbyDigitalEx, v); }
    HRESULT SetDigitalEx(DWORD v) override { return Put(8, kDolbyDigitalEx, v); }
    HRESULT GetDynamicRange(DWORD* v) override { return Get(9, kDolbyDynamicRange, v); }
    HRESULT SetDynamicRange(DWORD v) override { return Put(10, kDolbyDynamicRange, v); }
    HRESULT GetOutput(DWORD* v) override { return Get(11, kDolbyOutput, v); }
    HRESULT SetOutput(DWORD v) override { return Put(12, kDolbyOutput, v); }
    // These two belong to IKVDigitalBoost, but Enter uses the IID of the primary interface. Slots
    // 3 and 4 are therefore logged just like GetState and SetState of IKVDolby.
    HRESULT Get(DWORD* v) override { return Get(3, kDigitalBoost, v); }
    HRESULT Set(DWORD v) override { return Put(4, kDigitalBoost, v); }
    using FeatureObject::GetState;

private:
    // An overload of the interface's Get with a slot and an id, so the one-argument Get above
    // lands here and does not call itself.
    HRESULT Get(UINT slot, ValueId id, DWORD* v) { return GetDwordAt(slot, id, v); }
    HRESULT Put(UINT slot, ValueId id, DWORD v) { return SetDwordAt(slot, id, v); }
};

class Dts final : public FeatureObject<IKVDTS> {
public:
    Dts(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a)
        : FeatureObject(std::move(r), std::move(a), {KIVASPI_EVENT_ACTIVITY_DTS})
    {
    }
    // Each pair of calls names its slot by hand; the numbers step over 7 and 8, which the
    // interface leaves unused, so the output pair is 9 and 10.
    HRESULT GetState(DWORD* v) override { return Get(3, kDtsState, v); }
    HRESULT SetState(DWORD v) override { return Put(4, kDtsState, v); }
    HRESULT GetMode(DWORD* v) override { return Get(5, kDtsMode, v); }
    HRESULT SetMode(DWORD v) override { return Put(6, kDtsMode, v); }
    HRESULT UnusedSlot7(DWORD*) override { return E_NOTIMPL; }
    HRESULT UnusedSlot8(DWORD) override { return E_NOTIMPL; }
    HRESULT GetOutput(DWORD* v) override { return Get(9, kDtsOutput, v); }
    HRESULT SetOutput(DWORD v) override { return Put(10, kDtsOutput, v); }
    using FeatureObject::GetState;

private:
    HRESULT Get(UINT slot, ValueId id, DWORD* v) { return GetDwordAt(slot, id, v); }
    HRESULT Put(UINT slot, ValueId id, DWORD v) { return SetDwordAt(slot, id, v); }
};

// ---- bass ----

class BassBoost final : public FeatureObject<IKVBassBoost> {
public:
    // A level and a frequency with three slots each, then the switch. In a layout with an LFE
    // speaker only State and the availability are refused; levels, frequency, On and Off still go
    // through to the adapter.
    BassBoost(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a)
        : FeatureObject(std::move(r), std::move(a), {KIVASPI_EVENT_BASS_BOOST})
    {
    }
    HRESULT LevelRange(float* min, float* max, float* step, float* def) override
    {
        return RangeAt(3, kBassBoostLevel, min, max, step, def);
    }
    HRESULT GetLevel(float* v) override { return GetFloatAt(4, kBassBoostLevel, v); }
    HRESULT SetLevel(float v) override { return SetFloatAt(5, kBassBoostLevel, v); }
    HRESULT FrequencyRange(float* min, float* max, float* step, float* def) override
    {
        return RangeAt(6, kBassBoostFrequency, min, max, step, def);
    }
    HRESULT GetFrequency(float* v) override { return GetFloatAt(7, kBassBoostFrequency, v); }
    HRESULT SetFrequency(float v) override { return SetFloatAt(8, kBassBoostFrequency, v); }
    HRESULT On() override { return this->SwitchAt(9, kBassBoostOn, true); }
    HRESULT Off() override { return this->SwitchAt(10, kBassBoostOn, false); }
    HRESULT State(DWORD* on) override
    {
        DCS_ENTER(11);
        // 0x8 is the LFE bit of the speaker mask. A stereo mask of 0x3 passes, while a 5.1 mask of
        // 0x3F has the bit and is refused. The layout is read anew at each call, so the answer
        // follows a change of configuration.
        if (SpeakerMask() & 0x8) return E_ACCESSDENIED;
        // The qualified name is needed: this class's own State(DWORD*) hides the base's
        // State(ValueId, DWORD*).
        return FeatureObject::State(kBassBoostOn, on);
    }

protected:
    // A layout with its own LFE speaker has no use for the boost.
    HRESULT Availability() override { return SpeakerMask() & 0x8 ? E_ACCESSDENIED : S_OK; }
};

class BassManagement final : public FeatureObject<IKVBassManagement, IKVSubWooferGain> {
public:
    BassManagement(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a)
        : FeatureObject(std::move(r), std::move(a), {KIVASPI_EVENT_BASS_MANAGEMENT})
    {
    }
    HRESULT CrossoverRange(float* min, float* max, float* step, float* def) override
    {
        return RangeAt(3, kCrossover, min, max, step, def);
    }
    HRESULT GetCrossover(float* v) override { return GetFloatAt(4, kCrossover, v); }
    HRESULT SetCrossover(float v) override { return SetFloatAt(5, kCrossover, v); }
    HRESULT On() override { return this->SwitchAt(6, kBassManagementOn, true); }
    HRESULT Off() override { return this->SwitchAt(7, kBassManagementOn, false); }
    HRESULT State(DWORD* on) override
    {
        DCS_ENTER(8);
        // The reverse of the test in BassBoost::State, so for a given layout one of the two
        // switches can be read and the other answers E_ACCESSDENIED.
        if (!(SpeakerMask() & 0x8)) return E_ACCESSDENIED;
        return FeatureObject::State(kBassManagementOn, on);
    }
    // The subwoofer gain.
    HRESULT Range(float* min, float* max, float* step, float* def) override
    {
        // The gain's interface numbers its slots from 3 again and is entered under the primary
        // interface's IID. The word "sub" is what sets these calls apart from the crossover's in
        // the log; a failure set for slot 3 is taken by whichever of the two methods is called
        // first.
        DCS_ENTER(3, "sub");
        return RangeOf(kSubGainLevel, min, max, step, def);
    }
    HRESULT GetLevel(float* v) override
    {
        DCS_ENTER(4, "sub");
        return Card().GetFloat(kSubGainLevel, v);
    }
    HRESULT SetLevel(float v) override
    {
        DCS_ENTER(5, "sub " + Arg(v));
        return Card().SetFloat(kSubGainLevel, v);
    }
    HRESULT IsEnabled(DWORD* on) override
    {
        DCS_ENTER(6, "sub");
        // Only reading and writing the gain's switch needs an LFE speaker in the layout; the range
        // and the level above can be used without one.
        if (!(SpeakerMask() & 0x8)) return E_ACCESSDENIED;
        return Card().GetDword(kSubGainOn, on);
    }
    HRESULT SetEnabled(DWORD on) override
    {
        DCS_ENTER(7, "sub " + Arg(on));
        if (!(SpeakerMask() & 0x8)) return E_ACCESSDENIED;
        // Stored as 0 or 1: a caller's 5 becomes 1, while the log above keeps the 5.
        return Card().SetDword(kSubGainOn, on ? 1 : 0);
    }

protected:
    // Bass management needs a subwoofer in the layout.
    HRESULT Availability() override { return SpeakerMask() & 0x8 ? S_OK : E_ACCESSDENIED; }
};

// ---- Glintizer and switches ----

class Glintizer final : public FeatureObject<IKVGlintizer> {
public:
    // Here the switch comes before the amount, the other way round than in OrbEnvironment, so slot
    // numbers cannot be copied from one to the other.
    Glintizer(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a)
        : FeatureObject(std::move(r), std::move(a), {KIVASPI_EVENT_ACTIVITY_PDP})
    {
    }
    HRESULT On() override { return this->SwitchAt(3, kGlintizerOn, true); }
    HRESULT Off() override { return this->SwitchAt(4, kGlintizerOn, false); }
    HRESULT State(DWORD* on) override { return this->StateAt(5, kGlintizerOn, on); }
    HRESULT Range(float* min, float* max, float* step, float* def) override
    {
        return RangeAt(6, kGlintizerAmount, min, max, step, def);
    }
    HRESULT GetAmount(float* v) override { return GetFloatAt(7, kGlintizerAmount, v); }
    HRESULT SetAmount(float v) override { return SetFloatAt(8, kGlintizerAmount, v); }
};

// AGC, bit-accurate output and the bit-matched toggle: one switch each, under their own IIDs.
template <class I>
class SwitchFeature final : public FeatureObject<I> {
public:
    // The event is taken from the value's own entry in the specification, so object and value
    // cannot disagree about it. The base depends on the template parameter, which is why its
    // helpers are called through this-> below.
    SwitchFeature(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a, ValueId id)
        : FeatureObject<I>(std::move(r), std::move(a), {Spec(id).Event}), id_(id)
    {
    }
    HRESULT On() override { return this->SwitchAt(3, id_, true); }
    HRESULT Off() override { return this->SwitchAt(4, id_, false); }
    HRESULT State(DWORD* on) override { return this->StateAt(5, id_, on); }

private:
    const ValueId id_;
};

// ---- speakers ----

template <class Primary, class... Extra>
class SpeakerFeature : public FeatureObject<Primary, IKVSpeakerItems, Extra...> {
    using Base = FeatureObject<Primary, IKVSpeakerItems, Extra...>;

public:
    // The shared part of both speaker objects. It answers two interfaces whose slots both begin at
    // 3; calls on the items carry "item" in the log, as all are entered under the primary IID.
    SpeakerFeature(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a)
        : Base(std::move(r), std::move(a), {KIVASPI_EVENT_ACTIVITY_SPKCFG})
    {
    }
    HRESULT GetConfigCount(UINT* count) override
    {
        DCS_ENTER(3);
        if (!count) return E_POINTER;
        *count = kSpeakerConfigCount;
        return S_OK;
    }
    HRESULT GetConfigInfo(UINT id, SpeakerConfigInfo* info) override
    {
        DCS_ENTER(4, Arg(DWORD(id)));
        if (!info) return E_POINTER;
        // A configuration's id is its index in kSpeakerConfigs, so the ids run from 0 to the count
        // less one, and the same id is what GetCurrentConfig and SetCurrentConfig use.
        if (id >= kSpeakerConfigCount) return E_INVALIDARG;
        *info = {};
        // The record was cleared just before, so no bytes of the caller's remain in it. A new name
        // in the table must fit info->name together with its terminator.
        std::strcpy(info->name, kSpeakerConfigs[id].Name);
        info->speakers = kSpeakerConfigs[id].Speakers;
        info->lfe = kSpeakerConfigs[id].Lfe;
        info->guid = kSpeakerConfigs[id].Config;
        return S_OK;
    }
    HRESULT UnusedSlot5() override { return E_NOTIMPL; }
    HRESULT GetCurrentConfig(UINT* id) override
    {
        DCS_ENTER(6);
        if (!id) return E_POINTER;
        DWORD config = 0;
        this->Card().GetDword(kSpeakerConfig, &config);
        *id = config;
        return S_OK;
    }
    HRESULT SetCurrentConfig(UINT id, UINT) override
    {
        DCS_ENTER(7, Arg(DWORD(id)));
        // The stored number is used as an index into kSpeakerConfigs by SpeakerMask and
        // GetSpeakerLayout, so it must stay below kSpeakerConfigCount. This method passes the id
        // on unchecked and returns SetDword's answer.
        return this->Card().SetDword(kSpeakerConfig, id);  // flags are ignored
    }
    // Items: 1 = headphones (1) or stereo (0).
    HRESULT UnusedSlot3() override { return E_NOTIMPL; }
    HRESULT Get(UINT item, DWORD* v) override
    {
        DCS_ENTER(4, "item " + Arg(DWORD(item)));
        if (!v) return E_POINTER;
        // Only item 1 exists. It reads 1 for the headphones and 0 for any other configuration, so
        // a surround layout also reads as 0.
        if (item != 1) return E_INVALIDARG;
        DWORD config = 0;
        this->Card().GetDword(kSpeakerConfig, &config);
        *v = config == kHeadphonesConfig ? 1 : 0;
        return S_OK;
    }
    HRESULT Set(UINT item, DWORD v) override
    {
        DCS_ENTER(5, "item " + Arg(DWORD(item)) + " " + Arg(v));
        if (item != 1) return E_INVALIDARG;
        // The configuration is read before the write, as afterwards it could no longer be told
        // whether the call changed anything.
        DWORD config = 0;
        this->Card().GetDword(kSpeakerConfig, &config);
        // Any non-zero value selects the headphones; zero selects configuration 0 whatever was set
        // before, so it also takes a surround layout to stereo.
        const HRESULT hr = this->Card().SetDword(kSpeakerConfig, v ? kHeadphonesConfig : 0);
        // The item's event is raised only when the configuration really moved: setting 1 while the
        // headphones are already chosen writes the value but raises nothing here.
        if (SUCCEEDED(hr) && config != (v ? kHeadphonesConfig : 0))
            this->runtime_->Raise(this->adapter_.get(), KIVASPI_EVENT_ACTIVITY_SPKCFG, KIVA_P1_SPK_ITEM, 1);
        return hr;
    }
};

// Adds nothing to the shared methods; it only fixes the primary interface, and so the IID under
// which its calls are logged.
class SpeakerControl final : public SpeakerFeature<IKVSpeakerCtrl> {
public:
    using SpeakerFeature::SpeakerFeature;
};

class SpeakerConfig2 final : public SpeakerFeature<IKVSpkConfig2, IKVSpkConfigExt> {
public:
    using SpeakerFeature::SpeakerFeature;
    // The physical mask is the layout's without the speakers the card record marks absent, and the
    // full-range mask drops the LFE bit as well. For a layout of 0x3F with 0x4 absent, the masks
    // are 0x3B and 0x33.
    HRESULT GetSpeakerLayout(GUID* config, DWORD* physicalMask, DWORD* fullRangeMask) override
    {
        DCS_ENTER(8);
        if (!config || !physicalMask || !fullRangeMask) return E_POINTER;
        DWORD id = 0;
        Card().GetDword(kSpeakerConfig, &id);
        *config = kSpeakerConfigs[id].Config;
        *physicalMask = kSpeakerConfigs[id].Mask & ~Card().Card().AbsentSpeakers;
        *fullRangeMask = *physicalMask & ~0x8u;
        return S_OK;
    }
    // The GUID is tried first and, when it matches, the mask plays no part. Among layouts with the
    // same mask the first in the table wins. The last two arguments are ignored.
    HRESULT SetConfigByGuid(const GUID* config, UINT mask, UINT, UINT) override
    {
        DCS_ENTER(9, (config ? GuidToString(*config) : std::string("null")) + " " + Arg(DWORD(mask)));
        // A null config is allowed: the test in the loop's condition ends it at once, and the
        // choice falls to the mask.
        for (UINT id = 0; config && id < kSpeakerConfigCount; ++id)
            if (kSpeakerConfigs[id].Config == *config) return Card().SetDword(kSpeakerConfig, id);
        // A GUID that is none of ours: the mask chooses (never the headphones).
        for (UINT id = 0; id < kSpeakerConfigCount; ++id)
            if (id != kHeadphonesConfig && kSpeakerConfigs[id].Mask == mask) return Card().SetDword(kSpeakerConfig, id);
        return E_INVALIDARG;
    }
    // The extension value.
    HRESULT Get(DWORD* v) override
    {
        // The extension's slot 3 is entered under the primary IID like GetConfigCount, so "ext"
        // marks it in the log. The value is the constant 0 and is not read from the adapter.
        DCS_ENTER(3, "ext");
        if (!v) return E_POINTER;
        *v = 0;
        return S_OK;
    }
    using SpeakerFeature::Get;
};

// ---- keyed items ----

class HeadphoneControl final : public FeatureObject<IKVHeadphoneCtrl> {
public:
    HeadphoneControl(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a)
        : FeatureObject(std::move(r), std::move(a), {KIVASPI_EVENT_HEADPHONE})
    {
    }
    HRESULT UnusedSlot3() override { return E_NOTIMPL; }
    HRESULT ItemAt(UINT index, UINT* item) override
    {
        DCS_ENTER(4, Arg(DWORD(index)));
        if (!item) return E_POINTER;
        // Two items, numbered from 1: index 0 gives item 1, index 1 gives item 2, and index 2 ends
        // the list.
        if (index > 1) return KIVA_E_NO_MORE_ITEMS;
        *item = index + 1;
        return S_OK;
    }
    HRESULT Get(UINT item, DWORD* v) override
    {
        DCS_ENTER(5, Arg(DWORD(item)));
        if (item != 1 && item != 2) return E_INVALIDARG;
        // The item number was checked above, so everything that is not 1 here is 2.
        return Card().GetDword(item == 1 ? kHeadphoneItem1 : kHeadphoneItem2, v);
    }
    HRESULT Set(UINT item, DWORD v) override
    {
        DCS_ENTER(6, Arg(DWORD(item)) + " " + Arg(v));
        if (item != 1 && item != 2) return E_INVALIDARG;
        return Card().SetDword(item == 1 ? kHeadphoneItem1 : kHeadphoneItem2, v);
    }
};

class MixerEffects final : public FeatureObject<IKVMixerFx> {
public:
    MixerEffects(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a)
        : FeatureObject(std::move(r), std::move(a), {KIVASPI_EVENT_MIXERFX})
    {
    }
    HRESULT UnusedSlot3() override { return E_NOTIMPL; }
    HRESULT Get(UINT item, DWORD* v) override
    {
        DCS_ENTER(4, Arg(DWORD(item)));
        // Get and Set both go through ItemId, so they accept the same items and refuse all others
        // with E_INVALIDARG.
        const std::optional<ValueId> id = ItemId(item);
        if (!id) return E_INVALIDARG;
        return Card().GetDword(*id, v);
    }
    HRESULT Set(UINT item, DWORD v) override
    {
        DCS_ENTER(5, Arg(DWORD(item)) + " " + Arg(v));
        const std::optional<ValueId> id = ItemId(item);
        if (!id) return E_INVALIDARG;
        return Card().SetDword(*id, v);
    }

private:
    // The item numbers have gaps, so they are mapped one by one and not computed. A new item needs
    // a case here and a ValueId of its own.
    static std::optional<ValueId> ItemId(UINT item)
    {
        switch (item) {
        case 3: return kMixerFx3;
        case 4097: return kMixerFx4097;
        case 4098: return kMixerFx4098;
        default: return std::nullopt;
        }
    }
};

class MixerRegPath final : public FeatureObject<IKVMixerRegPath> {
public:
    MixerRegPath(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a) : FeatureObject(std::move(r), std::move(a), {}) {}
    HRESULT GetPath(UINT size, char* path, UINT* needed) override
    {
        DCS_ENTER(3, Arg(DWORD(size)));
        const std::string text = "HKEY_LOCAL_MACHINE\\" + MixerKeyPath(Card().Card().DeviceId);
        // Counts the terminator. The device id is always four digits in the key's name, so the
        // text has 55 characters and 56 bytes are needed.
        const UINT bytes = static_cast<UINT>(text.size() + 1);
        // Written before the size is judged, so a caller can pass a null path, take the
        // E_INVALIDARG and call again with a buffer of the size given here. Nothing is copied into
        // a buffer that is too small.
        if (needed) *needed = bytes;
        if (!path || size < bytes) return E_INVALIDARG;
        std::memcpy(path, text.c_str(), bytes);
        return S_OK;
    }
};

class MicMix final : public FeatureObject<IKVMicMix> {
public:
    MicMix(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a)
        : FeatureObject(std::move(r), std::move(a), {KIVASPI_EVENT_MICMIX})
    {
    }
    HRESULT Range(float* min, float* max, float* step, float* def) override
    {
        return RangeAt(3, kMicMix, min, max, step, def);
    }
    HRESULT GetLevel(float* v) override { return GetFloatAt(4, kMicMix, v); }
    HRESULT SetLevel(float v) override { return SetFloatAt(5, kMicMix, v); }
};

class Performance final : public FeatureObject<IKVPerformance, IKVPerformanceFlags> {
public:
    Performance(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a)
        : FeatureObject(std::move(r), std::move(a), {KIVASPI_EVENT_PERFORMANCE})
    {
    }
    HRESULT RateAt(UINT index, UINT* code) override
    {
        DCS_ENTER(3, Arg(DWORD(index)));
        if (!code) return E_POINTER;
        // Rate codes start at 1: index 0 of kRateHertz is code 1, as Flag also counts them. The
        // depth codes further down start at 0.
        if (index >= std::size(kRateHertz)) return KIVA_E_NO_MORE_ITEMS;
        *code = index + 1;
        return S_OK;
    }
    HRESULT GetRate(UINT* code) override
    {
        DCS_ENTER(4);
        DWORD v = 0;
        const HRESULT hr = Card().GetDword(kRate, &v);
        if (code) *code = v;
        // A null pointer is reported only after the value was read, and E_POINTER then takes the
        // place of the read's result.
        return code ? hr : E_POINTER;
    }
    HRESULT SetRate(UINT code) override
    {
        DCS_ENTER(5, Arg(DWORD(code)));
        return Card().SetDword(kRate, code);
    }
    HRESULT DepthAt(UINT index, UINT* code) override
    {
        DCS_ENTER(6, Arg(DWORD(index)));
        if (!code) return E_POINTER;
        // Two depths, whose codes 0 and 1 are the same as their indexes.
        if (index >= 2) return KIVA_E_NO_MORE_ITEMS;
        *code = index;
        return S_OK;
    }
    HRESULT GetDepth(UINT* code) override
    {
        DCS_ENTER(7);
        DWORD v = 0;
        const HRESULT hr = Card().GetDword(kDepth, &v);
        if (code) *code = v;
        return code ? hr : E_POINTER;
    }
    HRESULT SetDepth(UINT code) override
    {
        DCS_ENTER(8, Arg(DWORD(code)));
        return Card().SetDword(kDepth, code);
    }
    // These hold places in IKVPerformanceFlags, not in IKVPerformance, whose slots 3 to 8 are the
    // methods above.
    HRESULT UnusedSlot3() override { return E_NOTIMPL; }
    HRESULT UnusedSlot4() override { return E_NOTIMPL; }
    HRESULT UnusedSlot5() override { return E_NOTIMPL; }
    HRESULT UnusedSlot6() override { return E_NOTIMPL; }
    HRESULT UnusedSlot7() override { return E_NOTIMPL; }
    HRESULT UnusedSlot8() override { return E_NOTIMPL; }
    HRESULT Flag(UINT code, BOOL* flag) override
    {
        DCS_ENTER(9, "flags " + Arg(DWORD(code)));
        if (!flag) return E_POINTER;
        // Keeps code - 1 inside kRateHertz: code 0 would wrap around to a huge index. The flag is
        // then TRUE for the code that stands for 44100 Hz and FALSE for the other rates.
        if (code < 1 || code > std::size(kRateHertz)) return E_INVALIDARG;
        *flag = kRateHertz[code - 1] == 44100 ? TRUE : FALSE;
        return S_OK;
    }
};

// Offers the value for reading only; there is no method here that sets it, and no events are given
// to the base.
class Redirect final : public FeatureObject<IKVRedirect> {
public:
    Redirect(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a) : FeatureObject(std::move(r), std::move(a), {}) {}
    HRESULT UnusedSlot3() override { return E_NOTIMPL; }
    HRESULT UnusedSlot4() override { return E_NOTIMPL; }
    HRESULT UnusedSlot5() override { return E_NOTIMPL; }
    HRESULT UnusedSlot6() override { return E_NOTIMPL; }
    HRESULT UnusedSlot7() override { return E_NOTIMPL; }
    HRESULT Get(DWORD* v) override
    {
        DCS_ENTER(8);
        return Card().GetDword(kRedirect, v);
    }
};

// ---- the feature table ----

using FeatureFactory = std::function<IUnknown*(std::shared_ptr<Runtime>, std::shared_ptr<Adapter>)>;

// Makes the table's factory for a class whose constructor takes only the runtime and the adapter.
// Each call of the factory creates a new object and hands its first reference to the caller.
template <class T>
FeatureFactory Make()
{
    return [](std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a) -> IUnknown* {
        // An object with several interfaces contains several IUnknown bases, so a direct
        // conversion to IUnknown* would be ambiguous. The cast to T::First picks one of them.
        return static_cast<typename T::First*>(new T(std::move(r), std::move(a)));
    };
}

template <class I>
FeatureFactory MakeSwitch(ValueId id)
{
    // The id is captured by value, since the factory stays in the table long after MakeSwitch has
    // returned. The interface is known here, so the cast can name it directly.
    return [id](std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a) -> IUnknown* {
        return static_cast<I*>(new SwitchFeature<I>(std::move(r), std::move(a), id));
    };
}

// Negative, so that it can never be a real index into the card's Capabilities.
constexpr int kNoCapability = -1;

// One interface that CreateFeature can hand out and the conditions for it. The rows are filled by
// position, so a new field belongs at the end with a default, as Capability2 has.
struct FeatureRow {
    const IID* Iid;
    // Searched letter by letter, so their order in the text has no meaning.
    const char* Places;  // A adapter, E render endpoint, C capture endpoint, D legacy device
    int Capability;      // the capability byte the feature needs
    // Must return an object with one reference, which CreateFeature releases, and that object must
    // answer QueryInterface for this row's IID.
    FeatureFactory Create;
    int Capability2 = kNoCapability;  // a second one
};

const std::vector<FeatureRow>& FeatureTable()
{
    // Built on the first call and kept, which C++ does once even when threads race. CreateFeature
    // takes the first row with the IID, so a second row for it would never be reached. Secondary
    // interfaces such as IKVDigitalBoost and IKVSubWooferGain have no row, so CreateFeature does
    // not find them.
    static const std::vector<FeatureRow> table = {
        {&IID_IKVDeviceMode, "AD", kNoCapability, Make<DeviceMode>()},
        {&IID_IKVClaim, "AED", kNoCapability, Make<Claim>()},
        {&IID_IKVDeviceEvents, "AD", kNoCapability, Make<DeviceEvents>()},
        {&IID_IFeature, "AECD", kNoCapability, Make<KeyedFeature>()},
        {&IID_KIVAMixerRegPath, "AD", kNoCapability, Make<MixerRegPath>()},
        {&IID_IKVEQ, "AED", 17, Make<Equaliser>()},
        {&IID_IKVEQPresetsW, "AED", 17, CreateEqPresetsW},
        {&IID_IKVORBEnvironment, "AED", 11, Make<OrbEnvironment>()},
        {&IID_KIVADolby, "AED", kNoCapability, Make<Dolby>()},
        {&IID_KIVADTS, "AED", kNoCapability, Make<Dts>()},
        {&IID_IKVBassBoost, "AED", 12, Make<BassBoost>()},
        {&IID_IKVBassManagement, "AED", 13, Make<BassManagement>()},
        {&IID_IKVGlintizer, "AED", 14, Make<Glintizer>()},
        {&IID_IKVAGC, "AED", kNoCapability, MakeSwitch<IKVAGC>(kAgcOn)},
        {&IID_IKVBitAccurate, "AECD", kNoCapability, MakeSwitch<IKVBitAccurate>(kBitAccurateOn)},
        {&IID_IKVBitMatchToggle, "AED", kNoCapability, MakeSwitch<IKVBitMatchToggle>(kBitMatchOn)},
        {&IID_KIVASpeakerCtrl, "AED", kNoCapability, Make<SpeakerControl>()},
        {&IID_KIVASpkConfig2, "AED", kNoCapability, Make<SpeakerConfig2>()},
        {&IID_IKVHeadphoneCtrl, "AED", kNoCapability, Make<HeadphoneControl>()},
        {&IID_IKVMixerFx, "AED", kNoCapability, Make<MixerEffects>()},
        {&IID_IKVMicMix, "AED", kNoCapability, Make<MicMix>()},
        {&IID_IKVPerformance, "AED", kNoCapability, Make<Performance>()},
        {&IID_IKVRedirect, "AED", kNoCapability, Make<Redirect>()},
        {&IID_IKVEQPresetsA, "AED", 17, CreateEqPresetsA},
        {&IID_IKVORBPresetList, "AED", 11, CreateOrbPresetList},
        {&IID_IKVORBPresetsA, "AED", 11, CreateOrbPresetsA},
        {&IID_KIVAUpmixList, "AED", 15, CreateUpmixList, 16},
        {&IID_KIVAPN3D, "AED", 15, CreatePn3d, 16},
        {&IID_KIVAJackEnum, "AD", kNoCapability, CreateJackList},
        {&IID_KIVASpdif, "AECD", kNoCapability, CreateSpdif},
        {&IID_IKVMixerAccess, "AD", kNoCapability, CreateMixerAccess},
        {&IID_IKVFeatureList, "AD", kNoCapability, CreateFeatureList},
    };
    return table;
}

} // namespace

std::u16string FromAnsi(const char* text)
{
    // The length -1 makes the call count up to and including the terminator: "abc" gives 4. The
    // string is made that long, and the pop_back after the second call takes the terminator off
    // again, which leaves 3.
    const int chars = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    // Zero means the conversion failed. The early return also keeps pop_back away from an empty
    // string, where it is not allowed.
    if (chars <= 0) return {};
    std::u16string wide(static_cast<size_t>(chars), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), chars);
    wide.pop_back();
    return wide;
}

std::string ToAnsi(const std::u16string& text)
{
    // Measured first because a character can take more than one byte in a multi-byte code page.
    // The text is read through c_str() up to its first null character, so anything after an
    // embedded one is lost. Characters outside the code page come out as its default character.
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string narrow(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, narrow.data(), bytes, nullptr, nullptr);
    narrow.pop_back();
    return narrow;
}

std::string MixerKeyPath(USHORT deviceId)
{
    // The mixer's key carries the card's device id, as the install step writes it.
    char text[64];
    // Four upper-case hexadecimal digits, padded with zeros: id 0x2B gives TVSIM002B. With a
    // 16-bit id the path is 36 characters long, well within the buffer.
    std::snprintf(text, sizeof text, "SOFTWARE\\Tavrin Tech\\Mixer\\TVSIM%04X", static_cast<unsigned>(deviceId));
    return text;
}

// Finds the row for the interface, tests place and card against it, and only then creates the
// object. The row found decides: a test that fails ends the search with E_NOINTERFACE. A fresh
// object is made for each successful call, with no sharing between callers.
HRESULT CreateFeature(const std::shared_ptr<Runtime>& runtime, const std::shared_ptr<Adapter>& adapter, Place place,
                      REFIID iid, void** feature)
{
    if (!feature) return E_POINTER;
    *feature = nullptr;
    if (adapter->Removed()) return KIVA_E_DEVICE_NOT_CONNECTED;
    // Indexed by the value of Place, so the letters must stand in the order of its enumerators and
    // be the ones used in FeatureRow::Places.
    static constexpr char kPlaceLetters[] = {'A', 'E', 'C', 'D'};
    const char letter = kPlaceLetters[static_cast<int>(place)];
    for (const FeatureRow& row : FeatureTable()) {
        if (*row.Iid != iid) continue;
        if (!std::strchr(row.Places, letter)) return E_NOINTERFACE;
        // A card with the legacy preset profile offers its classic device only the 8-bit preset interfaces.
        if (place == Place::Device && (iid == IID_IKVEQPresetsW || iid == IID_IKVORBPresetList) &&
            adapter->LegacyPresets())
            return E_NOINTERFACE;
        // The decoders depend on fields of their own in the card record and not on a capability
        // byte, which is why their rows carry none and the test is made here by IID.
        if (iid == IID_KIVADolby && !adapter->Card().DolbyDecoder) return E_NOINTERFACE;
        if (iid == IID_KIVADTS && !adapter->Card().DtsDecoder) return E_NOINTERFACE;
        // Both capabilities must be there when a row names two: the upmix list needs bytes 15 and
        // 16 non-zero, and one of them alone is refused.
        for (const int capability : {row.Capability, row.Capability2})
            if (capability != kNoCapability && !adapter->Card().Capabilities[capability]) return E_NOINTERFACE;
        IUnknown* object = row.Create(runtime, adapter);
        // QueryInterface takes the caller's reference, and the Release below gives back the one
        // from creation. When the query fails, that Release destroys the object and the caller
        // gets the query's error.
        const HRESULT hr = object->QueryInterface(iid, feature);
        object->Release();
        return hr;
    }
    // An unknown interface gets the same answer as a known one that this card or place does not
    // offer, so callers cannot tell the two apart.
    return E_NOINTERFACE;
}

} // namespace dcs
