// The Arcade speakers tab on the simulated card with the effects driver under it: its skin by the device
// model and "NoShow", the configuration menu and what it writes to the driver, the pictures of the speakers
// the endpoint has, and the voice, noise and single-speaker tests heard at a 6-channel card.
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "console/arcade/tests/arcade_window_fixture.h"
#include "console/framework/speaker_selection.h"
#include "driver/interface/driver_property_sets.h"
#include "outside/chanwav/chanwav_api.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/user32/menu.h"

namespace {

constexpr UINT kSpkTabConfigButton = 38001;
constexpr UINT kSpkTabVoiceTest = 38013;
constexpr UINT kSpkTabNoiseTest = 38014;
constexpr UINT kSpkTabCentre = 38021;
constexpr UINT kSpkTabPictures[] = {38029, 38030, 38022, 38023, 38021, 38024, 38028, 38025, 38031, 38026, 38027};
constexpr DWORD kNoCentre = 0x4;

// The console on a 6-channel card with the effects driver under it, heard at the card's sink; the speakers
// tab shows first.
class ArcadeSpeakerTest : public ArcadeWindowTest {
protected:
    void SetUp() override
    {
        ArcadeWindowTest::SetUp();
        heard_.Start();
        installExtra_ = {"--program", "Startdesk.exe", STARTDESK_PATH};
    }
    void TearDown() override
    {
        // Leaving the tab stops a tone, which drains the card.
        if (screen_ && IsWindow(screen_)) heard_.Stepping([&] { SendMessageW(window_, WM_ARCADE_GOTOSCREEN, 7, 0); Pump(); });
        heard_.Stop();
        ArcadeWindowTest::TearDown();
    }
    // The console on the card (without the speakers absent is given) at this configuration; the tab.
    HWND OpenSpeakers(int configuration, DWORD absent = 0, bool coreAudio = true)
    {
        ServeCard([absent](dcs::CardDescription& card) { card.AbsentSpeakers = absent; });
        if (HasFatalFailure()) return nullptr;
        SetSpeakerConfig(configuration);
        if (HasFatalFailure() || !Open(coreAudio)) return nullptr;
        // The start-up's configuration events settle first: each one stops a test.
        heard_.Stepping([&] {
            driver_.AdvanceClock(std::chrono::seconds(1));
            Pump();
        });
        screen_ = Screen(3);
        return screen_;
    }
    void SetNoShow(DWORD value)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSpeakerSelectionKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, u"NoShow", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    const SkinControlData& Control(UINT id)
    {
        static const SkinControlData kMissing{};
        const SkinControlData* control = driver_.Control(screen_, id);
        if (!control) ADD_FAILURE() << "no control " << id;
        return control ? *control : kMissing;
    }
    const SkinWindowData& Picture(UINT id)
    {
        static const SkinWindowData kMissing{};
        const SkinWindowData* picture = driver_.WindowControl(screen_, id);
        if (!picture) ADD_FAILURE() << "no picture " << id;
        return picture ? *picture : kMissing;
    }
    bool ControlShown(UINT id) { return (Control(id).state & ZON_STATE_VISIBLE) != 0; }
    bool Shown(UINT id) { return IsWindowVisible(Picture(id).window) != FALSE; }
    LPARAM Frame(UINT id) { return Picture(id).frame; }
    std::set<UINT> ShownPictures()
    {
        std::set<UINT> shown;
        for (UINT id : kSpkTabPictures)
            if (Shown(id)) shown.insert(id);
        return shown;
    }
    std::set<UINT> Lit()
    {
        std::set<UINT> lit;
        for (UINT id : kSpkTabPictures)
            if (Shown(id) && Frame(id) == 1) lit.insert(id);
        return lit;
    }
    // The configuration menu's items, the command given picked (0 dismisses it); a menu closed while the
    // button stays dropped needs a second click.
    std::vector<TrackedMenuItem> ConfigMenu(UINT pick)
    {
        if (pick) driver_.PickMenuItem(pick);
        else driver_.DismissMenu();
        for (int attempt = 0; attempt < 2; ++attempt) {
            TakeTrackedMenus();
            EXPECT_TRUE(driver_.Click(screen_, kSpkTabConfigButton));
            Pump();
            const std::vector<TrackedMenuRecord> menus = TakeTrackedMenus();
            if (menus.size() == 1) return menus[0].items;
        }
        ADD_FAILURE() << "no menu";
        return {};
    }
    LONG DriverSpeakers()
    {
        LONG value = 0;
        EXPECT_EQ(control_client::Get(heard_.Image().Handle(), ORVPROPSETID_Speakers, 0, &value).Error, 0u);
        return value;
    }
    // Plays the card until the picture lights: the frame the card had played then.
    std::optional<size_t> UntilLit(UINT picture)
    {
        return heard_.PlayUntil([&] { return Frame(picture) == 1; }, heard_.Periods(2500), [&] { Pump(); });
    }
    // A test started by a click: each picture lights in turn and its wave alone sounds on its sink channel.
    void ExpectWaves(UINT test, const std::vector<std::pair<UINT, ULONG>>& waves)
    {
        heard_.Streams().Sink()->Clear();
        heard_.ClickAndStart(driver_, screen_, test);
        for (auto [picture, channel] : waves) {
            SCOPED_TRACE(picture);
            const std::optional<size_t> lit = UntilLit(picture);
            ASSERT_TRUE(lit);
            heard_.Streams().RunPeriods(heard_.Periods(1500));
            heard_.ExpectOnly(channel, *lit);
            EXPECT_EQ(Frame(kSpkTabCentre), 2);
        }
        EXPECT_TRUE(heard_.PlayUntil([&] { return Lit().empty(); }, heard_.Periods(2500), [&] { Pump(); }));
        // The centre's channel stayed silent the whole test.
        EXPECT_LT(heard_.PeakDb(2, 0, heard_.Played()), -90.0);
    }

    HeardCard heard_{SurroundCard()};
    HWND screen_ = nullptr;
};

// On core audio the tab offers the menu and its texts; with "NoShow" 1 it names the configuration in a
// label and its headphones box follows the card; the classic device has a skin of its own.
TEST_F(ArcadeSpeakerTest, TheSkinFollowsTheDeviceModelAndNoShow)
{
    ASSERT_NE(OpenSpeakers(0), nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Arcade\\ArSpkV02");
    EXPECT_EQ(Control(kSpkTabConfigButton).text, u"2/2.1 speakers");
    EXPECT_EQ(Control(kSpkTabVoiceTest).text, u"Voice");
    EXPECT_EQ(Control(kSpkTabNoiseTest).text, u"Noise");
    EXPECT_EQ(Control(kSpkTabVoiceTest).secondaryText, u"Each speaker names itself in turn");
    EXPECT_EQ(Control(kSpkTabNoiseTest).secondaryText, u"A noise plays from each speaker in turn");
    EXPECT_FALSE(ControlShown(38032));
    EXPECT_EQ(ShownPictures(), (std::set<UINT>{38022, 38023}));

    SetNoShow(1);
    SetSpeakerConfig(5);
    Reopen();
    Pump();
    screen_ = Screen(3);
    ASSERT_NE(screen_, nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Arcade\\ArSpkV01");
    EXPECT_EQ(Control(38035).text, u"Headphones");
    EXPECT_EQ(Control(38033).text, u"Headphones on");
    EXPECT_TRUE(ControlShown(38032));
    EXPECT_TRUE(Control(38032).checked);
    EXPECT_EQ(ShownPictures(), (std::set<UINT>{38029, 38030}));
    // Another program's stereo: the box follows.
    SetSpeakerConfig(0);
    ASSERT_TRUE(PumpUntil([&] { return !Control(38032).checked; }));
    EXPECT_EQ(Control(38035).text, u"2/2.1 speakers");
    // The box switches the card's headphones.
    EXPECT_TRUE(driver_.Click(screen_, 38033));
    Pump();
    IKVSpeakerCtrl* speakers = nullptr;
    ASSERT_EQ(Device()->GetFeature(IID_KIVASpeakerCtrl, reinterpret_cast<void**>(&speakers)), S_OK);
    UINT current = 0;
    SpeakerConfigInfo info{};
    EXPECT_EQ(speakers->GetCurrentConfig(&current), S_OK);
    EXPECT_EQ(speakers->GetConfigInfo(current, &info), S_OK);
    speakers->Release();
    EXPECT_EQ(info.guid, KIVA_SPKCFG_HEADPHONES);
}

TEST_F(ArcadeSpeakerTest, TheClassicDeviceHasTheClassicSkin)
{
    ASSERT_NE(OpenSpeakers(0, 0, false), nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Arcade\\ArSpk");
    EXPECT_EQ(Control(kSpkTabConfigButton).text, u"2/2.1 speakers");
}

// The menu's 5.1 item sets the driver's speakers and shows the six pictures.
TEST_F(ArcadeSpeakerTest, TheMenusFiveOneSetsTheDriverAndShowsItsSpeakers)
{
    ASSERT_NE(OpenSpeakers(0), nullptr);
    UINT chosen = 0;
    for (const TrackedMenuItem& item : ConfigMenu(0)) {
        if (item.text != u"5.1 speakers") continue;
        ConfigMenu(static_cast<UINT>(item.id));
        if (DriverSpeakers() == 0x3F) chosen = static_cast<UINT>(item.id);
    }
    ASSERT_NE(chosen, 0u);
    ConfigMenu(chosen);
    EXPECT_EQ(DriverSpeakers(), 0x3F);
    EXPECT_EQ(Control(kSpkTabConfigButton).text, u"5.1 speakers");
    EXPECT_EQ(ShownPictures(), (std::set<UINT>{38022, 38021, 38023, 38024, 38025, 38031}));
    for (UINT id : {38022u, 38021u, 38023u, 38024u, 38025u, 38031u}) {
        EXPECT_EQ(Frame(id), 0) << id;
        EXPECT_TRUE(Picture(id).enabled) << id;
    }
}

// A 5.1 endpoint without a centre: its picture shows the absent frame and takes no click; the voice test
// plays the four others, the noise test the subwoofer too, never the centre's channel.
TEST_F(ArcadeSpeakerTest, WithoutACentreTheVoiceTestPassesOverIt)
{
    ASSERT_NE(OpenSpeakers(2, kNoCentre), nullptr);
    EXPECT_TRUE(Shown(kSpkTabCentre));
    EXPECT_EQ(Frame(kSpkTabCentre), 2);
    EXPECT_FALSE(Picture(kSpkTabCentre).enabled);
    EXPECT_TRUE(Picture(38022).enabled);
    ExpectWaves(kSpkTabVoiceTest, {{38022, 0}, {38023, 1}, {38025, 5}, {38024, 4}});
}

TEST_F(ArcadeSpeakerTest, WithoutACentreTheNoiseTestAddsTheSubwoofer)
{
    ASSERT_NE(OpenSpeakers(2, kNoCentre), nullptr);
    ExpectWaves(kSpkTabNoiseTest, {{38022, 0}, {38023, 1}, {38025, 5}, {38024, 4}, {38031, 3}});
}

// The centre's own command plays it all the same, in its channel; the tab has no idle time.
TEST_F(ArcadeSpeakerTest, TheCentresCommandPlaysItAndTheTabStays)
{
    ASSERT_NE(OpenSpeakers(2, kNoCentre), nullptr);
    heard_.Stepping([&] {
        SendMessageW(screen_, WM_COMMAND, kSpkTabCentre, 0);
        Pump();
    });
    heard_.Stepping([&] { driver_.AdvanceClock(std::chrono::milliseconds(500)); });
    const std::optional<size_t> lit = UntilLit(kSpkTabCentre);
    ASSERT_TRUE(lit);
    heard_.Streams().RunPeriods(heard_.Periods(1500));
    heard_.ExpectOnly(2, *lit);
    EXPECT_TRUE(heard_.PlayUntil([&] { return Lit().empty(); }, heard_.Periods(2500), [&] { Pump(); }));

    heard_.Stepping([&] { driver_.AdvanceClock(std::chrono::seconds(130)); });
    Pump();
    EXPECT_EQ(Screen(3), screen_);
    EXPECT_TRUE(IsWindowVisible(screen_));
}

// Another program's configuration mid-test stops the test: nothing lit, the card silent, the new layout.
TEST_F(ArcadeSpeakerTest, AConfigurationEventMidTestStopsIt)
{
    ASSERT_NE(OpenSpeakers(2, kNoCentre), nullptr);
    heard_.ClickAndStart(driver_, screen_, kSpkTabVoiceTest);
    ASSERT_TRUE(UntilLit(38023));
    heard_.Stepping([&] {
        SetSpeakerConfig(1);
        PumpUntil([&] { return Lit().empty(); });
    });
    EXPECT_TRUE(Lit().empty());
    EXPECT_EQ(ShownPictures(), (std::set<UINT>{38022, 38023, 38024, 38025}));
    // The player let the card go: no stream plays, and none comes back as the test's time passes.
    EXPECT_EQ(heard_.Image().Filter()->OutputStream(), nullptr);
    heard_.Stepping([&] {
        driver_.AdvanceClock(std::chrono::seconds(3));
        Pump();
    });
    EXPECT_EQ(heard_.Image().Filter()->OutputStream(), nullptr);
    EXPECT_TRUE(Lit().empty());
}

}  // namespace
