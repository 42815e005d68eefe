// The Studio heard through spatifex-host: the device-control server in this process, as a console has it,
// reaches the driver in the host, and what the Studio's calls (its feature interfaces) do is checked at the
// host's WAV sink, where clicks a client plays come back through the effect slots.
//
// A process reaches one service for its life (its device route is decided at its first device open), so each
// test is a suite of its own: a sanitizer build, which runs a suite in one process, then runs each against
// its own host.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "outside/card/card_identity.h"
#include "outside/devicecontrol/dcs_test.h"
#include "outside/devicecontrol/effect_types.h"
#include "outside/devicecontrol/kiva_interfaces.h"
#include "outside/devicecontrol/server_runtime.h"
#include "outside/devicecontrol/testing/feature_refs.h"
#include "outside/devicecontrol/testing/notify_sinks.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_ref.h"
#include "platform/com/com_runtime.h"
#include "platform/coreaudio/core_audio_sim.h"
#include "platform/ks/ks_guids.h"
#include "platform/registry/registry_store.h"
#include "platform/wavefile/wave_file.h"
#include "platform/win32/config_manager.h"
#include "platform/win32/device_route.h"
#include "tools/host/tests/host_process.h"
#include "tools/testing/tone_measure.h"

namespace host_test {
namespace {

using namespace std::chrono_literals;

// Positions in the Studio's feature list.
constexpr UINT kSlot0 = 0;
constexpr UINT kSlot1 = 1;
constexpr UINT kWave = 4;
constexpr UINT kLineIn = 5;
// A source's send to slot s is its level control's index s + 1.
constexpr UINT kSendToSlot0 = 1;
constexpr UINT kSendToSlot1 = 2;
constexpr float kSilence = -100.0f;  // the bottom of a send's range
// The echo's parameters, in its record's order.
constexpr UINT kEchoDelay = 0;
constexpr UINT kEchoDamping = 2;
constexpr UINT kEchoFeedback = 3;
constexpr UINT kEchoSpread = 4;

constexpr double kRate = 48000;
constexpr double kClick = 0.25;
constexpr size_t kClickAt = 100;  // inside the first period a client writes

DWORD Word(float value)
{
    DWORD raw;
    std::memcpy(&raw, &value, sizeof raw);
    return raw;
}

// A stereo 48 kHz 16-bit file: one click on both channels at kClickAt, then silence for `seconds`.
void WriteClickFile(const std::string& path, double seconds)
{
    CWaveFileWriter writer;
    ASSERT_TRUE(writer.Open(path, {2, 48000, 16, 16, false, 0, false}));
    std::vector<int16_t> samples(static_cast<size_t>(seconds * kRate) * 2, 0);
    samples[2 * kClickAt] = samples[2 * kClickAt + 1] = static_cast<int16_t>(std::lround(kClick * 32767));
    ASSERT_TRUE(writer.Write(reinterpret_cast<const BYTE*>(samples.data()), samples.size() * 2));
    ASSERT_TRUE(writer.Close());
}

// Where the clicks of a channel are: each first sample above half the click's level, the next looked for a
// second later (what the slots return of a click here comes within that second).
std::vector<size_t> Clicks(const std::vector<double>& x)
{
    std::vector<size_t> at;
    for (size_t i = 0; i < x.size(); ++i) {
        if (std::abs(x[i]) < kClick / 2) continue;
        at.push_back(i);
        i += static_cast<size_t>(kRate);
    }
    return at;
}

// The largest magnitude of x within `reach` frames of a frame.
double PeakNear(const std::vector<double>& x, size_t frame, size_t reach = 4)
{
    double most = 0;
    for (size_t i = frame - reach; i <= frame + reach && i < x.size(); ++i) most = std::max(most, std::abs(x[i]));
    return most;
}

double PeakBetween(const std::vector<double>& x, size_t from, size_t to)
{
    double most = 0;
    for (size_t i = from; i < to && i < x.size(); ++i) most = std::max(most, std::abs(x[i]));
    return most;
}

// The peak of the echo's tap `delay` frames after a click, with nothing heard between them.
double TapAfter(const std::vector<double>& x, size_t click, size_t delay)
{
    const double tap = PeakNear(x, click + delay);
    EXPECT_GT(tap, 0.01) << "a tap " << delay << " frames after the click";
    EXPECT_LT(PeakBetween(x, click + 8, click + delay - 8), tap * 1e-3) << "nothing between the click and its tap";
    return tap;
}

double EnergyBetween(const std::vector<double>& x, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to && i < x.size(); ++i) sum += x[i] * x[i];
    return sum;
}

class HostStudioTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // This process is a program of the user's with a console in it: its devices and its registry are the
        // host's.
        for (const char* name : {"SPX_RUNTIME_DIR", "SPX_REGISTRY_FILE", device_route::kInProcessVariable})
            if (const char* value = std::getenv(name)) previousEnvironment_.emplace_back(name, value);
        setenv("SPX_RUNTIME_DIR", runtime_.c_str(), 1);
        setenv("SPX_REGISTRY_FILE", registry_.c_str(), 1);
        unsetenv(device_route::kInProcessVariable);
        previousRegistry_ = RegistryStore::Default().FilePath();
        RegistryStore::Default().SetFilePath(registry_);
        clickFile_ = folder_ + "/click.wav";
        WriteClickFile(clickFile_, 1.5);
        StartReadyHost();
        OpenStudio();
        ASSERT_TRUE(device_route::UseService());
    }
    void TearDown() override
    {
        CloseStudio();
        if (host_) StopHost();
        RegistryStore::Default().SetFilePath(previousRegistry_);
        for (const char* name : {"SPX_RUNTIME_DIR", "SPX_REGISTRY_FILE", device_route::kInProcessVariable}) unsetenv(name);
        for (const auto& [name, value] : previousEnvironment_) setenv(name.c_str(), value.c_str(), 1);
        HostTest::TearDown();
    }

    // The server as the Studio reaches it: the first active render endpoint's adapter and its feature list.
    void OpenStudio()
    {
        CoInitialize(nullptr);
        ASSERT_EQ(DcsRegisterClassObjects(), S_OK);
        coreAudio_ = CoreAudioSim_Register();
        ASSERT_EQ(CoCreateInstance(CLSID_KIVAEndpointEnum, nullptr, CLSCTX_INPROC_SERVER, IID_IKVEndpointEnum,
                                   endpoints_.OutVoid()),
                  S_OK);
        ComRef<IKVEndpoint> endpoint;
        ASSERT_EQ(endpoints_->GetEndpoint(0, 0, 1, endpoint.Out()), S_OK);
        ComRef<IKVAdapter> adapter;
        ASSERT_EQ(endpoint->GetAdapter(adapter.Out()), S_OK);
        ASSERT_EQ(adapter->GetFeature(IID_IKVFeatureList, list_.OutVoid()), S_OK);
    }
    // Every reference given back: the server stops.
    void CloseStudio()
    {
        list_.Reset();
        endpoints_.Reset();
        DcsTest::Reset();
        CoreAudioSim_Reset();
        if (coreAudio_) CoRevokeClassObject(coreAudio_);
        coreAudio_ = 0;
        DcsRevokeClassObjects();
        CoUninitialize();
    }
    // The host stopped: its sink is whole. It ended cleanly (under a sanitizer, a finding is its exit code).
    void StopHost()
    {
        ASSERT_EQ(kill(host_->Pid(), SIGTERM), 0);
        EXPECT_EQ(host_->Wait(), 0) << host_->Text();
        EXPECT_EQ(host_->Text().find("ThreadSanitizer"), std::string::npos) << host_->Text();
        hostText_ = host_->Text();
        host_.reset();
    }

    ComRef<IKVFeatureObject> Object(UINT index)
    {
        ComRef<IUnknown> object;
        EXPECT_EQ(list_->GetFeatureAt(index, object.Out()), S_OK);
        return object ? As<IKVFeatureObject>(object.Get(), IID_IKVSource) : ComRef<IKVFeatureObject>();
    }
    // One of an object's sub-objects: its channels 0 and 1, a source's own control 2.
    ComRef<IKVChannelLevel> Level(UINT object, UINT index)
    {
        ComRef<IUnknown> sub;
        EXPECT_EQ(Object(object)->GetSubObject(index, sub.Out()), S_OK);
        return sub ? As<IKVChannelLevel>(sub.Get(), IID_IKVChannelLevel) : ComRef<IKVChannelLevel>();
    }
    ComRef<IKVEffect> Load(UINT slot, const GUID& type)
    {
        ComRef<IUnknown> effect;
        EXPECT_EQ(Object(slot)->LoadEffect(0, type, effect.Out()), S_OK);
        return Take<IKVEffect>(effect);
    }
    ComRef<IKVEffect> Loaded(UINT slot)
    {
        ComRef<IUnknown> effect;
        EXPECT_EQ(Object(slot)->GetEffect(0, effect.Out()), S_OK);
        return Take<IKVEffect>(effect);
    }
    // The effect a slot holds, of the type given (else none).
    ComRef<IKVEffect> Holding(UINT slot, const GUID& type)
    {
        ComRef<IKVEffect> effect = Loaded(slot);
        EffectTypeInfo info{};
        if (!effect || effect->GetTypeInfo(&info) != S_OK || !(info.Id == type)) return {};
        return effect;
    }
    // The console's volume and mute of a slot: both its channels.
    void SetSlotVolume(UINT slot, float db)
    {
        ASSERT_EQ(Level(slot, 0)->SetLevel(db), S_OK);
        ASSERT_EQ(Level(slot, 1)->SetLevel(db), S_OK);
    }
    void SetSlotMute(UINT slot, bool mute)
    {
        ASSERT_EQ(Level(slot, 0)->SetMute(mute), S_OK);
        ASSERT_EQ(Level(slot, 1)->SetMute(mute), S_OK);
    }
    // A source's send, as its own control sets it.
    void SetSend(UINT source, UINT index, float db) { ASSERT_EQ(Level(source, 2)->SetIndexed(index, db), S_OK); }
    // Slot 1's echo with one tap at `delay` on the right (spread -1), no damping, no feedback.
    ComRef<IKVEffect> LoadOneTapEcho(float delay)
    {
        ComRef<IKVEffect> echo = Load(kSlot1, KIVA_EFFECT_ECHO);
        if (!echo) return echo;
        for (const auto& [index, value] : {std::pair{kEchoDelay, delay}, std::pair{kEchoDamping, 0.0f},
                                           std::pair{kEchoFeedback, 0.0f}, std::pair{kEchoSpread, -1.0f}})
            EXPECT_EQ(echo->SetValue(index, Word(value), KIVA_PARAM_REAL), S_OK) << index;
        return echo;
    }

    // A client plays the file through the host, to its end.
    void Play(const std::string& file)
    {
        Child player({SPATIFEX_PLAY_PATH, file}, ChildEnvironment(runtime_, registry_, false));
        ASSERT_EQ(player.Wait(), 0) << player.Text();
        ASSERT_NE(player.Text().find("played through the service"), std::string::npos) << player.Text();
    }
    // The host stopped, a channel of its sink as the driver rendered it (the silence the card played where
    // the driver's data came late, on a loaded machine, taken out), and where the clicks are in it: as many
    // as were played.
    std::vector<double> PlayedChannel(size_t channel, size_t clicks, std::vector<size_t>* at)
    {
        StopHost();
        const tools_testing::PlayedFile played = tools_testing::ReadPlayedFile(wav_);
        EXPECT_EQ(played.Format.SampleRate, 48000u);
        if (played.Channels.size() <= channel) {
            ADD_FAILURE() << "the sink holds " << played.Channels.size() << " channels";
            return {};
        }
        std::vector<double> rendered = played.Channels[channel];
        const auto late = SinkUnderruns(hostText_, wav_);
        for (auto stretch = late.rbegin(); stretch != late.rend(); ++stretch) {
            EXPECT_LE(stretch->first + stretch->second, rendered.size()) << hostText_;
            if (stretch->first + stretch->second > rendered.size()) break;
            const auto first = rendered.begin() + static_cast<std::ptrdiff_t>(stretch->first);
            rendered.erase(first, first + static_cast<std::ptrdiff_t>(stretch->second));
        }
        *at = Clicks(rendered);
        EXPECT_EQ(at->size(), clicks);
        return rendered;
    }
    // Waits until the sink has heard the event (true), or gives up after a while.
    static bool Hears(RecordingSink& sink, const Heard& event)
    {
        for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(10ms)) {
            const std::vector<Heard> heard = sink.Events();
            if (std::find(heard.begin(), heard.end(), event) != heard.end()) return true;
        }
        return false;
    }

    std::string clickFile_;
    std::string hostText_;  // what the last host stopped said
    ComRef<IKVEndpointEnum> endpoints_;
    ComRef<IKVFeatureList> list_;
    DWORD coreAudio_ = 0;
    std::string previousRegistry_;
    std::vector<std::pair<std::string, std::string>> previousEnvironment_;
};

using TheServersWayToTheHostsDriver = HostStudioTest;
using StudioEchoThroughTheHost = HostStudioTest;
using StudioSendsThroughTheHost = HostStudioTest;
using StudioHearsAnotherProgramThroughTheHost = HostStudioTest;
using StudioRefusalThroughTheHost = HostStudioTest;
using StudioRestartThroughTheHost = HostStudioTest;
using StudioThreadsThroughTheHost = HostStudioTest;

}  // namespace

// The server finds the card's driver through the configuration manager: with the host running, its list of
// render interfaces is the host's, and a link names the card's instance.
TEST_F(TheServersWayToTheHostsDriver, TheConfigurationManagerListsTheHostsInterfacesAndTheirInstance)
{
    ULONG length = 0;
    ASSERT_EQ(CM_Get_Device_Interface_List_SizeW(&length, &KSCATEGORY_RENDER, nullptr, CM_GET_DEVICE_INTERFACE_LIST_PRESENT),
              CR_SUCCESS);
    std::vector<WCHAR> list(length, 0);
    ASSERT_EQ(CM_Get_Device_Interface_ListW(&KSCATEGORY_RENDER, nullptr, list.data(), length,
                                            CM_GET_DEVICE_INTERFACE_LIST_PRESENT),
              CR_SUCCESS);
    std::vector<std::string> links;
    for (const WCHAR* at = list.data(); *at; at += std::char_traits<char16_t>::length(at) + 1)
        links.push_back(Utf16ToUtf8Lossy(at));
    ASSERT_NE(std::find(links.begin(), links.end(), filter_), links.end()) << ::testing::PrintToString(links);
    const std::optional<std::u16string> filter = Utf8ToUtf16(filter_);
    ASSERT_TRUE(filter);
    DEVPROPTYPE type = 0;
    ULONG size = 0;
    ASSERT_EQ(CM_Get_Device_Interface_PropertyW(filter->c_str(), &DEVPKEY_Device_InstanceId, &type, nullptr, &size, 0),
              CR_BUFFER_SMALL);
    std::vector<BYTE> bytes(size);
    ASSERT_EQ(CM_Get_Device_Interface_PropertyW(filter->c_str(), &DEVPKEY_Device_InstanceId, &type, bytes.data(), &size, 0),
              CR_SUCCESS);
    EXPECT_EQ(type, DEVPROP_TYPE_STRING);
    EXPECT_EQ(Utf16ToUtf8Lossy(reinterpret_cast<const char16_t*>(bytes.data())), "PCI\\VEN_5C1A&DEV_0D10\\4&1A2B3C4D&0&00E0");
    // The device's description and hardware ids come from the host's device node.
    ASSERT_EQ(CM_Get_Device_Interface_PropertyW(filter->c_str(), &DEVPKEY_Device_DeviceDesc, &type, nullptr, &size, 0),
              CR_BUFFER_SMALL);
    bytes.assign(size, 0);
    ASSERT_EQ(CM_Get_Device_Interface_PropertyW(filter->c_str(), &DEVPKEY_Device_DeviceDesc, &type, bytes.data(), &size, 0),
              CR_SUCCESS);
    EXPECT_EQ(type, DEVPROP_TYPE_STRING);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes.data())), kSimCardName);
    size = 0;
    ASSERT_EQ(CM_Get_Device_Interface_PropertyW(filter->c_str(), &DEVPKEY_Device_HardwareIds, &type, nullptr, &size, 0),
              CR_BUFFER_SMALL);
    bytes.assign(size, 0);
    ASSERT_EQ(CM_Get_Device_Interface_PropertyW(filter->c_str(), &DEVPKEY_Device_HardwareIds, &type, bytes.data(), &size, 0),
              CR_SUCCESS);
    EXPECT_EQ(type, DEVPROP_TYPE_STRING_LIST);
    // The host makes its card's node with the played model's hardware id prefix as its one id.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), size / sizeof(char16_t)),
              std::u16string(kSimCardHardwareIdPrefix) + u'\0' + u'\0');
    EXPECT_EQ(CM_Get_Device_Interface_PropertyW(u"\\\\?\\NoSuchLink", &DEVPKEY_Device_InstanceId, &type, nullptr, &size, 0),
              CR_NO_SUCH_DEVICE_INTERFACE);
}

// Slot 1's echo loaded and set through the Studio's calls: a click a client plays comes back from the sink as
// the echo's tap at its delay, moved by a new delay, 6 dB lower at a -6 dB slot volume, and gone while the
// slot is muted or empty.
TEST_F(StudioEchoThroughTheHost, AClickComesBackAsTheEchosTapAtItsDelayAndLevel)
{
    ComRef<IKVEffect> echo = LoadOneTapEcho(0.1f);
    ASSERT_TRUE(echo);
    SetSend(kWave, kSendToSlot1, 0.0f);
    Play(clickFile_);  // 100 ms
    ASSERT_EQ(echo->SetValue(kEchoDelay, Word(0.05f), KIVA_PARAM_REAL), S_OK);
    Play(clickFile_);  // 50 ms
    SetSlotVolume(kSlot1, -6.0f);
    Play(clickFile_);  // 50 ms, 6 dB lower
    SetSlotMute(kSlot1, true);
    Play(clickFile_);  // muted
    SetSlotMute(kSlot1, false);
    ASSERT_EQ(Object(kSlot1)->UnloadEffect(0), S_OK);
    Play(clickFile_);  // empty
    std::vector<size_t> at;
    const std::vector<double> right = PlayedChannel(1, 5, &at);
    ASSERT_EQ(at.size(), 5u);

    const double tap = TapAfter(right, at[0], 4800);
    ASSERT_GT(tap, 0.01) << "the tap at 100 ms";
    EXPECT_NEAR(TapAfter(right, at[1], 2400), tap, tap * 0.02) << "the tap moved to 50 ms";
    EXPECT_LT(PeakNear(right, at[1] + 4800, 100), tap * 1e-3) << "none left at 100 ms";
    EXPECT_NEAR(20 * std::log10(PeakNear(right, at[2] + 2400) / tap), -6.0, 0.1);
    EXPECT_LT(PeakBetween(right, at[3] + 8, at[3] + 9600), tap * 1e-3) << "muted";
    EXPECT_LT(PeakBetween(right, at[4] + 8, at[4] + 9600), tap * 1e-3) << "unloaded";
}

// The wave source's send to slot 0's reverb at its maximum, 12 dB under it and at its bottom: the reverb's
// tail after a click carries the energy the send says, and none at the bottom. Line In's send to the same slot
// reads back what was written and changes nothing at the sink.
TEST_F(StudioSendsThroughTheHost, TheWaveSendToTheReverbSetsItsTailAndLineInsChangesNothing)
{
    ASSERT_TRUE(Holding(kSlot0, KIVA_EFFECT_REVERB)) << "the first slot starts with a reverb";
    SetSend(kWave, kSendToSlot0, 0.0f);
    Play(clickFile_);
    SetSend(kLineIn, kSendToSlot0, 0.0f);
    float back = kSilence;
    ASSERT_EQ(Level(kLineIn, 2)->GetIndexed(kSendToSlot0, &back), S_OK);
    EXPECT_EQ(back, 0.0f);
    Play(clickFile_);
    SetSend(kWave, kSendToSlot0, -12.0f);
    Play(clickFile_);
    SetSend(kWave, kSendToSlot0, kSilence);
    Play(clickFile_);
    std::vector<size_t> at;
    const std::vector<double> left = PlayedChannel(0, 4, &at);
    ASSERT_EQ(at.size(), 4u);

    // From past the click to half a second on, where the reverb's tail is.
    const auto tail = [&](size_t click) { return EnergyBetween(left, click + 48, click + 24000); };
    const double full = tail(at[0]);
    ASSERT_GT(full, 1e-5) << "a tail at the send's maximum";
    EXPECT_NEAR(10 * std::log10(tail(at[1]) / full), 0.0, 0.2) << "Line In's send";
    EXPECT_NEAR(10 * std::log10(tail(at[2]) / full), -12.0, 0.3);
    EXPECT_LT(10 * std::log10(tail(at[3]) / full + 1e-30), -60.0) << "no tail at the send's bottom";
}

// Another program sets the echo's delay in slot 1 through KS: the server raises 2080 for it and the effect
// reads the new value.
TEST_F(StudioHearsAnotherProgramThroughTheHost, AnotherProgramsEffectParameterIsHeardAndReadBack)
{
    ComRef<IKVEffect> echo = Load(kSlot1, KIVA_EFFECT_ECHO);
    ASSERT_TRUE(echo);
    auto* sink = new RecordingSink;
    UINT cookie = 0;
    ComRef<INotifySource> source = As<INotifySource>(echo.Get(), IID_INotifySource);
    ASSERT_EQ(source->Advise(nullptr, &cookie, sink), S_OK);

    const auto [code, text] = Client({"prop", "orb4-slot1.Delay=0.15"});
    ASSERT_EQ(code, 0) << text;
    EXPECT_TRUE(Hears(*sink, {KIVASPI_EVENT_EFFECT_PARAMETER, KIVA_P1_PARAMETER, kEchoDelay << 16}))
        << ::testing::PrintToString(sink->Events());
    DWORD value = 0, type = 0;
    ASSERT_EQ(echo->GetValue(kEchoDelay, &value, &type, 0), S_OK);
    EXPECT_EQ(value, Word(0.15f));
    source->Unadvise(cookie);
    sink->Release();
}

// Another program holds slot 1 for its listener: the Studio's load there is the driver's refusal, E_FAIL, and
// the slot keeps its effect and every parameter of it.
TEST_F(StudioRefusalThroughTheHost, ALoadTheDriverRefusesLeavesTheSlotAsItWas)
{
    ComRef<IKVEffect> chorus = Holding(kSlot1, KIVA_EFFECT_CHORUS);
    ASSERT_TRUE(chorus) << "the second slot starts with a chorus";
    DWORD count = 0;
    ASSERT_EQ(chorus->GetCount(&count), S_OK);
    KVParamRange range{};
    ASSERT_EQ(chorus->GetRange(0, &range), S_OK);
    ASSERT_EQ(chorus->SetValue(0, range.Max, range.Type), S_OK) << "a value of its own first";
    std::vector<BYTE> before(4 + 12 * count), after(before.size());
    UINT written = 0;
    ASSERT_EQ(chorus->ReadAll(count, static_cast<UINT>(before.size()), before.data(), &written), S_OK);

    const auto [code, text] = Client({"prop", "7@orb4-slot1.Lock=1"});
    ASSERT_EQ(code, 0) << text;
    ComRef<IUnknown> refused;
    EXPECT_EQ(Object(kSlot1)->LoadEffect(0, KIVA_EFFECT_ECHO, refused.Out()), E_FAIL);
    EXPECT_FALSE(refused);
    // A poll of the driver later (100 ms), still the same.
    std::this_thread::sleep_for(300ms);
    ComRef<IKVEffect> kept = Holding(kSlot1, KIVA_EFFECT_CHORUS);
    ASSERT_TRUE(kept) << "the slot keeps its chorus";
    ASSERT_EQ(kept->ReadAll(count, static_cast<UINT>(after.size()), after.data(), &written), S_OK);
    EXPECT_EQ(after, before);
    // So does the driver's slot.
    auto adapter = dcs::Runtime::Current()->AdapterAt(0);
    ASSERT_TRUE(adapter);
    const UINT type = dcs::EffectTypeNumber(KIVA_EFFECT_CHORUS);
    EXPECT_EQ(adapter->DriverSlotEffect(kSlot1), type);
    const auto record = adapter->DriverSlotParams(kSlot1, type);
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)[0], range.Max);
}

// The Studio's slot setup is stored; the host and the server stop; a new host starts, and a console's server
// in another process sends the stored setup to its driver before any client plays: a click in the first
// period a client writes comes back as the echo's tap.
TEST_F(StudioRestartThroughTheHost, TheStoredEchoIsHeardFromTheFirstPeriodAfterARestart)
{
    ASSERT_TRUE(LoadOneTapEcho(0.1f));
    SetSend(kWave, kSendToSlot1, 0.0f);
    CloseStudio();
    ASSERT_EQ(dcs::Runtime::Current(), nullptr) << "the server stopped";
    StopHost();

    wav_ = folder_ + "/after.wav";
    StartReadyHost();
    Child console({HOST_TEST_CLIENT_PATH, "-", "studio", "open"}, ChildEnvironment(runtime_, registry_, false));
    ASSERT_TRUE(console.WaitForLine("the server is open")) << console.Text();
    Play(clickFile_);
    std::vector<size_t> at;
    const std::vector<double> right = PlayedChannel(1, 1, &at);
    ASSERT_EQ(at.size(), 1u);
    TapAfter(right, at[0], 4800);
}

// A console thread changes slot 1's echo delay and volume and the wave source's send every period while a
// client plays through the host, the server's thread polls the driver and the host's render thread plays:
// nothing races (under ThreadSanitizer, in this process and in the host), and at the end the Studio's values
// are the driver's.
TEST_F(StudioThreadsThroughTheHost, ParametersChangedEveryPeriodEndAgreeing)
{
    ComRef<IKVEffect> echo = Load(kSlot1, KIVA_EFFECT_ECHO);
    ASSERT_TRUE(echo);
    ComRef<IKVChannelLevel> left = Level(kSlot1, 0), right = Level(kSlot1, 1), wave = Level(kWave, 2);
    const std::string tone = folder_ + "/tone.wav";
    tools_testing::WriteToneFile(tone, 48000, 440, 2.0);
    std::atomic<bool> playing{true};
    std::atomic<int> changes{0};
    std::thread console([&] {
        // Back to back, each change a round trip to the host's driver: one every period or so of its card
        // (128 frames, 2.7 ms).
        for (int i = 0; playing.load(); ++i) {
            switch (i % 3) {
            case 0:
                EXPECT_EQ(echo->SetValue(kEchoDelay, Word(0.01f * static_cast<float>(1 + i % 20)), KIVA_PARAM_REAL), S_OK);
                break;
            case 1: EXPECT_EQ((i / 3 % 2 ? left : right)->SetLevel(-static_cast<float>(i % 12)), S_OK); break;
            default: EXPECT_EQ(wave->SetIndexed(kSendToSlot1, -static_cast<float>(i % 30)), S_OK); break;
            }
            ++changes;
        }
    });
    Play(tone);
    playing = false;
    console.join();
    EXPECT_GT(changes.load(), 20) << "changes all the while the client played";

    auto adapter = dcs::Runtime::Current()->AdapterAt(0);
    ASSERT_TRUE(adapter);
    DWORD delay = 0, type = 0;
    ASSERT_EQ(echo->GetValue(kEchoDelay, &delay, &type, 0), S_OK);
    const auto record = adapter->DriverSlotParams(kSlot1, dcs::EffectTypeNumber(KIVA_EFFECT_ECHO));
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)[kEchoDelay], delay);
    float leftLevel = 0, rightLevel = 0, send = 0;
    ASSERT_EQ(left->GetLevel(&leftLevel), S_OK);
    ASSERT_EQ(right->GetLevel(&rightLevel), S_OK);
    EXPECT_EQ(adapter->DriverSlotVolume(kSlot1), std::lround(std::max(leftLevel, rightLevel) * 100));
    ASSERT_EQ(wave->GetIndexed(kSendToSlot1, &send), S_OK);
    EXPECT_EQ(adapter->DriverVoiceSend(kSlot1), std::lround(send * 100));
    adapter.reset();
    echo.Reset();
    left.Reset();
    right.Reset();
    wave.Reset();

    StopHost();
    const tools_testing::PlayedFile played = tools_testing::ReadPlayedFile(wav_);
    ASSERT_FALSE(played.Channels.empty());
    EXPECT_FALSE(tools_testing::SoundingStretches(played.Channels[0], kRate).empty()) << "the tone was played";
}

}  // namespace host_test
