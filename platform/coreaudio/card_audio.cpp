/*
 * Models one sound card, with its controls, topology parts and endpoints, and tells registered
 * listeners of changes. A control's setter passes an edit to Change, which applies it here or,
 * when the values are shared, sends the result to the service and takes its answer. Either way
 * NotifyControl gathers the listeners under the model's lock and queues the calls, which one
 * delivery thread runs in order with that lock free. Endpoints get their ids once Learn has found
 * the card in the device tree. Reset puts back the state the constructor saved.
 */
#include "platform/coreaudio/card_audio.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/wide_string.h"
#include "platform/ks/ks_guids.h"
#include "platform/wdm/kernel_types.h"
#include "platform/win32/audio_device_tree.h"
#include "platform/win32/device_route.h"

namespace cardaudio {
namespace {

// A stable GUID from text: endpoint ids and GUIDs stay the same from run to run.
GUID GuidFromText(std::u16string_view text, DWORD salt)
{
    // Two 64-bit accumulators run over the same text and fill the two halves of the GUID. The salt
    // goes into both starting values, so one instance id yields a different GUID for each
    // connector. Changing a constant here changes every endpoint id that callers may have stored.
    unsigned long long a = 1469598103934665603ull ^ salt, b = 1099511628211ull * (salt + 7);
    for (char16_t c : text) {
        a = (a ^ c) * 1099511628211ull;
        b = (b ^ (c + 0x9E37u)) * 6364136223846793005ull;
    }
    GUID g{};
    g.Data1 = static_cast<DWORD>(a >> 32);
    g.Data2 = static_cast<WORD>(a >> 16);
    // Sets the version nibble to 4, and Data4[0] below gets the variant bits 10, so the result has
    // the shape of a random GUID though it is computed.
    g.Data3 = static_cast<WORD>((a & 0x0FFF) | 0x4000);
    for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<BYTE>(b >> (i * 8));
    g.Data4[0] = static_cast<BYTE>((g.Data4[0] & 0x3F) | 0x80);
    return g;
}

// "{0.0.<flow>.00000000}.{guid}": stable from the device's instance id and the endpoint's connector.
std::u16string EndpointIdOf(const std::u16string& instance, EDataFlow flow, UINT connector)
{
    return std::u16string(u"{0.0.") + (flow == eRender ? u"0" : u"1") + u".00000000}." +
           GuidToWideString(GuidFromText(instance, connector));
}

WAVEFORMATEXTENSIBLE StereoFormat()
{
    // The derived fields must agree with the basic ones: 2 channels of 16 bits make a 4-byte
    // frame, and 48000 frames a second make 192000 bytes.
    WAVEFORMATEXTENSIBLE f{};
    f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    f.Format.nChannels = 2;
    f.Format.nSamplesPerSec = 48000;
    f.Format.wBitsPerSample = 16;
    f.Format.nBlockAlign = 4;
    f.Format.nAvgBytesPerSec = 48000 * 4;
    f.Format.cbSize = WAVEFORMATEXTENSIBLE_EXTENSION;
    f.Samples.wValidBitsPerSample = 16;
    f.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    f.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    return f;
}

// Shared between the registration lists and the queued tasks. A task may outlive the removal of
// its registration, so it tests Alive, which is atomic because the delivery thread reads it
// without the model's lock, before it touches Sink.
struct Registration {
    IUnknown* Sink;  // one reference
    IID Iid;         // part registrations: the control interface asked for
    std::atomic<bool> Alive{true};
};
using RegPtr = std::shared_ptr<Registration>;

device_channel::AudioValue ValueOf(int control, const ControlState& state)
{
    device_channel::AudioValue value;
    value.control = static_cast<uint32_t>(control);
    value.version = state.Version;
    value.channels = state.Channels;
    // The whole array is copied whatever the channel count; only the first value.channels entries
    // have a meaning.
    std::copy(state.Level, state.Level + kMaxControlChannels, value.level);
    value.on = state.On ? 1 : 0;
    value.selection = state.Selection;
    return value;
}

// The card is the machine's first sound device in the device tree, when its node names it: no name or id is
// made up for a card the tree does not show.
std::optional<PublishedAudioDevice> CardInTree()
{
    std::vector<PublishedAudioDevice> devices = PublishedAudioDevices();
    if (devices.empty() || devices.front().Description.empty()) return std::nullopt;
    return std::move(devices.front());
}

ChangeSource SourceOf(const device_channel::AudioChange& change)
{
    ChangeSource source{change.process, GUID_NULL};
    std::memcpy(&source.Context, change.context, sizeof source.Context);
    return source;
}

}  // namespace

// Marks a change as made by this process. A caller without an event context is recorded as
// GUID_NULL, so the listeners always get a valid pointer to a context.
ChangeSource OwnChange(LPCGUID context) { return {static_cast<DWORD>(getpid()), context ? *context : GUID_NULL}; }

std::u16string EndpointFriendlyName(const EndpointInfo& endpoint)
{
    // With the card described as "X", the speakers become "Speakers (X)". While the device tree
    // shows no card the result is empty.
    const std::optional<PublishedAudioDevice> card = CardAudio::Get().Card();
    return card ? endpoint.Name + u" (" + card->Description + u")" : std::u16string();
}

float DbToScalar(const ControlState& control, float db)
{
    const float range = control.MaxDb - control.MinDb;
    // Written as a negated comparison so that a NaN range gives 0 as well as an empty one, such as
    // a mute's 0 to 0, and the division below never sees zero. The scale is linear in decibels: on
    // a range of -64 to 0, -12 dB gives 52 / 64 = 0.8125.
    if (!(range > 0.0f)) return 0.0f;
    return std::clamp((db - control.MinDb) / range, 0.0f, 1.0f);
}

float ScalarToDb(const ControlState& control, float scalar)
{
    // The inverse of DbToScalar: on -34.5 to 12, a scalar of 0.5 gives -34.5 + 46.5 * 0.5 = -11.25
    // dB. The result is not rounded to StepDb.
    return control.MinDb + (control.MaxDb - control.MinDb) * std::clamp(scalar, 0.0f, 1.0f);
}

constexpr UINT kDefaultMixerSpeakerChannels = 2;

// Locks are taken in the order lock, then queueLock: notifications are queued while the model is
// locked, and the delivery thread lets go of queueLock before a task runs, since a task may need
// the model. Taking them the other way round could deadlock.
struct CardAudio::Impl {
    std::mutex lock;  // the model; never held while a sink is called
    // Controls are named by their index here, in parts, endpoints and the values exchanged with
    // the service, so entries are only appended. The initial copies are what Reset returns to.
    std::vector<ControlState> controls, initialControls;
    std::map<UINT, PartInfo> parts, initialParts;
    UINT sumPart = 0, muxPart = 0;  // the speakers' mix and the input selector, for test topologies
    std::vector<EndpointInfo> endpoints, initialEndpoints;
    std::vector<PlaybackSource> addedSources;

    std::vector<RegPtr> clients;
    // Keyed by endpoint index, and partRegs below by the part's local id. Reset leaves the
    // registrations alone.
    std::map<int, std::vector<RegPtr>> volumeRegs;
    std::map<UINT, std::vector<RegPtr>> partRegs;
    // The cookie identifies it for removal, and either callback may be empty. As with
    // Registration, Alive stops tasks that were queued before the removal.
    struct Observer {
        int Cookie;
        ControlObserver OnControl;
        StateObserver OnState;
        std::atomic<bool> Alive{true};
    };
    std::vector<std::shared_ptr<Observer>> observers;
    int nextObserver = 1;
    // The values are the service's: changes go there, and its reports are taken here.
    std::atomic<bool> shared{false};
    std::atomic<UINT> mixerSpeakerChannels{kDefaultMixerSpeakerChannels};
    // The card as the device tree shows it, learned when first needed after a reset; the card's own endpoints
    // are named from it.
    std::optional<PublishedAudioDevice> card;

    // The delivery thread: tasks in order, one at a time.
    std::mutex queueLock;
    // Serves two kinds of waiter, the delivery thread waiting for work and Flush waiting for
    // progress, hence notify_all at both places; waking a single waiter could pick the wrong one.
    std::condition_variable queueChanged;
    std::deque<std::function<void()>> queue;
    // Running totals, both guarded by queueLock. They differ by the tasks that are still waiting
    // or running.
    unsigned long long queued = 0, delivered = 0;
    std::mutex deliveryLock;  // held while a task runs, so an unregistration can wait for it
    bool started = false;
    std::atomic<std::thread::id> workerId{};

    // Safe to call with the model's lock held, since it only appends and never runs the task
    // itself. The first call starts the delivery thread, which then blocks on queueLock until this
    // call returns.
    void Enqueue(std::function<void()> task)
    {
        std::lock_guard guard(queueLock);
        if (!started) {
            std::thread([this] { Run(); }).detach();  // lives as long as the process
            started = true;
        }
        queue.push_back(std::move(task));
        ++queued;
        queueChanged.notify_all();
    }

    void Run()
    {
        // Stored before any task runs, so Flush and WaitForDelivery can tell when they are called
        // from inside a callback.
        workerId = std::this_thread::get_id();
        std::unique_lock guard(queueLock);
        for (;;) {
            queueChanged.wait(guard, [this] { return !queue.empty(); });
            auto task = std::move(queue.front());
            queue.pop_front();
            // The queue is free while the task runs, so a callback may itself make changes and
            // queue more work.
            guard.unlock();
            {
                std::lock_guard running(deliveryLock);
                task();
            }
            guard.lock();
            // Counted only after the task has returned; counting at the pop would let Flush return
            // while a sink is still being called.
            ++delivered;
            queueChanged.notify_all();
        }
    }

    // Waits for the tasks queued so far and not for later ones: with 5 queued and 3 delivered it
    // returns once delivered reaches 5, even if a sixth has arrived. Call it without the model's
    // lock, which a running task may need.
    void Flush()
    {
        // On the delivery thread the current task cannot be counted until it returns, so waiting
        // here would never end.
        if (std::this_thread::get_id() == workerId.load()) return;
        std::unique_lock guard(queueLock);
        const unsigned long long target = queued;
        queueChanged.wait(guard, [this, target] { return delivered >= target; });
    }

    // After a registration is marked dead, a delivery already running may still be calling it.
    void WaitForDelivery()
    {
        // The delivery thread already holds deliveryLock while it runs a callback, and the mutex
        // is not recursive. A sink that unregisters from its own callback therefore goes straight
        // on.
        if (std::this_thread::get_id() == workerId.load()) return;
        std::lock_guard wait(deliveryLock);
    }

    static void Deliver(const std::vector<RegPtr>& regs, const std::function<void(IUnknown*)>& call)
    {
        for (const RegPtr& reg : regs)
            if (reg->Alive.load()) call(reg->Sink);
    }

    // The registrations of one endpoint or part (a map's entries stay where they are).
    template <class Key>
    std::vector<RegPtr>& RegsOf(std::map<Key, std::vector<RegPtr>>& map, Key key)
    {
        // An unknown key gets an empty list, even when the caller only wants to unregister. The
        // reference is used after this lock is dropped, which works because later insertions do
        // not move a std::map's elements.
        std::lock_guard guard(lock);
        return map[key];
    }

    void Register(std::vector<RegPtr>& regs, IUnknown* sink, REFIID iid)
    {
        // The reference is taken before the registration becomes visible, and Unregister gives it
        // back. Registering one sink twice makes two entries, each with its own reference, and it
        // is then called twice.
        sink->AddRef();
        auto reg = std::make_shared<Registration>();
        reg->Sink = sink;
        reg->Iid = iid;
        std::lock_guard guard(lock);
        regs.push_back(std::move(reg));
    }

    // Removes each entry for the sink, whatever interface it was registered for, and fails with
    // E_INVALIDARG when there is none. The order matters: mark dead and erase under the lock, wait
    // for a running task, and only then release.
    HRESULT Unregister(std::vector<RegPtr>& regs, IUnknown* sink)
    {
        std::vector<RegPtr> removed;
        {
            std::lock_guard guard(lock);
            for (auto it = regs.begin(); it != regs.end();) {
                if ((*it)->Sink == sink) {
                    (*it)->Alive = false;
                    removed.push_back(*it);
                    it = regs.erase(it);
                } else {
                    ++it;
                }
            }
        }
        if (removed.empty()) return E_INVALIDARG;
        // Done with the model's lock released, because the running task may be waiting for it.
        // Once this returns, a task that starts later sees Alive as false and leaves the sink
        // alone.
        WaitForDelivery();
        for (const RegPtr& reg : removed) reg->Sink->Release();
        return S_OK;
    }

    // Called with `lock` held: queues what every view hears of a change to the control.
    void NotifyControl(int control, const ChangeSource& source)
    {
        const ControlState& state = controls[control];
        std::vector<RegPtr> partSinks;
        // A part may carry several controls, so the interface decides who hears: on "Mic Boost", a
        // sink registered for IID_IAudioLoudness is called for the loudness switch and not for the
        // boost. One registered with GUID_NULL hears of both.
        for (auto& [id, part] : parts) {
            if (std::find(part.Controls.begin(), part.Controls.end(), control) == part.Controls.end()) continue;
            for (const RegPtr& reg : partRegs[id])
                if (reg->Iid == state.Iid || reg->Iid == GUID_NULL) partSinks.push_back(reg);
        }
        struct VolumeCall {
            RegPtr Reg;
            std::vector<BYTE> Data;
        };
        std::vector<VolumeCall> volumeCalls;
        for (size_t e = 0; e < endpoints.size(); ++e) {
            const EndpointInfo& ep = endpoints[e];
            // The callback reports volume and mute together, so a change to either one concerns
            // the endpoint.
            if (ep.Volume != control && ep.Mute != control) continue;
            auto found = volumeRegs.find(static_cast<int>(e));
            if (found == volumeRegs.end() || found->second.empty()) continue;
            const ControlState& volume = controls[ep.Volume];
            const UINT channels = volume.Channels;
            // The structure ends in a variable-length array, so its size follows the channel
            // count: 8 bytes past the array's offset for two channels, 32 for eight.
            std::vector<BYTE> data(offsetof(AUDIO_VOLUME_NOTIFICATION_DATA, afChannelVolumes) + sizeof(float) * channels);
            auto* notify = reinterpret_cast<AUDIO_VOLUME_NOTIFICATION_DATA*>(data.data());
            notify->guidEventContext = source.Context;
            notify->bMuted = ep.Mute >= 0 ? controls[ep.Mute].On : FALSE;
            notify->fMasterVolume = DbToScalar(volume, MasterLocked(static_cast<int>(e)));
            notify->nChannels = channels;
            for (UINT c = 0; c < channels; ++c) notify->afChannelVolumes[c] = DbToScalar(volume, volume.Level[c]);
            // Each call carries its own copy of the data, filled in now. A later change cannot
            // alter what an earlier notification reports.
            for (const RegPtr& reg : found->second) volumeCalls.push_back({reg, data});
        }
        std::vector<std::shared_ptr<Observer>> watchers;
        for (const auto& o : observers)
            if (o->OnControl) watchers.push_back(o);
        // The task owns everything it needs, so it reads neither the model nor the registration
        // lists and runs without the lock. Part sinks go first, then endpoint volume callbacks,
        // then observers.
        Enqueue([partSinks = std::move(partSinks), volumeCalls = std::move(volumeCalls), watchers = std::move(watchers),
                 control, source] {
            for (const RegPtr& reg : partSinks)
                if (reg->Alive.load())
                    static_cast<IControlChangeNotify*>(reg->Sink)->OnNotify(source.ProcessId, &source.Context);
            for (const VolumeCall& call : volumeCalls)
                if (call.Reg->Alive.load())
                    static_cast<IAudioEndpointVolumeCallback*>(call.Reg->Sink)
                        ->OnNotify(reinterpret_cast<AUDIO_VOLUME_NOTIFICATION_DATA*>(const_cast<BYTE*>(call.Data.data())));
            for (const auto& watch : watchers)
                if (watch->Alive.load()) watch->OnControl(control, source);
        });
    }

    // A report of the service's values, taken when it is later than what this process holds (the answer
    // to a change of its own and the news of it may come in either order).
    void Take(const device_channel::AudioValue& value, const ChangeSource* notifyAs)
    {
        std::lock_guard guard(lock);
        if (value.control >= controls.size()) return;
        ControlState& c = controls[value.control];
        // Equal versions are dropped too. The answer to this process's own change and the
        // broadcast of it carry the same version, so whichever comes first is stored and announced
        // and the other does nothing.
        if (value.version <= c.Version) return;
        if (c.Kind == ControlKind::Level) {
            // Refused before anything is written, so the old value and its version stay together.
            if (value.channels != c.Channels) return;
            std::copy(value.level, value.level + c.Channels, c.Level);
        }
        c.On = value.on ? TRUE : FALSE;
        c.Selection = value.selection;
        c.Version = value.version;
        // No source means an initial load: the values are taken silently.
        if (notifyAs) NotifyControl(static_cast<int>(value.control), *notifyAs);
    }

    // Learns the card from the device tree unless it is known; false while the tree shows none. The tree is asked
    // without the lock: it may be the service's.
    bool Learn()
    {
        {
            std::lock_guard guard(lock);
            if (card) return true;
        }
        std::optional<PublishedAudioDevice> found = CardInTree();
        if (!found) return false;
        std::lock_guard guard(lock);
        // Asked again because another thread may have learned the card while this one was reading
        // the tree; the first result stays.
        if (!card) {
            card = std::move(found);
            for (EndpointInfo& ep : endpoints) NameEndpoint(ep);
        }
        return true;
    }

    // Called with `lock` held: the endpoint's id and GUID, stable from its device's instance id (the card's when
    // it has none of its own); none while that is unknown.
    void NameEndpoint(EndpointInfo& ep) const
    {
        const std::u16string& instance = !ep.InstanceId.empty() ? ep.InstanceId : card ? card->InstanceId : ep.InstanceId;
        if (instance.empty()) return;
        ep.Id = EndpointIdOf(instance, ep.Flow, ep.Connector);
        // The offset keeps the GUID apart from the one inside the id: the speakers' connector is
        // part 22, so the id is salted with 22 and the GUID with 278.
        ep.EndpointGuid = GuidFromText(instance, ep.Connector + 0x100);
    }

    // An endpoint more, of the flow and kind of one of the card's (like): active, with a volume and a mute of its
    // own, on a new jack of that type that link connects; of the device with that instance id, when given.
    // Clients hear of it as added. Its index.
    int AddEndpoint(int like, const std::u16string& name, REFGUID jack, const std::u16string& device,
                    const std::function<void(const EndpointInfo&)>& link)
    {
        // A copy, not a reference: the push_back below may move the vector's storage. Format, form
        // factor and flow come from this model; the fields that must be the endpoint's own are
        // replaced.
        EndpointInfo ep = endpoints[like];
        ep.Name = name;
        ep.State = DEVICE_STATE_ACTIVE;
        // Two channels whatever the copied endpoint had, so a new render endpoint modelled on the
        // eight-channel speakers still gets a stereo volume.
        ep.Volume = Level(2, -34.5f, 12.0f, 1.5f, 0.0f);
        ep.Mute = Mute();
        ep.Connector = AddPart(Connector, jack, name);
        // Runs under the lock, with Connector, Volume and Mute set but before the instance id, id
        // and GUID are. The callback must use the Impl methods and not CardAudio's public ones,
        // which would lock again.
        link(ep);
        ep.InstanceId = device;
        ep.Id.clear();
        ep.EndpointGuid = GUID_NULL;
        NameEndpoint(ep);
        endpoints.push_back(ep);
        // An endpoint that has no id yet cannot be announced; Learn names it later without a
        // notification.
        if (!ep.Id.empty()) NotifyClients([id = ep.Id](IMMNotificationClient* client) { client->OnDeviceAdded(id.c_str()); });
        return static_cast<int>(endpoints.size()) - 1;
    }

    // Called with `lock` held, as it copies the client and observer lists. Observers are included
    // only for a state change, when stateEndpoint is the endpoint's index; the default of -1
    // leaves them out.
    void NotifyClients(std::function<void(IMMNotificationClient*)> call, int stateEndpoint = -1)
    {
        std::vector<RegPtr> sinks = clients;
        std::vector<std::shared_ptr<Observer>> watchers;
        if (stateEndpoint >= 0)
            for (const auto& o : observers)
                if (o->OnState) watchers.push_back(o);
        Enqueue([sinks = std::move(sinks), watchers = std::move(watchers), call = std::move(call), stateEndpoint] {
            Deliver(sinks, [&](IUnknown* sink) { call(static_cast<IMMNotificationClient*>(sink)); });
            for (const auto& watch : watchers)
                if (watch->Alive.load()) watch->OnState(stateEndpoint);
        });
    }

    // Called with `lock` held and a valid index. The master level is that of the loudest channel,
    // so channels at -10 and -16 dB give -10.
    float MasterLocked(int endpoint) const
    {
        const ControlState& volume = controls[endpoints[endpoint].Volume];
        float peak = volume.MinDb;
        for (UINT c = 0; c < volume.Channels; ++c) peak = std::max(peak, volume.Level[c]);
        return peak;
    }

    // --- the card as built
    int AddControl(ControlKind kind, REFIID iid, UINT channels, float minDb, float maxDb, float stepDb, float level)
    {
        ControlState c{};
        c.Kind = kind;
        c.Iid = iid;
        c.Channels = channels;
        c.MinDb = minDb;
        c.MaxDb = maxDb;
        c.StepDb = stepDb;
        // Fills the entries past the channel count too, so none is left at an unrelated level when
        // the array is copied whole.
        for (float& l : c.Level) l = level;
        controls.push_back(c);
        return static_cast<int>(controls.size()) - 1;
    }
    // Ids start at 1, which leaves 0 to mean no part. They are handed out in construction order
    // and enter the endpoint ids through the connector, so adding a part early in the constructor
    // would change the ids of the endpoints after it.
    UINT nextLocalId = 1, initialNextLocalId = 1;
    UINT AddPart(PartType type, REFGUID subType, std::u16string name, std::vector<int> ctrl = {})
    {
        const UINT id = nextLocalId++;
        parts[id] = PartInfo{id, type, subType, std::move(name), {}, {}, std::move(ctrl)};
        return id;
    }
    // Data flows from `from` to `to`.
    void Link(UINT from, UINT to)
    {
        // Each link is stored at both ends, and Unlink removes both. Pass ids that AddPart
        // returned: indexing the map with another would create an empty part.
        parts[from].Outgoing.push_back(to);
        parts[to].Incoming.push_back(from);
    }
    void Unlink(UINT from, UINT to)
    {
        auto drop = [](std::vector<UINT>& ids, UINT id) { ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end()); };
        drop(parts[from].Outgoing, to);
        drop(parts[to].Incoming, from);
    }
    int Level(UINT channels, float minDb, float maxDb, float stepDb, float level, REFIID iid = IID_IAudioVolumeLevel)
    {
        return AddControl(ControlKind::Level, iid, channels, minDb, maxDb, stepDb, level);
    }
    int Mute() { return AddControl(ControlKind::Mute, IID_IAudioMute, 1, 0, 0, 0, 0); }
};

CardAudio& CardAudio::Get()
{
    // The static's initialisation is thread-safe, so the card is built and joined to the service
    // once, and other callers wait for it.
    static CardAudio* card = [] {
        auto* made = new CardAudio();  // never destroyed: its thread may still run at exit
        made->JoinService();
        return made;
    }();
    return *card;
}

// Where a service runs, its values are taken and every later change of anybody's is heard.
void CardAudio::JoinService()
{
    if (!device_route::UseService()) return;
    // The callback captures the Impl and does not go through Get(), which is still initialising
    // its static while this runs; calling it from here would wait on itself.
    Impl* impl = impl_.get();
    std::vector<device_channel::AudioValue> values;
    const NTSTATUS status = device_route::ServiceAudioValues(
        [impl](const device_channel::AudioChange& change) {
            const ChangeSource source = SourceOf(change);
            impl->Take(change.value, &source);
        },
        &values);
    if (!NT_SUCCESS(status)) return;
    // A report may already have arrived through the callback. Take compares versions, so an older
    // value in this list does not overwrite a newer one.
    for (const device_channel::AudioValue& value : values) impl->Take(value, nullptr);
    // Set only after the initial values are in, since Change from then on sends edits to the
    // service.
    impl->shared = true;
}

bool CardAudio::Shared() const { return impl_->shared; }

// The single route for changing a control's value. The edit runs under the lock on a copy, so a
// refusal leaves the control untouched, and it must not lock again. Setting the value a control
// already has still counts as a change and is announced.
HRESULT CardAudio::Change(int control, const std::function<HRESULT(ControlState&)>& edit, const ChangeSource& source)
{
    ControlState next;
    {
        std::lock_guard guard(impl_->lock);
        if (control < 0 || control >= static_cast<int>(impl_->controls.size())) return E_INVALIDARG;
        next = impl_->controls[control];
        const HRESULT hr = edit(next);
        if (FAILED(hr)) return hr;
        // Without a service the change is stored here: the version goes up by one and the
        // listeners are queued under the same lock, so notifications keep the order of the
        // changes.
        if (!impl_->shared) {
            next.Version = impl_->controls[control].Version + 1;
            impl_->controls[control] = next;
            impl_->NotifyControl(control, source);
            return S_OK;
        }
    }
    // The service's process decides; its answer is what this process then holds.
    device_channel::AudioChange change;
    // Built from the local copy, after the lock has been released. Holding it during the call
    // would block Take, should a report come in before the answer does.
    change.value = ValueOf(control, next);
    change.process = source.ProcessId;
    std::memcpy(change.context, &source.Context, sizeof change.context);
    device_channel::AudioValue now;
    const NTSTATUS status = device_route::ServiceAudioSet(change, &now);
    if (status == STATUS_DEVICE_REMOVED) {
        // The service is gone: this process goes on with the values it has.
        impl_->shared = false;
        // Starts over with the flag cleared, so the second pass takes the local branch and the
        // recursion ends there. The edit runs again on the control as it now is, which is why it
        // must not keep results from its first run.
        return Change(control, edit, source);
    }
    if (!NT_SUCCESS(status)) return E_INVALIDARG;
    impl_->Take(now, &source);
    return S_OK;
}

// The values come in index order, so position i holds control i.
std::vector<device_channel::AudioValue> CardAudio::SharedValues()
{
    std::lock_guard guard(impl_->lock);
    std::vector<device_channel::AudioValue> values;
    for (size_t i = 0; i < impl_->controls.size(); ++i) values.push_back(ValueOf(static_cast<int>(i), impl_->controls[i]));
    return values;
}

bool CardAudio::SharedValue(int control, device_channel::AudioValue* value)
{
    ControlState state;
    if (!Control(control, &state)) return false;
    *value = ValueOf(control, state);
    return true;
}

// Applies another process's request through the ordinary setters, so kind, channel count and range
// are checked as for a local call. The version in the request is not used; the control's own goes
// up and is returned in now.
NTSTATUS CardAudio::SetShared(const device_channel::AudioChange& change, device_channel::AudioValue* now)
{
    const device_channel::AudioValue& value = change.value;
    const int control = static_cast<int>(value.control);
    const ChangeSource source = SourceOf(change);
    ControlState state;
    if (!Control(control, &state)) return STATUS_INVALID_PARAMETER;
    HRESULT hr = E_INVALIDARG;
    // The kind of the stored control picks the setter, not anything in the request, so fields that
    // do not belong to that kind are ignored.
    switch (state.Kind) {
    case ControlKind::Level: hr = SetLevels(control, value.level, value.channels, source); break;
    case ControlKind::Mute:
    case ControlKind::OnOff: hr = SetOn(control, value.on ? TRUE : FALSE, source); break;
    case ControlKind::Selector: hr = SetSelection(control, value.selection, source); break;
    }
    if (FAILED(hr) || !SharedValue(control, now)) return STATUS_INVALID_PARAMETER;
    // In effect (every observer here told, the card's levels among them) before the asker hears back.
    Flush();
    return STATUS_SUCCESS;
}

// Construction order is part of the contract. A control's index identifies it to other processes,
// and a part's id goes into the endpoint ids, so new controls and parts belong at the end.
CardAudio::CardAudio() : impl_(std::make_unique<Impl>())
{
    Impl& m = *impl_;
    NamedControls& n = named_;

    // Playback: five sources, each volume then mute, into the mix; then treble, bass, mute, volume and the
    // digital input switch to the speaker jack; the headphone and digital outputs share the mix.
    const UINT sum = m.AddPart(Subunit, KSNODETYPE_SUM, u"Playback Mix");
    // Each row says where the new control indices are to be written. Indices are used and not
    // pointers to the controls, because the vector grows as they are added.
    struct Source {
        const char16_t* Name;
        GUID Type;
        int *Volume, *Mute;
    };
    int midiVolume = 0;
    const Source sources[] = {
        {u"Wave", KSNODETYPE_LEGACY_AUDIO_CONNECTOR, &n.WaveVolume, &n.WaveMute},
        {u"Line In", KSNODETYPE_LINE_CONNECTOR, &n.LineVolume, &n.LineMute},
        {u"Microphone", KSNODETYPE_MICROPHONE, &n.MicVolume, &n.MicMute},
        {u"CD", KSNODETYPE_CD_PLAYER, &n.CdVolume, &n.CdMute},
        {u"SPDIF In", KSNODETYPE_SPDIF_INTERFACE, &n.SpdifInVolume, &n.SpdifInMute},
    };
    for (const Source& s : sources) {
        const std::u16string name = s.Name;
        const UINT pin = m.AddPart(Connector, s.Type, name);
        *s.Volume = m.Level(2, -34.5f, 12.0f, 1.5f, 0.0f);
        *s.Mute = m.Mute();
        const UINT volume = m.AddPart(Subunit, KSNODETYPE_VOLUME, name + u" Volume", {*s.Volume});
        const UINT mute = m.AddPart(Subunit, KSNODETYPE_MUTE, name + u" Mute", {*s.Mute});
        m.Link(pin, volume);
        m.Link(volume, mute);
        m.Link(mute, sum);
    }
    // MIDI plays through winmm only: a line with controls of its own, no part of the topology.
    n.MidiVolume = midiVolume = m.Level(2, -34.5f, 12.0f, 1.5f, 0.0f);
    n.MidiMute = m.Mute();

    n.Treble = m.Level(2, -12.0f, 12.0f, 0.5f, 0.0f, IID_IAudioTreble);
    n.Bass = m.Level(2, -12.0f, 12.0f, 0.5f, 0.0f, IID_IAudioBass);
    n.MasterMute = m.Mute();
    n.MasterVolume = m.Level(8, -64.0f, 0.0f, 0.5f, -12.0f);
    n.DigitalSwitch = m.AddControl(ControlKind::OnOff, IID_IAudioAutoGainControl, 1, 0, 0, 0, 0);
    const UINT treble = m.AddPart(Subunit, KSNODETYPE_TONE, u"Treble", {n.Treble});
    const UINT bass = m.AddPart(Subunit, KSNODETYPE_TONE, u"Bass", {n.Bass});
    const UINT masterMute = m.AddPart(Subunit, KSNODETYPE_MUTE, u"Master Mute", {n.MasterMute});
    const UINT masterVolume = m.AddPart(Subunit, KSNODETYPE_VOLUME, u"Master Volume", {n.MasterVolume});
    const UINT digitalSwitch = m.AddPart(Subunit, KSNODETYPE_AGC, u"Digital Input Switch", {n.DigitalSwitch});
    const UINT speakerPin = m.AddPart(Connector, KSNODETYPE_SPEAKER, u"Speakers");
    // Linked before the headphone and digital outputs, which makes treble the mix's first outgoing
    // part. BypassSpeakerMix relies on that to find the speakers' path.
    m.Link(sum, treble);
    m.Link(treble, bass);
    m.Link(bass, masterMute);
    m.Link(masterMute, masterVolume);
    m.Link(masterVolume, digitalSwitch);
    m.Link(digitalSwitch, speakerPin);

    const int headphoneVolume = m.Level(2, -64.0f, 0.0f, 0.5f, -12.0f);
    const int headphoneMute = m.Mute();
    const UINT hpMute = m.AddPart(Subunit, KSNODETYPE_MUTE, u"Headphone Mute", {headphoneMute});
    const UINT hpVolume = m.AddPart(Subunit, KSNODETYPE_VOLUME, u"Headphone Volume", {headphoneVolume});
    const UINT headphonePin = m.AddPart(Connector, KSNODETYPE_HEADPHONES, u"Headphones");
    m.Link(sum, hpMute);
    m.Link(hpMute, hpVolume);
    m.Link(hpVolume, headphonePin);

    const int digitalOutMute = m.Mute();
    // The digital output has no volume node: its endpoint volume is the service's own.
    const int digitalOutVolume = m.Level(2, -64.0f, 0.0f, 0.5f, 0.0f);
    const UINT doMute = m.AddPart(Subunit, KSNODETYPE_MUTE, u"Digital Output Mute", {digitalOutMute});
    const UINT digitalOutPin = m.AddPart(Connector, KSNODETYPE_SPDIF_INTERFACE, u"Digital Output");
    m.Link(sum, doMute);
    m.Link(doMute, digitalOutPin);

    // Recording: three inputs into the input selector, which feeds the capture pin.
    n.RecordSelect = m.AddControl(ControlKind::Selector, IID_IAudioInputSelector, 1, 0, 0, 0, 0);
    const UINT mux = m.AddPart(Subunit, KSNODETYPE_MUX, u"Input Select", {n.RecordSelect});
    const UINT capturePin = m.AddPart(Connector, KSNODETYPE_LEGACY_AUDIO_CONNECTOR, u"Recording");
    m.Link(mux, capturePin);

    n.RecordLineVolume = m.Level(2, -34.5f, 12.0f, 1.5f, 0.0f);
    const int lineRecMute = m.Mute();
    const UINT lineInPin = m.AddPart(Connector, KSNODETYPE_LINE_CONNECTOR, u"Line In");
    const UINT lineRecVolume = m.AddPart(Subunit, KSNODETYPE_VOLUME, u"Line In Record Volume", {n.RecordLineVolume});
    const UINT lineRecMutePart = m.AddPart(Subunit, KSNODETYPE_MUTE, u"Line In Record Mute", {lineRecMute});
    m.Link(lineInPin, lineRecVolume);
    m.Link(lineRecVolume, lineRecMutePart);
    m.Link(lineRecMutePart, mux);
    // The selector is fed by the last part of the input's chain, so that part's id is what
    // SetSelection accepts. The digital input below has no mute node and uses its volume part
    // instead.
    n.RecordLineInput = lineRecMutePart;

    const int micBoost = m.AddControl(ControlKind::OnOff, IID_IAudioAutoGainControl, 1, 0, 0, 0, 0);
    n.RecordMicBoost = micBoost;
    n.RecordMicVolume = m.Level(2, -34.5f, 12.0f, 1.5f, 0.0f);
    const int micRecMute = m.Mute();
    const UINT micPin = m.AddPart(Connector, KSNODETYPE_MICROPHONE, u"Microphone");
    const int micLoudness = m.AddControl(ControlKind::OnOff, IID_IAudioLoudness, 1, 0, 0, 0, 0);
    // One part with two switches: the boost and the microphone's loudness.
    const UINT micBoostPart = m.AddPart(Subunit, KSNODETYPE_AGC, u"Mic Boost", {micBoost, micLoudness});
    const UINT micRecVolume = m.AddPart(Subunit, KSNODETYPE_VOLUME, u"Microphone Record Volume", {n.RecordMicVolume});
    const UINT micRecMutePart = m.AddPart(Subunit, KSNODETYPE_MUTE, u"Microphone Record Mute", {micRecMute});
    m.Link(micPin, micBoostPart);
    m.Link(micBoostPart, micRecVolume);
    m.Link(micRecVolume, micRecMutePart);
    m.Link(micRecMutePart, mux);
    n.RecordMicInput = micRecMutePart;

    n.RecordDigitalVolume = m.Level(2, -34.5f, 12.0f, 1.5f, 0.0f);
    // The digital input has no mute node: its endpoint mute is the service's own.
    const int digitalInMute = m.Mute();
    const UINT digitalInPin = m.AddPart(Connector, KSNODETYPE_SPDIF_INTERFACE, u"Digital Input");
    const UINT digitalRecVolume = m.AddPart(Subunit, KSNODETYPE_VOLUME, u"Digital Input Record Volume", {n.RecordDigitalVolume});
    m.Link(digitalInPin, digitalRecVolume);
    m.Link(digitalRecVolume, mux);
    n.RecordDigitalInput = digitalRecVolume;

    // What the speakers play, recorded back: no jack, so no endpoint of its own.
    n.RecordStereoMixVolume = m.Level(2, -34.5f, 12.0f, 1.5f, 0.0f);
    n.RecordStereoMixMute = m.Mute();
    const UINT stereoMixPin = m.AddPart(Connector, KSNODETYPE_LEGACY_AUDIO_CONNECTOR, u"Stereo Mix");
    const UINT stereoMixVolume = m.AddPart(Subunit, KSNODETYPE_VOLUME, u"Stereo Mix Record Volume", {n.RecordStereoMixVolume});
    const UINT stereoMixMute = m.AddPart(Subunit, KSNODETYPE_MUTE, u"Stereo Mix Record Mute", {n.RecordStereoMixMute});
    m.Link(stereoMixPin, stereoMixVolume);
    m.Link(stereoMixVolume, stereoMixMute);
    m.Link(stereoMixMute, mux);
    n.RecordStereoMixInput = stereoMixMute;
    // The line input is selected at first; without this the selection would be 0, which is no
    // part's id.
    m.controls[n.RecordSelect].Selection = lineRecMutePart;

    struct EndpointRow {
        const char16_t* Name;
        EDataFlow Flow;
        GUID NodeType;
        DWORD FormFactor;
        DWORD State;
        UINT Connector;
        int Volume, Mute;
    };
    // A row's position becomes the endpoint's index, which kSpeakers and kDigitalInput rely on, as
    // do the volume registrations and the state observers.
    const EndpointRow rows[kEndpointCount] = {
        {u"Speakers", eRender, KSNODETYPE_SPEAKER, Speakers, DEVICE_STATE_ACTIVE, speakerPin, n.MasterVolume, n.MasterMute},
        {u"Headphones", eRender, KSNODETYPE_HEADPHONES, Headphones, DEVICE_STATE_UNPLUGGED, headphonePin, headphoneVolume,
         headphoneMute},
        {u"Digital Output", eRender, KSNODETYPE_SPDIF_INTERFACE, SPDIF, DEVICE_STATE_ACTIVE, digitalOutPin, digitalOutVolume,
         digitalOutMute},
        {u"Line In", eCapture, KSNODETYPE_LINE_CONNECTOR, LineLevel, DEVICE_STATE_ACTIVE, lineInPin, n.RecordLineVolume,
         lineRecMute},
        {u"Microphone", eCapture, KSNODETYPE_MICROPHONE, Microphone, DEVICE_STATE_UNPLUGGED, micPin, n.RecordMicVolume,
         micRecMute},
        {u"Digital Input", eCapture, KSNODETYPE_SPDIF_INTERFACE, SPDIF, DEVICE_STATE_ACTIVE, digitalInPin,
         n.RecordDigitalVolume, digitalInMute},
    };
    for (const EndpointRow& row : rows) {
        EndpointInfo ep{};  // its id and GUID once the card is known
        ep.Name = row.Name;
        ep.Flow = row.Flow;
        ep.NodeType = row.NodeType;
        ep.FormFactor = row.FormFactor;
        ep.State = row.State;
        ep.Connector = row.Connector;
        ep.Volume = row.Volume;
        ep.Mute = row.Mute;
        ep.Format = StereoFormat();
        ep.PhysicalSpeakers = ep.FullRangeSpeakers = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
        m.endpoints.push_back(ep);
    }
    m.sumPart = sum;
    m.muxPart = mux;
    // Saved last, when all links and the selection are in place; anything set up after this point
    // would be lost at the first Reset.
    m.initialControls = m.controls;
    m.initialEndpoints = m.endpoints;
    m.initialParts = m.parts;
    m.initialNextLocalId = m.nextLocalId;
}

// Returns controls, endpoints and parts to their built state without telling anyone. Clients,
// registrations and observers stay, and so does the link to the service.
void CardAudio::Reset()
{
    // Lets notifications of earlier changes go out before the model is replaced. It comes before
    // the lock because a running callback may need the model.
    Flush();
    {
        std::lock_guard guard(impl_->lock);
        impl_->controls = impl_->initialControls;
        impl_->endpoints = impl_->initialEndpoints;
        impl_->parts = impl_->initialParts;
        // Restored so that what is added after a reset gets the same ids again: the first new part
        // is 42 each time, and an endpoint on the same device then keeps its id from one round to
        // the next.
        impl_->nextLocalId = impl_->initialNextLocalId;
        impl_->addedSources.clear();
        impl_->card.reset();  // learned again when next needed: the machine may have changed
    }
    impl_->mixerSpeakerChannels = kDefaultMixerSpeakerChannels;
}

void CardAudio::SetMixerSpeakerChannels(UINT count)
{
    // Held between 1 and the size of the level arrays, so a count of 0 becomes 1.
    impl_->mixerSpeakerChannels = std::clamp<UINT>(count, 1, kMaxControlChannels);
}

UINT CardAudio::MixerSpeakerChannels() const { return impl_->mixerSpeakerChannels; }

std::optional<PublishedAudioDevice> CardAudio::Card()
{
    // Learn takes the lock itself, so it has to come before the guard. The same holds for the
    // other methods that call it.
    if (!impl_->Learn()) return std::nullopt;
    std::lock_guard guard(impl_->lock);
    return impl_->card;
}

std::vector<EndpointInfo> CardAudio::Endpoints()
{
    // Without a card the endpoints exist in the model but have no ids, so callers are shown none
    // at all.
    if (!impl_->Learn()) return {};
    std::lock_guard guard(impl_->lock);
    return impl_->endpoints;
}

bool CardAudio::Endpoint(int index, EndpointInfo* info)
{
    if (!impl_->Learn()) return false;
    std::lock_guard guard(impl_->lock);
    if (index < 0 || index >= static_cast<int>(impl_->endpoints.size())) return false;
    *info = impl_->endpoints[index];
    return true;
}

// Returns -1 when nothing matches or the card is unknown. Endpoints are only appended, so an index
// stays good until Reset.
int CardAudio::FindEndpoint(std::u16string_view id)
{
    if (!impl_->Learn()) return -1;
    std::lock_guard guard(impl_->lock);
    for (size_t i = 0; i < impl_->endpoints.size(); ++i)
        if (WideEqualNoCase(impl_->endpoints[i].Id, id)) return static_cast<int>(i);
    return -1;
}

bool CardAudio::Part(UINT localId, PartInfo* part)
{
    std::lock_guard guard(impl_->lock);
    auto found = impl_->parts.find(localId);
    if (found == impl_->parts.end()) return false;
    *part = found->second;
    return true;
}

std::vector<UINT> CardAudio::PartIds()
{
    std::lock_guard guard(impl_->lock);
    // The map is ordered by id, so the ids come out ascending, in the order the parts were made.
    std::vector<UINT> ids;
    for (const auto& entry : impl_->parts) ids.push_back(entry.first);
    return ids;
}

// Needs no card in the device tree: controls exist and can be changed before Learn has succeeded.
bool CardAudio::Control(int index, ControlState* state)
{
    std::lock_guard guard(impl_->lock);
    if (index < 0 || index >= static_cast<int>(impl_->controls.size())) return false;
    *state = impl_->controls[index];
    return true;
}

std::u16string CardAudio::AdapterTopologyId()
{
    const std::optional<PublishedAudioDevice> card = Card();
    return card ? std::u16string(u"{2}.\\\\?\\") + WideLowerAscii(card->InstanceId) + u"#topology" : std::u16string();
}

// Sets every channel or none: the count must equal the control's, and one level out of range
// refuses the whole call.
HRESULT CardAudio::SetLevels(int control, const float* db, UINT count, const ChangeSource& source)
{
    return Change(control, [&](ControlState& c) {
        if (c.Kind != ControlKind::Level || count != c.Channels) return E_INVALIDARG;
        for (UINT i = 0; i < count; ++i)
            if (!(db[i] >= c.MinDb && db[i] <= c.MaxDb)) return E_INVALIDARG;  // NaN refused too
        std::copy(db, db + count, c.Level);
        return S_OK;
    }, source);
}

HRESULT CardAudio::SetLevel(int control, UINT channel, float db, const ChangeSource& source)
{
    return Change(control, [&](ControlState& c) {
        if (c.Kind != ControlKind::Level || channel >= c.Channels) return E_INVALIDARG;
        // The test is negated as in SetLevels, since a NaN fails both comparisons and would slip
        // through the plain form. The other channels keep their levels.
        if (!(db >= c.MinDb && db <= c.MaxDb)) return E_INVALIDARG;
        c.Level[channel] = db;
        return S_OK;
    }, source);
}

HRESULT CardAudio::SetOn(int control, BOOL on, const ChangeSource& source)
{
    return Change(control, [&](ControlState& c) {
        if (c.Kind != ControlKind::Mute && c.Kind != ControlKind::OnOff) return E_INVALIDARG;
        // Any nonzero value becomes TRUE, so listeners and other processes see one form.
        c.On = on ? TRUE : FALSE;
        return S_OK;
    }, source);
}

HRESULT CardAudio::SetSelection(int control, UINT localId, const ChangeSource& source)
{
    // Called under the service's lock: the parts never change.
    return Change(control, [&](ControlState& c) {
        if (c.Kind != ControlKind::Selector) return E_INVALIDARG;
        // Only a part that feeds the selector directly can be chosen. For the line input that is
        // its mute, part 32; its jack, part 30, is refused because it reaches the selector through
        // other parts.
        bool isInput = false;
        for (const auto& [id, part] : impl_->parts)
            if (std::find(part.Controls.begin(), part.Controls.end(), control) != part.Controls.end())
                isInput = std::find(part.Incoming.begin(), part.Incoming.end(), localId) != part.Incoming.end();
        if (!isInput) return E_INVALIDARG;
        c.Selection = localId;
        return S_OK;
    }, source);
}

// Moves the loudest channel to db and the others by the same amount, which keeps the balance until
// a channel reaches the end of the range.
HRESULT CardAudio::SetMaster(int endpoint, float db, const ChangeSource& source)
{
    int control = -1;
    {
        // The guard's scope ends before Change, which takes the same non-recursive mutex.
        std::lock_guard guard(impl_->lock);
        if (endpoint < 0 || endpoint >= static_cast<int>(impl_->endpoints.size())) return E_INVALIDARG;
        control = impl_->endpoints[endpoint].Volume;
    }
    // Called under the service's lock, with the control as it is.
    return Change(control, [&](ControlState& c) {
        if (!(db >= c.MinDb && db <= c.MaxDb)) return E_INVALIDARG;
        // Taken once, before the loop. With channels at -10 and -16 dB and a target of -4, delta
        // is 6 and they become -4 and -10. Going down to -64 from there, the second would reach
        // -70 and is held at the control's minimum.
        const float delta = db - impl_->MasterLocked(endpoint);
        for (UINT i = 0; i < c.Channels; ++i) c.Level[i] = std::clamp(c.Level[i] + delta, c.MinDb, c.MaxDb);
        return S_OK;
    }, source);
}

float CardAudio::MasterDb(int endpoint)
{
    std::lock_guard guard(impl_->lock);
    // An unknown endpoint gives 0 dB, which can also be a real level, so callers need to check the
    // index themselves.
    if (endpoint < 0 || endpoint >= static_cast<int>(impl_->endpoints.size())) return 0.0f;
    return impl_->MasterLocked(endpoint);
}

void CardAudio::SetEndpointState(int endpoint, DWORD state)
{
    // The result does not matter here: without a card the state is still stored, only not
    // announced.
    impl_->Learn();
    std::lock_guard guard(impl_->lock);
    if (endpoint < 0 || endpoint >= static_cast<int>(impl_->endpoints.size())) return;
    EndpointInfo& ep = impl_->endpoints[endpoint];
    // Repeating the present state sends nothing, unlike setting a control to the value it has.
    if (ep.State == state) return;
    ep.State = state;
    if (ep.Id.empty()) return;  // nobody can know an endpoint of a card the tree does not show
    impl_->NotifyClients([id = ep.Id, state](IMMNotificationClient* client) { client->OnDeviceStateChanged(id.c_str(), state); },
                         endpoint);
}

// Adds a line jack with a volume for each name. With sharedMute one mute part stands between all
// these volumes and the mix; otherwise each source has its own. The entries kept for
// AddedPlaybackSources then name the shared control in every row.
void CardAudio::AddPlaybackSources(const std::vector<std::u16string>& names, bool sharedMute)
{
    std::lock_guard guard(impl_->lock);
    Impl& m = *impl_;
    UINT shared = 0;
    int sharedControl = -1;
    if (sharedMute) {
        sharedControl = m.Mute();
        shared = m.AddPart(Subunit, KSNODETYPE_MUTE, u"Shared Mute", {sharedControl});
        // The shared mute is joined to the mix once, here; the loop only links volumes to it.
        m.Link(shared, m.sumPart);
    }
    for (const std::u16string& name : names) {
        const UINT pin = m.AddPart(Connector, KSNODETYPE_LINE_CONNECTOR, name);
        const int level = m.Level(2, -34.5f, 12.0f, 1.5f, 0.0f);
        const UINT volume = m.AddPart(Subunit, KSNODETYPE_VOLUME, name + u" Volume", {level});
        m.Link(pin, volume);
        int muteControl = sharedControl;
        if (sharedMute) {
            m.Link(volume, shared);
        } else {
            muteControl = m.Mute();
            const UINT mute = m.AddPart(Subunit, KSNODETYPE_MUTE, name + u" Mute", {muteControl});
            m.Link(volume, mute);
            m.Link(mute, m.sumPart);
        }
        m.addedSources.push_back({name, level, muteControl});
    }
}

std::vector<PlaybackSource> CardAudio::AddedPlaybackSources()
{
    std::lock_guard guard(impl_->lock);
    return impl_->addedSources;
}

int CardAudio::AddCaptureEndpoint(const std::u16string& name, bool withParts, const std::u16string& device)
{
    impl_->Learn();
    std::lock_guard guard(impl_->lock);
    Impl& m = *impl_;
    // Without parts, the endpoint's volume control exists but no topology part shows it, and the
    // jack itself feeds the selector. In either case the part linked to the selector is the one
    // that SetSelection accepts.
    return m.AddEndpoint(kDigitalInput, name, KSNODETYPE_LINE_CONNECTOR, device, [&](const EndpointInfo& ep) {
        if (withParts) {
            const UINT volume = m.AddPart(Subunit, KSNODETYPE_VOLUME, name + u" Record Volume", {ep.Volume});
            m.Link(ep.Connector, volume);
            m.Link(volume, m.muxPart);
        } else {
            m.Link(ep.Connector, m.muxPart);
        }
    });
}

int CardAudio::AddRenderEndpoint(const std::u16string& name, const std::u16string& device)
{
    impl_->Learn();
    std::lock_guard guard(impl_->lock);
    // Its own speaker jack, fed by nothing of this card's mix.
    return impl_->AddEndpoint(kSpeakers, name, KSNODETYPE_SPEAKER, device, [](const EndpointInfo&) {});
}

// Finds the source by the name of its jack and cuts it from the mix; its other links stay, so the
// jack still leads to its volume and mute. A name that leads nowhere near the mix changes nothing.
void CardAudio::DetachPlaybackSource(const std::u16string& name)
{
    std::lock_guard guard(impl_->lock);
    Impl& m = *impl_;
    // Names are not unique: "Line In" is both a playback source and a recording jack. A recording
    // jack's path ends at the capture pin without meeting the mix, and the search then goes on
    // with the next part.
    for (auto& [id, part] : m.parts) {
        if (part.Type != Connector || part.Name != name) continue;
        // Along the source's parts to the one that feeds the mix.
        for (UINT at = id; !m.parts[at].Outgoing.empty();) {
            const std::vector<UINT>& next = m.parts[at].Outgoing;
            if (std::find(next.begin(), next.end(), m.sumPart) != next.end()) {
                // Sources behind a shared mute meet the mix at that one part, so this cuts them
                // all. The return has to follow, because the unlink has just changed the list that
                // next refers to.
                m.Unlink(at, m.sumPart);
                return;
            }
            at = next.front();
        }
    }
}

void CardAudio::BypassSpeakerMix()
{
    std::lock_guard guard(impl_->lock);
    Impl& m = *impl_;
    const PartInfo& sum = m.parts[m.sumPart];
    if (sum.Incoming.empty() || sum.Outgoing.empty()) return;
    // Copied out before the links change, since sum refers to the stored part. As built, first is
    // the wave source's mute and speakers is the treble part; afterwards the treble is fed by that
    // mute alone, and the headphone and digital outputs stay on the mix.
    const UINT first = sum.Incoming.front(), speakers = sum.Outgoing.front();
    m.Unlink(m.sumPart, speakers);
    m.Link(first, speakers);
}

void CardAudio::SetEndpointName(int endpoint, std::u16string name)
{
    impl_->Learn();
    std::lock_guard guard(impl_->lock);
    if (endpoint < 0 || endpoint >= static_cast<int>(impl_->endpoints.size())) return;
    EndpointInfo& ep = impl_->endpoints[endpoint];
    // The id does not depend on the name, so clients keep finding the endpoint under the id they
    // know.
    ep.Name = std::move(name);
    if (ep.Id.empty()) return;
    impl_->NotifyClients([id = ep.Id](IMMNotificationClient* client) { client->OnPropertyValueChanged(id.c_str(), PKEY_Device_DeviceDesc); });
}

// Stores the setting without notifying any client.
void CardAudio::SetEndpointJackKnob(int endpoint, BOOL on)
{
    std::lock_guard guard(impl_->lock);
    if (endpoint < 0 || endpoint >= static_cast<int>(impl_->endpoints.size())) return;
    impl_->endpoints[endpoint].JackKnob = on;
}

void CardAudio::SetDeviceFormat(int endpoint, const WAVEFORMATEXTENSIBLE& format, DWORD physical, DWORD fullRange)
{
    impl_->Learn();
    std::lock_guard guard(impl_->lock);
    if (endpoint < 0 || endpoint >= static_cast<int>(impl_->endpoints.size())) return;
    EndpointInfo& ep = impl_->endpoints[endpoint];
    ep.Format = format;
    ep.PhysicalSpeakers = physical;
    ep.FullRangeSpeakers = fullRange;
    if (ep.Id.empty()) return;
    // Clients are told one property at a time, and only after all three values are stored, so
    // whoever reads them on the first call finds a consistent set.
    for (const PROPERTYKEY& key :
         {PKEY_AudioEngine_DeviceFormat, PKEY_AudioEndpoint_PhysicalSpeakers, PKEY_AudioEndpoint_FullRangeSpeakers})
        impl_->NotifyClients([id = ep.Id, key](IMMNotificationClient* client) { client->OnPropertyValueChanged(id.c_str(), key); });
}

void CardAudio::RegisterClient(IMMNotificationClient* client)
{
    impl_->Register(impl_->clients, client, IID_IMMNotificationClient);
}

HRESULT CardAudio::UnregisterClient(IMMNotificationClient* client) { return impl_->Unregister(impl_->clients, client); }

void CardAudio::RegisterVolume(int endpoint, IAudioEndpointVolumeCallback* callback)
{
    impl_->Register(impl_->RegsOf(impl_->volumeRegs, endpoint), callback, IID_IAudioEndpointVolumeCallback);
}

HRESULT CardAudio::UnregisterVolume(int endpoint, IAudioEndpointVolumeCallback* callback)
{
    // Once this returns on a thread other than the delivery thread, the callback is no longer
    // running for this endpoint and will not be called for it again.
    return impl_->Unregister(impl_->RegsOf(impl_->volumeRegs, endpoint), callback);
}

void CardAudio::RegisterPart(UINT localId, REFIID iid, IControlChangeNotify* notify)
{
    impl_->Register(impl_->RegsOf(impl_->partRegs, localId), notify, iid);
}

HRESULT CardAudio::UnregisterPart(UINT localId, IControlChangeNotify* notify)
{
    return impl_->Unregister(impl_->RegsOf(impl_->partRegs, localId), notify);
}

int CardAudio::AddObservers(ControlObserver onControl, StateObserver onState)
{
    std::lock_guard guard(impl_->lock);
    // Cookies count up and are not reused, even after Reset, so a stale one cannot remove somebody
    // else's observer.
    const int cookie = impl_->nextObserver++;
    auto observer = std::make_shared<Impl::Observer>();
    observer->Cookie = cookie;
    observer->OnControl = std::move(onControl);
    observer->OnState = std::move(onState);
    impl_->observers.push_back(std::move(observer));
    return cookie;
}

// An unknown cookie is harmless: nothing matches and only the wait is left.
void CardAudio::RemoveObservers(int cookie)
{
    {
        std::lock_guard guard(impl_->lock);
        auto& list = impl_->observers;
        for (auto it = list.begin(); it != list.end();) {
            if ((*it)->Cookie == cookie) {
                (*it)->Alive = false;
                it = list.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Comes after the lock is released, as in Unregister. The caller may then destroy what the
    // callbacks refer to, unless it is itself running inside one on the delivery thread.
    impl_->WaitForDelivery();
}

void CardAudio::Flush() { impl_->Flush(); }

}  // namespace cardaudio
