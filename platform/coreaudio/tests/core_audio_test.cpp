/*
 * Exercises the simulated core audio from two sides: through the COM interfaces an application
 * uses, and through CardAudio and the CoreAudioSim_ calls that play the hardware, the user or
 * another process. The fixture publishes a card, resets the simulation, registers the class and
 * creates an enumerator, from which tests go on to devices, stores, volumes and topologies. Sinks
 * record what they are told under a mutex, and tests call a flush before judging what changes made
 * elsewhere have brought. The simulated state is shared by the whole process, so tests start and
 * end with a reset.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/wide_string.h"
#include "platform/com/com_runtime.h"
#include "platform/com/testing/task_string.h"
#include "platform/coreaudio/core_audio_sim.h"
#include "platform/coreaudio/testing/property_text.h"
#include "platform/coreaudio/testing/test_card.h"
#include "platform/ks/ks_guids.h"

using namespace cardaudio;
using namespace coreaudio_testing;

namespace {

// Owns one COM reference and releases it at the end of the scope, also when an ASSERT returns
// early from the test.
template <class T>
struct Ref {
    T* p = nullptr;
    ~Ref()
    {
        // A failed call leaves the pointer null, so there may be nothing to release.
        if (p) p->Release();
    }
    // Gives an out parameter the bare slot without releasing what it holds, so use it on an empty
    // Ref.
    T** operator&() { return &p; }
    T* operator->() { return p; }
    // Lends the pointer for a call such as PropertyText(store, ...); the Ref keeps the reference.
    operator T*() { return p; }
};

class CoreAudioTest : public ::testing::Test {
protected:
    // The reset comes first so that the card is learned afresh from the tree, where card_ already
    // stands. The class must be registered before CoCreateInstance can find it.
    void SetUp() override
    {
        CoreAudioSim_Reset();
        cookie_ = CoreAudioSim_Register();
        ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_IMMDeviceEnumerator,
                                   reinterpret_cast<void**>(&enumerator_)),
                  S_OK);
    }
    void TearDown() override
    {
        // Lets notifications on their way finish before the registration and the state behind them
        // go. enumerator_ is released later still, with the fixture's members, and before card_ as
        // they are destroyed in reverse order.
        CoreAudioSim_Flush();
        CoRevokeClassObject(cookie_);
        CoreAudioSim_Reset();
    }

    // Descriptions of the endpoints a filter selects, in the collection's order, so that a test
    // compares both content and order.
    std::vector<std::u16string> Names(EDataFlow flow, DWORD mask)
    {
        Ref<IMMDeviceCollection> list;
        EXPECT_EQ(enumerator_->EnumAudioEndpoints(flow, mask, &list), S_OK);
        UINT count = 0;
        list->GetCount(&count);
        std::vector<std::u16string> names;
        for (UINT i = 0; i < count; ++i) {
            Ref<IMMDevice> device;
            Ref<IPropertyStore> store;
            PROPVARIANT value;
            list->Item(i, &device);
            device->OpenPropertyStore(STGM_READ, &store);
            store->GetValue(PKEY_Device_DeviceDesc, &value);
            names.push_back(value.pwszVal);
            // The name has been copied into the vector; this frees the store's string before the
            // next round.
            PropVariantClear(&value);
        }
        return names;
    }

    // Goes from the index to the endpoint's id and from there through GetDevice, the way an
    // application would, so it also serves endpoints added during a test. The caller owns the
    // returned reference and puts it straight into a Ref's p; the result is null when the lookup
    // fails.
    IMMDevice* Endpoint(EndpointIndex index)
    {
        EndpointInfo info;
        CardAudio::Get().Endpoint(index, &info);
        IMMDevice* device = nullptr;
        EXPECT_EQ(enumerator_->GetDevice(info.Id.c_str(), &device), S_OK);
        return device;
    }

    PublishedTestCard card_;  // in the device tree before core audio first looks
    Ref<IMMDeviceEnumerator> enumerator_;
    DWORD cookie_ = 0;
};

TEST_F(CoreAudioTest, EndpointsOfEachFlowAndStateAsTheCardHasThem)
{
    using List = std::vector<std::u16string>;
    EXPECT_EQ(Names(eRender, DEVICE_STATE_ACTIVE), (List{u"Speakers", u"Digital Output"}));
    // 9 is active (1) or unplugged (8), which brings in the headphones: they start unplugged.
    EXPECT_EQ(Names(eRender, 9), (List{u"Speakers", u"Headphones", u"Digital Output"}));
    EXPECT_EQ(Names(eCapture, DEVICE_STATE_ACTIVE), (List{u"Line In", u"Digital Input"}));
    EXPECT_EQ(Names(eAll, DEVICE_STATE_UNPLUGGED), (List{u"Headphones", u"Microphone"}));

    Ref<IMMDeviceCollection> list;
    // A mask without a state bit is refused as an argument instead of giving an empty list.
    EXPECT_EQ(enumerator_->EnumAudioEndpoints(eRender, 0, &list), E_INVALIDARG);
    Ref<IMMDevice> none;
    // The id is well formed but belongs to no endpoint, so the answer is "not found", not a bad
    // argument.
    EXPECT_EQ(enumerator_->GetDevice(u"{0.0.0.00000000}.{00000000-0000-0000-0000-000000000000}", &none), E_NOTFOUND);
}

// The identity every endpoint carries is the card's own, as its node in the device tree names it.
TEST_F(CoreAudioTest, EndpointPropertiesCarryTheCardIdentityTheDeviceTreeShows)
{
    Ref<IMMDevice> speakers;
    speakers.p = Endpoint(kSpeakers);
    Ref<IPropertyStore> store;
    ASSERT_EQ(speakers->OpenPropertyStore(STGM_READ, &store), S_OK);
    // The friendly name is composed from endpoint and card: "Speakers (Test Card [00C3])".
    EXPECT_EQ(PropertyText(store, PKEY_Device_FriendlyName), u"Speakers (" + std::u16string(kTestCardName) + u")");
    EXPECT_EQ(PropertyText(store, PKEY_DeviceInterface_FriendlyName), kTestCardName);
    EXPECT_EQ(PropertyText(store, PKEY_Endpoint_DeviceInstanceId), kTestCardInstanceId);
    PROPVARIANT value;
    ASSERT_EQ(store->GetValue(PKEY_AudioEndpoint_FormFactor, &value), S_OK);
    EXPECT_EQ(value.vt, VT_UI4);
    EXPECT_EQ(value.ulVal, static_cast<ULONG>(Speakers));
    // The variant is reused without clearing because a VT_UI4 owns no memory.
    ASSERT_EQ(store->GetValue(PKEY_AudioEngine_DeviceFormat, &value), S_OK);
    ASSERT_EQ(value.vt, VT_BLOB);
    // Asserted, not expected: the cast below reads a whole WAVEFORMATEXTENSIBLE from the blob.
    // Mask 0x3 is front left and front right, plain stereo.
    ASSERT_EQ(value.blob.cbSize, sizeof(WAVEFORMATEXTENSIBLE));
    EXPECT_EQ(reinterpret_cast<WAVEFORMATEXTENSIBLE*>(value.blob.pBlobData)->dwChannelMask, 0x3u);
    PropVariantClear(&value);
    // The adapter's topology is named after the card's instance too.
    Ref<IDeviceTopology> topology;
    ASSERT_EQ(speakers->Activate(IID_IDeviceTopology, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&topology)), S_OK);
    Ref<IConnector> plug;
    ASSERT_EQ(topology->GetConnector(0, &plug), S_OK);
    LPWSTR adapter = nullptr;
    ASSERT_EQ(plug->GetDeviceIdConnectedTo(&adapter), S_OK);
    // The instance id appears in lower case between a fixed prefix and "#topology":
    // PCI\VEN_7A01... becomes pci\ven_7a01...
    EXPECT_EQ(com_testing::TakeTaskString(adapter), u"{2}.\\\\?\\pci\\ven_7a01&dev_00c3\\3&11&0&08#topology");

    // Ids are "{0.0.<flow>.00000000}.{GUID}" and stable.
    LPWSTR id = nullptr;
    ASSERT_EQ(speakers->GetId(&id), S_OK);
    const std::u16string text = com_testing::TakeTaskString(id);
    // The prefix is 17 characters long and its third number is the flow, 0 for eRender. What
    // follows from position 17 must parse as a GUID, braces included.
    EXPECT_EQ(text.substr(0, 17), u"{0.0.0.00000000}.");
    EXPECT_TRUE(GuidFromString(std::u16string_view(text).substr(17)).has_value());
    Ref<IMMEndpoint> endpoint;
    ASSERT_EQ(speakers->QueryInterface(IID_IMMEndpoint, reinterpret_cast<void**>(&endpoint)), S_OK);
    // Starts at a value no single endpoint reports, so a call that writes nothing would be
    // noticed.
    EDataFlow flow = eAll;
    endpoint->GetDataFlow(&flow);
    EXPECT_EQ(flow, eRender);
}

// A notification client that records what it hears and on which thread.
struct Client final : IMMNotificationClient {
    // Starts at 1 for the test's own hold. Release only counts down and deletes nothing, since the
    // client lives on the test's stack; a count back at 1 shows that the service let go.
    std::atomic<ULONG> refs{1};
    std::mutex lock;
    std::vector<std::u16string> heard;
    std::thread::id thread;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    // Runs on the notifying thread while the test reads from its own, hence the lock. thread keeps
    // just the latest caller.
    void Note(std::u16string what)
    {
        std::lock_guard guard(lock);
        heard.push_back(std::move(what));
        thread = std::this_thread::get_id();
    }
    HRESULT OnDeviceStateChanged(LPCWSTR, DWORD state) override
    {
        Note(u"state " + Utf8ToUtf16Lossy(std::to_string(state)));
        return S_OK;
    }
    HRESULT OnDeviceAdded(LPCWSTR) override
    {
        Note(u"added");
        return S_OK;
    }
    // Removals and default changes are accepted but not noted, so the expected lists need not
    // account for them.
    HRESULT OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    HRESULT OnDefaultDeviceChanged(EDataFlow, ERole, LPCWSTR) override { return S_OK; }
    HRESULT OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY key) override
    {
        // Notes the pid without the fmtid, which is enough while a test knows which properties it
        // changes.
        Note(u"property " + Utf8ToUtf16Lossy(std::to_string(key.pid)));
        return S_OK;
    }
};

// One registration hears two kinds of change: the headphones being plugged in and a new format for
// the speakers. After unregistering, a further change must leave the record as it was.
TEST_F(CoreAudioTest, ClientsHearPlugAndFormatChangesOnAnotherThreadUntilUnregistered)
{
    Client client;
    ASSERT_EQ(enumerator_->RegisterEndpointNotificationCallback(&client), S_OK);
    EXPECT_EQ(client.refs, 2u);  // held while registered

    CoreAudioSim_SetEndpointState(kHeadphones, DEVICE_STATE_ACTIVE);
    EndpointInfo speakers;
    CardAudio::Get().Endpoint(kSpeakers, &speakers);
    WAVEFORMATEXTENSIBLE six{};
    six.Format.nChannels = 6;
    // 0x3F sets six bits, one per channel. The last argument below, 0x37, is the same mask without
    // 0x8, the low-frequency channel: the speakers that are full range.
    six.dwChannelMask = 0x3F;
    CoreAudioSim_SetDeviceFormat(speakers.Id.c_str(), &six, 0x3F, 0x37);
    CoreAudioSim_Flush();
    {
        std::lock_guard guard(client.lock);
        // State 1 is active. The single format call then reports three properties in this order:
        // device format (0), physical speakers (3) and full-range speakers (6).
        EXPECT_EQ(client.heard, (std::vector<std::u16string>{u"state 1", u"property 0", u"property 3", u"property 6"}));
        EXPECT_NE(client.thread, std::this_thread::get_id());
    }
    // Speakers, headphones and digital output: the plugged-in headphones now count as active.
    EXPECT_EQ(Names(eRender, DEVICE_STATE_ACTIVE).size(), 3u);

    ASSERT_EQ(enumerator_->UnregisterEndpointNotificationCallback(&client), S_OK);
    EXPECT_EQ(client.refs, 1u);
    // A client no longer registered is an invalid argument, so a second removal is reported and
    // takes no further reference.
    EXPECT_EQ(enumerator_->UnregisterEndpointNotificationCallback(&client), E_INVALIDARG);
    CoreAudioSim_SetEndpointState(kHeadphones, DEVICE_STATE_UNPLUGGED);
    CoreAudioSim_Flush();
    std::lock_guard guard(client.lock);
    // Still the four entries from before: the unplugging was not heard.
    EXPECT_EQ(client.heard.size(), 4u);
}

// Takes one entry per notification in each of the three vectors, so the same index in them
// describes the same change. Counts references without deleting, like Client.
struct VolumeSink final : IAudioEndpointVolumeCallback {
    std::atomic<ULONG> refs{1};
    std::mutex lock;
    std::vector<GUID> contexts;
    std::vector<float> masters;
    std::vector<UINT> channels;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA data) override
    {
        std::lock_guard guard(lock);
        contexts.push_back(data->guidEventContext);
        masters.push_back(data->fMasterVolume);
        channels.push_back(data->nChannels);
        return S_OK;
    }
};

// Two distinct contexts, so that each recorded notification can be matched to the call that caused
// it.
constexpr GUID kContextA{0x11111111, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr GUID kContextB{0x22222222, 2, 2, {2, 2, 2, 2, 2, 2, 2, 2}};

// The master level is that of the loudest channel, and setting it moves the channels by the same
// number of decibels, which keeps their distance.
TEST_F(CoreAudioTest, EndpointVolumeKeepsBalanceAndNotifiesWithTheCallersContext)
{
    Ref<IMMDevice> speakers;
    speakers.p = Endpoint(kSpeakers);
    Ref<IAudioEndpointVolume> volume;
    ASSERT_EQ(speakers->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&volume)), S_OK);
    float minDb, maxDb, step;
    ASSERT_EQ(volume->GetVolumeRange(&minDb, &maxDb, &step), S_OK);
    EXPECT_EQ(minDb, -64.0f);
    EXPECT_EQ(maxDb, 0.0f);
    EXPECT_EQ(step, 0.5f);
    UINT count = 0;
    volume->GetChannelCount(&count);
    EXPECT_EQ(count, 8u);

    VolumeSink sink;
    ASSERT_EQ(volume->RegisterControlChangeNotify(&sink), S_OK);
    ASSERT_EQ(volume->SetChannelVolumeLevel(1, -20.0f, &kContextA), S_OK);
    // Going from -12 to -6 adds 6 dB to each channel: channel 0 goes from -12 to -6, channel 1
    // from -20 to -14.
    ASSERT_EQ(volume->SetMasterVolumeLevel(-6.0f, &kContextB), S_OK);  // the loudest channel was -12
    float left = 0, right = 0;
    volume->GetChannelVolumeLevel(0, &left);
    volume->GetChannelVolumeLevel(1, &right);
    EXPECT_EQ(left, -6.0f);
    EXPECT_EQ(right, -14.0f);
    // A scalar runs from 0 to 1 and a level from -64 to 0 dB; both values lie above. Refused calls
    // notify nobody, which is why the sink ends with three entries.
    EXPECT_EQ(volume->SetMasterVolumeLevelScalar(1.5f, nullptr), E_INVALIDARG);
    EXPECT_EQ(volume->SetMasterVolumeLevel(3.0f, nullptr), E_INVALIDARG);
    // Plays a change made outside this process; it carries GUID_NULL as it has no caller's context
    // to pass on.
    ASSERT_EQ(CoreAudioSim_SetVolumeElsewhere(kSpeakers, 0.5f, GUID_NULL), S_OK);
    // The outside change must have been delivered before the sink is removed, or the third entry
    // could be lost.
    CoreAudioSim_Flush();
    ASSERT_EQ(volume->UnregisterControlChangeNotify(&sink), S_OK);
    std::lock_guard guard(sink.lock);
    ASSERT_EQ(sink.contexts.size(), 3u);
    EXPECT_EQ(sink.contexts[0], kContextA);
    EXPECT_EQ(sink.contexts[1], kContextB);
    EXPECT_EQ(sink.contexts[2], GUID_NULL);
    // The notified master is the scalar, linear in decibels over the range: (-6 + 64) / 64 =
    // 0.90625.
    EXPECT_FLOAT_EQ(sink.masters[1], (-6.0f + 64.0f) / 64.0f);
    EXPECT_FLOAT_EQ(sink.masters[2], 0.5f);
    EXPECT_EQ(sink.channels[2], 8u);
}

// Records the process id each change is attributed to, which is how a client tells its own changes
// from others'.
struct PartSink final : IControlChangeNotify {
    std::atomic<ULONG> refs{1};
    std::mutex lock;
    std::vector<DWORD> senders;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT OnNotify(DWORD sender, LPCGUID) override
    {
        std::lock_guard guard(lock);
        senders.push_back(sender);
        return S_OK;
    }
};

// GetName hands over a task-allocated string, which TakeTaskString takes over and returns as a
// u16string.
std::u16string PartName(IPart* part)
{
    LPWSTR name = nullptr;
    part->GetName(&name);
    return com_testing::TakeTaskString(name);
}

// From the speaker endpoint's connector across to the card, then upstream through the playback chain.
TEST_F(CoreAudioTest, SpeakerTopologyLeadsUpstreamThroughTheCardsControls)
{
    Ref<IMMDevice> speakers;
    speakers.p = Endpoint(kSpeakers);
    Ref<IDeviceTopology> topology;
    ASSERT_EQ(speakers->Activate(IID_IDeviceTopology, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&topology)), S_OK);
    UINT connectors = 0;
    topology->GetConnectorCount(&connectors);
    // An endpoint's own topology has a single connector; ConnectedTo crosses from it to the
    // matching one on the card.
    ASSERT_EQ(connectors, 1u);
    Ref<IConnector> own, card;
    ASSERT_EQ(topology->GetConnector(0, &own), S_OK);
    ASSERT_EQ(own->ConnectedTo(&card), S_OK);
    Ref<IPart> pin;
    // The connector and the part are two interfaces of one object. Walking the chain needs the
    // part.
    ASSERT_EQ(card->QueryInterface(IID_IPart, reinterpret_cast<void**>(&pin)), S_OK);
    EXPECT_EQ(PartName(pin), u"Speakers");

    std::vector<std::u16string> chain;
    IPart* at = pin.p;
    // The walk owns a reference of its own, because each step releases the part it leaves; without
    // this the first step would use up pin's.
    at->AddRef();
    for (;;) {
        Ref<IPartsList> list;
        // The chain ends at the part that has nothing incoming, where this does not return S_OK.
        if (at->EnumPartsIncoming(&list) != S_OK) break;
        IPart* next = nullptr;
        // Follows the first incoming part at each step, so further inputs of a mix are not
        // visited. next arrives with a reference, which at takes over after the old part is
        // released.
        list->GetPart(0, &next);
        at->Release();
        at = next;
        chain.push_back(PartName(at));
    }
    at->Release();
    // Nearest the jack first. The starting pin is not in the list, as names are added after each
    // step.
    EXPECT_EQ(chain, (std::vector<std::u16string>{u"Digital Input Switch", u"Master Volume", u"Master Mute", u"Bass", u"Treble",
                                                  u"Playback Mix", u"Wave Mute", u"Wave Volume", u"Wave"}));

    // The master volume part's level control is the endpoint volume, and its changes reach the part's sink.
    Ref<IPartsList> first;
    pin->EnumPartsIncoming(&first);
    // Repeats the first two steps of the walk: agc holds "Digital Input Switch" and master holds
    // "Master Volume".
    Ref<IPart> agc, master;
    first->GetPart(0, &agc);
    Ref<IPartsList> second;
    agc->EnumPartsIncoming(&second);
    second->GetPart(0, &master);
    PartSink sink;
    EXPECT_EQ(master->RegisterControlChangeCallback(IID_IAudioMute, &sink), E_INVALIDARG);  // it has no mute
    ASSERT_EQ(master->RegisterControlChangeCallback(IID_IAudioVolumeLevel, &sink), S_OK);
    Ref<IAudioVolumeLevel> level;
    ASSERT_EQ(master->Activate(CLSCTX_ALL, IID_IAudioVolumeLevel, reinterpret_cast<void**>(&level)), S_OK);
    ASSERT_EQ(level->SetLevelUniform(-30.0f, nullptr), S_OK);
    // Read from the card's model directly, which proves that the part's level and the endpoint's
    // volume are one value.
    EXPECT_EQ(CardAudio::Get().MasterDb(kSpeakers), -30.0f);
    ASSERT_EQ(CoreAudioSim_SetVolumeElsewhere(kSpeakers, 1.0f, GUID_NULL), S_OK);
    CoreAudioSim_Flush();
    ASSERT_EQ(master->UnregisterControlChangeCallback(&sink), S_OK);
    // Removal has dropped the reference the registration took.
    EXPECT_EQ(sink.refs, 1u);
    std::lock_guard guard(sink.lock);
    ASSERT_EQ(sink.senders.size(), 2u);
    // The change made through level carries this process's id; the one made elsewhere must carry
    // another.
    EXPECT_EQ(sink.senders[0], static_cast<DWORD>(getpid()));
    EXPECT_NE(sink.senders[1], static_cast<DWORD>(getpid()));
}

// A sink removed while another thread keeps changing values is never called after its removal returns.
TEST_F(CoreAudioTest, NoCallAfterUnregisterWhileChangesKeepComing)
{
    Ref<IMMDevice> speakers;
    speakers.p = Endpoint(kSpeakers);
    Ref<IAudioEndpointVolume> volume;
    ASSERT_EQ(speakers->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&volume)), S_OK);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // The values cycle through 0.00 to 0.99, all in range and each different from the one
        // before, so every call is a real change that could notify.
        for (int i = 0; !stop; ++i) volume->SetMasterVolumeLevelScalar((i % 100) / 100.0f, nullptr);
    });
    // Whether a removal meets a notification under way is a matter of timing, so the attempt is
    // repeated.
    for (int round = 0; round < 50; ++round) {
        // A new sink on the stack each round: a late call would reach an object that no longer
        // exists.
        VolumeSink sink;
        ASSERT_EQ(volume->RegisterControlChangeNotify(&sink), S_OK);
        ASSERT_EQ(volume->UnregisterControlChangeNotify(&sink), S_OK);
        size_t seen;
        {
            std::lock_guard guard(sink.lock);
            // Taken after the removal has returned. It may be 0 or more, depending on what the
            // writer managed in between; what matters is that it no longer grows.
            seen = sink.contexts.size();
        }
        // Gives a notification still queued the chance to arrive before the count is compared.
        CoreAudioSim_Flush();
        std::lock_guard guard(sink.lock);
        EXPECT_EQ(sink.contexts.size(), seen);
        EXPECT_EQ(sink.refs, 1u);
    }
    // Must come before join, as the writer loops until it sees this.
    stop = true;
    writer.join();
}

}  // namespace

namespace {

// The microphone's first part carries two switches, automatic gain and loudness, each its own interface.
TEST_F(CoreAudioTest, MicrophoneBoostPartActivatesGainAndLoudnessSwitches)
{
    Ref<IMMDevice> mic;
    // The microphone starts unplugged; its endpoint can be opened and its topology read all the
    // same.
    mic.p = Endpoint(kMicrophone);
    Ref<IDeviceTopology> topology;
    ASSERT_EQ(mic->Activate(IID_IDeviceTopology, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&topology)), S_OK);
    Ref<IConnector> own, card;
    topology->GetConnector(0, &own);
    ASSERT_EQ(own->ConnectedTo(&card), S_OK);
    Ref<IPart> pin, boost;
    card->QueryInterface(IID_IPart, reinterpret_cast<void**>(&pin));
    Ref<IPartsList> next;
    // Capture runs from the jack into the card, so the walk goes along the outgoing parts, the
    // reverse of the speakers' case.
    ASSERT_EQ(pin->EnumPartsOutgoing(&next), S_OK);
    next->GetPart(0, &boost);
    EXPECT_EQ(PartName(boost), u"Mic Boost");
    UINT count = 0;
    boost->GetControlInterfaceCount(&count);
    ASSERT_EQ(count, 2u);
    Ref<IAudioAutoGainControl> gain;
    Ref<IAudioLoudness> loudness;
    ASSERT_EQ(boost->Activate(CLSCTX_ALL, IID_IAudioAutoGainControl, reinterpret_cast<void**>(&gain)), S_OK);
    ASSERT_EQ(boost->Activate(CLSCTX_ALL, IID_IAudioLoudness, reinterpret_cast<void**>(&loudness)), S_OK);
    ASSERT_EQ(loudness->SetEnabled(TRUE, nullptr), S_OK);
    // Preset to TRUE so that the check below passes only if GetEnabled really writes FALSE.
    BOOL on = TRUE;
    gain->GetEnabled(&on);
    EXPECT_FALSE(on);  // separate switches
    loudness->GetEnabled(&on);
    EXPECT_TRUE(on);
    Ref<IAudioMute> none;
    // A control the part does not have gives E_NOINTERFACE here, whereas registering a callback
    // for one gives E_INVALIDARG.
    EXPECT_EQ(boost->Activate(CLSCTX_ALL, IID_IAudioMute, reinterpret_cast<void**>(&none)), E_NOINTERFACE);
}

}  // namespace

namespace {

// What the service's process does with a change another process asks for: refused whole when it does not
// fit the control, else made, told to observers as that process's with its context, and answered with the
// control's values and a later version.
TEST(CardAudioShared, AnotherProcesssChangeIsCheckedMadeAndToldAsItsOwn)
{
    // Works on the process-wide object directly, without the fixture, an enumerator or a published
    // card, and so resets it itself at both ends.
    CardAudio& audio = CardAudio::Get();
    audio.Reset();
    const NamedControls& named = audio.Named();
    device_channel::AudioValue before;
    // Serves as the template for the changes below and as the version to compare against.
    ASSERT_TRUE(audio.SharedValue(named.MasterVolume, &before));
    EXPECT_EQ(before.channels, 8u);
    std::mutex lock;
    std::vector<std::pair<int, ChangeSource>> told;
    // The observer writes to locals it captured by reference, so it has to be removed before they
    // go out of scope.
    const int cookie = audio.AddObservers(
        [&](int control, const ChangeSource& source) {
            std::lock_guard guard(lock);
            told.push_back({control, source});
        },
        nullptr);

    device_channel::AudioChange change;
    // Starting from the control's current values makes the change valid, so that each bad case
    // below is wrong in exactly one point.
    change.value = before;
    change.process = 4242;
    const GUID context{0x1234, 5, 6, {7, 8, 9, 10, 11, 12, 13, 14}};
    // The change carries the context as plain bytes, which the service must turn back into the
    // same GUID.
    std::memcpy(change.context, &context, sizeof change.context);
    device_channel::AudioValue now;
    // Pairs a label for the failure message with a function that damages one field.
    struct Bad {
        const char* why;
        void (*spoil)(device_channel::AudioValue&);
    };
    const Bad bad[] = {
        {"no such control", [](device_channel::AudioValue& v) { v.control = 255; }},
        {"too few channels", [](device_channel::AudioValue& v) { v.channels = 2; }},
        {"below the range", [](device_channel::AudioValue& v) { v.level[3] = -65.0f; }},
        {"not a number", [](device_channel::AudioValue& v) { v.level[0] = std::nanf(""); }},
    };
    // Each case spoils a fresh copy. -65 lies just under the lower end of -64, and NaN needs a
    // check of its own: comparisons with it are false, so a plain "below or above the range" test
    // would let it pass.
    for (const Bad& b : bad) {
        device_channel::AudioChange spoilt = change;
        b.spoil(spoilt.value);
        EXPECT_EQ(audio.SetShared(spoilt, &now), STATUS_INVALID_PARAMETER) << b.why;
    }
    // Flushed first, so that a notification wrongly sent for a refused change would show up in
    // told.
    audio.Flush();
    EXPECT_TRUE(told.empty());

    for (float& level : change.value.level) level = -30.0f;
    ASSERT_EQ(audio.SetShared(change, &now), STATUS_SUCCESS);
    EXPECT_FLOAT_EQ(audio.MasterDb(kSpeakers), -30.0f);
    EXPECT_EQ(now.control, static_cast<uint32_t>(named.MasterVolume));
    // The version grows with a change, which lets the other process tell the newer of two answers.
    EXPECT_GT(now.version, before.version);
    // Index 7 is the last of the eight channels, so the answer covers the whole control.
    EXPECT_FLOAT_EQ(now.level[7], -30.0f);
    {
        // Told before the answer.
        std::lock_guard guard(lock);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].first, named.MasterVolume);
        EXPECT_EQ(told[0].second.ProcessId, 4242u);
        EXPECT_EQ(told[0].second.Context, context);
    }
    // A mute takes its switch whatever else the values hold.
    device_channel::AudioChange mute;
    ASSERT_TRUE(audio.SharedValue(named.MasterMute, &mute.value));
    // The switch is the only field altered; the rest stays as SharedValue filled it in.
    mute.value.on = 1;
    ASSERT_EQ(audio.SetShared(mute, &now), STATUS_SUCCESS);
    EXPECT_EQ(now.on, 1u);
    ControlState state{};
    // Reads the switch back on the service's side, to show that the answer was not merely an echo
    // of the request.
    ASSERT_TRUE(audio.Control(named.MasterMute, &state));
    EXPECT_TRUE(state.On);
    audio.RemoveObservers(cookie);
    audio.Reset();
}

}  // namespace

namespace {

// A renamed endpoint: its description reads the new name, and clients hear of the description's change.
TEST_F(CoreAudioTest, ARenamedEndpointTellsItsClients)
{
    Client client;
    ASSERT_EQ(enumerator_->RegisterEndpointNotificationCallback(&client), S_OK);
    CoreAudioSim_SetEndpointDescription(kLineIn, u"Turntable");
    CoreAudioSim_Flush();
    {
        std::lock_guard guard(client.lock);
        // Pid 2 is the description. The friendly name is not announced separately.
        EXPECT_EQ(client.heard, (std::vector<std::u16string>{u"property 2"}));
    }
    const std::vector<std::u16string> names = Names(eCapture, DEVICE_STATE_ACTIVE | DEVICE_STATE_UNPLUGGED);
    EXPECT_NE(std::find(names.begin(), names.end(), u"Turntable"), names.end());
    ASSERT_EQ(enumerator_->UnregisterEndpointNotificationCallback(&client), S_OK);
}

// Test topologies: a capture endpoint more and speakers more, heard as added, of the card or of another
// device; all gone with the reset.
// The jack-detection knob reads FALSE everywhere as the card starts; set on one endpoint it reads TRUE there
// alone, until the reset.
TEST_F(CoreAudioTest, TheJackKnobIsSetPerEndpointUntilTheReset)
{
    // Opens the store anew at each call, so it reads the knob as it stands at that moment.
    const auto knob = [this](EndpointIndex index) {
        Ref<IMMDevice> device;
        device.p = Endpoint(index);
        Ref<IPropertyStore> store;
        PROPVARIANT value;
        // Leaves the variant empty, so that a GetValue that fails cannot pass the type check with
        // stray contents.
        PropVariantInit(&value);
        EXPECT_EQ(device->OpenPropertyStore(STGM_READ, &store), S_OK);
        EXPECT_EQ(store->GetValue(PKEY_Endpoint_JackKnob, &value), S_OK);
        EXPECT_EQ(value.vt, VT_BOOL);
        // VARIANT_TRUE is -1, not 1, so the value is compared with VARIANT_FALSE.
        return value.boolVal != VARIANT_FALSE;
    };
    EXPECT_FALSE(knob(kSpeakers));
    EXPECT_FALSE(knob(kHeadphones));
    CoreAudioSim_SetEndpointJackKnob(kHeadphones, TRUE);
    EXPECT_FALSE(knob(kSpeakers));
    EXPECT_TRUE(knob(kHeadphones));
    // The existing enumerator keeps working across a reset; the next lookup goes through it.
    CoreAudioSim_Reset();
    EXPECT_FALSE(knob(kHeadphones));
}

TEST_F(CoreAudioTest, AddedEndpointsBelongToTheirDeviceAndGoWithTheReset)
{
    Client client;
    ASSERT_EQ(enumerator_->RegisterEndpointNotificationCallback(&client), S_OK);
    const char16_t other[] = u"PCI\\VEN_7A02&DEV_0001\\4&0&0&00F0";
    // With nullptr for the device the endpoint belongs to the test card; the two below name
    // another device's instance id.
    const EndpointIndex own = CoreAudioSim_AddCaptureEndpoint(u"Aux In", true, nullptr);
    const EndpointIndex foreign = CoreAudioSim_AddCaptureEndpoint(u"Other In", false, other);
    const EndpointIndex otherSpeakers = CoreAudioSim_AddRenderEndpoint(u"Notebook Speakers", other);
    CoreAudioSim_Flush();
    {
        std::lock_guard guard(client.lock);
        EXPECT_EQ(client.heard, (std::vector<std::u16string>{u"added", u"added", u"added"}));
    }
    // Done before the reset further down, so the client is no longer registered when the added
    // endpoints go.
    ASSERT_EQ(enumerator_->UnregisterEndpointNotificationCallback(&client), S_OK);
    // Reads the owning device's instance id from the endpoint's store. The text is copied before
    // the variant that owns it is cleared.
    const auto instanceOf = [this](EndpointIndex index) {
        Ref<IMMDevice> device;
        device.p = Endpoint(index);
        Ref<IPropertyStore> store;
        PROPVARIANT value;
        device->OpenPropertyStore(STGM_READ, &store);
        store->GetValue(PKEY_Endpoint_DeviceInstanceId, &value);
        std::u16string text = value.pwszVal;
        PropVariantClear(&value);
        return text;
    };
    EXPECT_EQ(instanceOf(own), kTestCardInstanceId);
    EXPECT_EQ(instanceOf(foreign), other);
    const std::vector<std::u16string> names = Names(eCapture, DEVICE_STATE_ACTIVE | DEVICE_STATE_UNPLUGGED);
    EXPECT_NE(std::find(names.begin(), names.end(), u"Other In"), names.end());
    // The other device's speakers: active, on a speaker jack, with a GUID of their own.
    EXPECT_EQ(instanceOf(otherSpeakers), instanceOf(foreign));
    const std::vector<std::u16string> render = Names(eRender, DEVICE_STATE_ACTIVE);
    EXPECT_NE(std::find(render.begin(), render.end(), u"Notebook Speakers"), render.end());
    cardaudio::EndpointInfo added{}, speakers{};
    ASSERT_TRUE(CardAudio::Get().Endpoint(otherSpeakers, &added));
    ASSERT_TRUE(CardAudio::Get().Endpoint(kSpeakers, &speakers));
    EXPECT_NE(added.EndpointGuid, speakers.EndpointGuid);
    cardaudio::PartInfo jack{};
    // The endpoint's Connector leads to its jack. Nothing comes in to it, so these speakers have
    // no chain of controls behind them like the card's own.
    ASSERT_TRUE(CardAudio::Get().Part(added.Connector, &jack));
    EXPECT_EQ(jack.SubType, KSNODETYPE_SPEAKER);
    EXPECT_TRUE(jack.Incoming.empty());
    CoreAudioSim_Reset();
    // Back to the card's own three: line in, digital input and the unplugged microphone.
    EXPECT_EQ(Names(eCapture, DEVICE_STATE_ACTIVE | DEVICE_STATE_UNPLUGGED).size(), 3u);
    // One fewer than before, as the notebook speakers are gone.
    EXPECT_EQ(Names(eRender, DEVICE_STATE_ACTIVE).size(), render.size() - 1);
}

}  // namespace

namespace {

// Core audio learns the card from the device tree when it first needs it after a reset. A tree without it (no
// node, a node with no sound interface enabled, one with no description) gives no card: no endpoint listed, found
// or defaulted, no friendly name or adapter id made up. A card published later is learned when next needed, and
// its endpoints' ids follow its instance id: the same instance, the same ids.
TEST(CoreAudioCard, LearnedFromTheDeviceTreeOrNoneAtAll)
{
    // No fixture here, since that publishes a card for every test and this one must also see a
    // tree without it.
    CoreAudioSim_Reset();
    const DWORD cookie = CoreAudioSim_Register();
    Ref<IMMDeviceEnumerator> enumerator;
    ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_IMMDeviceEnumerator,
                               reinterpret_cast<void**>(&enumerator)),
              S_OK);
    // 99 is returned when the enumeration itself fails, so that a failure is not taken for an
    // empty list.
    auto listed = [&] {
        Ref<IMMDeviceCollection> list;
        UINT count = 99;
        if (enumerator->EnumAudioEndpoints(eAll, DEVICE_STATEMASK_ALL, &list) == S_OK) list->GetCount(&count);
        return count;
    };
    auto speakersId = [] {
        EndpointInfo speakers;
        return CardAudio::Get().Endpoint(kSpeakers, &speakers) ? speakers.Id : u"<none>";
    };
    // The card exists just for the length of this lambda. Its id is kept for comparison, and the
    // reset after it makes core audio forget what it learned.
    const std::u16string speakersOfTheCard = [&] {
        PublishedTestCard card;
        return speakersId();
    }();
    ASSERT_NE(speakersOfTheCard, u"<none>");
    CoreAudioSim_Reset();

    using wdm_testing::PublishedDevice;
    // Holds a function instead of a device, so that each device is published inside the loop and
    // gone again before the next case.
    struct Case {
        const char* What;
        std::function<std::unique_ptr<PublishedDevice>()> Publish;
    };
    const Case cases[] = {
        {"no node", [] { return nullptr; }},
        {"no interface", [] { return std::make_unique<PublishedDevice>(TestCardNode(), std::vector<wdm_testing::PublishedInterface>{}); }},
        {"interfaces withdrawn",
         [] {
             // Indexes 0 and 1 are the render and capture interfaces PublishedTestCard enables;
             // withdrawing both leaves the bare node.
             auto card = std::make_unique<PublishedTestCard>();
             card->Enable(0, false);
             card->Enable(1, false);
             return card;
         }},
        {"no description",
         [] {
             kernel_host::DeviceProperties node = TestCardNode();
             node.DeviceDescription.clear();
             return std::make_unique<PublishedTestCard>(node);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const std::unique_ptr<PublishedDevice> device = c.Publish();
        // Comes after publishing, because the card is learned at the first need following a reset;
        // the tree must already look as the case wants it.
        CoreAudioSim_Reset();
        EXPECT_FALSE(CardAudio::Get().Card());
        EXPECT_EQ(listed(), 0u);
        Ref<IMMDevice> none;
        EXPECT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &none), E_NOTFOUND);
        // An id that was valid while the card was there finds nothing now, so a remembered id does
        // not bring the endpoint back.
        EXPECT_EQ(enumerator->GetDevice(speakersOfTheCard.c_str(), &none), E_NOTFOUND);
        EXPECT_EQ(speakersId(), u"<none>");
        EndpointInfo named{};
        named.Name = u"Speakers";
        // The name alone is not enough: without a card the result is empty, not "Speakers ()".
        EXPECT_EQ(EndpointFriendlyName(named), u"");
        EXPECT_EQ(CardAudio::Get().AdapterTopologyId(), u"");
    }

    // Published while core audio knows no card: learned when next asked, no reset needed.
    {
        PublishedTestCard card;
        // Counts endpoints in whatever state, the unplugged ones included.
        EXPECT_EQ(listed(), static_cast<UINT>(kEndpointCount));
        ASSERT_TRUE(CardAudio::Get().Card());
        EXPECT_EQ(CardAudio::Get().Card()->InstanceId, kTestCardInstanceId);
        // The same instance id yields the same endpoint id, which lets an application store it.
        EXPECT_EQ(speakersId(), speakersOfTheCard);
    }
    // Another card after a reset: its own ids; a name a winmm device could not hold is still core audio's.
    {
        // 49 characters, where a winmm device name holds 31 and a terminator.
        const std::u16string longName = u"A Card Whose Name Runs Past Thirty-One Characters";
        PublishedTestCard other({u"PCI\\VEN_7A01&DEV_00C4\\3&11&0&10", longName, {u"PCI\\VEN_7A01&DEV_00C4"}, u"", u""});
        // Drops the card learned in the block above, so that the next question finds this one.
        CoreAudioSim_Reset();
        EXPECT_NE(speakersId(), speakersOfTheCard);
        EndpointInfo speakers;
        ASSERT_TRUE(CardAudio::Get().Endpoint(kSpeakers, &speakers));
        EXPECT_EQ(EndpointFriendlyName(speakers), u"Speakers (" + longName + u")");
    }
    CoreAudioSim_Reset();
    CoRevokeClassObject(cookie);
}

}  // namespace
