/*
 * Keeps a live copy of the present cards' settings and tells registered sinks when they change. A
 * setter sends a value to the driver or writes it to the registry store. Besides that, one server
 * thread per runtime polls the cards and the store's Generation number about every 100 ms and
 * reads driver lists as their events fire. Changes go through Runtime::Raise, which only queues
 * them; the server thread then calls the sinks with the runtime's lock released. Raise is called
 * with an adapter's lock held, so that lock comes before the runtime's. Shared runtimes end
 * through Dispose, which stops the thread first.
 */
#include "outside/devicecontrol/server_runtime.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>

#include "platform/coreaudio/core_audio_sim.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/wave_format.h"
#include "platform/wdm/virtual_clock.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/sync_objects.h"

namespace dcs {

namespace {

using kernel_host::VirtualClock;

constexpr LONGLONG kPollPeriod = 100 * 10000;  // 100 ms in 100-ns units
constexpr char16_t kDevicesKey[] = u"Software\\Tavrin Tech\\Device Control\\Devices\\";

// A backslash would split a registry path into subkeys, so each one becomes '#': A\B\3 turns into
// A#B#3, and the card gets one key directly under kDevicesKey.
std::u16string KeyOf(const std::u16string& instance)
{
    std::u16string key = instance;
    for (char16_t& c : key)
        if (c == u'\\') c = u'#';
    return key;
}

} // namespace

std::u16string DeviceStoreKey(const std::u16string& instanceId) { return kDevicesKey + KeyOf(instanceId); }

namespace {

// Values of both kinds travel as a DWORD; a float goes in through Bits and comes back through
// FloatOf, so its default must be converted the same way.
DWORD DefaultRaw(const ValueSpec& entry)
{
    return entry.Kind == ValueKind::Float ? Bits(entry.Default) : static_cast<DWORD>(entry.Default);
}

// A stored value is taken only when it is whole and inside the range; anything else reads as the default.
bool InRange(const ValueSpec& entry, DWORD raw)
{
    // Both limits are inclusive.
    if (entry.Kind == ValueKind::Dword) return raw >= entry.Min && static_cast<double>(raw) <= entry.Max;
    const float value = FloatOf(raw);
    return !std::isnan(value) && value >= entry.Min && value <= entry.Max;
}

// Owns one open key under HKEY_LOCAL_MACHINE for its lifetime. When the key can't be opened key_
// stays null; reads then report nothing and writes are dropped, so callers need no check of their
// own.
class StoreKey {
public:
    StoreKey(const std::u16string& path, bool create)
    {
        if (create)
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &key_, nullptr);
        else
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key_);
    }
    ~StoreKey()
    {
        if (key_) RegCloseKey(key_);
    }
    // A copy would close the same handle twice.
    StoreKey(const StoreKey&) = delete;
    StoreKey& operator=(const StoreKey&) = delete;

    bool ReadDword(const char16_t* name, DWORD* value) const
    {
        // The size passed in is the room in *value: longer data makes the query fail, and the
        // checks after it turn away another type or a shorter value. Use *value only when this
        // returns true.
        DWORD type = 0, size = sizeof(DWORD);
        return key_ && RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
               type == REG_DWORD && size == sizeof(DWORD);
    }
    void WriteDword(const char16_t* name, DWORD value)
    {
        if (key_) RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    std::optional<GUID> ReadGuid(const char16_t* name) const
    {
        WCHAR text[64] = {};
        // One character is held back from the 64, so the zeroed last one still ends the text when
        // the stored string has no terminator. A longer string fails the query and gives nullopt.
        DWORD type = 0, size = sizeof text - sizeof(WCHAR);
        if (!key_ || RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            return std::nullopt;
        // The size the registry reports for a string usually counts its terminator, which must go
        // before the text is parsed.
        std::u16string_view view(text, size / sizeof(WCHAR));
        while (!view.empty() && view.back() == 0) view.remove_suffix(1);
        return GuidFromString(view);
    }
    void WriteGuid(const char16_t* name, const GUID& guid)
    {
        const std::u16string text = GuidToWideString(guid);
        // REG_SZ data is measured in bytes with the terminator included, hence the + 1 and the
        // factor of two.
        if (key_)
            RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    }

private:
    HKEY key_ = nullptr;
};

bool CardHasMode(const CardDescription& card, const GUID& mode) { return std::find(card.Modes.begin(), card.Modes.end(), mode) != card.Modes.end(); }

// The stored mode when the card has it, else the card's first.
GUID ModeFromStore(const CardDescription& card, const std::optional<GUID>& stored)
{
    if (stored && CardHasMode(card, *stored)) return *stored;
    // A card with no modes still gets a fixed one, so mode_ holds a value in every case.
    return card.Modes.empty() ? KIVA_MODE_LEISURE : card.Modes.front();
}

} // namespace

// ---- Adapter ----

Adapter::Adapter(Runtime& runtime, CardDescription card)
    : runtime_(runtime), driver_(DriverLink::Open(card.InstanceId)), slotVersion_(SlotVersionOf(driver_.get())),
      card_(Probe(std::move(card), driver_.get())),
      key_(KeyOf(card_.InstanceId)), values_(kValueCount)
{
    // endpointStates_ runs parallel to card_.Endpoints: index i means the same endpoint in both,
    // and UpdateEndpointStates relies on it.
    for (const CardEndpoint& endpoint : card_.Endpoints) endpointStates_.push_back(endpoint.State);
    Load();
    studio_ = std::make_unique<StudioState>(runtime_, *this);
    studio_->Load();
    std::lock_guard lock(lock_);
    BindDriver();
}

Adapter::~Adapter() = default;

// An index past the end answers 0 rather than failing.
DWORD Adapter::EndpointState(size_t index) const
{
    std::lock_guard lock(lock_);
    return index < endpointStates_.size() ? endpointStates_[index] : 0;
}

// Takes over the states of a fresh card list and raises a jack event for each jack on an endpoint
// whose state moved. An endpoint missing from the new list keeps its last state, and a removed
// adapter is left alone.
void Adapter::UpdateEndpointStates(const std::vector<CardEndpoint>& now)
{
    std::lock_guard lock(lock_);
    if (removed_) return;
    for (size_t i = 0; i < endpointStates_.size(); ++i) {
        // The same endpoint by id; the list's order is core audio's and stays.
        const auto it = std::find_if(now.begin(), now.end(), [&](const CardEndpoint& e) { return e.Id == card_.Endpoints[i].Id; });
        if (it == now.end() || it->State == endpointStates_[i]) continue;
        endpointStates_[i] = it->State;
        for (UINT jack : JacksOn(card_.Endpoints[i].Flow, card_.Endpoints[i].Type))
            runtime_.Raise(this, KIVASPI_EVENT_JACK, KIVA_P1_JACK_CONNECTION, jack);
    }
}

bool Adapter::JackPlugged(UINT jack) const
{
    std::lock_guard lock(lock_);
    // pluggedJacks_ holds one bit per jack, so jack 3 is bit 0x8; the limit of 32 keeps the shift
    // within the DWORD.
    return jack < 32 && (pluggedJacks_ >> jack & 1) != 0;
}

void Adapter::SetJackPlugged(UINT jack, bool plugged)
{
    if (jack >= 32) return;
    std::lock_guard lock(lock_);
    // Sets or clears the jack's bit: with 0x5 stored, plugging jack 1 gives 0x7 and unplugging
    // jack 2 gives 0x1. When the result equals the stored mask no event is raised.
    const DWORD now = plugged ? pluggedJacks_ | 1u << jack : pluggedJacks_ & ~(1u << jack);
    if (removed_ || now == pluggedJacks_) return;
    pluggedJacks_ = now;
    runtime_.Raise(this, KIVASPI_EVENT_JACK, KIVA_P1_JACK_CONNECTION, jack);
}

std::u16string Adapter::StoreKeyPath() const { return DeviceStoreKey(card_.InstanceId); }

// The locked form of BumpGeneration, which itself expects lock_ to be held.
void Adapter::BumpStoreGeneration()
{
    std::lock_guard lock(lock_);
    BumpGeneration();
}

// Reads the store afresh on each call, so an edit there counts at once. A missing value or a
// number other than 1 means false.
bool Adapter::LegacyPresets() const
{
    DWORD legacy = 0;
    return StoreKey(StoreKeyPath(), false).ReadDword(u"LegacyPresets", &legacy) && legacy == 1;
}

bool Adapter::Removed() const
{
    std::lock_guard lock(lock_);
    return removed_;
}

// From here on endpoint updates, jack changes and value polls do nothing on this adapter, though
// objects may go on holding it.
void Adapter::MarkRemoved()
{
    std::lock_guard lock(lock_);
    removed_ = true;
}

// Fills the cache without raising events. The constructor calls it before taking lock_, while no
// other thread can reach the adapter.
void Adapter::Load()
{
    StoreKey key(StoreKeyPath(), false);
    for (size_t id = 0; id < kValueCount; ++id) {
        const ValueSpec& entry = Spec(static_cast<ValueId>(id));
        DWORD raw = 0;
        // A missing, malformed or out-of-range value falls back to its default here, so each slot
        // of values_ is filled whatever the store holds.
        values_[id] = key.ReadDword(entry.Name, &raw) && InRange(entry, raw) ? raw : DefaultRaw(entry);
        // A driver value the driver refuses while its stage is off answers its shadow.
        const DriverRow* row = DriverRowOf(static_cast<ValueId>(id));
        if (driver_ && row && row->Shadowed && key.ReadDword((u"Shadow." + std::u16string(entry.Name)).c_str(), &raw) &&
            InRange(entry, raw))
            values_[id] = raw;
    }
    const std::optional<GUID> mode = key.ReadGuid(u"Mode");
    mode_ = ModeFromStore(card_, mode);
    // When the store has no counter, generation_ keeps the value it had.
    key.ReadDword(u"Generation", &generation_);
}

// A missing key or counter reads as 0.
DWORD Adapter::ReadGeneration() const
{
    DWORD generation = 0;
    StoreKey(StoreKeyPath(), false).ReadDword(u"Generation", &generation);
    return generation;
}

// Adds one to the stored counter, which tells other watchers of the store to read it again: a
// stored 7 becomes 8, and a missing counter becomes 1. The new number also goes into generation_,
// so this adapter's next PollValues finds the two equal and does not take its own write for a
// foreign one. Call it with lock_ held and after the values are written.
void Adapter::BumpGeneration()
{
    StoreKey key(StoreKeyPath(), true);
    DWORD generation = 0;
    key.ReadDword(u"Generation", &generation);
    generation_ = generation + 1;
    key.WriteDword(u"Generation", generation_);
}

HRESULT Adapter::GetDword(ValueId id, DWORD* value)
{
    if (!value) return E_POINTER;
    std::lock_guard lock(lock_);
    // Values with a driver row are asked of the driver through ReadBacked; the rest are answered
    // from the cache.
    if (backed_[id]) return ReadBacked(id, value);
    *value = values_[id];
    return S_OK;
}

HRESULT Adapter::GetFloat(ValueId id, float* value)
{
    if (!value) return E_POINTER;
    DWORD raw = 0;
    const HRESULT hr = GetDword(id, &raw);
    // On failure *value is left as it was.
    if (SUCCEEDED(hr)) *value = FloatOf(raw);
    return hr;
}

// The DWORD is stored as it comes, so for a float value it must already be the form Bits makes;
// SetFloat does that conversion.
HRESULT Adapter::SetDword(ValueId id, DWORD value) { return Store({{id, value}}); }

HRESULT Adapter::SetFloat(ValueId id, float value) { return SetFloats({{id, value}}); }

// All the values go to Store as one batch, so they are checked together and cause at most one
// generation bump.
HRESULT Adapter::SetFloats(const std::vector<std::pair<ValueId, float>>& values)
{
    std::vector<std::pair<ValueId, DWORD>> raw;
    for (const auto& [id, value] : values) raw.emplace_back(id, Bits(value));
    return Store(raw);
}

// One change of one or more values: the driver's are sent (and notified on this write path, so the
// driver's echo finds the cache equal), the simulated ones stored with one generation bump.
HRESULT Adapter::Store(const std::vector<std::pair<ValueId, DWORD>>& values)
{
    // The whole batch is checked before anything is applied, so one value out of range rejects all
    // of them with nothing changed.
    for (const auto& [id, value] : values)
        if (!InRange(Spec(id), value)) return E_INVALIDARG;
    std::lock_guard lock(lock_);
    std::vector<ValueId> changed, stored;
    HRESULT result = S_OK;
    for (const auto& [id, value] : values) {
        // Floats compare as numbers (0 and -0 are one value).
        const bool same = Spec(id).Kind == ValueKind::Float ? FloatOf(values_[id]) == FloatOf(value) : values_[id] == value;
        if (same) {
            // The microphone mix tells its watchers of every write, an unchanged level too.
            if (id == kMicMix) changed.push_back(id);
            continue;
        }
        if (const DriverRow* row = backed_[id]) {
            result = WriteBacked(id, value);
            // A driver failure ends the batch here. Values handled before it stay applied, and are
            // still stored and announced below; those after it are not tried. The caller gets the
            // driver's code.
            if (FAILED(result)) break;
            // The cache holds what the driver holds (whole millibels), as its echo will read.
            values_[id] = FromDriver(*row, ToDriver(*row, value));
            if (id == kSpeakerConfig) ReadStereoMode();
        } else {
            stored.push_back(id);
            values_[id] = value;
        }
        changed.push_back(id);
    }
    if (!stored.empty()) {
        {
            // The inner block closes this key before BumpGeneration opens its own. The values must
            // be written before the counter moves, or a watcher could see the new number, read the
            // old values and not look again.
            StoreKey key(StoreKeyPath(), true);
            for (ValueId id : stored) key.WriteDword(Spec(id).Name, values_[id]);
        }
        BumpGeneration();
    }
    // Events go out after the loop, when the cache and the store already hold the new values. On a
    // partly failed batch, changed lists just the values that went through.
    for (ValueId id : changed) {
        RaiseValue(id, values_[id]);
        // The subwoofer level reaches the driver only while the sub gain is on.
        if (id == kSubGainOn && backed_[kSubGainLevel]) WriteBacked(kSubGainLevel, values_[kSubGainLevel]);
    }
    return result;
}

// Writes the copy that Load prefers over the plain value when a driver is present and the row is
// shadowed. The counter is not bumped, as PollValues doesn't read shadows.
void Adapter::KeepShadow(ValueId id, DWORD raw)
{
    StoreKey(StoreKeyPath(), true).WriteDword((u"Shadow." + std::u16string(Spec(id).Name)).c_str(), raw);
}

// The speaker endpoint's mix format and speaker masks follow the configuration (headphones: stereo).
void Adapter::ApplyDeviceFormat(DWORD config)
{
    // The configuration indexes kSpeakerConfigs, so a number past its end is ignored.
    if (config >= kSpeakerConfigCount) return;
    const DWORD mask = kSpeakerConfigs[config].Mask;
    for (const CardEndpoint& endpoint : card_.Endpoints) {
        if (endpoint.Flow != 0 || endpoint.Type != KSNODETYPE_SPEAKER) continue;
        WAVEFORMATEXTENSIBLE format{};
        format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        // One channel per bit in the mask. For a mask of 0x3F that is 6 channels, which makes the
        // block 12 bytes and the rate 576000 bytes a second.
        format.Format.nChannels = static_cast<WORD>(std::bitset<32>(mask).count());
        format.Format.nSamplesPerSec = 48000;
        format.Format.wBitsPerSample = 16;
        format.Format.nBlockAlign = static_cast<WORD>(format.Format.nChannels * 2);
        format.Format.nAvgBytesPerSec = format.Format.nSamplesPerSec * format.Format.nBlockAlign;
        // Counts just the bytes that follow the WAVEFORMATEX part, as the extensible format
        // requires.
        format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
        format.Samples.wValidBitsPerSample = 16;
        format.dwChannelMask = mask;
        format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
        // The format keeps the full mask, while speakers the card lacks are taken out of the
        // physical one. With a mask of 0x3F and 0x4 absent, physical is 0x3B; the last argument
        // also drops the low-frequency bit 0x8, giving 0x33.
        const DWORD physical = mask & ~card_.AbsentSpeakers;
        CoreAudioSim_SetDeviceFormat(endpoint.Id.c_str(), &format, physical, physical & ~0x8u);
    }
}

// Turns a changed value into its events, with p2 shaped by the entry's rule. Its callers here hold
// lock_ and have updated values_ first. The sample rate and kOrbPresetsOn have event sequences of
// their own and return early.
void Adapter::RaiseValue(ValueId id, DWORD raw)
{
    const ValueSpec& entry = Spec(id);
    if (id == kRate) {
        // The Studio's rate list hears the change begin and end around the performance screen's event.
        runtime_.Raise(this, KIVASPI_EVENT_SAMPLE_RATE, KIVA_P1_RATE_BEGIN, 0);
        runtime_.Raise(this, entry.Event, entry.P1, 0);
        runtime_.Raise(this, KIVASPI_EVENT_SAMPLE_RATE, KIVA_P1_ITEM, 0);
        return;
    }
    if (id == kOrbPresetsOn) {
        // On and off are codes of their own.
        runtime_.Raise(this, KIVASPI_EVENT_ORB_PRESET, raw ? KIVA_P1_ORB_PRESETS_ON : KIVA_P1_ORB_PRESETS_OFF, 0);
        return;
    }
    // An entry whose Event is 0 changes silently.
    if (!entry.Event) return;
    UINT p2 = 0;
    switch (entry.P2) {
    // A float is rounded to the nearest whole number, halves away from zero, and a negative one
    // wraps in the UINT: -2.5 becomes -3 and travels as 0xFFFFFFFD, so a sink must read it back as
    // signed.
    case P2Rule::Value: p2 = entry.Kind == ValueKind::Float ? static_cast<UINT>(std::lround(FloatOf(raw))) : raw; break;
    case P2Rule::OnOff: p2 = raw ? KIVA_P2_ON : KIVA_P2_OFF; break;
    case P2Rule::Fixed: p2 = entry.P2Fixed; break;
    case P2Rule::Zero: break;
    }
    runtime_.Raise(this, entry.Event, entry.P1, p2);
    if (id == kSpeakerConfig) {
        ApplyDeviceFormat(raw);
        // Screens that depend on the layout re-read their availability on these.
        for (UINT event : {KIVASPI_EVENT_ACTIVITY_UPMIX, KIVASPI_EVENT_BASS_MANAGEMENT, KIVASPI_EVENT_BASS_BOOST,
                           KIVASPI_EVENT_HEADPHONE})
            runtime_.Raise(this, event, KIVA_P1_ITEM, 0);
    }
}

GUID Adapter::Mode()
{
    std::lock_guard lock(lock_);
    return mode_;
}

// The second event's p2 tells a real change (1) from a reset of the same mode (0).
void Adapter::RaiseModeChange(bool changed)
{
    runtime_.Raise(this, KIVASPI_EVENT_ACTIVITY_MODE, KIVA_P1_MODE_BEGIN, 0);
    runtime_.Raise(this, KIVASPI_EVENT_ACTIVITY_MODE, KIVA_P1_MODE_END, changed ? 1 : 0);
}

// Setting the mode already in use succeeds without an event. For a real change both events are
// queued while lock_ is held, so a sink that calls Mode() on the begin event from the server
// thread waits for the change and already gets the new mode.
HRESULT Adapter::SetMode(const GUID& mode, bool reset)
{
    if (!CardHasMode(card_, mode)) return E_INVALIDARG;
    std::lock_guard lock(lock_);
    if (reset) {
        // Only the current mode can be reset; nothing is stored.
        if (mode != mode_) return E_INVALIDARG;
        RaiseModeChange(false);
        return S_OK;
    }
    if (mode == mode_) return S_OK;
    runtime_.Raise(this, KIVASPI_EVENT_ACTIVITY_MODE, KIVA_P1_MODE_BEGIN, 0);
    mode_ = mode;
    StoreKey(StoreKeyPath(), true).WriteGuid(u"Mode", mode);
    // Follows the write of the mode, so a watcher that sees the new number finds the new mode as
    // well.
    BumpGeneration();
    runtime_.Raise(this, KIVASPI_EVENT_ACTIVITY_MODE, KIVA_P1_MODE_END, 1);
    return S_OK;
}

// The studio state is reloaded only when the store's counter moved. PollValues has released lock_
// by the time either studio call is made.
void Adapter::Poll()
{
    if (PollValues()) studio_->Reload();
    if (HasDriver()) studio_->ReadDriver();
}

// Brings in changes written to the store by others. It returns true whenever the counter moved,
// even if no value here differs, because the studio's stored state may have changed instead.
bool Adapter::PollValues()
{
    std::lock_guard lock(lock_);
    if (removed_) return false;
    const DWORD generation = ReadGeneration();
    if (generation == generation_) return false;
    // The counter was read before the values. If another write lands during the loop, the stored
    // number differs from this one again and the next poll picks up what was missed.
    generation_ = generation;
    StoreKey key(StoreKeyPath(), false);
    for (size_t id = 0; id < kValueCount; ++id) {
        // The driver's values come through its events, not the store.
        if (backed_[id]) continue;
        const ValueSpec& entry = Spec(static_cast<ValueId>(id));
        DWORD raw = 0;
        // A value deleted from the store or set out of range goes back to its default, and that is
        // announced like any other change.
        if (!key.ReadDword(entry.Name, &raw) || !InRange(entry, raw)) raw = DefaultRaw(entry);
        if (raw == values_[id]) continue;
        values_[id] = raw;
        RaiseValue(static_cast<ValueId>(id), raw);
    }
    const std::optional<GUID> stored = key.ReadGuid(u"Mode");
    const GUID mode = ModeFromStore(card_, stored);
    if (mode != mode_) {
        mode_ = mode;
        RaiseModeChange(true);
    }
    return true;
}

// ---- Runtime ----

namespace {

// Guards g_runtime. The pointer is weak, so the shared runtime lives only as long as its users
// hold it.
std::mutex g_runtimeLock;
std::weak_ptr<Runtime> g_runtime;

} // namespace

// The event is auto-reset: one wait consumes a signal, and a signal set before the thread waits is
// kept for it. The adapters are made before the thread starts, so filling adapters_ needs no lock.
Runtime::Runtime() : wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
    for (CardDescription& card : PresentCards()) adapters_.push_back(std::make_shared<Adapter>(*this, std::move(card)));
    // The first poll falls 100 ms after creation, however late the thread gets going.
    const LONGLONG firstPoll = VirtualClock::Now() + kPollPeriod;
    thread_ = std::thread([this, firstPoll] {
        // Holds the runtime to its end when its last reference went on this thread.
        const std::unique_ptr<Runtime> last = Run(firstPoll);
    });
}

// The server thread has either been joined or is the thread running this. Queue entries hold a
// reference to their sink apart from the registration's own, so both sets must be released.
Runtime::~Runtime()
{
    for (Pending& pending : queue_) pending.Sink->Release();
    for (auto& [cookie, registration] : registrations_) registration.Sink->Release();
    CloseHandle(wake_);
}

// The custom deleter sends the last release to Dispose. A plain delete would destroy a std::thread
// that is still joinable, which terminates the process.
std::shared_ptr<Runtime> Runtime::Make()
{
    return std::shared_ptr<Runtime>(new Runtime,
                                    [](Runtime* runtime) { Dispose(std::unique_ptr<Runtime>(runtime)); });
}

std::shared_ptr<Runtime> Runtime::Acquire()
{
    // Held until the new runtime is recorded, so two callers at once can't each create one. The
    // weak pointer stops answering when the last reference goes, so a call made while the old
    // runtime is still shutting down gets a new one.
    std::lock_guard lock(g_runtimeLock);
    if (std::shared_ptr<Runtime> runtime = g_runtime.lock()) return runtime;
    std::shared_ptr<Runtime> runtime = Make();
    g_runtime = runtime;
    return runtime;
}

// Gives the shared runtime if there is one, else null; it doesn't create one.
std::shared_ptr<Runtime> Runtime::Current()
{
    std::lock_guard lock(g_runtimeLock);
    return g_runtime.lock();
}

// Not recorded in g_runtime, so Acquire and Current do not return it.
std::shared_ptr<Runtime> Runtime::CreateSeparate() { return Make(); }

// Stops the server thread, then lets the runtime go. Called from another thread, it joins. On the
// server thread a join would wait for itself, so the thread is detached and ownership moves to
// self_, which Run hands out at its end.
void Runtime::Dispose(std::unique_ptr<Runtime> runtime)
{
    Runtime& r = *runtime;
    std::unique_lock lock(r.lock_);
    r.stopping_ = true;
    SetEvent(r.wake_);
    if (r.OnServerThread()) {
        // The last reference went inside a delivery: the server thread ends the runtime when it returns.
        r.thread_.detach();
        r.self_ = std::move(runtime);
        return;
    }
    // The server thread needs this lock to see stopping_, so joining with it held would hang.
    lock.unlock();
    r.thread_.join();
}

// Returns a copy, so the caller can walk the adapters without the lock and they stay alive
// meanwhile.
std::vector<std::shared_ptr<Adapter>> Runtime::Adapters()
{
    std::lock_guard lock(lock_);
    return adapters_;
}

std::shared_ptr<Adapter> Runtime::AdapterAt(size_t index)
{
    std::lock_guard lock(lock_);
    return index < adapters_.size() ? adapters_[index] : nullptr;
}

// Registers a sink and keeps a reference to it until Unadvise or the runtime's end. The context is
// handed back unchanged with each Notify.
HRESULT Runtime::Advise(const Audience& audience, UINT code, void* context, UINT* cookie, INotifySink* sink)
{
    if (!cookie || !sink) return E_POINTER;
    sink->AddRef();
    std::lock_guard lock(lock_);
    const UINT id = nextCookie_++;
    // When the counter wraps, 0 is skipped, since delivering_ uses 0 for no delivery under way.
    if (nextCookie_ == 0) nextCookie_ = 1;
    registrations_.emplace(id, Registration{audience, code, context, sink});
    *cookie = id;
    return S_OK;
}

HRESULT Runtime::Unadvise(UINT cookie)
{
    INotifySink* sink = nullptr;
    {
        std::unique_lock lock(lock_);
        auto it = registrations_.find(cookie);
        if (it == registrations_.end()) return E_INVALIDARG;
        sink = it->second.Sink;
        // Erased before the wait, so events still queued for this cookie are dropped by
        // DeliverOne. Once Unadvise returns to a thread other than the server's, the sink is not
        // notified under this cookie again.
        registrations_.erase(it);
        // A delivery to this cookie already under way ends first, unless this is that delivery.
        if (!OnServerThread()) idle_.wait(lock, [&] { return delivering_ != cookie; });
    }
    // Released outside the lock: the last release may run the sink's own code, and calling back
    // into the runtime would then deadlock.
    sink->Release();
    return S_OK;
}

// Registers bridge for all events of the adapter, with sink serving only as the key under which
// RemoveEventSink finds it. Only bridge gets a reference here. The same adapter and sink pair is
// refused a second time.
HRESULT Runtime::AddEventSink(Adapter* adapter, IUnknown* sink, INotifySink* bridge)
{
    if (!sink || !bridge) return E_POINTER;
    std::lock_guard lock(lock_);
    const auto key = std::make_pair(adapter, sink);
    if (eventSinks_.count(key)) return E_INVALIDARG;
    bridge->AddRef();
    const UINT id = nextCookie_++;
    if (nextCookie_ == 0) nextCookie_ = 1;
    registrations_.emplace(id, Registration{{Audience::AdapterEvents, adapter, {}}, 0, nullptr, bridge});
    eventSinks_.emplace(key, id);
    return S_OK;
}

HRESULT Runtime::RemoveEventSink(Adapter* adapter, IUnknown* sink)
{
    UINT cookie = 0;
    {
        std::lock_guard lock(lock_);
        auto it = eventSinks_.find(std::make_pair(adapter, sink));
        if (it == eventSinks_.end()) return E_INVALIDARG;
        cookie = it->second;
        eventSinks_.erase(it);
    }
    // Unadvise takes the lock itself, so it must be called after the block above has released it.
    return Unadvise(cookie);
}

// Takes effect when events are raised. Those raised while suspended are lost rather than held
// back, and those queued earlier are still delivered.
HRESULT Runtime::Suspend(UINT cookie, bool suspended)
{
    std::lock_guard lock(lock_);
    auto it = registrations_.find(cookie);
    if (it == registrations_.end()) return E_INVALIDARG;
    it->second.Suspended = suspended;
    return S_OK;
}

// Picks the registrations that should hear the event and queues an entry for each; no sink runs
// here. Adapters call it with their own lock held, so code that holds the runtime's lock must not
// wait for the lock of an adapter already in use.
void Runtime::Raise(Adapter* adapter, UINT event, UINT p1, UINT p2, std::initializer_list<DWORD> targets)
{
    std::lock_guard lock(lock_);
    bool queued = false;
    for (auto& [cookie, registration] : registrations_) {
        const Audience& hears = registration.Hears;
        bool match = false;
        switch (hears.What) {
        case Audience::AdapterEvents: match = hears.Of == adapter; break;
        case Audience::ModeEventsOfAll:
            match = event == KIVASPI_EVENT_ACTIVITY_MODE || event == KIVASPI_EVENT_DEVICE_REMOVED;
            break;
        case Audience::FeatureEvents:
            match = hears.Of == adapter && std::find(hears.Events.begin(), hears.Events.end(), event) != hears.Events.end();
            // Mode and removal events are also matched by the card's instance id instead of the
            // adapter pointer. A registration thus still hears them when the card comes back as a
            // new Adapter.
            if (!hears.ModeCard.empty() && (event == KIVASPI_EVENT_ACTIVITY_MODE || event == KIVASPI_EVENT_DEVICE_REMOVED))
                match = match || adapter->Card().InstanceId == hears.ModeCard;
            // Targets narrow the event to certain tags: with targets 5 and 9 a registration tagged
            // 7 is skipped, while one tagged 5 or 0 still hears it. An empty list reaches them
            // all.
            if (hears.Tag && targets.size() && std::find(targets.begin(), targets.end(), hears.Tag) == targets.end())
                match = false;
            break;
        }
        if (!match || registration.Suspended) continue;
        // A Code of 0 accepts every matching event; otherwise it must equal the event or its p1.
        if (registration.Code && registration.Code != event && registration.Code != p1) continue;
        // The entry's own reference keeps the sink alive if it is unregistered before delivery.
        registration.Sink->AddRef();
        queue_.push_back({cookie, registration.Sink, event, p1, p2, registration.Context});
        queued = true;
    }
    if (queued) SetEvent(wake_);
}

// Delivers the front entry of the queue, which must not be empty. The lock is held on entry and on
// return, but not during the calls to the sink.
void Runtime::DeliverOne(std::unique_lock<std::mutex>& lock)
{
    Pending next = queue_.front();
    queue_.pop_front();
    // Nothing starts for a registration that is gone.
    const bool live = registrations_.count(next.Cookie) != 0;
    if (live) delivering_ = next.Cookie;
    // With the lock released, a sink may raise events, register, or unregister itself from inside
    // Notify.
    lock.unlock();
    if (live) next.Sink->Notify(next.Event, next.P1, next.P2, next.Context);
    next.Sink->Release();
    lock.lock();
    // Wakes an Unadvise that was waiting for this delivery to end.
    delivering_ = 0;
    idle_.notify_all();
}

// Matches the cards now present against adapters_ by instance id, announces the difference, then
// polls each adapter that remains.
void Runtime::PollCards(bool)
{
    std::vector<CardDescription> cards = PresentCards();
    std::vector<std::shared_ptr<Adapter>> gone, added;
    {
        std::lock_guard lock(lock_);
        for (auto it = adapters_.begin(); it != adapters_.end();) {
            const bool present = std::any_of(cards.begin(), cards.end(),
                                             [&](const CardDescription& c) { return c.InstanceId == (*it)->Card().InstanceId; });
            if (present) {
                ++it;
            } else {
                gone.push_back(*it);
                it = adapters_.erase(it);
            }
        }
        for (CardDescription& card : cards) {
            const bool known = std::any_of(adapters_.begin(), adapters_.end(),
                                           [&](const auto& a) { return a->Card().InstanceId == card.InstanceId; });
            if (known) continue;
            // The constructor runs with the runtime's lock held, and that is a std::mutex, which
            // can't be taken twice; nothing the constructor calls may therefore raise an event.
            added.push_back(std::make_shared<Adapter>(*this, std::move(card)));
            adapters_.push_back(added.back());
        }
        // Removed adapters stay alive while objects refer to them; registrations on them still hear 2058.
    }
    for (const auto& adapter : gone) {
        // Marked first, so a sink that hears the removal finds Removed() already true.
        adapter->MarkRemoved();
        Raise(adapter.get(), KIVASPI_EVENT_DEVICE_REMOVED, KIVA_P1_REMOVED, 0);
    }
    for (const auto& adapter : added) Raise(adapter.get(), KIVASPI_EVENT_ACTIVITY_MODE, KIVA_P1_REBIND, 0);
    // Works on a copy without the lock, since the updates and polls raise events and Raise takes
    // that lock.
    for (const auto& adapter : Adapters()) {
        for (const CardDescription& card : cards)
            if (card.InstanceId == adapter->Card().InstanceId) adapter->UpdateEndpointStates(card.Endpoints);
        adapter->Poll();
    }
}

// The server thread's loop: wait for a signal or the deadline, poll if it is due, then empty the
// queue. It returns the runtime itself if Dispose ran on this thread, and null otherwise.
std::unique_ptr<Runtime> Runtime::Run(LONGLONG deadline)
{
    std::unique_lock lock(lock_);
    for (;;) {
        const LONGLONG left = deadline - VirtualClock::Now();
        // Rounded up to whole milliseconds, so 15000 units wait 2 ms. Rounding down would wake the
        // thread early and make it spin until the deadline.
        const DWORD wait = left <= 0 ? 0 : static_cast<DWORD>((left + 9999) / 10000);
        // The adapters stay alive while their driver events are waited on.
        const std::vector<std::shared_ptr<Adapter>> adapters = adapters_;
        lock.unlock();
        WaitAndReadDriver(adapters, wait);
        lock.lock();
        if (stopping_) break;
        // Read before the poll and the deliveries, so a Drain that asks during them is not counted
        // as served by work that began before it.
        const unsigned long long wanted = drainWanted_;
        if (VirtualClock::Now() >= deadline) {
            lock.unlock();
            PollCards(false);
            lock.lock();
            // Counted from the end of the poll, so a slow one does not cause a run of overdue
            // polls.
            deadline = VirtualClock::Now() + kPollPeriod;
        }
        while (!queue_.empty() && !stopping_) DeliverOne(lock);
        if (stopping_) break;
        // A drain counts as served only when no event is left and no poll is due; otherwise the
        // loop goes round again.
        if (queue_.empty() && VirtualClock::Now() < deadline) {
            drainServed_ = wanted;
            idle_.notify_all();
        }
    }
    // The lock is released as Run returns, before the caller destroys the runtime that contains
    // it.
    return std::move(self_);
}

// Waits for wake_ or a driver event, then has the owning adapters read each list that is
// signalled.
void Runtime::WaitAndReadDriver(const std::vector<std::shared_ptr<Adapter>>& adapters, DWORD wait)
{
    struct List {
        Adapter* Of;
        size_t Index;
    };
    // handles and lists run parallel: slot 0 is wake_, and from 1 on lists[i] names the adapter
    // and list behind handles[i]. Events past kMaxWaitHandles are left out of the wait.
    std::vector<HANDLE> handles{static_cast<HANDLE>(wake_)};
    std::vector<List> lists{{nullptr, 0}};
    for (const auto& adapter : adapters) {
        const std::vector<HANDLE> events = adapter->DriverEvents();
        for (size_t i = 0; i < events.size() && handles.size() < kMaxWaitHandles; ++i) {
            handles.push_back(events[i]);
            lists.push_back({adapter.get(), i});
        }
    }
    DWORD result = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, wait);
    for (;;) {
        const size_t index = result - WAIT_OBJECT_0;
        if (index > 0 && index < handles.size())
            lists[index].Of->DriverChanged(lists[index].Index);
        else if (index != 0)
            break;  // the time-out
        // Then every list still signalled, so a drain finds none left.
        if (handles.size() == 1) break;
        // Checks the remaining events without waiting. wake_ is skipped, so the result is one
        // lower than the index in handles and is raised by one below: handle 2 comes back as 1 and
        // becomes 2 again.
        result = WaitForMultipleObjects(static_cast<DWORD>(handles.size() - 1), handles.data() + 1, FALSE, 0);
        if (result - WAIT_OBJECT_0 >= handles.size() - 1) break;
        ++result;
    }
}

// Blocks until the server thread has finished a round begun after this call, with the queue empty.
// On the server thread it returns at once, as it would be waiting for itself. Tickets only grow,
// so a round that read 5 also serves the caller holding 4.
void Runtime::Drain()
{
    std::unique_lock lock(lock_);
    if (OnServerThread()) return;
    const unsigned long long ticket = ++drainWanted_;
    SetEvent(wake_);
    idle_.wait(lock, [&] { return drainServed_ >= ticket || stopping_; });
}

// Lets the first after calls through, fails the next times calls, then forgets the entry. With
// after 2 and times 1, the third call gets the failure and the fourth succeeds again.
HRESULT Runtime::TakeFailure(const IID& iid, UINT slot)
{
    std::lock_guard lock(lock_);
    auto it = failures_.find({GuidToString(iid), slot});
    if (it == failures_.end()) return S_OK;
    if (it->second.after > 0) {
        --it->second.after;
        return S_OK;
    }
    const HRESULT hr = it->second.hr;
    if (--it->second.times == 0) failures_.erase(it);
    return hr;
}

void Runtime::SetFailure(const IID& iid, UINT slot, HRESULT hr, unsigned after, unsigned times)
{
    std::lock_guard lock(lock_);
    // A count of 0 must not be stored: TakeFailure decrements before it compares, so it would wrap
    // round and keep failing. An earlier entry for the slot stays in place.
    if (times == 0) return;
    failures_[{GuidToString(iid), slot}] = {hr, after, times};
}

void Runtime::LogCall(const IID& iid, UINT slot, std::string arguments)
{
    std::lock_guard lock(lock_);
    // An entry is the interface id, then m and the slot, then the arguments if there are any, as
    // in m3 1 for slot 3 with argument 1.
    calls_.push_back(GuidToString(iid) + " m" + std::to_string(slot) + (arguments.empty() ? "" : " " + arguments));
}

std::vector<std::string> Runtime::CallLog()
{
    std::lock_guard lock(lock_);
    return calls_;
}

// Drops the call log, the planned failures and the values set by the setters below; adapters,
// registrations and queued events stay.
void Runtime::ClearTestState()
{
    std::lock_guard lock(lock_);
    failures_.clear();
    calls_.clear();
    featureOrder_.clear();
    effectTypeRecords_.clear();
    acceptances_.clear();
    objectCounts_.clear();
    levelRanges_.clear();
    objectFlags_.clear();
    spdifInputNames_.clear();
    midiInstrumentNames_.clear();
}

// False means no name was set for the input, and *name is left untouched. The other getters below
// that return bool keep the same rule for their outputs.
bool Runtime::SpdifInputName(UINT input, std::string* name)
{
    std::lock_guard lock(lock_);
    auto it = spdifInputNames_.find(input);
    if (it == spdifInputNames_.end()) return false;
    *name = it->second;
    return true;
}

void Runtime::SetSpdifInputName(UINT input, std::string name)
{
    std::lock_guard lock(lock_);
    spdifInputNames_[input] = std::move(name);
}

bool Runtime::MidiInstrumentName(UINT channel, std::string* name)
{
    std::lock_guard lock(lock_);
    auto it = midiInstrumentNames_.find(channel);
    if (it == midiInstrumentNames_.end()) return false;
    *name = it->second;
    return true;
}

void Runtime::SetMidiInstrumentName(UINT channel, std::string name)
{
    std::lock_guard lock(lock_);
    midiInstrumentNames_[channel] = std::move(name);
}

// Returned by value, so the caller's list is unaffected by a later SetFeatureOrder.
std::vector<UINT> Runtime::FeatureOrder()
{
    std::lock_guard lock(lock_);
    return featureOrder_;
}

void Runtime::SetFeatureOrder(std::vector<UINT> objects)
{
    std::lock_guard lock(lock_);
    featureOrder_ = std::move(objects);
}

std::vector<EffectTypeInfo> Runtime::EffectTypeRecords()
{
    std::lock_guard lock(lock_);
    return effectTypeRecords_;
}

void Runtime::SetEffectTypeRecords(std::vector<EffectTypeInfo> records)
{
    std::lock_guard lock(lock_);
    effectTypeRecords_ = std::move(records);
}

bool Runtime::Acceptance(UINT object, const GUID& type, HRESULT* hr, DWORD* accepted)
{
    std::lock_guard lock(lock_);
    // Entries are searched in the order they were set, and the first with both the object and the
    // type answers.
    for (const Acceptance_& a : acceptances_) {
        if (a.Object != object || a.Type != type) continue;
        *hr = a.Hr;
        *accepted = a.Accepted;
        return true;
    }
    return false;
}

void Runtime::SetAcceptance(UINT object, const GUID& type, HRESULT hr, DWORD accepted)
{
    std::lock_guard lock(lock_);
    acceptances_.push_back({object, type, hr, accepted});
}

bool Runtime::ObjectCount(UINT object, DWORD* count)
{
    std::lock_guard lock(lock_);
    auto it = objectCounts_.find(object);
    if (it == objectCounts_.end()) return false;
    *count = it->second;
    return true;
}

void Runtime::SetObjectCount(UINT object, DWORD count)
{
    std::lock_guard lock(lock_);
    objectCounts_[object] = count;
}

bool Runtime::LevelRange(ValueId id, float* min, float* max, float* step)
{
    std::lock_guard lock(lock_);
    const auto found = levelRanges_.find(id);
    if (found == levelRanges_.end()) return false;
    *min = found->second[0];
    *max = found->second[1];
    *step = found->second[2];
    return true;
}

void Runtime::SetLevelRange(ValueId id, float min, float max, float step)
{
    std::lock_guard lock(lock_);
    // The order min, max, step is the one LevelRange reads back by index.
    levelRanges_[id] = {min, max, step};
}

bool Runtime::ObjectFlags(UINT object, DWORD* flags)
{
    std::lock_guard lock(lock_);
    auto it = objectFlags_.find(object);
    if (it == objectFlags_.end()) return false;
    *flags = it->second;
    return true;
}

void Runtime::SetObjectFlags(UINT object, DWORD flags)
{
    std::lock_guard lock(lock_);
    objectFlags_[object] = flags;
}

} // namespace dcs
