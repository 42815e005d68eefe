/*
 * Drives the device control server through its COM interfaces against a simulated card and checks
 * return codes, values read back and the events clients hear. A typical test opens the server,
 * takes its first device, asks that for a feature by IID and writes through it, while a
 * RecordingSink registered with Advise collects events. Events arrive on the server's own thread,
 * so Drain has to run before a sink is read. Changes found by polling, such as a removed card or a
 * write by another runtime, also need the test clock moved by 100 ms first. SetCardSourceForTests
 * swaps the cards the server sees, and tests of persistence release their objects and open the
 * server again.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>

#include <algorithm>
#include <cstring>

#include "outside/devicecontrol/class_factory.h"
#include "outside/devicecontrol/testing/server_fixture.h"
#include "platform/base/wide_string.h"
#include "platform/com/testing/task_string.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"

namespace {

// The three types differ in the first field alone. kSpeaker also serves further down as a
// well-formed GUID that is no mode, no feature interface and no speaker configuration.
constexpr GUID kSpeaker{0xDFF21CE1, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr GUID kHeadphones{0xDFF21CE2, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr GUID kSpdif{0xDFF21FE5, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// Copies the simulated card and changes what has to tell two cards apart: instance id, name,
// device id and endpoint ids. Modes and capabilities stay equal. The result is the same on each
// call, so a test can call it again to get the expected values.
dcs::CardDescription SecondCard()
{
    dcs::CardDescription card = dcs::SimulatedCard();
    card.InstanceId = u"PCI\\VEN_5C1A&DEV_0D11\\4&99&0&00E8";
    card.Name = u"Second Card";
    card.DeviceId = 0x0D11;
    // Without the suffix both cards would list endpoints under the same ids, and the check on the
    // fourth endpoint could not tell which card it came from.
    for (size_t i = 0; i < card.Endpoints.size(); ++i) card.Endpoints[i].Id += u"-2";
    return card;
}

} // namespace

// The endpoint enumerator gives speakers, headphones and S/PDIF with core audio's ids and types; the
// adapter's id is the instance id; the device list has one device named as winmm names the card; a second
// card adds a second adapter after the first.
TEST_F(ServerTest, EndpointsAdaptersAndTheDeviceListDescribeTheCard)
{
    const dcs::CardDescription card = dcs::SimulatedCard();
    IKVEndpointEnum* endpoints = OpenEndpoints();
    ASSERT_NE(endpoints, nullptr);
    // The order matters: index i of the enumerator has to match both this array and
    // card.Endpoints[i].
    const GUID expectedTypes[] = {kSpeaker, kHeadphones, kSpdif};
    for (UINT i = 0; i < 3; ++i) {
        IKVEndpoint* endpoint = nullptr;
        // The second argument is the data flow, 0 here for the outputs and 1 below for capture.
        // The third is a mask of endpoint states; 9 includes the bit 1 that selects active
        // endpoints below.
        ASSERT_EQ(endpoints->GetEndpoint(i, 0, 9, &endpoint), S_OK) << i;
        GUID type{};
        EXPECT_EQ(endpoint->GetType(&type), S_OK);
        EXPECT_EQ(type, expectedTypes[i]);
        // Starts at a value GetId would not give, so the 0 expected afterwards proves that the
        // call wrote it.
        DWORD unused = 77;
        LPWSTR id = nullptr;
        EXPECT_EQ(endpoint->GetId(&unused, &id), S_OK);
        EXPECT_EQ(com_testing::TakeTaskString(id), card.Endpoints[i].Id);
        EXPECT_EQ(unused, 0u);
        IKVAdapter* adapter = nullptr;
        ASSERT_EQ(endpoint->GetAdapter(&adapter), S_OK);
        DWORD request = 120;
        EXPECT_EQ(adapter->GetId(&request, &id), S_OK);
        EXPECT_EQ(com_testing::TakeTaskString(id), card.InstanceId);
        EXPECT_EQ(request, 120u);  // read, never written
        adapter->Release();
        endpoint->Release();
    }
    IKVEndpoint* none = nullptr;
    // The card has three outputs, indices 0 to 2, so 3 is the first index past the end; the out
    // pointer has to stay null.
    EXPECT_EQ(endpoints->GetEndpoint(3, 0, 9, &none), KIVA_E_NO_MORE_ITEMS);
    EXPECT_EQ(none, nullptr);
    // Active capture endpoints only: line in and the digital input.
    IKVEndpoint* capture = nullptr;
    // The index counts within the filtered set, not over all endpoints: line in is 0 and the
    // digital input is 1.
    ASSERT_EQ(endpoints->GetEndpoint(1, 1, 1, &capture), S_OK);
    GUID type{};
    capture->GetType(&type);
    // The digital input reports the same type as the S/PDIF output, so the type alone does not
    // give the direction.
    EXPECT_EQ(type, kSpdif);
    capture->Release();

    IKVDeviceEnum* server = OpenServer();
    // IsEmpty answers twice, as its return value and through the pointer. Starting at 5 shows that
    // the pointer was written; other tests pass null and use the return value alone.
    DWORD empty = 5;
    EXPECT_EQ(server->IsEmpty(&empty), 0);
    EXPECT_EQ(empty, 0u);
    IKVApi* device = nullptr;
    EXPECT_EQ(server->GetCurrent(&device), E_FAIL);  // before the first Next
    device = FirstDevice(server);
    KivaDeviceInfo info{};
    // The size goes in before the call, and the structure is cleared and stamped again before it
    // is reused for the second card.
    info.cbSize = sizeof info;
    ASSERT_EQ(device->GetInfo(&info), S_OK);
    EXPECT_STREQ(info.name, Utf16ToUtf8Lossy(card.Name).c_str());
    EXPECT_STREQ(info.deviceId, Utf16ToUtf8Lossy(card.InstanceId).c_str());
    KivaBusInfo bus{};
    bus.Size = sizeof bus;
    ASSERT_EQ(device->GetBusInfo(&bus), S_OK);
    EXPECT_EQ(bus.Type, 1u);
    // Only the low 16 bits are compared with the card's device id; what the upper half holds is
    // left open.
    EXPECT_EQ(bus.DeviceId & 0xFFFF, card.DeviceId);
    // With one card the enumerator is at its end while it still stands on that card, and the
    // following Next finds nothing more.
    EXPECT_EQ(server->IsAtEnd(nullptr), 1);
    EXPECT_EQ(server->Next(), KIVA_E_NO_MORE_ITEMS);
    device->Release();
    server->Release();
    endpoints->Release();

    // A second card: a second adapter after the first, in the list and among the endpoints.
    dcs::SetCardSourceForTests([] { return std::vector<dcs::CardDescription>{dcs::SimulatedCard(), SecondCard()}; });
    server = OpenServer();
    // The enumerator starts before its first device, so two calls of Next are needed to stand on
    // the second card.
    server->Reset();
    ASSERT_EQ(server->Next(), S_OK);
    ASSERT_EQ(server->Next(), S_OK);
    ASSERT_EQ(server->GetCurrent(&device), S_OK);
    info = {};
    info.cbSize = sizeof info;
    device->GetInfo(&info);
    EXPECT_STREQ(info.name, "Second Card");
    device->Release();
    endpoints = OpenEndpoints();
    IKVEndpoint* fourth = nullptr;
    // Indices run on across cards: the first card's outputs take 0 to 2, so 3 is the second card's
    // first output.
    ASSERT_EQ(endpoints->GetEndpoint(3, 0, 9, &fourth), S_OK);
    LPWSTR id = nullptr;
    // The DWORD pointer may be null when only the id is wanted.
    fourth->GetId(nullptr, &id);
    EXPECT_EQ(com_testing::TakeTaskString(id), SecondCard().Endpoints[0].Id);
    fourth->Release();
    endpoints->Release();
    server->Release();
}

// Two registrations get two cookies; a suspended one misses a band change the other hears as 2064
// (0xC0000001, band); Unadvise from inside Notify returns; every Notify runs on the server's thread.
TEST_F(ServerTest, RegistrationsCookiesSuspensionAndTheServerThread)
{
    IKVDeviceEnum* server = OpenServer();
    IKVApi* device = FirstDevice(server);
    auto* eq = Feature<IKVEQ>(device, IID_IKVEQ);
    auto* heard = new RecordingSink;
    auto* suspended = new RecordingSink;
    int context = 0;
    // The address of context comes back with every event of this registration, as the loop below
    // checks; the integer itself is never read.
    const UINT first = Advise(eq, heard, &context);
    const UINT second = Advise(eq, suspended);
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(first, second);
    // Source hands the feature's INotifySource to the lambda and returns the lambda's result.
    // Suspension goes by cookie, so the other registration on the same feature keeps hearing.
    EXPECT_EQ(Source(eq, [&](INotifySource* s) { return s->Suspend(second); }), S_OK);
    EXPECT_EQ(eq->SetBand(3, 4.5f), S_OK);
    DcsTest::Drain();
    // The band, then the active preset turning "<Custom>".
    EXPECT_EQ(heard->Events(), (std::vector<Heard>{{KIVASPI_EVENT_ACTIVITY_GRAPHIC_EQ, KIVA_P1_EQ_BAND, 3},
                                                   {KIVASPI_EVENT_EQ_PRESET, KIVA_P1_PRESET_ACTIVE, 0}}));
    // The expected entries above name neither context nor thread, so both are checked here.
    for (const Heard& h : heard->Events()) {
        EXPECT_EQ(h.Context, &context);
        EXPECT_NE(h.Thread, std::this_thread::get_id());
    }
    EXPECT_TRUE(suspended->Events().empty());
    // Resumed, it hears the next change; what it missed stays missed.
    Source(eq, [&](INotifySource* s) { return s->Resume(second); });
    eq->SetBand(3, 5.0f);
    DcsTest::Drain();
    // One event, not two: the preset already turned "<Custom>" at the first band write, so this
    // write announces the band alone.
    EXPECT_EQ(suspended->Events().size(), 1u);

    // Unadvise of itself from inside Notify returns, and the sink hears nothing more.
    HRESULT inside = E_FAIL;
    // The lambda runs on the server's thread and captures locals by reference, so inside may be
    // read only after Drain. It starts as E_FAIL, so S_OK proves that Notify ran and that Unadvise
    // came back.
    heard->OnNotify = [&](ULONG, ULONG, ULONG) { inside = Source(eq, [&](INotifySource* s) { return s->Unadvise(first); }); };
    eq->SetBand(4, 1.0f);
    DcsTest::Drain();
    EXPECT_EQ(inside, S_OK);
    // Cleared so that a stray later event would be counted below and not call Unadvise again.
    heard->OnNotify = nullptr;
    eq->SetBand(4, 2.0f);
    DcsTest::Drain();
    // Two events from the first write, one from band 3 at 5.0 and one from band 4 at 1.0 make 4.
    // The write of 2.0 came after Unadvise and adds none.
    EXPECT_EQ(heard->Events().size(), 4u);
    for (const Heard& h : heard->Events()) EXPECT_EQ(h.Thread, heard->Events()[0].Thread);
    // A cookie is spent after one Unadvise, even one made from inside Notify; the second
    // registration's cookie is still good.
    EXPECT_EQ(Source(eq, [&](INotifySource* s) { return s->Unadvise(first); }), E_INVALIDARG);
    EXPECT_EQ(Source(eq, [&](INotifySource* s) { return s->Unadvise(second); }), S_OK);
    // Gives up the reference the test has held since new; the same goes for the sinks in the other
    // tests.
    heard->Release();
    suspended->Release();
    eq->Release();
    device->Release();
    server->Release();
}


// Loads the server as a library, calls its registration function, then looks up the in-process
// server path of both classes. Each has to name the library under test in Windows form, hence the
// conversion of the Linux path. Opening through the library afterwards shows a server that sees
// the simulated card.
TEST_F(ServerTest, TheServerLibraryRegistersBothClasses)
{
    InstalledServer installed;
    // Has to stop the test when the export was not found, because the next line calls through the
    // pointer.
    ASSERT_NE(installed.registerServer, nullptr);
    ASSERT_EQ(installed.registerServer(), S_OK);
    for (const CLSID* clsid : {&CLSID_KIVAServer, &CLSID_KIVAEndpointEnum}) {
        std::u16string path;
        ASSERT_EQ(GetInprocServerPath(*clsid, &path), S_OK);
        EXPECT_EQ(path, LinuxPathToWindows(DEVICECONTROL_PATH));
    }
    IKVDeviceEnum* server = installed.Open();
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->IsEmpty(nullptr), 0);
    server->Release();
}

// SetMode(Arcade) in a second runtime on the same store reaches the first after one 100 ms poll as 2057
// (0xC0001100, 0) then (0xC0001101, 1); the mode holds across a restart.
TEST_F(ServerTest, AModeSetByAnotherRuntimeIsHeardAfterOnePoll)
{
    IKVDeviceEnum* server = OpenServer();
    IKVApi* device = FirstDevice(server);
    auto* mode = Feature<IKVDeviceMode>(device, IID_IKVDeviceMode);
    auto* sink = new RecordingSink;
    Advise(mode, sink);

    // Stands for a second process: its mode change can reach the first runtime only through the
    // shared store, not through a direct notification.
    InstalledServer other;
    IKVDeviceEnum* otherServer = other.Open();
    ASSERT_NE(otherServer, nullptr);
    IKVApi* otherDevice = FirstDevice(otherServer);
    auto* otherMode = Feature<IKVDeviceMode>(otherDevice, IID_IKVDeviceMode);
    ASSERT_EQ(otherMode->SetMode(KIVA_MODE_ARCADE), S_OK);
    otherMode->Release();
    otherDevice->Release();
    otherServer->Release();

    // Drain without moving the clock shows that nothing was already queued; only the poll after
    // 100 ms finds the new mode.
    DcsTest::Drain();
    EXPECT_TRUE(sink->Events().empty());  // not before the poll
    DcsTest::AdvanceClock(100);
    DcsTest::Drain();
    EXPECT_EQ(sink->Events(), (std::vector<Heard>{{KIVASPI_EVENT_ACTIVITY_MODE, KIVA_P1_MODE_BEGIN, 0},
                                                  {KIVASPI_EVENT_ACTIVITY_MODE, KIVA_P1_MODE_END, 1}}));
    GUID current{};
    EXPECT_EQ(mode->GetCurrentMode(&current), S_OK);
    EXPECT_EQ(current, KIVA_MODE_ARCADE);
    sink->Release();
    mode->Release();
    device->Release();
    server->Release();

    // A fresh runtime reads it from the store.
    server = OpenServer();
    device = FirstDevice(server);
    mode = Feature<IKVDeviceMode>(device, IID_IKVDeviceMode);
    EXPECT_EQ(mode->GetCurrentMode(&current), S_OK);
    EXPECT_EQ(current, KIVA_MODE_ARCADE);
    mode->Release();
    device->Release();
    server->Release();
}

// Walks the modes by index, which gives Leisure, Studio, Arcade, and then checks which calls raise
// events. Setting the current mode is silent, while a reset and a real change each raise a begin
// and an end.
TEST_F(ServerTest, ModesInDialOrderAndTheirEvents)
{
    IKVDeviceEnum* server = OpenServer();
    IKVApi* device = FirstDevice(server);
    auto* mode = Feature<IKVDeviceMode>(device, IID_IKVDeviceMode);
    GUID at{};
    const GUID order[] = {KIVA_MODE_LEISURE, KIVA_MODE_STUDIO, KIVA_MODE_ARCADE};
    for (UINT i = 0; i < 3; ++i) {
        ASSERT_EQ(mode->GetModeAt(i, &at), S_OK);
        EXPECT_EQ(at, order[i]);
        DWORD flag = 0;
        EXPECT_EQ(mode->QueryMode(at, &flag), S_OK);
        EXPECT_EQ(flag, 1u);
    }
    // Three modes fill indices 0 to 2, so 3 ends the enumeration.
    EXPECT_EQ(mode->GetModeAt(3, &at), KIVA_E_NO_MORE_ITEMS);
    // A GUID that is no mode is refused. This runs before the sink is registered, so the list of
    // events below covers the next three calls alone.
    EXPECT_EQ(mode->SetMode(kSpeaker), E_INVALIDARG);
    auto* sink = new RecordingSink;
    Advise(mode, sink);
    EXPECT_EQ(mode->SetMode(KIVA_MODE_LEISURE), S_OK);  // current: silent
    EXPECT_EQ(mode->ResetMode(KIVA_MODE_LEISURE), S_OK);
    EXPECT_EQ(mode->SetMode(KIVA_MODE_STUDIO), S_OK);
    DcsTest::Drain();
    // Three calls give four events. The end event carries 0 after the reset and 1 after the change
    // of mode. That value is not the mode's index: Arcade, at index 2, also ends with 1 when
    // another runtime sets it.
    EXPECT_EQ(sink->Events(), (std::vector<Heard>{{KIVASPI_EVENT_ACTIVITY_MODE, KIVA_P1_MODE_BEGIN, 0},
                                                  {KIVASPI_EVENT_ACTIVITY_MODE, KIVA_P1_MODE_END, 0},
                                                  {KIVASPI_EVENT_ACTIVITY_MODE, KIVA_P1_MODE_BEGIN, 0},
                                                  {KIVASPI_EVENT_ACTIVITY_MODE, KIVA_P1_MODE_END, 1}}));
    sink->Release();
    mode->Release();
    device->Release();
    server->Release();
}

// A card of one mode lists only it; the modes it lacks are known and not there, and cannot be set.
TEST_F(ServerTest, ACardOfOneModeOffersOnlyThatMode)
{
    // The source has to be in place before OpenServer, so that the server finds the altered card
    // from the start.
    dcs::SetCardSourceForTests([] {
        dcs::CardDescription card = dcs::SimulatedCard();
        card.Modes = {KIVA_MODE_LEISURE};
        return std::vector<dcs::CardDescription>{card};
    });
    IKVDeviceEnum* server = OpenServer();
    IKVApi* device = FirstDevice(server);
    auto* mode = Feature<IKVDeviceMode>(device, IID_IKVDeviceMode);
    GUID at{};
    ASSERT_EQ(mode->GetModeAt(0, &at), S_OK);
    EXPECT_EQ(at, KIVA_MODE_LEISURE);
    EXPECT_EQ(mode->GetModeAt(1, &at), KIVA_E_NO_MORE_ITEMS);
    // Starts at 7, so that both the 1 and the 0 expected below are seen to be written. QueryMode
    // succeeds for a mode the card lacks; the answer is in the flag, not in the result.
    DWORD flag = 7;
    EXPECT_EQ(mode->QueryMode(KIVA_MODE_LEISURE, &flag), S_OK);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(mode->QueryMode(KIVA_MODE_ARCADE, &flag), S_OK);
    EXPECT_EQ(flag, 0u);
    EXPECT_EQ(mode->SetMode(KIVA_MODE_STUDIO), E_INVALIDARG);
    // The refused SetMode has to leave the current mode as it was.
    EXPECT_EQ(mode->GetCurrentMode(&at), S_OK);
    EXPECT_EQ(at, KIVA_MODE_LEISURE);
    mode->Release();
    device->Release();
    server->Release();
    // A null source brings back the default simulated card.
    dcs::SetCardSourceForTests(nullptr);
}

// Save("My Rock") with no data lists a kind-2 preset, makes it active and raises 4097 0x80000001 then
// 0x80000003; SetActive("EQ.Jazz") sets
// the ten bands; one band write makes the active preset "<Custom>".
TEST_F(ServerTest, PresetsSaveListSelectAndTurnCustom)
{
    IKVDeviceEnum* server = OpenServer();
    IKVApi* device = FirstDevice(server);
    auto* presets = Feature<IKVEQPresetsW>(device, IID_IKVEQPresetsW);
    auto* eq = Feature<IKVEQ>(device, IID_IKVEQ);
    auto* sink = new RecordingSink;
    Advise(presets, sink);

    // One buffer takes the output of Save, Enum and GetActive in turn, so each check has to come
    // before the next call overwrites it.
    WCHAR key[160] = {};
    // Save trims the blanks around the name and returns the key that the later calls take: "  My
    // Rock " becomes "My Rock".
    ASSERT_EQ(presets->Save(nullptr, 0, 2, u"  My Rock ", key), S_OK);
    EXPECT_EQ(std::u16string(key), u"My Rock");
    bool listed = false;
    UINT kind = 0;
    // Enum has no count to ask for; the loop ends at the first result other than S_OK. A preset
    // found under this name with a kind other than 2 leaves listed false.
    for (UINT i = 0; presets->Enum(i, &kind, key) == S_OK; ++i)
        if (std::u16string(key) == u"My Rock") listed = kind == 2;
    EXPECT_TRUE(listed);
    // The current setting saved is the active preset.
    ASSERT_EQ(presets->GetActive(key), S_OK);
    EXPECT_EQ(std::u16string(key), u"My Rock");

    ASSERT_EQ(presets->SetActive(u"EQ.Jazz"), S_OK);
    const float jazz[] = {3, 2, 1, 2, -1, -1, 0, 1, 2, 3};
    for (UINT band = 0; band < 10; ++band) {
        // 99 lies outside the table, so a GetBand that wrote nothing would fail the comparison.
        float level = 99;
        eq->GetBand(band, &level);
        EXPECT_EQ(level, jazz[band]) << band;
    }
    presets->GetActive(key);
    EXPECT_EQ(std::u16string(key), u"EQ.Jazz");
    // Jazz has band 2 at 1, so 6 is a real change, and one differing band is enough to leave the
    // preset.
    eq->SetBand(2, 6.0f);
    presets->GetActive(key);
    EXPECT_EQ(std::u16string(key), u"<Custom>");
    DcsTest::Drain();
    const std::vector<Heard> events = sink->Events();
    ASSERT_FALSE(events.empty());
    // The equaliser's list is also the console's: each change is heard under both classes.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], (Heard{KIVASPI_EVENT_EQ_PRESET, KIVA_P1_PRESET_ADDED, 0}));
    EXPECT_EQ(events[1], (Heard{KIVASPI_EVENT_CONSOLE_PRESET, KIVA_P1_PRESET_ADDED, 0}));
    EXPECT_EQ(events[2], (Heard{KIVASPI_EVENT_EQ_PRESET, KIVA_P1_PRESET_ACTIVE, 0}));
    // The last pair comes from the band write that turned the preset custom: the equaliser's class
    // first, then the console's.
    EXPECT_EQ(events[events.size() - 2], (Heard{KIVASPI_EVENT_EQ_PRESET, KIVA_P1_PRESET_ACTIVE, 0}));
    EXPECT_EQ(events.back(), (Heard{KIVASPI_EVENT_CONSOLE_PRESET, KIVA_P1_PRESET_ACTIVE, 0}));

    // Factory presets stay; a factory name cannot be taken.
    EXPECT_EQ(presets->Delete(u"EQ.Rock"), E_ACCESSDENIED);
    // Factory keys carry the prefix "EQ.", yet the bare name "Rock" clashes as well. Touching a
    // factory preset gives E_ACCESSDENIED, whereas an unknown name gives E_INVALIDARG.
    EXPECT_EQ(presets->Save(nullptr, 0, 2, u"Rock", key), E_ACCESSDENIED);
    EXPECT_EQ(presets->SetActive(u"Nobody"), E_INVALIDARG);
    EXPECT_EQ(presets->Delete(u"My Rock"), S_OK);
    // The first Delete took the preset away, so the same name is now unknown.
    EXPECT_EQ(presets->Delete(u"My Rock"), E_INVALIDARG);
    sink->Release();
    eq->Release();
    presets->Release();
    device->Release();
    server->Release();
}

// Surprise removal: 2058 0x80000001 on a mode registration; later calls give 0x8007048F.
TEST_F(ServerTest, ARemovedCardIsHeardAndRefusesCalls)
{
    IKVDeviceEnum* server = OpenServer();
    IKVApi* device = FirstDevice(server);
    auto* mode = Feature<IKVDeviceMode>(device, IID_IKVDeviceMode);
    auto* eq = Feature<IKVEQ>(device, IID_IKVEQ);
    auto* sink = new RecordingSink;
    auto* launcher = new RecordingSink;
    Advise(mode, sink);
    // Registered on the server and not on a feature of the card, so it still hears when the card
    // comes back.
    Advise(server, launcher);
    // An empty list stands for the card being pulled out; the server notices at its next poll,
    // hence the 100 ms.
    dcs::SetCardSourceForTests([] { return std::vector<dcs::CardDescription>{}; });
    DcsTest::AdvanceClock(100);
    DcsTest::Drain();
    EXPECT_EQ(sink->Events(), (std::vector<Heard>{{KIVASPI_EVENT_DEVICE_REMOVED, KIVA_P1_REMOVED, 0}}));
    EXPECT_EQ(launcher->Events(), sink->Events());
    GUID current{};
    // Objects handed out before the removal still exist and answer with this error; the test has
    // to release them as usual.
    EXPECT_EQ(mode->GetCurrentMode(&current), KIVA_E_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(eq->SetBand(1, 1.0f), KIVA_E_DEVICE_NOT_CONNECTED);
    IFeatureState* state = nullptr;
    // QueryInterface still works on a feature of a removed card, so a client can ask for the state
    // and learn why its calls fail.
    ASSERT_EQ(eq->QueryInterface(IID_IFeatureState, reinterpret_cast<void**>(&state)), S_OK);
    EXPECT_EQ(state->GetState(), KIVA_E_DEVICE_NOT_CONNECTED);
    state->Release();
    void* feature = nullptr;
    EXPECT_EQ(device->GetFeature(IID_IKVEQ, &feature), KIVA_E_DEVICE_NOT_CONNECTED);
    // The enumerator opened before the removal follows the live card list: IsEmpty turns to 1 here
    // and back to 0 once the card returns.
    EXPECT_EQ(server->IsEmpty(nullptr), 1);

    // The card back: a new adapter and a re-bind.
    dcs::SetCardSourceForTests(nullptr);
    DcsTest::AdvanceClock(100);
    DcsTest::Drain();
    EXPECT_EQ(launcher->Events().back(), (Heard{KIVASPI_EVENT_ACTIVITY_MODE, KIVA_P1_REBIND, 0}));
    EXPECT_EQ(server->IsEmpty(nullptr), 0);
    sink->Release();
    launcher->Release();
    eq->Release();
    mode->Release();
    device->Release();
    server->Release();
}

// Features by IID from the device, the adapter and the endpoints; what is not offered is E_NOINTERFACE,
// and so is a feature the card's capabilities exclude, wherever it is asked for.
TEST_F(ServerTest, FeaturesByIidWhereTheyAreOffered)
{
    // Asks the device, the first endpoint of the given flow and that endpoint's adapter for one
    // IID, and returns the three results in this order. The flow affects the endpoint only.
    // Whatever is obtained is released again, so a call leaves no reference behind.
    auto ask = [&](IKVEndpointEnum* endpoints, IKVApi* device, const IID& iid, UINT flow) {
        std::vector<HRESULT> results;
        void* feature = nullptr;
        HRESULT hr = device->GetFeature(iid, &feature);
        // The cast suits any IID, because every COM interface starts with the methods of IUnknown.
        if (feature) static_cast<IUnknown*>(feature)->Release();
        results.push_back(hr);
        IKVEndpoint* endpoint = nullptr;
        endpoints->GetEndpoint(0, flow, 9, &endpoint);
        // Cleared before each request; otherwise a refused one could leave the previous pointer to
        // be released a second time.
        feature = nullptr;
        results.push_back(endpoint->GetFeature(iid, &feature));
        if (feature) static_cast<IUnknown*>(feature)->Release();
        IKVAdapter* adapter = nullptr;
        endpoint->GetAdapter(&adapter);
        feature = nullptr;
        results.push_back(adapter->GetFeature(iid, &feature));
        if (feature) static_cast<IUnknown*>(feature)->Release();
        adapter->Release();
        endpoint->Release();
        return results;
    };
    IKVDeviceEnum* server = OpenServer();
    IKVEndpointEnum* endpoints = OpenEndpoints();
    IKVApi* device = FirstDevice(server);
    using R = std::vector<HRESULT>;
    EXPECT_EQ(ask(endpoints, device, IID_IKVEQ, 0), (R{S_OK, S_OK, S_OK}));
    EXPECT_EQ(ask(endpoints, device, IID_IKVEQ, 1), (R{S_OK, E_NOINTERFACE, S_OK}));  // not on a capture endpoint
    EXPECT_EQ(ask(endpoints, device, IID_IFeature, 1), (R{S_OK, S_OK, S_OK}));
    // The bit-accurate switch is asked of the digital input's endpoint first.
    EXPECT_EQ(ask(endpoints, device, IID_IKVBitAccurate, 1), (R{S_OK, S_OK, S_OK}));
    // The mode belongs to the card as a whole, so the device and the adapter offer it and an
    // endpoint does not.
    EXPECT_EQ(ask(endpoints, device, IID_IKVDeviceMode, 0), (R{S_OK, E_NOINTERFACE, S_OK}));
    EXPECT_EQ(ask(endpoints, device, kSpeaker, 0), (R{E_NOINTERFACE, E_NOINTERFACE, E_NOINTERFACE}));
    device->Release();
    endpoints->Release();
    server->Release();

    dcs::SetCardSourceForTests([] {
        dcs::CardDescription card = dcs::SimulatedCard();
        card.Capabilities[17] = 0;  // no equaliser
        return std::vector<dcs::CardDescription>{card};
    });
    server = OpenServer();
    endpoints = OpenEndpoints();
    device = FirstDevice(server);
    EXPECT_EQ(ask(endpoints, device, IID_IKVEQ, 0), (R{E_NOINTERFACE, E_NOINTERFACE, E_NOINTERFACE}));
    // Capability 17 takes the presets away along with the equaliser, while bass boost does not
    // depend on it.
    EXPECT_EQ(ask(endpoints, device, IID_IKVEQPresetsW, 0), (R{E_NOINTERFACE, E_NOINTERFACE, E_NOINTERFACE}));
    EXPECT_EQ(ask(endpoints, device, IID_IKVBassBoost, 0), (R{S_OK, S_OK, S_OK}));
    device->Release();
    endpoints->Release();
    server->Release();
}

// A value written through one object reads back through a second and after a restart; a value out of its
// range is E_INVALIDARG and changes nothing.
TEST_F(ServerTest, ValuesAreSharedStoredAndChecked)
{
    IKVDeviceEnum* server = OpenServer();
    IKVApi* device = FirstDevice(server);
    auto* first = Feature<IKVBassBoost>(device, IID_IKVBassBoost);
    auto* second = Feature<IKVBassBoost>(device, IID_IKVBassBoost);
    // Each request gives a new object, so reading 7.5 through the second shows that the value is
    // kept behind them and not in either one.
    EXPECT_NE(first, second);
    ASSERT_EQ(first->SetLevel(7.5f), S_OK);
    float level = 0;
    EXPECT_EQ(second->GetLevel(&level), S_OK);
    EXPECT_EQ(level, 7.5f);
    first->Release();
    second->Release();

    // One refused write per row: set makes the call and returns its result, get reads the value
    // that has to be untouched. Both fetch and release their own feature object, so no row depends
    // on another's.
    struct Case {
        const char* what;
        std::function<HRESULT(IKVApi*)> set;
        // Each getter starts its variable at something other than the expected value, so a read
        // that wrote nothing would show up as a failure.
        std::function<float(IKVApi*)> get;
        // The value expected after the refused write. For bass boost it is the 7.5 set above, so
        // that write has to come before this table.
        float before;
    } cases[] = {
        {"bass boost level above 12",
         [](IKVApi* d) { auto* f = Feature<IKVBassBoost>(d, IID_IKVBassBoost); HRESULT hr = f->SetLevel(12.5f); f->Release(); return hr; },
         [](IKVApi* d) { auto* f = Feature<IKVBassBoost>(d, IID_IKVBassBoost); float v = 0; f->GetLevel(&v); f->Release(); return v; },
         7.5f},
        {"EQ band below -12",
         [](IKVApi* d) { auto* f = Feature<IKVEQ>(d, IID_IKVEQ); HRESULT hr = f->SetBand(0, -12.5f); f->Release(); return hr; },
         [](IKVApi* d) { auto* f = Feature<IKVEQ>(d, IID_IKVEQ); float v = 1; f->GetBand(0, &v); f->Release(); return v; },
         0.0f},
        {"EQ band NaN",
         [](IKVApi* d) { auto* f = Feature<IKVEQ>(d, IID_IKVEQ); HRESULT hr = f->SetBand(0, std::nanf("")); f->Release(); return hr; },
         [](IKVApi* d) { auto* f = Feature<IKVEQ>(d, IID_IKVEQ); float v = 1; f->GetBand(0, &v); f->Release(); return v; },
         0.0f},
        {"EQ band 10",
         [](IKVApi* d) { auto* f = Feature<IKVEQ>(d, IID_IKVEQ); HRESULT hr = f->SetBand(10, 1.0f); f->Release(); return hr; },
         [](IKVApi* d) { auto* f = Feature<IKVEQ>(d, IID_IKVEQ); float v = 1; f->GetPre(&v); f->Release(); return v; },
         0.0f},
        {"pre-amp above 0",
         [](IKVApi* d) { auto* f = Feature<IKVEQ>(d, IID_IKVEQ); HRESULT hr = f->SetPre(0.5f); f->Release(); return hr; },
         [](IKVApi* d) { auto* f = Feature<IKVEQ>(d, IID_IKVEQ); float v = 1; f->GetPre(&v); f->Release(); return v; },
         0.0f},
        {"Glintizer 101",
         [](IKVApi* d) { auto* f = Feature<IKVGlintizer>(d, IID_IKVGlintizer); HRESULT hr = f->SetAmount(101); f->Release(); return hr; },
         [](IKVApi* d) { auto* f = Feature<IKVGlintizer>(d, IID_IKVGlintizer); float v = 0; f->GetAmount(&v); f->Release(); return v; },
         50.0f},
        {"Dolby output 3",
         [](IKVApi* d) { auto* f = Feature<IKVDolby>(d, IID_KIVADolby); HRESULT hr = f->SetOutput(3); f->Release(); return hr; },
         [](IKVApi* d) { auto* f = Feature<IKVDolby>(d, IID_KIVADolby); DWORD v = 9; f->GetOutput(&v); f->Release(); return float(v); },
         0.0f},
        {"speaker configuration 9",
         [](IKVApi* d) { auto* f = Feature<IKVSpeakerCtrl>(d, IID_KIVASpeakerCtrl); HRESULT hr = f->SetCurrentConfig(9, 0); f->Release(); return hr; },
         [](IKVApi* d) { auto* f = Feature<IKVSpeakerCtrl>(d, IID_KIVASpeakerCtrl); UINT v = 9; f->GetCurrentConfig(&v); f->Release(); return float(v); },
         0.0f},
        {"mixer effect 3 at 101",
         [](IKVApi* d) { auto* f = Feature<IKVMixerFx>(d, IID_IKVMixerFx); HRESULT hr = f->Set(3, 101); f->Release(); return hr; },
         [](IKVApi* d) { auto* f = Feature<IKVMixerFx>(d, IID_IKVMixerFx); DWORD v = 0; f->Get(3, &v); f->Release(); return float(v); },
         100.0f},
    };
    // Most rows step just past a limit, such as 12.5 where 12 is the highest level. NaN has its
    // own row because it compares false with both limits, so a test for too low or too high would
    // let it through. Band 10 does not exist and cannot be read back, so its row reads the pre-amp
    // instead.
    for (const Case& c : cases) {
        EXPECT_EQ(c.set(device), E_INVALIDARG) << c.what;
        EXPECT_EQ(c.get(device), c.before) << c.what;
    }
    device->Release();
    server->Release();

    // A restart reads the store.
    server = OpenServer();
    device = FirstDevice(server);
    auto* again = Feature<IKVBassBoost>(device, IID_IKVBassBoost);
    EXPECT_EQ(again->GetLevel(&level), S_OK);
    EXPECT_EQ(level, 7.5f);
    again->Release();
    device->Release();
    server->Release();
}

// The microphone mix raises its event on every write, an unchanged level too, to every client; an unchanged
// value of another feature stays silent.
TEST_F(ServerTest, EveryMicMixWriteIsAnnounced)
{
    IKVDeviceEnum* server = OpenServer();
    IKVApi* device = FirstDevice(server);
    auto* mine = Feature<IKVMicMix>(device, IID_IKVMicMix);
    auto* other = Feature<IKVMicMix>(device, IID_IKVMicMix);
    auto* boost = Feature<IKVBassBoost>(device, IID_IKVBassBoost);
    auto* heard = new RecordingSink;
    auto* heardBoost = new RecordingSink;
    Advise(mine, heard);
    Advise(boost, heardBoost);
    // The event carries 0 and not the level, so a client has to call GetLevel to learn the new
    // value.
    const Heard mixed{KIVASPI_EVENT_MICMIX, 0x80000401, 0};
    ASSERT_EQ(mine->SetLevel(2.5f), S_OK);
    ASSERT_EQ(mine->SetLevel(2.5f), S_OK);
    ASSERT_EQ(other->SetLevel(2.5f), S_OK);
    EXPECT_EQ(other->SetLevel(13.0f), E_INVALIDARG);
    DcsTest::Drain();
    // Four writes give three events: two from mine, one from other, and none for the refused 13.0.
    // The sink was registered through mine alone, so the third shows that it hears other clients'
    // writes.
    EXPECT_EQ(heard->Events(), (std::vector<Heard>{mixed, mixed, mixed}));
    float level = 0;
    ASSERT_EQ(other->GetLevel(&level), S_OK);
    EXPECT_EQ(level, 2.5f);
    ASSERT_EQ(boost->SetLevel(4.0f), S_OK);
    ASSERT_EQ(boost->SetLevel(4.0f), S_OK);
    DcsTest::Drain();
    // The first 4.0 changes the level and is announced; the second changes nothing and is silent.
    EXPECT_EQ(heardBoost->Events().size(), 1u);
    // The casts bring three different interface pointer types to IUnknown so that they can share
    // one list.
    for (IUnknown* object : {static_cast<IUnknown*>(mine), static_cast<IUnknown*>(other), static_cast<IUnknown*>(boost)}) object->Release();
    heard->Release();
    heardBoost->Release();
    device->Release();
    server->Release();
}

// Bass boost and bass management exclude each other here: the starting layout allows boost and
// refuses management with E_ACCESSDENIED, and 5.1 turns this round. The sink sits on the device,
// registered before the changes, and hears both of them.
TEST_F(ServerTest, LayoutDecidesBassAvailabilityAndAConfigurationChangeIsAnnounced)
{
    IKVDeviceEnum* server = OpenServer();
    IKVApi* device = FirstDevice(server);
    auto* speakers = Feature<IKVSpkConfig2>(device, IID_KIVASpkConfig2);
    auto* boost = Feature<IKVBassBoost>(device, IID_IKVBassBoost);
    auto* management = Feature<IKVBassManagement>(device, IID_IKVBassManagement);
    auto* sink = new RecordingSink;
    Advise(device, sink);
    DWORD on = 0;
    EXPECT_EQ(boost->State(&on), S_OK);
    EXPECT_EQ(management->State(&on), E_ACCESSDENIED);
    const GUID fivePointOne{0xB591EC40, 0x11D1, 0xDBC3, {0xA0, 0x00, 0x9D, 0x9D, 0x73, 0x7F, 0x8E, 0xC9}};
    ASSERT_EQ(speakers->SetConfigByGuid(&fivePointOne, 0, 0, 0), S_OK);
    EXPECT_EQ(boost->State(&on), E_ACCESSDENIED);
    EXPECT_EQ(management->State(&on), S_OK);
    GUID config{};
    DWORD physical = 0, fullRange = 0;
    EXPECT_EQ(speakers->GetSpeakerLayout(&config, &physical, &fullRange), S_OK);
    EXPECT_EQ(config, fivePointOne);
    EXPECT_EQ(physical, 0x3Fu);
    // 0x37 is 0x3F without 0x08, the low-frequency channel in Windows speaker masks: six speakers
    // are present and the other five count as full range.
    EXPECT_EQ(fullRange, 0x37u);
    // A GUID of none of ours falls back to the mask.
    ASSERT_EQ(speakers->SetConfigByGuid(&kSpeaker, 0x63F, 0, 0), S_OK);
    UINT id = 0;
    speakers->GetCurrentConfig(&id);
    // 0x63F is the 5.1 mask 0x3F plus 0x200 and 0x400, eight speakers in all, and selects
    // configuration 5.
    EXPECT_EQ(id, 5u);
    DcsTest::Drain();
    const std::vector<Heard> events = sink->Events();
    // Two changes of five events each: one configuration event, then four item events. The second
    // change therefore starts at index 5. The configuration event's last value is the new id, 3
    // for 5.1 and then 5.
    ASSERT_EQ(events.size(), 10u);
    EXPECT_EQ(events[0], (Heard{KIVASPI_EVENT_ACTIVITY_SPKCFG, KIVA_P1_SPKCFG, 3}));
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(events[i].P1, KIVA_P1_ITEM);
    EXPECT_EQ(events[5], (Heard{KIVASPI_EVENT_ACTIVITY_SPKCFG, KIVA_P1_SPKCFG, 5}));
    sink->Release();
    management->Release();
    boost->Release();
    speakers->Release();
    device->Release();
    server->Release();
}

// Exercises the hooks other tests can lean on: a planned failure of one method, the log of calls
// and an injected event.
TEST_F(ServerTest, TestHooksFailACallAndLogIt)
{
    IKVDeviceEnum* server = OpenServer();
    IKVApi* device = FirstDevice(server);
    auto* eq = Feature<IKVEQ>(device, IID_IKVEQ);
    // The method is named by interface and number; 6 is SetBand, which the log below writes as m6.
    DcsTest::FailNext(IID_IKVEQ, 6, E_UNEXPECTED);
    EXPECT_EQ(eq->SetBand(1, 3.0f), E_UNEXPECTED);
    float level = 9;
    eq->GetBand(1, &level);
    // Level starts at 9, so 0 shows both that the read worked and that the failed write never
    // reached the band.
    EXPECT_EQ(level, 0.0f);
    EXPECT_EQ(eq->SetBand(1, 3.0f), S_OK);  // only the next call fails
    const std::vector<std::string> log = DcsTest::CallLog();
    const std::string iid = GuidToString(IID_IKVEQ);
    // A call made to fail is logged like one that succeeds, so the two writes count 2. The text
    // has to match exactly: IID, method number, then the arguments, with the float at six
    // decimals.
    EXPECT_EQ(std::count(log.begin(), log.end(), iid + " m6 1 3.000000"), 2);

    auto* sink = new RecordingSink;
    Advise(device, sink, &level);
    DcsTest::Inject(0, 8193, 0x80000001, 7);
    DcsTest::Drain();
    // The last three arguments of Inject come back unchanged as the event. The sink was registered
    // after the band write, so this is the only event it holds.
    EXPECT_EQ(sink->Events(), (std::vector<Heard>{{8193, 0x80000001, 7}}));
    sink->Release();
    eq->Release();
    device->Release();
    server->Release();
}
