// The launcher's device managers over the card's server: the client's device, opening it, its modes, its
// events, the claim requests of the device button, and the endpoint notifications.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "console/framework/device_utilities.h"
#include "console/launcher/audio_device_mgr.h"
#include "console/launcher/tests/launcher_fixture.h"
#include "outside/card/card_identity.h"
#include "outside/devicecontrol/dcs_test.h"
#include "platform/base/guid.h"
#include "platform/base/wide_string.h"

namespace {

// Picks the logged calls of one interface whose text starts with the method, and cuts off the IID
// and the space after it, leaving for example "m7 0 1".
std::vector<std::string> CallsOf(const IID& iid, const char* method)
{
    const std::string prefix = GuidToString(iid) + " " + method;
    std::vector<std::string> found;
    for (const std::string& call : DcsTest::CallLog())
        if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call.substr(GuidToString(iid).size() + 1));
    return found;
}

struct Heard {
    std::vector<std::pair<ULONG, ULONG>> events;
    static HRESULT Record(ULONG event, ULONG p1, ULONG, void* context)
    {
        // The context carries the Heard object through the plain function pointer. The second
        // parameter is not kept, so the expectations compare only the event and its first
        // parameter.
        static_cast<Heard*>(context)->events.emplace_back(event, p1);
        return 0;
    }
};

}  // namespace

using DeviceManagerTest = LauncherTest;

// The steps build on each other: one manager is taken from unopened through open and reopened to
// closed, and the card keeps the mode each step leaves behind.
TEST_F(DeviceManagerTest, TheAdapterFormOpensTheClientsSpeakersAndReadsItsModes)
{
    CAdapterDeviceMgr manager;
    UINT mode = 0;
    EXPECT_FALSE(manager.GetCurrentMode(&mode));  // nothing opened: the wrapper holds no interface
    EXPECT_FALSE(manager.HasModes());
    EXPECT_EQ(manager.ResetCurrentMode(), E_FAIL);

    WCHAR device[kTextChars] = {};
    ASSERT_TRUE(manager.GetClientDevice(device, kTextChars, kDeskClientName));
    EXPECT_EQ(std::u16string(device), SpeakersId());
    WCHAR text[kTextChars];
    ASSERT_TRUE(manager.GetDeviceName(text, kTextChars));
    EXPECT_EQ(std::u16string(text), kSimCardName);
    WCHAR small[8];
    // Eight places hold seven characters and the terminator, hence the comparison with the first
    // seven.
    EXPECT_TRUE(manager.GetSpeakerEndpointId(small, 8));  // cut to the caller's buffer, terminated
    EXPECT_EQ(std::u16string(small), SpeakersId().substr(0, 7));

    EXPECT_FALSE(manager.Open(u"{0.0.0.00000000}.{no-such-endpoint}", nullptr));
    EXPECT_FALSE(manager.IsOpen());
    ASSERT_TRUE(manager.Open(device, kDeskClientName));
    EXPECT_TRUE(manager.IsOpen());
    EXPECT_TRUE(manager.HasModes());
    UINT count = 0;
    ASSERT_TRUE(manager.GetModeCount(&count));
    EXPECT_EQ(count, 3u);
    UINT at = 0;
    // Positions count from 0, so with three modes 2 is the last one and 3 is already out of range.
    EXPECT_TRUE(manager.GetModeAt(2, &at));
    EXPECT_EQ(at, kModeArcade);
    EXPECT_FALSE(manager.GetModeAt(3, &at));
    ASSERT_TRUE(manager.GetCurrentMode(&mode));
    EXPECT_EQ(mode, kModeLeisure);
    UINT flag = 0;
    EXPECT_TRUE(manager.QueryMode(kModeStudio, &flag));
    EXPECT_EQ(flag, 1u);
    EXPECT_FALSE(manager.QueryMode(7, &flag));

    // SwitchMode(0) and the current mode read only; another mode is set.
    DcsTest::CallLog();
    EXPECT_TRUE(manager.SwitchMode(0));
    EXPECT_TRUE(manager.SwitchMode(kModeLeisure));
    EXPECT_TRUE(CallsOf(IID_IKVDeviceMode, "m7").empty());
    EXPECT_TRUE(manager.SwitchMode(kModeArcade));
    // Exactly one set call shows that the two earlier switches did not reach the card's setter.
    EXPECT_EQ(CallsOf(IID_IKVDeviceMode, "m7").size(), 1u);
    manager.GetCurrentMode(&mode);
    EXPECT_EQ(mode, kModeArcade);
    EXPECT_FALSE(manager.SetMode(1));
    EXPECT_EQ(manager.ResetCurrentMode(), S_OK);
    EXPECT_EQ(CallsOf(IID_IKVDeviceMode, "m8").size(), 1u);

    // One registration, however often asked; the mode events reach it.
    Heard heard;
    EXPECT_TRUE(manager.Advise(Heard::Record, &heard));
    EXPECT_TRUE(manager.Advise(Heard::Record, &heard));
    SetCardMode(kModeStudio);
    DcsTest::Drain();
    // One mode change gives two events, both 2057 with different first parameters. Were the second
    // Advise a registration of its own, four would arrive.
    EXPECT_THAT(heard.events, ::testing::ElementsAre(std::make_pair(2057ul, 0xC0001100ul), std::make_pair(2057ul, 0xC0001101ul)));

    // Reopened, the device is open again but no longer registered (the launcher registers again).
    ASSERT_TRUE(manager.Reopen());
    EXPECT_TRUE(manager.IsOpen());
    // Emptied first, so that anything found below could only have come after the reopening.
    heard.events.clear();
    SetCardMode(kModeLeisure);
    DcsTest::Drain();
    EXPECT_TRUE(heard.events.empty());

    // The device button's claim requests: released for the current mode, or claimed for all.
    DcsTest::CallLog();
    manager.SetEndpointFeatureOff();
    manager.SetEndpointFeatureOn();
    // The matcher fixes order and number: one "0 1", then two "1 0". The wave form in the next
    // test makes a single "1 0" for the same pair of calls.
    EXPECT_THAT(CallsOf(IID_IKVClaim, "m7"), ::testing::ElementsAre("m7 0 1", "m7 1 0", "m7 1 0"));
    EXPECT_EQ(manager.QueryEndpointState(), S_OK);

    // Closing also drops the endpoint id, so the queries fail and Reopen has nothing to go back
    // to.
    manager.Close();
    EXPECT_FALSE(manager.GetSpeakerEndpointId(text, kTextChars));
    EXPECT_FALSE(manager.GetCurrentMode(&mode));
    EXPECT_EQ(manager.QueryEndpointState(), E_FAIL);  // no endpoint id
    EXPECT_FALSE(manager.Reopen());
}

TEST_F(DeviceManagerTest, TheWaveFormFindsTheDeviceByName)
{
    CWaveDeviceMgr manager;
    WCHAR device[kTextChars] = {};
    ASSERT_TRUE(manager.GetClientDevice(device, kTextChars, kDeskClientName));
    EXPECT_EQ(std::u16string(device), kSimCardName);
    WCHAR preferred[kTextChars] = {};
    ASSERT_TRUE(manager.GetDefaultDevice(preferred, kTextChars));
    // The default device's name is limited to 31 characters and a terminator, unlike the full name
    // from GetClientDevice above. For a shorter name substr would simply return all of it.
    EXPECT_EQ(std::u16string(preferred), std::u16string(kSimCardName).substr(0, 31));
    EXPECT_FALSE(manager.IsOpen());
    EXPECT_FALSE(manager.Open(u"Another Card", nullptr));
    // Names compare without regard to case.
    ASSERT_TRUE(manager.Open(WideLowerAscii(kSimCardName).c_str(), nullptr));
    EXPECT_TRUE(manager.IsOpen());
    WCHAR text[kTextChars];
    ASSERT_TRUE(manager.GetDeviceName(text, kTextChars));
    EXPECT_EQ(std::u16string(text), kSimCardName);
    ASSERT_TRUE(manager.GetSpeakerEndpointId(text, kTextChars));
    // This form reports the card's instance id as its speaker endpoint, and has no answer for
    // headphones or S/PDIF.
    EXPECT_EQ(std::u16string(text), kSimCardInstanceId);
    EXPECT_FALSE(manager.GetHeadphoneEndpointId(text, kTextChars));
    EXPECT_FALSE(manager.GetSpdifEndpointId(text, kTextChars));
    // Reopen fails in this form even with a device open, yet the device stays usable, as the mode
    // queries after it show.
    EXPECT_FALSE(manager.Reopen());
    UINT count = 0, mode = 0;
    EXPECT_TRUE(manager.GetModeCount(&count));
    EXPECT_EQ(count, 3u);
    EXPECT_TRUE(manager.GetCurrentMode(&mode));
    EXPECT_EQ(mode, kModeLeisure);
    // The same name opens the same device by its instance id too.
    CWaveDeviceMgr byId;
    EXPECT_TRUE(byId.Open(kSimCardInstanceId, nullptr));

    Heard heard;
    EXPECT_TRUE(manager.Advise(Heard::Record, &heard));
    SetCardMode(kModeArcade);
    DcsTest::Drain();
    EXPECT_FALSE(heard.events.empty());
    // Only the first event is checked here; the exact sequence is pinned down in the adapter test.
    EXPECT_EQ(heard.events.front().first, 2057ul);
    EXPECT_TRUE(manager.LaunchDeviceSelection(kDeskClientName, u"", TRUE));
    DcsTest::CallLog();
    manager.SetEndpointFeatureOff();
    manager.SetEndpointFeatureOn();
    EXPECT_THAT(CallsOf(IID_IKVClaim, "m7"), ::testing::ElementsAre("m7 0 1", "m7 1 0"));
    manager.Close();
    EXPECT_FALSE(manager.IsOpen());
    EXPECT_FALSE(manager.GetDeviceName(text, kTextChars));
}

TEST(ModeNumbers, GuidsOfTheThreeModesOnly)
{
    GUID guid{};
    for (UINT mode : {kModeLeisure, kModeStudio, kModeArcade}) {
        ASSERT_TRUE(GuidFromMode(mode, &guid));
        // The round trip proves both directions agree without the test having to spell out any
        // GUID.
        EXPECT_EQ(ModeFromGuid(guid), mode);
    }
    EXPECT_FALSE(GuidFromMode(0, &guid));
    EXPECT_FALSE(GuidFromMode(5, &guid));
    // An unknown GUID gives 0, and GuidFromMode refuses 0, so 0 can stand for "no mode" without
    // clashing with a real one.
    EXPECT_EQ(ModeFromGuid(GUID_NULL), 0u);
}

namespace {

class RecordingOwner : public IEndpointNotifyOwner {
public:
    // The id is copied into a string of its own, so the record does not depend on the notifier's
    // pointer after the call.
    void OnEndpointNotify(LPCWSTR id, BOOL ignore) override { heard.emplace_back(std::u16string(id), ignore); }
    std::vector<std::pair<std::u16string, BOOL>> heard;
};

}  // namespace

// Added endpoints and those that became active or unplugged can be ignored; removed ones and other states
// are checked.
TEST(EndpointNotifySink, TellsItsOwnerWhichChangesMatter)
{
    // The owner is declared before the sink is made and outlives it; the sink lives on the heap
    // and is held by reference count.
    RecordingOwner owner;
    auto* sink = new CEndpointNotifySink(&owner);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(sink->QueryInterface(IID_IMMNotificationClient, reinterpret_cast<void**>(&unknown)), S_OK);
    // The sink starts with one reference and QueryInterface adds a second, so this Release must
    // return 1.
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_EQ(sink->QueryInterface(IID_IMMDeviceEnumerator, reinterpret_cast<void**>(&unknown)), E_NOINTERFACE);
    EXPECT_EQ(sink->OnDeviceAdded(u"a"), S_OK);
    EXPECT_EQ(sink->OnDeviceRemoved(u"b"), S_OK);
    for (DWORD state : {DEVICE_STATE_ACTIVE, DEVICE_STATE_UNPLUGGED, DEVICE_STATE_DISABLED, DEVICE_STATE_NOTPRESENT})
        sink->OnDeviceStateChanged(u"c", state);
    // Succeeds without telling the owner: no entry for "d" appears among the six expected below.
    EXPECT_EQ(sink->OnDefaultDeviceChanged(eRender, eConsole, u"d"), S_OK);
    using Heard = std::pair<std::u16string, BOOL>;
    // The four entries for "c" follow the order of the loop: active and unplugged give TRUE,
    // disabled and not present give FALSE.
    EXPECT_THAT(owner.heard, ::testing::ElementsAre(Heard{u"a", TRUE}, Heard{u"b", FALSE}, Heard{u"c", TRUE}, Heard{u"c", TRUE},
                                                    Heard{u"c", FALSE}, Heard{u"c", FALSE}));
    // The last reference goes here, so the sink must not be touched afterwards.
    EXPECT_EQ(sink->Release(), 0u);
}

TEST_F(DeviceManagerTest, ThePreferredWaveDevice)
{
    // Starts at 99 so that the 0 expected below can only have been written by the call.
    UINT index = 99;
    WCHAR name[32] = {};
    ASSERT_EQ(GetPreferredWaveDevice(0, &index, name), 0);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(std::u16string(name), std::u16string(kSimCardName).substr(0, 31));
    // The name is optional: a null buffer still gives success.
    EXPECT_EQ(GetPreferredWaveDevice(1, &index, nullptr), 0);
    // Here the result repeats the first argument, 2 for 2 and 3 for 3, whereas 0 and 1 both
    // succeed with 0.
    EXPECT_EQ(GetPreferredWaveDevice(2, &index, name), 2);
    EXPECT_EQ(GetPreferredWaveDevice(3, &index, name), 3);
}
