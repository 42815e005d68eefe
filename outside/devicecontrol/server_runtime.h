#pragma once
// The server's one runtime per process: the adapters (one per card) with their simulated state, the
// notification registrations, and the server thread that polls and delivers. Created by the first server
// object and dropped with the last.
#include <array>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "outside/devicecontrol/card_source.h"
#include "outside/devicecontrol/driver_backing.h"
#include "outside/devicecontrol/link/driver_link.h"
#include "outside/devicecontrol/kiva_interfaces.h"
#include "outside/devicecontrol/studio_state.h"
#include "outside/devicecontrol/value_table.h"

namespace dcs {

class Runtime;

// HKLM: where a card's settings are kept, by the card's instance id.
std::u16string DeviceStoreKey(const std::u16string& instanceId);

// One card. A value lives in the effects driver when the driver offers it (driver_backing.h), else as
// simulated state in the registry store. The cache here is what was last read or written: the poll tells
// by it what another process changed in the store, and the driver's change events what another client
// changed in the driver.
class Adapter {
public:
    Adapter(Runtime& runtime, CardDescription card);
    ~Adapter();

    const CardDescription& Card() const { return card_; }
    // "<instance id>" with '\' as '#': the adapter's key under the store.
    const std::u16string& Key() const { return key_; }
    bool Removed() const;
    bool Offers(const IID& iid) const;

    // Simulated values (the value table). Set: E_INVALIDARG outside the range (nothing changes); an equal
    // value is S_OK and silent; else stored, the generation bumped and the value's events raised.
    HRESULT GetDword(ValueId id, DWORD* value);
    HRESULT GetFloat(ValueId id, float* value);
    HRESULT SetDword(ValueId id, DWORD value);
    HRESULT SetFloat(ValueId id, float value);
    // Writes several values as one change (preset selection); events per changed value.
    HRESULT SetFloats(const std::vector<std::pair<ValueId, float>>& values);
    GUID Mode();
    HRESULT SetMode(const GUID& mode, bool reset);

    // Raw stored text/data for the preset store (no events).
    std::u16string StoreKeyPath() const;
    // After a write of the adapter's values elsewhere in the store: other processes' polls pick it up.
    void BumpStoreGeneration();
    // "LegacyPresets" = 1: the legacy device withholds the wide preset interfaces.
    bool LegacyPresets() const;

    StudioState& Studio() { return *studio_; }

    // An effect slot (0 to 3) in the driver, through its slot set (SlotSet): the Studio's effect number
    // loaded (0 unloads) and its return level (dB; muted or at the floor: silent). S_OK without the driver,
    // E_FAIL when the driver refuses (it then holds what it held).
    HRESULT SendSlotEffect(UINT slot, UINT type);
    HRESULT SendSlotReturn(UINT slot, float db, bool muted);
    // What the driver's slot holds: the Studio's effect number (nullopt without an answer or for a type
    // the Studio does not offer) and the return volume in mB.
    std::optional<UINT> DriverSlotEffect(UINT slot);
    std::optional<LONG> DriverSlotVolume(UINT slot);
    // The driver's record of the slot's effect, for a type with one (EffectType::DriverFields): the first
    // DriverFields words of `params` as one write, all taken or none; read back the same way.
    HRESULT SendSlotParams(UINT slot, UINT type, const DWORD* params);
    std::optional<std::vector<DWORD>> DriverSlotParams(UINT slot, UINT type);
    // The send level (dB; the floor is silent) the driver gives the wave source's voices to a slot, and what
    // it holds in mB.
    HRESULT SendVoiceSend(UINT slot, float db);
    std::optional<LONG> DriverVoiceSend(UINT slot);

    // The poll: re-reads the generation; when it moved, reloads the values and raises what differs.
    void Poll();
    // An endpoint's state as the last poll saw it (its index in the card's endpoint list).
    DWORD EndpointState(size_t index) const;
    // Takes core audio's endpoint states of now; a changed endpoint raises a connection change on each
    // of its jacks.
    void UpdateEndpointStates(const std::vector<CardEndpoint>& now);
    // The plug state of a jack that senses its own (unplugged until set); a change raises its connection
    // change.
    bool JackPlugged(UINT jack) const;
    void SetJackPlugged(UINT jack, bool plugged);
    void MarkRemoved();

    // Whether the driver answers for the card, and for this value.
    bool HasDriver() const { return driver_ != nullptr; }
    bool DriverBacked(ValueId id) const { return backed_[id] != nullptr; }
    // The driver's change events (one per list; none without the driver), for the server thread's wait.
    std::vector<HANDLE> DriverEvents() const;
    // The list's event was signalled: its values are read again and what differs from the cache raised.
    void DriverChanged(size_t list);

private:
    friend class Runtime;
    struct DriverList {
        HANDLE Event;
        std::vector<ValueId> Values;
    };
    static CardDescription Probe(CardDescription card, DriverLink* driver);
    // The version of the slot sets the Studio's slots go through: 5 where the driver answers them, else 4.
    static ULONG SlotVersionOf(DriverLink* driver);
    const GUID& SlotSet(UINT slot) const;
    // The value table's part of a poll: true when the store's generation moved.
    bool PollValues();
    void BindDriver();
    HRESULT ReadBacked(ValueId id, DWORD* raw);
    HRESULT WriteBacked(ValueId id, DWORD raw);
    NTSTATUS SendPlain(const DriverRow& row, DWORD raw);
    HRESULT SendSpeakers(DWORD config);
    void SendShadows(ValueId enabled);
    void ReadStereoMode();
    void KeepShadow(ValueId id, DWORD raw);
    HRESULT Store(const std::vector<std::pair<ValueId, DWORD>>& values);
    void Load();
    void RaiseValue(ValueId id, DWORD raw);
    void ApplyDeviceFormat(DWORD config);
    void RaiseModeChange(bool changed);
    void BumpGeneration();
    DWORD ReadGeneration() const;

    Runtime& runtime_;
    std::unique_ptr<DriverLink> driver_;  // before the card: the probe fills in its capabilities
    const ULONG slotVersion_;
    const CardDescription card_;
    const std::u16string key_;
    mutable std::mutex lock_;
    bool removed_ = false;
    std::vector<DWORD> values_;  // raw: DWORD, or float bits
    std::vector<DWORD> endpointStates_;
    DWORD pluggedJacks_ = 0;  // bit n: jack n
    GUID mode_{};
    DWORD generation_ = 0;
    std::array<const DriverRow*, kValueCount> backed_{};
    bool duplicationOnly_ = false;
    std::vector<DriverList> lists_;
    std::unique_ptr<StudioState> studio_;
};

// What a registration hears.
struct Audience {
    enum Kind { AdapterEvents, ModeEventsOfAll, FeatureEvents } What;
    Adapter* Of = nullptr;
    std::vector<UINT> Events;  // for FeatureEvents
    // For FeatureEvents: an object of the adapter (its tag, StudioObject::Tag) hears of the events raised for
    // objects only those raised for it; 0 hears them all.
    DWORD Tag = 0;
    // For FeatureEvents: the card (instance id) whose mode events (2057, 2058) it also hears from the card's
    // next adapter, as the device list does.
    std::u16string ModeCard = {};
};

class Runtime : public std::enable_shared_from_this<Runtime> {
public:
    // The process's runtime, created when there is none.
    static std::shared_ptr<Runtime> Acquire();
    // A runtime of its own (as another process would have), on the same registry store.
    static std::shared_ptr<Runtime> CreateSeparate();
    // The process's runtime when one exists.
    static std::shared_ptr<Runtime> Current();

    std::vector<std::shared_ptr<Adapter>> Adapters();
    std::shared_ptr<Adapter> AdapterAt(size_t index);

    HRESULT Advise(const Audience& audience, UINT code, void* context, UINT* cookie, INotifySink* sink);
    HRESULT Unadvise(UINT cookie);
    HRESULT Suspend(UINT cookie, bool suspended);
    // A forwarding sink of the device event interface, registered on the adapter's events through the
    // sink given as its bridge; E_INVALIDARG when that sink is registered on the adapter already.
    HRESULT AddEventSink(Adapter* adapter, IUnknown* sink, INotifySink* bridge);
    // Its registration withdrawn as Unadvise does; E_INVALIDARG when it has none.
    HRESULT RemoveEventSink(Adapter* adapter, IUnknown* sink);
    // targets: the tags of the objects the event is about (none: the adapter's as a whole).
    void Raise(Adapter* adapter, UINT event, UINT p1, UINT p2, std::initializer_list<DWORD> targets = {});

    // Test hooks.
    void Drain();
    bool OnServerThread() const { return std::this_thread::get_id() == thread_.get_id(); }
    HRESULT TakeFailure(const IID& iid, UINT slot);
    // The `times` calls after `after` calls that go through fail with hr.
    void SetFailure(const IID& iid, UINT slot, HRESULT hr, unsigned after = 0, unsigned times = 1);
    void LogCall(const IID& iid, UINT slot, std::string arguments);
    std::vector<std::string> CallLog();
    void ClearTestState();
    // The Studio's test profile: the objects the feature list serves in their order (empty: all), the
    // effect-type records (empty: the card's), answers of an object to a type's acceptance, sub-object counts.
    std::vector<UINT> FeatureOrder();
    void SetFeatureOrder(std::vector<UINT> objects);
    std::vector<EffectTypeInfo> EffectTypeRecords();
    void SetEffectTypeRecords(std::vector<EffectTypeInfo> records);
    bool Acceptance(UINT object, const GUID& type, HRESULT* hr, DWORD* accepted);
    void SetAcceptance(UINT object, const GUID& type, HRESULT hr, DWORD accepted);
    bool ObjectCount(UINT object, DWORD* count);
    void SetObjectCount(UINT object, DWORD count);
    bool ObjectFlags(UINT object, DWORD* flags);
    void SetObjectFlags(UINT object, DWORD flags);
    // A digital input's name in place of its own.
    bool SpdifInputName(UINT input, std::string* name);
    void SetSpdifInputName(UINT input, std::string name);
    // A MIDI channel's instrument name in place of its own.
    bool MidiInstrumentName(UINT channel, std::string* name);
    void SetMidiInstrumentName(UINT channel, std::string name);
    // The range a level reports in place of the card's (each end and the step).
    bool LevelRange(ValueId id, float* min, float* max, float* step);
    void SetLevelRange(ValueId id, float min, float max, float step);

private:
    Runtime();
    ~Runtime();
    friend struct std::default_delete<Runtime>;
    static std::shared_ptr<Runtime> Make();
    // Stops the server thread and ends the runtime, or, when its last reference went on that thread
    // (inside a delivery), hands the runtime to the thread to end when it returns.
    static void Dispose(std::unique_ptr<Runtime> runtime);
    // The server thread's loop; returns the runtime when the thread is to end it.
    std::unique_ptr<Runtime> Run(LONGLONG firstPoll);
    void PollCards(bool first);
    void DeliverOne(std::unique_lock<std::mutex>& lock);
    // Waits for the wake event or a driver list, and reads every signalled list.
    void WaitAndReadDriver(const std::vector<std::shared_ptr<Adapter>>& adapters, DWORD wait);
    static constexpr size_t kMaxWaitHandles = 64;

    struct Registration {
        Audience Hears;
        UINT Code;
        void* Context;
        INotifySink* Sink;  // one reference
        bool Suspended = false;
    };
    struct Pending {
        UINT Cookie;
        INotifySink* Sink;  // one reference
        UINT Event, P1, P2;
        void* Context;
    };

    std::mutex lock_;
    std::condition_variable idle_;
    std::vector<std::shared_ptr<Adapter>> adapters_;
    std::map<UINT, Registration> registrations_;
    std::map<std::pair<Adapter*, IUnknown*>, UINT> eventSinks_;  // the cookie of each forwarding sink
    UINT nextCookie_ = 1;
    std::deque<Pending> queue_;
    UINT delivering_ = 0;
    unsigned long long drainWanted_ = 0, drainServed_ = 0;
    bool stopping_ = false;
    std::unique_ptr<Runtime> self_;  // the runtime while the server thread is to end it
    struct Failure {
        HRESULT hr;
        unsigned after;
        unsigned times;
    };
    std::map<std::pair<std::string, UINT>, Failure> failures_;
    std::vector<std::string> calls_;
    struct Acceptance_ {
        UINT Object;
        GUID Type;
        HRESULT Hr;
        DWORD Accepted;
    };
    std::vector<UINT> featureOrder_;
    std::vector<EffectTypeInfo> effectTypeRecords_;
    std::vector<Acceptance_> acceptances_;
    std::map<UINT, DWORD> objectCounts_;
    std::map<ValueId, std::array<float, 3>> levelRanges_;
    std::map<UINT, DWORD> objectFlags_;
    std::map<UINT, std::string> spdifInputNames_;
    std::map<UINT, std::string> midiInstrumentNames_;
    void* wake_ = nullptr;  // HANDLE of the wake event
    std::thread thread_;
};

} // namespace dcs
