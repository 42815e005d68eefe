/*
 * Drives the card's features through their COM interfaces and checks values, error codes and
 * notifications. The usual path is to take a feature from the device or an adapter, subscribe a
 * recording sink, write, drain the queue and compare the events heard; without the drain, events
 * could still be on their way. Where two interfaces cover one setting, a value is written through
 * one and read through the other. Changes made behind the server's back show up only after the
 * clock has been advanced far enough for a poll. Tests that need a different card replace the card
 * source and reopen the server and device, and both must be valid again when the test ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "outside/devicecontrol/server_runtime.h"
#include "outside/devicecontrol/testing/server_fixture.h"
#include "platform/base/wide_string.h"
#include "platform/com/testing/task_string.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/coreaudio/core_audio_sim.h"
#include "platform/ks/ks_guids.h"
#include "platform/win32/registry_api.h"
#include "platform/winmm/mmsystem.h"

namespace {

// Returns a reference of its own, so the object it was asked of can be released straight away. A
// refusal is recorded and gives null, but does not stop the test.
template <class I> I* Query(IUnknown* object, const IID& iid)
{
    I* out = nullptr;
    EXPECT_EQ(object->QueryInterface(iid, reinterpret_cast<void**>(&out)), S_OK);
    return out;
}

// A feature from the adapter behind the first render endpoint.
template <class I> HRESULT AdapterFeature(IKVEndpointEnum* endpoints, const IID& iid, I** feature)
{
    IKVEndpoint* endpoint = nullptr;
    // Index 0 among render endpoints in any of the four device states.
    if (endpoints->GetEndpoint(0, 0, 0xF, &endpoint) != S_OK) return E_FAIL;
    IKVAdapter* adapter = nullptr;
    endpoint->GetAdapter(&adapter);
    const HRESULT hr = adapter->GetFeature(iid, reinterpret_cast<void**>(feature));
    // Both are released before the caller uses the feature, so the feature must stand on its own
    // reference.
    adapter->Release();
    endpoint->Release();
    return hr;
}

// Holds one open server and its first device for each test. A test that swaps the card replaces
// these two members rather than keeping its own.
class FeatureListsTest : public ServerTest {
protected:
    void SetUp() override
    {
        // The base class registers the class objects, so it has to run before OpenServer can
        // create anything.
        ServerTest::SetUp();
        server_ = OpenServer();
        device_ = FirstDevice(server_);
    }
    void TearDown() override
    {
        // Neither pointer is checked for null, so every test must leave both open. They are
        // released before the base class revokes the class objects and uninitialises COM.
        device_->Release();
        server_->Release();
        CoreAudioSim_Reset();
        ServerTest::TearDown();
    }
    IKVDeviceEnum* server_ = nullptr;
    IKVApi* device_ = nullptr;
};

// The ORB presets through the wide list's entry and the 8-bit interface: fifteen factory environments,
// one active, presets on and off, the custom environment without a key.
TEST_F(FeatureListsTest, OrbPresetsThroughTheWideEntryAndTheEightBitInterface)
{
    auto* list = Feature<IKVORBPresetList>(device_, IID_IKVORBPresetList);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(list->GetEntry(0, &unknown), S_OK);
    // The cast takes over the reference in unknown; the one Release of wide at the end covers it.
    auto* wide = static_cast<IKVORBPresetEntry*>(unknown);
    // Starts as a non-null dummy, so the null check below proves that a failed GetEntry clears the
    // caller's pointer.
    IUnknown* second = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(list->GetEntry(1, &second), KIVA_E_NO_MORE_ITEMS);
    EXPECT_EQ(second, nullptr);
    auto* narrow = Feature<IKVORBPresetsA>(device_, IID_IKVORBPresetsA);
    auto* environment = Feature<IKVORBEnvironment>(device_, IID_IKVORBEnvironment);
    auto* sink = new RecordingSink;
    // The sink sits on the wide entry, yet it is expected to hear changes made through the narrow
    // interface and the environment feature as well.
    Advise(wide, sink);

    DWORD major = 0, minor = 0;
    ASSERT_EQ(wide->Version(&major, &minor), S_OK);
    EXPECT_EQ(major, 2u);
    EXPECT_EQ(minor, 8192u);
    WCHAR key[160] = {};
    UINT kind = 0, count = 0;
    // The count advances only on success: indices 0 to 14 answer, and the call with 15 ends the
    // loop. The key still reads ENV.14 afterwards, so the failing call left the buffer alone.
    for (; wide->Enum(count, &kind, key) == S_OK; ++count) EXPECT_EQ(kind, 1u);
    EXPECT_EQ(count, 15u);
    EXPECT_EQ(std::u16string(key), u"ENV.14");
    EXPECT_EQ(wide->Enum(15, &kind, key), KIVA_E_NO_MORE_ITEMS);
    WCHAR name[128] = {};
    // Keys count from zero and names from one, so ENV.02 is Environment 3 and ENV.14 is
    // Environment 15.
    ASSERT_EQ(wide->GetName(u"ENV.02", name), S_OK);
    EXPECT_EQ(std::u16string(name), u"Environment 3");
    char narrowName[128] = {};
    // This record takes the size first and the buffer second; KVKeyA below takes them the other
    // way round.
    KVNameA nameRecord{sizeof narrowName, narrowName};
    ASSERT_EQ(narrow->GetName("ENV.14", &nameRecord), S_OK);
    EXPECT_STREQ(narrowName, "Environment 15");

    // Selecting through the wide entry is read back through the 8-bit interface.
    ASSERT_EQ(environment->On(), S_OK);
    ASSERT_EQ(wide->SetActive(u"ENV.03"), S_OK);
    char active[16] = {};
    KVKeyA activeKey{active, sizeof active};
    ASSERT_EQ(narrow->GetActive(&activeKey), S_OK);
    EXPECT_STREQ(active, "ENV.03");
    char tiny[4] = {};
    // ENV.03 needs seven bytes with its terminator and only four are offered. The call is refused
    // rather than the key cut short.
    KVKeyA tinyKey{tiny, sizeof tiny};
    EXPECT_EQ(narrow->GetActive(&tinyKey), E_INVALIDARG); // no room for the key and its terminator
    DWORD isActive = 0;
    ASSERT_EQ(narrow->IsActive(&isActive), S_OK);
    EXPECT_EQ(isActive, 1u);

    // Off: not active, and the environment is switched off with it.
    ASSERT_EQ(wide->Off(), S_OK);
    ASSERT_EQ(wide->IsActive(&isActive), S_OK);
    EXPECT_EQ(isActive, 0u);
    DWORD on = 1;
    environment->State(&on);
    EXPECT_EQ(on, 0u);
    // Turns the presets back on but not the environment: the last event below is the presets' own,
    // with no environment event after it. The key survived being off, so selecting ENV.03 again
    // changes nothing.
    ASSERT_EQ(narrow->On(), S_OK);
    ASSERT_EQ(narrow->SetActive("ENV.03"), S_OK); // unchanged: silent
    DcsTest::Drain();
    // In order: the environment's On, the selection of ENV.03, then two events from the single
    // Off, presets before environment, and last the narrow On. The repeated selection adds no
    // sixth event.
    EXPECT_EQ(sink->Events(), (std::vector<Heard>{{KIVASPI_EVENT_ACTIVITY_ORB, KIVA_P1_ONOFF, KIVA_P2_ON},
                                                  {KIVASPI_EVENT_ORB_PRESET, KIVA_P1_PRESET_ACTIVE, 0},
                                                  {KIVASPI_EVENT_ORB_PRESET, KIVA_P1_ORB_PRESETS_OFF, 0},
                                                  {KIVASPI_EVENT_ACTIVITY_ORB, KIVA_P1_ONOFF, KIVA_P2_OFF},
                                                  {KIVASPI_EVENT_ORB_PRESET, KIVA_P1_ORB_PRESETS_ON, 0}}));

    // Bad keys and configurations are refused and change nothing.
    for (const char16_t* bad : {u"ENV.15", u"ENV.3", u"Environment 3", u"<Custom>", u"ENV.x1"})
        EXPECT_EQ(wide->SetActive(bad), E_INVALIDARG) << Utf16ToUtf8Lossy(bad);
    EXPECT_EQ(wide->GetName(u"ENV.99", name), E_INVALIDARG);
    EXPECT_EQ(wide->SetORBConfig(GUID{}), E_INVALIDARG);
    EXPECT_EQ(wide->SetORBConfig(KIVA_ORB_CONFIG), S_OK);
    EXPECT_EQ(narrow->SetORBConfig(KIVA_ORB_CONFIG), S_OK);
    EXPECT_EQ(wide->SetPresetConfig(0, 2, nullptr, 1, 0, 0), E_INVALIDARG);
    EXPECT_EQ(wide->SetPresetConfig(1, 0, nullptr, 1, 0, 0), S_OK);
    // The key is still the one selected before all the refused calls, which shows that none of
    // them took effect halfway.
    EXPECT_EQ(wide->GetActive(key), S_OK);
    EXPECT_EQ(std::u16string(key), u"ENV.03");

    // Another program leaves the driver on its custom environment with the presets off: no active key, not
    // active, and both changes are heard after the poll.
    {
        HKEY store = nullptr;
        // Writes straight into the device's registry store, so the server gets no call that could
        // tell it about the change.
        const std::u16string path = dcs::DeviceStoreKey(dcs::SimulatedCard().InstanceId);
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &store), ERROR_SUCCESS);
        // The factory environments are 0 to 14, so 15 is the first number past them and has no ENV
        // key.
        DWORD custom = 15, off = 0, generation = 0, size = sizeof generation;
        RegSetValueExW(store, u"OrbEnvironment", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&custom), sizeof custom);
        RegSetValueExW(store, u"OrbPresetsOn", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof off);
        // The generation is raised only after both values are written. A reader that sees the new
        // number therefore finds the values already in place.
        RegQueryValueExW(store, u"Generation", nullptr, nullptr, reinterpret_cast<BYTE*>(&generation), &size);
        ++generation;
        RegSetValueExW(store, u"Generation", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&generation),
                       sizeof generation);
        RegCloseKey(store);
    }
    // Drops the events checked above, so the next comparison sees only what the poll reports.
    sink->Clear();
    DcsTest::AdvanceClock(100);
    DcsTest::Drain();
    // With the custom environment selected there is no key to return, and the call fails instead
    // of giving an empty one.
    EXPECT_EQ(wide->GetActive(key), E_FAIL);
    EXPECT_EQ(narrow->IsActive(&isActive), S_OK);
    EXPECT_EQ(isActive, 0u);
    // The order is the server's own: the environment was written first, but the presets going off
    // is announced first.
    EXPECT_EQ(sink->Events(), (std::vector<Heard>{{KIVASPI_EVENT_ORB_PRESET, KIVA_P1_ORB_PRESETS_OFF, 0},
                                                  {KIVASPI_EVENT_ORB_PRESET, KIVA_P1_PRESET_ACTIVE, 0}}));

    sink->Release();
    environment->Release();
    narrow->Release();
    wide->Release();
    list->Release();
}

// The 8-bit equaliser presets are the wide ones' store through ANSI texts.
TEST_F(FeatureListsTest, EightBitEqualiserPresetsShareTheStore)
{
    auto* narrow = Feature<IKVEQPresetsA>(device_, IID_IKVEQPresetsA);
    auto* wide = Feature<IKVEQPresetsW>(device_, IID_IKVEQPresetsW);
    auto* eq = Feature<IKVEQ>(device_, IID_IKVEQ);
    auto* sink = new RecordingSink;
    Advise(narrow, sink);

    // Save is given no bands, so it stores the current ones. A value other than zero makes the
    // later restore visible.
    ASSERT_EQ(eq->SetBand(0, 4.5f), S_OK);
    char saved[160] = {};
    KVKeyA savedKey{saved, sizeof saved};
    const char name[] = " Late Night ";
    // The size counts the terminator: twelve characters and a zero make 13. The spaces at both
    // ends are trimmed, so the key that comes back is Late Night.
    ASSERT_EQ(narrow->Save(nullptr, 0, 2, sizeof name, name, &savedKey), S_OK);
    EXPECT_STREQ(saved, "Late Night");
    WCHAR key[160] = {};
    UINT kind = 0;
    bool listed = false;
    // Saved presets are listed as kind 2 and factory ones as kind 1; finding the key under the
    // wrong kind leaves listed false.
    for (UINT i = 0; wide->Enum(i, &kind, key) == S_OK; ++i)
        if (std::u16string(key) == u"Late Night") listed = kind == 2;
    EXPECT_TRUE(listed);
    // An equaliser entry carries no data block; its bands come back when it is selected.
    BYTE data[16];
    // The fill pattern and the 99 are there to be checked: the call must set needed to 0 and leave
    // the buffer's bytes as they were.
    std::memset(data, 0xA5, sizeof data);
    UINT needed = 99;
    ASSERT_EQ(narrow->GetData(sizeof data, data, &needed, 2, "Late Night"), S_OK);
    EXPECT_EQ(needed, 0u);
    EXPECT_EQ(data[0], 0xA5);
    // Flattens the band first, so the 4.5 read afterwards can only have come from the saved
    // preset.
    ASSERT_EQ(eq->SetBand(0, 0.0f), S_OK);
    ASSERT_EQ(narrow->SetActive("Late Night"), S_OK);
    float restored = 0;
    eq->GetBand(0, &restored);
    EXPECT_EQ(restored, 4.5f);

    // The factory list and names read the same through both.
    char first[160] = {};
    KVKeyA firstKey{first, sizeof first};
    ASSERT_EQ(narrow->Enum(1, &kind, &firstKey), S_OK);
    EXPECT_STREQ(first, "EQ.Rock");
    EXPECT_EQ(kind, 1u);
    char rock[128] = {};
    KVNameA rockName{sizeof rock, rock};
    ASSERT_EQ(narrow->GetName("EQ.Rock", &rockName), S_OK);
    EXPECT_STREQ(rock, "Rock");

    // Selected through 8-bit text: the bands follow, the wide side reads the key.
    ASSERT_EQ(narrow->SetActive("EQ.Pop"), S_OK);
    float level = 0;
    eq->GetBand(3, &level);
    EXPECT_EQ(level, 4.0f);
    ASSERT_EQ(wide->GetActive(key), S_OK);
    EXPECT_EQ(std::u16string(key), u"EQ.Pop");
    // The equaliser accepts the custom entry as a key and reports it back, whereas the environment
    // presets refuse the same text.
    ASSERT_EQ(narrow->SetActive("<Custom>"), S_OK);
    char active[160] = {};
    KVKeyA activeKey{active, sizeof active};
    ASSERT_EQ(narrow->GetActive(&activeKey), S_OK);
    EXPECT_STREQ(active, "<Custom>");

    // Bad input: a name not ending inside its size, a short key buffer, unknown and factory keys.
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    // All four bytes are letters, so no terminator lies within the stated size. The size of 0 in
    // the next call is refused for the same reason.
    EXPECT_EQ(narrow->Save(nullptr, 0, 2, sizeof unterminated, unterminated, &savedKey), E_INVALIDARG);
    EXPECT_EQ(narrow->Save(nullptr, 0, 2, 0, "x", &savedKey), E_INVALIDARG);
    char small[4] = {};
    KVKeyA smallKey{small, sizeof small};
    // EQ.Rock needs eight bytes and the buffer has four.
    EXPECT_EQ(narrow->Enum(1, &kind, &smallKey), E_INVALIDARG);
    // A factory preset exists but may not be deleted, hence access denied; a key that names
    // nothing is an invalid argument.
    EXPECT_EQ(narrow->Delete("EQ.Rock"), E_ACCESSDENIED);
    EXPECT_EQ(narrow->SetActive("Nobody"), E_INVALIDARG);
    EXPECT_EQ(narrow->GetData(4, data, &needed, 1, "Nobody"), E_INVALIDARG);
    EXPECT_EQ(narrow->Delete("Late Night"), S_OK);
    DcsTest::Drain();
    const std::vector<Heard> events = sink->Events();
    ASSERT_FALSE(events.empty());
    // The many events in between are not compared. It is enough that the save was announced
    // somewhere and that the list ends with the deletion.
    EXPECT_NE(std::find(events.begin(), events.end(), Heard{KIVASPI_EVENT_EQ_PRESET, KIVA_P1_PRESET_ADDED, 0}),
              events.end());
    // Guards the index two lines of events back from the end, which would wrap round on a shorter
    // list.
    ASSERT_GE(events.size(), 2u);
    // One Delete raises two events, the equaliser's first and then the console's.
    EXPECT_EQ(events[events.size() - 2], (Heard{KIVASPI_EVENT_EQ_PRESET, KIVA_P1_PRESET_REMOVED, 0}));
    EXPECT_EQ(events.back(), (Heard{KIVASPI_EVENT_CONSOLE_PRESET, KIVA_P1_PRESET_REMOVED, 0}));
    sink->Release();
    eq->Release();
    wide->Release();
    narrow->Release();
}

// The processing list's HOLO3 item and the classic 3D feature are one state, one level and one set of HOLO
// settings; the ranges and the mode's two values are checked.
TEST_F(FeatureListsTest, ProcessingListHolo3AndTheClassicFeatureShareTheirState)
{
    auto* list = Feature<IKVUpmixList>(device_, IID_KIVAUpmixList);
    auto* classic = Feature<IKVPN3D>(device_, IID_KIVAPN3D);
    IUnknown* item = nullptr;
    ASSERT_EQ(list->GetItem(0, &item), S_OK);
    IUnknown* none = nullptr;
    EXPECT_EQ(list->GetItem(1, &none), KIVA_E_NO_MORE_ITEMS);
    DWORD type = 99;
    ASSERT_EQ(static_cast<IKVUpmixItem*>(item)->GetType(&type), S_OK);
    EXPECT_EQ(type, KIVASPI_HOLOTYPE_HOLO3);
    // Query takes its own reference, so the item can go at once and holo stays usable.
    auto* holo = Query<IKVHOLO3>(item, IID_KIVAHOLO3);
    item->Release();
    void* widening = nullptr;
    // An item offers one of the two interfaces, not both; a card limited to duplication, tested
    // further down, gives the opposite answer.
    EXPECT_EQ(holo->QueryInterface(IID_KIVAStereoWidening, &widening), E_NOINTERFACE);
    auto* sink = new RecordingSink;
    Advise(holo, sink);

    DWORD index = 9;
    ASSERT_EQ(list->GetActive(&index), S_OK);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(list->SetActive(1), E_INVALIDARG);
    // The default starts at 1 because 0 is the expected answer, so a call that left it unwritten
    // would be noticed.
    float min = 0, max = 0, step = 0, def = 1;
    ASSERT_EQ(holo->Range(&min, &max, &step, &def), S_OK);
    EXPECT_EQ(min, -100.0f);
    EXPECT_EQ(max, 100.0f);
    EXPECT_EQ(step, 1.0f);
    EXPECT_EQ(def, 0.0f);
    DWORD mask = 0;
    ASSERT_EQ(holo->ModeMask(&mask), S_OK);
    // 6 is 2 | 4. That fits the modes tried below: 4 is accepted, while 3 and 0 are refused.
    EXPECT_EQ(mask, 6u);

    // The writes alternate between the list, the item and the classic feature, and each read that
    // follows uses a different interface from the write.
    ASSERT_EQ(list->On(), S_OK);
    ASSERT_EQ(holo->SetLevel(40), S_OK);
    ASSERT_EQ(classic->SetMode(4), S_OK);
    ASSERT_EQ(holo->SetSetting3(2), S_OK);
    ASSERT_EQ(classic->SetStateB(1), S_OK);
    DWORD v = 0;
    float level = 0;
    EXPECT_EQ(classic->GetState(&v), S_OK);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(holo->GetStateA(&v), S_OK);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(classic->GetLevel(&level), S_OK);
    EXPECT_EQ(level, 40.0f);
    EXPECT_EQ(holo->GetMode(&v), S_OK);
    EXPECT_EQ(v, 4u);
    EXPECT_EQ(classic->GetSetting3(&v), S_OK);
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(holo->GetStateB(&v), S_OK);
    EXPECT_EQ(v, 1u);
    // Switching the classic feature off also switches the list off, because both show the same
    // state.
    ASSERT_EQ(classic->SetState(0), S_OK);
    list->State(&v);
    EXPECT_EQ(v, 0u);

    // Out of range: refused, nothing changes.
    EXPECT_EQ(holo->SetLevel(100.5f), E_INVALIDARG);
    EXPECT_EQ(classic->SetLevel(-101), E_INVALIDARG);
    EXPECT_EQ(holo->SetMode(3), E_INVALIDARG);
    EXPECT_EQ(classic->SetMode(0), E_INVALIDARG);
    EXPECT_EQ(holo->SetSetting1(3), E_INVALIDARG);
    EXPECT_EQ(classic->SetSetting2(7), E_INVALIDARG);
    holo->GetLevel(&level);
    EXPECT_EQ(level, 40.0f);
    holo->GetMode(&v);
    EXPECT_EQ(v, 4u);

    DcsTest::Drain();
    // One event for each of the six accepted writes, in order, and none for the refused ones. The
    // sink is on the item alone but hears writes made through the other two. The level event
    // carries 0, not the new level, so a listener has to read it; the others carry the value
    // written.
    EXPECT_EQ(sink->Events(), (std::vector<Heard>{{KIVASPI_EVENT_ACTIVITY_UPMIX, KIVA_P1_UPMIX_ONOFF, 1},
                                                  {KIVASPI_EVENT_ACTIVITY_UPMIX, KIVA_P1_UPMIX_LEVEL, 0},
                                                  {KIVASPI_EVENT_ACTIVITY_UPMIX, KIVA_P1_HOLO_MODE, 4},
                                                  {KIVASPI_EVENT_ACTIVITY_UPMIX, KIVA_P1_HOLO_SETTING3, 2},
                                                  {KIVASPI_EVENT_ACTIVITY_UPMIX, KIVA_P1_HOLO_STATE, 1},
                                                  {KIVASPI_EVENT_ACTIVITY_UPMIX, KIVA_P1_UPMIX_ONOFF, 0}}));
    sink->Release();
    holo->Release();
    classic->Release();
    list->Release();
}

// A card with stereo duplication only lists a stereo-widening item on the same level; a card without the
// processing capabilities offers neither the list nor the 3D feature.
TEST_F(FeatureListsTest, TheItemFollowsTheCardsStereoModes)
{
    // The old card's objects are dropped before the source is replaced, and the server opened
    // afterwards sees the new description.
    device_->Release();
    server_->Release();
    // Starts from the usual card and changes a single field, so any difference in behaviour comes
    // from that field.
    dcs::SetCardSourceForTests([] {
        dcs::CardDescription card = dcs::SimulatedCard();
        card.StereoModeCaps = dcs::kStereoModesDuplication;
        return std::vector<dcs::CardDescription>{card};
    });
    server_ = OpenServer();
    device_ = FirstDevice(server_);
    auto* list = Feature<IKVUpmixList>(device_, IID_KIVAUpmixList);
    IUnknown* item = nullptr;
    ASSERT_EQ(list->GetItem(0, &item), S_OK);
    DWORD type = 99;
    static_cast<IKVUpmixItem*>(item)->GetType(&type);
    EXPECT_EQ(type, KIVASPI_HOLOTYPE_STEREOWIDENING);
    void* holo = nullptr;
    // The opposite of the full card, whose item offers HOLO3 and refuses widening.
    EXPECT_EQ(item->QueryInterface(IID_KIVAHOLO3, &holo), E_NOINTERFACE);
    auto* widening = Query<IKVStereoWidening>(item, IID_KIVAStereoWidening);
    ASSERT_EQ(widening->SetLevel(-25), S_OK);
    auto* classic = Feature<IKVPN3D>(device_, IID_KIVAPN3D);
    float level = 0;
    classic->GetLevel(&level);
    // The level set on the widening item reads back through the classic feature, so the two still
    // share it on this card.
    EXPECT_EQ(level, -25.0f);
    classic->Release();
    widening->Release();
    item->Release();
    list->Release();
    device_->Release();
    server_->Release();

    dcs::SetCardSourceForTests([] {
        dcs::CardDescription card = dcs::SimulatedCard();
        // Clearing this one entry is enough to take away both the list and the classic feature.
        card.Capabilities[16] = 0;
        return std::vector<dcs::CardDescription>{card};
    });
    server_ = OpenServer();
    device_ = FirstDevice(server_);
    void* feature = nullptr;
    EXPECT_EQ(device_->GetFeature(IID_KIVAUpmixList, &feature), E_NOINTERFACE);
    EXPECT_EQ(device_->GetFeature(IID_KIVAPN3D, &feature), E_NOINTERFACE);
    // The pointer started null and both refused calls left it null. The reopened server and device
    // are left for TearDown to release.
    EXPECT_EQ(feature, nullptr);
}

// The jack list: eight jacks with their endpoints, masks and connection states; the multi-function jack
// switches between line and digital; plugging the headphones is heard as a connection change.
TEST_F(FeatureListsTest, JacksDescribeTheirEndpointsAndAnnounceChanges)
{
    IKVEndpointEnum* endpoints = OpenEndpoints();
    IKVJackEnum* jacks = nullptr;
    ASSERT_EQ(AdapterFeature(endpoints, IID_KIVAJackEnum, &jacks), S_OK);
    IKVEndpoint* speakers = nullptr;
    ASSERT_EQ(endpoints->GetEndpoint(0, 0, 0xF, &speakers), S_OK);
    void* notHere = nullptr;
    EXPECT_EQ(speakers->GetFeature(IID_KIVAJackEnum, &notHere), E_NOINTERFACE); // adapter and device only
    LPWSTR id = nullptr;
    // The first output is optional here: null is passed for it and only the id is asked for.
    speakers->GetId(nullptr, &id);
    const std::u16string speakersId = com_testing::TakeTaskString(id);
    speakers->Release();
    auto* sink = new RecordingSink;
    Advise(jacks, sink);

    // The four speaker jacks sense their plugs: Front with the speakers' endpoint, the others unplugged
    // until plugged; the other jacks read plugged while their endpoint is active.
    struct Expected {
        // The rows stand in jack order, so a row's position is the index given to GetJack: row 4
        // is the headphones and row 7 the multi-function jack. Where MaskValid is 0 the mask is
        // expected to be 0 too.
        DWORD Flags, MaskValid, Mask, Sensed;
        cardaudio::EndpointIndex Endpoint;
    };
    const Expected expected[] = {
        {KIVA_JACK_SENSING, 1, 0x3, 1, cardaudio::kSpeakers},
        {KIVA_JACK_SENSING, 1, 0x30, 0, cardaudio::kSpeakers},
        {KIVA_JACK_SENSING, 1, 0xC, 0, cardaudio::kSpeakers},
        {KIVA_JACK_SENSING, 1, 0x600, 0, cardaudio::kSpeakers},
        {KIVA_JACK_HEADPHONE, 1, 0x3, 0, cardaudio::kHeadphones},
        {0, 0, 0, 0, cardaudio::kMicrophone},
        {0, 0, 0, 1, cardaudio::kDigitalOutput},
        {0, 0, 0, 1, cardaudio::kLineIn},
    };
    for (UINT i = 0; i < std::size(expected); ++i) {
        IUnknown* object = nullptr;
        ASSERT_EQ(jacks->GetJack(i, &object), S_OK) << i;
        auto* jack = static_cast<IKVJack*>(object);
        DWORD unused = 5;
        JackDescription* description = nullptr;
        ASSERT_EQ(jack->Describe(&unused, &description), S_OK);
        EXPECT_EQ(description->Flags, expected[i].Flags) << i;
        EXPECT_EQ(description->MaskValid, expected[i].MaskValid) << i;
        EXPECT_EQ(description->ChannelMask, expected[i].Mask) << i;
        // The description is task memory owned by the caller, so each round frees its own.
        CoTaskMemFree(description);
        ASSERT_EQ(jack->EndpointId(&unused, &id), S_OK);
        cardaudio::EndpointInfo owner{};
        cardaudio::CardAudio::Get().Endpoint(expected[i].Endpoint, &owner);
        EXPECT_EQ(com_testing::TakeTaskString(id), owner.Id) << i;
        auto* info = Query<IKVJackInfo>(jack, IID_KIVAJackInfo);
        DWORD sensed = 9;
        ASSERT_EQ(info->GetSensedState(&sensed), S_OK);
        EXPECT_EQ(sensed, expected[i].Sensed) << i;
        info->Release();
        void* function = nullptr;
        // Only jack 7 has a function to choose; for the others the query must fail and leave the
        // pointer null, which the next step relies on.
        EXPECT_EQ(jack->QueryInterface(IID_KIVAJackFunction, &function), i == 7 ? S_OK : E_NOINTERFACE) << i;
        if (function) static_cast<IUnknown*>(function)->Release();
        jack->Release();
    }
    IUnknown* past = nullptr;
    EXPECT_EQ(jacks->GetJack(8, &past), KIVA_E_NO_MORE_ITEMS);

    // The multi-function jack: two functions, one selected; its record is the jack's own.
    IUnknown* object = nullptr;
    ASSERT_EQ(jacks->GetJack(7, &object), S_OK);
    auto* function = Query<IKVJackFunction>(object, IID_KIVAJackFunction);
    // The function interface holds its own reference to the jack, so this one is no longer needed.
    object->Release();
    DWORD flags = 0, kind = 9;
    ASSERT_EQ(function->DescribeFunction(0, &flags, &kind), S_OK);
    EXPECT_EQ(flags, KIVA_JACK_FUNCTION_LINE);
    EXPECT_EQ(kind, KIVA_JACK_KIND_LINE);
    ASSERT_EQ(function->DescribeFunction(1, &flags, &kind), S_OK);
    EXPECT_EQ(flags, KIVA_JACK_FUNCTION_DIGITAL);
    EXPECT_EQ(kind, KIVA_JACK_KIND_DIGITAL);
    EXPECT_EQ(function->DescribeFunction(2, &flags, &kind), E_INVALIDARG);
    EXPECT_EQ(function->Select(2), E_INVALIDARG);
    // Changes the jack from line to digital and raises the first event checked below. The refused
    // Select(2) before it raises none.
    ASSERT_EQ(function->Select(1), S_OK);
    DWORD selected = 0;
    ASSERT_EQ(function->GetSelected(&selected), S_OK);
    EXPECT_EQ(selected, 1u);
    auto* record = Query<IKVJackRecord>(function, IID_KIVAJackRecord);
    JackDescription* description = nullptr;
    ASSERT_EQ(record->Describe(nullptr, &description), S_OK);
    EXPECT_EQ(description->Flags, 0u);
    CoTaskMemFree(description);
    record->Release();
    function->Release();

    // Headphones plugged in: the next poll announces the headphone jack, now connected.
    CoreAudioSim_SetEndpointState(cardaudio::kHeadphones, DEVICE_STATE_ACTIVE);
    DcsTest::AdvanceClock(100);
    DcsTest::Drain();
    // The last number is the jack's index in both events: 7 for the multi-function jack, not the
    // function chosen, and 4 for the headphones.
    EXPECT_EQ(sink->Events(), (std::vector<Heard>{{KIVASPI_EVENT_JACK, KIVA_P1_JACK_FUNCTION, 7},
                                                  {KIVASPI_EVENT_JACK, KIVA_P1_JACK_CONNECTION, 4}}));
    ASSERT_EQ(jacks->GetJack(4, &object), S_OK);
    ASSERT_EQ(static_cast<IKVJack*>(object)->Describe(nullptr, &description), S_OK);
    // Plugging in does not alter the description. Only the sensed state moves, from 0 in the table
    // to 1 here.
    EXPECT_EQ(description->Flags, KIVA_JACK_HEADPHONE);
    CoTaskMemFree(description);
    auto* headphoneInfo = Query<IKVJackInfo>(object, IID_KIVAJackInfo);
    DWORD plugged = 0;
    ASSERT_EQ(headphoneInfo->GetSensedState(&plugged), S_OK);
    EXPECT_EQ(plugged, 1u);
    headphoneInfo->Release();
    object->Release();
    // The endpoints follow the poll too: the headphones are now among the active render endpoints.
    IKVEndpoint* second = nullptr;
    // The index counts only endpoints that pass the state filter, so the headphones take position
    // 1 once they are active.
    ASSERT_EQ(endpoints->GetEndpoint(1, 0, DEVICE_STATE_ACTIVE, &second), S_OK);
    GUID type{};
    second->GetType(&type);
    EXPECT_EQ(type, KSNODETYPE_HEADPHONES);
    auto* state = Query<IFeatureState>(second, IID_IFeatureState);
    EXPECT_EQ(state->GetState(), S_OK);
    state->Release();
    second->Release();
    EXPECT_FALSE(speakersId.empty());

    // The rear speakers plugged: a connection change of jack 1, which now reads plugged; the same state
    // again is silent.
    sink->Clear();
    ASSERT_EQ(jacks->GetJack(1, &object), S_OK);
    auto* rear = Query<IKVJackInfo>(object, IID_KIVAJackInfo);
    object->Release();
    // The same state is set twice and only the first call is a change, so one event is expected.
    // No clock step is needed here, just the drain.
    DcsTest::SetJackPlugged(0, 1, true);
    DcsTest::SetJackPlugged(0, 1, true);
    DcsTest::Drain();
    EXPECT_EQ(sink->Events(), (std::vector<Heard>{{KIVASPI_EVENT_JACK, KIVA_P1_JACK_CONNECTION, 1}}));
    plugged = 0;
    ASSERT_EQ(rear->GetSensedState(&plugged), S_OK);
    EXPECT_EQ(plugged, 1u);
    DcsTest::SetJackPlugged(0, 1, false);
    DcsTest::Drain();
    // The list was not cleared after the plug event, so two means one for plugging and one for
    // unplugging.
    EXPECT_EQ(sink->Events().size(), 2u);
    ASSERT_EQ(rear->GetSensedState(&plugged), S_OK);
    EXPECT_EQ(plugged, 0u);
    rear->Release();
    sink->Release();
    jacks->Release();
    endpoints->Release();
}

// Without functions on the card the multi-function jack is left out altogether, rather than listed
// without its interface. It is the last jack, so the earlier ones keep their indices.
TEST_F(FeatureListsTest, ACardWithoutTheMultiFunctionJackEndsItsListBeforeIt)
{
    device_->Release();
    server_->Release();
    dcs::SetCardSourceForTests([] {
        dcs::CardDescription card = dcs::SimulatedCard();
        card.JackFunctions = 0;
        return std::vector<dcs::CardDescription>{card};
    });
    IKVEndpointEnum* endpoints = OpenEndpoints();
    IKVJackEnum* jacks = nullptr;
    ASSERT_EQ(AdapterFeature(endpoints, IID_KIVAJackEnum, &jacks), S_OK);
    for (UINT i = 0; i < dcs::kMultiFunctionJack; ++i) {
        IUnknown* object = nullptr;
        ASSERT_EQ(jacks->GetJack(i, &object), S_OK) << i;
        void* function = nullptr;
        // None of the remaining jacks may take over the function interface.
        EXPECT_EQ(object->QueryInterface(IID_KIVAJackFunction, &function), E_NOINTERFACE) << i;
        object->Release();
    }
    IUnknown* past = nullptr;
    EXPECT_EQ(jacks->GetJack(dcs::kMultiFunctionJack, &past), KIVA_E_NO_MORE_ITEMS);
    EXPECT_EQ(past, nullptr);
    jacks->Release();
    endpoints->Release();
    // TearDown releases both members without a null check, so they are opened again although this
    // test has no further use for them.
    server_ = OpenServer();
    device_ = FirstDevice(server_);
}

// S/PDIF: one output with its three rate codes, two inputs without a signal, each with its own events.
TEST_F(FeatureListsTest, SpdifOutputAndInputs)
{
    auto* spdif = Feature<IKVSpdif>(device_, IID_KIVASpdif);
    IUnknown* object = nullptr;
    ASSERT_EQ(spdif->GetOutput(0, &object), S_OK);
    // output takes over the reference, which leaves object free to receive the next result.
    auto* output = static_cast<IKVSpdifOutput*>(object);
    EXPECT_EQ(spdif->GetOutput(1, &object), KIVA_E_NO_MORE_ITEMS);
    // Index 1 is the second input, which is why its name below is Digital In 2.
    ASSERT_EQ(spdif->GetInput(1, &object), S_OK);
    auto* input = static_cast<IKVSpdifInput*>(object);
    EXPECT_EQ(spdif->GetInput(2, &object), KIVA_E_NO_MORE_ITEMS);
    auto* outputSink = new RecordingSink;
    auto* inputSink = new RecordingSink;
    Advise(output, outputSink);
    Advise(input, inputSink);

    DWORD code = 0;
    std::vector<DWORD> codes;
    // Collects codes until the first index that fails, so the comparison checks both their number
    // and their order.
    for (UINT i = 0; output->RateAt(i, &code) == S_OK; ++i) codes.push_back(code);
    EXPECT_EQ(codes, (std::vector<DWORD>{6, 7, 8}));
    ASSERT_EQ(output->GetRate(&code), S_OK);
    EXPECT_EQ(code, 7u);
    // 9 and 5 are the neighbours just outside the codes 6 to 8, and neither refusal raises an
    // event.
    EXPECT_EQ(output->SetRate(9), E_INVALIDARG);
    EXPECT_EQ(output->SetRate(5), E_INVALIDARG);
    ASSERT_EQ(output->SetRate(8), S_OK);

    // Each variable starts with a value other than the expected one, so a call that wrote nothing
    // would be caught.
    DWORD low = 0, high = 7, hertz = 5;
    ASSERT_EQ(input->Status(&low, &high), S_OK);
    EXPECT_EQ(low, 0xFFFFFFFFu);
    EXPECT_EQ(high, 0u);
    ASSERT_EQ(input->Rate(&hertz), S_OK);
    EXPECT_EQ(hertz, 0u);
    char name[128] = {};
    ASSERT_EQ(input->Name(name), S_OK);
    EXPECT_STREQ(name, "Digital In 2");
    EXPECT_EQ(input->SetModeB(2), E_INVALIDARG);
    ASSERT_EQ(input->SetModeA(1), S_OK);
    DWORD mode = 0;
    input->GetModeA(&mode);
    EXPECT_EQ(mode, 1u);
    DcsTest::Drain();
    // Each sink hears only the object it was registered on: the rate change reaches the output's
    // sink and the mode change the input's.
    EXPECT_EQ(outputSink->Events(), (std::vector<Heard>{{KIVASPI_EVENT_SPDIF_OUT, KIVA_P1_SPDIF_OUT_RATE, 8}}));
    EXPECT_EQ(inputSink->Events(), (std::vector<Heard>{{KIVASPI_EVENT_SPDIF_IN, KIVA_P1_SPDIF_IN, 1}}));

    // Offered on capture endpoints too.
    IKVEndpointEnum* endpoints = OpenEndpoints();
    IKVEndpoint* capture = nullptr;
    // Flow 1 is capture and state 1 is active, so this is the first active capture endpoint.
    ASSERT_EQ(endpoints->GetEndpoint(0, 1, 1, &capture), S_OK);
    void* feature = nullptr;
    EXPECT_EQ(capture->GetFeature(IID_KIVASpdif, &feature), S_OK);
    static_cast<IUnknown*>(feature)->Release();
    capture->Release();
    endpoints->Release();
    inputSink->Release();
    outputSink->Release();
    input->Release();
    output->Release();
    spdif->Release();
}

// Line levels are the winmm mixer's volumes in dB: 20 log10(v / 65535), -100 for 0.
TEST_F(FeatureListsTest, MixerAccessReadsTheMixersLineVolumes)
{
    auto* access = Feature<IKVMixerAccess>(device_, IID_IKVMixerAccess);
    // The playback "Wave" line's volume through winmm.
    auto waveVolume = [](DWORD* raw, const DWORD* set) {
        // Together with MIXER_OBJECTF_MIXER the zero is a device number, meaning the first mixer,
        // and not a null handle.
        const auto mixer = reinterpret_cast<HMIXEROBJ>(static_cast<UINT_PTR>(0));
        MIXERLINEW line{};
        line.cbStruct = sizeof line;
        line.dwDestination = 0;
        line.dwSource = 0;
        ASSERT_EQ(mixerGetLineInfoW(mixer, &line, MIXER_GETLINEINFOF_SOURCE | MIXER_OBJECTF_MIXER), MMSYSERR_NOERROR);
        // The line is picked by position, so its name is checked before its volume is touched.
        ASSERT_EQ(std::u16string(line.szName), u"Wave");
        MIXERCONTROLW control{};
        MIXERLINECONTROLSW controls{};
        // Asks for a single control by type, so there is room for exactly one and its size is
        // given alongside.
        controls.cbStruct = sizeof controls;
        controls.dwLineID = line.dwLineID;
        controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
        controls.cControls = 1;
        controls.cbmxctrl = sizeof control;
        controls.pamxctrl = &control;
        ASSERT_EQ(mixerGetLineControlsW(mixer, &controls, MIXER_GETLINECONTROLSF_ONEBYTYPE | MIXER_OBJECTF_MIXER),
                  MMSYSERR_NOERROR);
        MIXERCONTROLDETAILS_UNSIGNED value{set ? *set : 0};
        MIXERCONTROLDETAILS details{};
        details.cbStruct = sizeof details;
        details.dwControlID = control.dwControlID;
        // One channel makes winmm treat the control as uniform, so a single value stands for all
        // of its channels.
        details.cChannels = 1;
        details.cbDetails = sizeof value;
        details.paDetails = &value;
        // A null set means read only. The read that follows happens either way, so raw is what the
        // mixer kept, which need not be what was asked for. It comes back through a pointer
        // because the ASSERT macros need a function returning void.
        if (set) {
            ASSERT_EQ(mixerSetControlDetails(mixer, &details, MIXER_SETCONTROLDETAILSF_VALUE | MIXER_OBJECTF_MIXER),
                      MMSYSERR_NOERROR);
        }
        ASSERT_EQ(mixerGetControlDetailsW(mixer, &details, MIXER_GETCONTROLDETAILSF_VALUE | MIXER_OBJECTF_MIXER),
                  MMSYSERR_NOERROR);
        *raw = value.dwValue;
    };
    for (const DWORD set : {65535u, 32768u, 1000u, 0u}) {
        DWORD raw = 0;
        waveVolume(&raw, &set);
        float db = 1;
        ASSERT_EQ(access->GetLineLevel(0, "Wave", &db), S_OK) << set;
        // Half scale, 32768, gives 20 log10(32768 / 65535), about -6.02 dB, and 1000 gives about
        // -36.33 dB. Zero has no logarithm and is fixed at -100.
        const double expected = raw == 0 ? -100.0 : 20.0 * std::log10(raw / 65535.0);
        EXPECT_NEAR(db, expected, 1e-4) << set;
        // The two ends are checked against constants as well, so a mixer that ignored the writes
        // could not pass by agreeing with itself.
        if (set == 65535u) {
            EXPECT_NEAR(db, 0.0, 1e-4);
        }
        if (set == 0u) {
            EXPECT_EQ(db, -100.0f);
        }
    }
    float db = 0;
    EXPECT_EQ(access->GetLineLevel(1, "Line In", &db), S_OK); // the recording side's own line
    EXPECT_LE(db, 0.0f);
    EXPECT_EQ(access->GetLineLevel(0, "Speakers", &db), S_OK);
    // Unknown lines and directions, a line without a volume, missing arguments.
    db = 7;
    // db was set to 7 just before, and it must still be 7 after all four refusals: a failed call
    // does not touch the output.
    EXPECT_EQ(access->GetLineLevel(0, "Nothing", &db), E_INVALIDARG);
    EXPECT_EQ(access->GetLineLevel(1, "Wave", &db), E_INVALIDARG);
    EXPECT_EQ(access->GetLineLevel(2, "Wave", &db), E_INVALIDARG);
    EXPECT_EQ(access->GetLineLevel(1, "Recording", &db), E_INVALIDARG);
    EXPECT_EQ(db, 7.0f);
    EXPECT_EQ(access->GetLineLevel(0, nullptr, &db), E_POINTER);
    EXPECT_EQ(access->GetLineLevel(0, "Wave", nullptr), E_POINTER);
    access->Release();

    // Only the adapter and the legacy device offer it.
    IKVEndpointEnum* endpoints = OpenEndpoints();
    IKVEndpoint* speakers = nullptr;
    ASSERT_EQ(endpoints->GetEndpoint(0, 0, 0xF, &speakers), S_OK);
    void* feature = nullptr;
    // Refused on the endpoint itself but granted by the adapter behind it.
    EXPECT_EQ(speakers->GetFeature(IID_IKVMixerAccess, &feature), E_NOINTERFACE);
    speakers->Release();
    IKVMixerAccess* fromAdapter = nullptr;
    EXPECT_EQ(AdapterFeature(endpoints, IID_IKVMixerAccess, &fromAdapter), S_OK);
    fromAdapter->Release();
    endpoints->Release();
}

} // namespace

// A card offers the feature of each decoder it has and none of a decoder it lacks, on the device and its
// endpoints.
TEST_F(FeatureListsTest, ACardOffersOnlyTheDecodersItHas)
{
    // The three cases cover each decoder alone and neither of them.
    struct Case { bool dolby, dts; };
    for (const Case& c : {Case{true, false}, Case{false, true}, Case{false, false}}) {
        SCOPED_TRACE(std::to_string(c.dolby) + " " + std::to_string(c.dts));
        // Every round drops the previous round's objects and opens new ones, so the last round
        // leaves a valid pair for TearDown.
        device_->Release();
        server_->Release();
        // The case is captured by value, so the source does not depend on the loop variable when
        // it is called later.
        dcs::SetCardSourceForTests([c] {
            dcs::CardDescription card = dcs::SimulatedCard();
            card.DolbyDecoder = c.dolby;
            card.DtsDecoder = c.dts;
            return std::vector<dcs::CardDescription>{card};
        });
        server_ = OpenServer();
        device_ = FirstDevice(server_);
        IKVEndpointEnum* endpoints = OpenEndpoints();
        for (auto [iid, has] : {std::pair{&IID_KIVADolby, c.dolby}, std::pair{&IID_KIVADTS, c.dts}}) {
            void* feature = nullptr;
            EXPECT_EQ(device_->GetFeature(*iid, &feature), has ? S_OK : E_NOINTERFACE);
            EXPECT_EQ(feature != nullptr, has);
            if (feature) static_cast<IUnknown*>(feature)->Release();
            // The pointer from the device has just been released, so it is cleared before the next
            // call; the check after that call decides by it whether to release.
            feature = nullptr;
            // The same answer is expected from the adapter behind the first render endpoint.
            EXPECT_EQ(AdapterFeature(endpoints, *iid, &feature), has ? S_OK : E_NOINTERFACE);
            if (feature) static_cast<IUnknown*>(feature)->Release();
        }
        endpoints->Release();
    }
}

// A card whose speaker endpoint lacks some of its configuration's speakers: the layout keeps the
// configuration and leaves those speakers out of the physical and full-range masks; a configuration
// without them is whole.
TEST_F(FeatureListsTest, ACardWithoutACentreLeavesItOutOfThePhysicalSpeakers)
{
    device_->Release();
    server_->Release();
    dcs::SetCardSourceForTests([] {
        dcs::CardDescription card = dcs::SimulatedCard();
        // 0x4 is the front centre bit of the speaker mask.
        card.AbsentSpeakers = 0x4;
        return std::vector<dcs::CardDescription>{card};
    });
    server_ = OpenServer();
    device_ = FirstDevice(server_);
    auto* config = Feature<IKVSpkConfig2>(device_, IID_KIVASpkConfig2);
    ASSERT_NE(config, nullptr);
    const struct {
        UINT Config;
        GUID Layout;
        // Five-point-one is 0x3F. Without the centre, 0x4, it leaves 0x3B, and without the
        // low-frequency speaker, 0x8, as well it leaves 0x33 as full range. Stereo, 0x3, contains
        // neither bit and stays whole.
        DWORD Physical, FullRange;
    } cases[] = {{3, KIVA_SPKCFG_FIVE_ONE, 0x3B, 0x33}, {0, KIVA_SPKCFG_STEREO, 0x3, 0x3}};
    for (const auto& c : cases) {
        ASSERT_EQ(config->SetCurrentConfig(c.Config, 0), S_OK);
        GUID layout{};
        DWORD physical = 0, fullRange = 0;
        ASSERT_EQ(config->GetSpeakerLayout(&layout, &physical, &fullRange), S_OK);
        // The layout still names the full configuration; only the two masks show that a speaker is
        // absent.
        EXPECT_EQ(layout, c.Layout) << c.Config;
        EXPECT_EQ(physical, c.Physical) << c.Config;
        EXPECT_EQ(fullRange, c.FullRange) << c.Config;
    }
    config->Release();
}
