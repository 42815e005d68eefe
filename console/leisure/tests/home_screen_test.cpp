// The Leisure home screen on the simulated card, through the real console: its status line, the reverb
// preset's name, the toolbar's items on each device model and the screens its commands ask for.
#include "console/leisure/tests/leisure_screen_fixture.h"

namespace {

using namespace leisure_test;
using HomeScreenTest = LeisureScreenTest;
namespace fs = std::filesystem;

// A gap follows the layout and each feature's word, but not the decoders' word at the end. A
// status whose last word is the layout therefore still ends in a gap.
TEST_F(HomeScreenTest, TheStatusNamesTheLayoutAndEachFeatureThatIsOnAndThePresetsName)
{
    StartServer();
    // Clears the features first, so that the status holds just the words this test turns on.
    AllOff();
    SetSpeakerConfig(2);
    SetEq(TRUE);
    SetDolby(true);
    const std::u16string environment = SetEnvironment03();
    // With an empty name the comparison with label 30001 would also pass for a label that was
    // never filled.
    ASSERT_FALSE(environment.empty());
    Open();
    EXPECT_EQ(Label(30000), u"S109:5.1" + kGap + u"S6" + kGap + u"S83S84");
    EXPECT_EQ(Label(30001), environment);
    EXPECT_EQ(driver_.Engine()->AppliedSection(Home()), u"Leisure\\MainDis");

    // Another program turns the equaliser off: its word goes.
    SetEq(FALSE);
    Pump();
    EXPECT_EQ(Label(30000), u"S109:5.1" + kGap + u"S83S84");
    // Headphones name themselves; the decoders' word goes with the decoder.
    SetDolby(false);
    Pump();
    EXPECT_EQ(Label(30000), u"S109:5.1" + kGap);
    SetSpeakerConfig(5);
    Pump();
    EXPECT_EQ(Label(30000), u"S130" + kGap);
}

TEST_F(HomeScreenTest, AStatusWiderThanItsLabelKeepsFixedSlotsAndPutsTheDecodersOnASecondLine)
{
    StartServer();
    AllOff();
    SetSpeakerConfig(2);
    SetEq(TRUE);
    SetDolby(true);
    // The text as it would stand on one line; its measured width decides how narrow the label has
    // to be.
    const std::u16string line = u"S109:5.1" + kGap + u"S6" + kGap + u"S83S84";
    // The label as wide as the one-line text measures in the label's font, less one pixel.
    HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
    HDC dc = GetDC(nullptr);
    SelectObject(dc, font);
    SIZE extent{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &extent));
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    // Makes sure the text was really measured; a width near zero would shrink the label to nothing
    // and prove little.
    ASSERT_GT(extent.cx, 100);
    // The skin is edited through the callback, which Open hands the theme's folder, so that the
    // console reads the narrowed label.
    Open(false, [&](const fs::path& theme) {
        const fs::path skin = theme / "Leisure" / "MainDis.skin";
        std::ifstream in(skin);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string wide = "control 30000 label 10 300 610 336";
        // The label's line has to stand in the skin exactly like this, since replace throws when
        // its position is npos.
        ASSERT_NE(text.find(wide), std::string::npos);
        // The label starts at 10, so a right edge of 10 + width - 1 leaves it one pixel short: a
        // text of 300 gets the edge 309.
        text.replace(text.find(wide), wide.size(), "control 30000 label 10 300 " + std::to_string(10 + extent.cx - 1) + " 336");
        std::ofstream(skin) << text;
    });
    // In this form features that are off keep their gaps: four stand between the layout and the
    // equaliser's word, where the one-line form has one. The line break replaces the gap before
    // the decoders' word.
    EXPECT_EQ(Label(30000), u"S109:5.1" + kGap + kGap + kGap + kGap + u"S6" + u"\n" + u"S83S84");
}

TEST_F(HomeScreenTest, TheClassicToolbarListsTheFeaturesInOrderWithTheirTexts)
{
    StartServer();
    Open();
    // The order is the toolbar's own and not that of the numbers: 30011 stands between 30004 and
    // 30005.
    EXPECT_EQ(Commands(), (std::vector<UINT>{30002, 30003, 30004, 30011, 30005, 30006, 30007, 30008, 30009, 30010}));
    EXPECT_EQ(Item(30002)->text, u"S59");
    EXPECT_EQ(Item(30006)->text, u"S148");
    EXPECT_EQ(Item(30010)->text, u"S124");
    for (const SkinToolBarItem& item : driver_.WindowControl(Home(), 30088)->items) {
        EXPECT_EQ(item.style, 2u) << item.command;
        EXPECT_TRUE(item.hasBitmap) << item.command;
    }
}

TEST_F(HomeScreenTest, AOneModeCardShowsBitAccuratePerformanceAndRedirectionInsteadOfDigital)
{
    StartServer(1);
    Open();
    // The list matches the classic one up to 30009; then 30088, 30099 and 30012 take the place of
    // 30010. Here 30088 is an item's command, while elsewhere it is also the id of the toolbar
    // control.
    EXPECT_EQ(Commands(), (std::vector<UINT>{30002, 30003, 30004, 30011, 30005, 30006, 30007, 30008, 30009, 30088, 30099, 30012}));
    driver_.ClickToolBarItem(Home(), 30088, 30099);
    // Comparing the whole list also catches a second request from the same click.
    EXPECT_EQ(g_requests, std::vector<WPARAM>{102});
}

TEST_F(HomeScreenTest, TheEndpointToolbarListsTheEndpointsScreens)
{
    StartServer();
    Open(true);
    EXPECT_EQ(Commands(), (std::vector<UINT>{30200, 30201, 30230, 30003, 30210, 30011, 30005, 30006, 30007, 30088}));
    EXPECT_EQ(Item(30200)->text, u"S109");
    EXPECT_TRUE(driver_.WindowControl(Home(), 30088)->enabled);
}

TEST_F(HomeScreenTest, AFeatureThatRefusesAccessKeepsItsIconMarked)
{
    StartServer();
    // Set before Open, so that the refusal meets the console while it builds the toolbar.
    DcsTest::FailNext(IID_IKVEQ, 12, E_ACCESSDENIED);
    Open();
    ASSERT_NE(Item(30006), nullptr);
    // 0x2002 is the usual style 2 with the bit 0x2000 added. The neighbouring item keeps the plain
    // 2, so the mark stays with the feature that refused.
    EXPECT_EQ(Item(30006)->style, 0x2002u);
    EXPECT_EQ(Item(30005)->style, 2u);
}

TEST_F(HomeScreenTest, AMissingIconLeavesOutThatItemAlone)
{
    StartServer();
    // Counted before Open, so that the difference below covers the toolbar's icons: one for each
    // of the nine items left, and none for the item without its file.
    const int before = LiveBitmapCount();
    Open(false, [](const fs::path& theme) { fs::remove(theme / "Leisure" / "Icons" / "ico_EQ.bmp"); });
    EXPECT_EQ(Commands(), (std::vector<UINT>{30002, 30003, 30004, 30011, 30005, 30007, 30008, 30009, 30010}));
    EXPECT_EQ(LiveBitmapCount() - before, static_cast<int>(Commands().size()));
}

TEST_F(HomeScreenTest, CommandsAskTheMainWindowForTheirScreens)
{
    StartServer();
    // Fixes the target of 30004, which depends on the layout: 24 here, but 21 for configuration 0
    // and 20 for configuration 5.
    SetSpeakerConfig(2);
    Open();
    const struct {
        UINT command;
        WPARAM screen;
    } cases[] = {{30002, 3}, {30003, 10}, {30004, 24}, {30011, 55}, {30005, 25}, {30006, 30}, {30007, 35}, {30008, 40}, {30009, 45}, {30010, 50}};
    for (const auto& c : cases) {
        // Cleared in each pass so that the list compared below holds this click's request alone.
        g_requests.clear();
        ASSERT_TRUE(driver_.ClickToolBarItem(Home(), 30088, c.command)) << c.command;
        EXPECT_EQ(g_requests, std::vector<WPARAM>{c.screen}) << c.command;
        // Back home for the next item.
        PostMessageW(window_, WM_GOTOSCREEN, 1, 0);
        Pump();
        ASSERT_NE(Home(), nullptr);
    }
}

TEST_F(HomeScreenTest, The3DCommandFollowsTheLayoutAndAnUnreadableLayoutAsksForNothing)
{
    StartServer();
    SetSpeakerConfig(0);
    Open();
    g_requests.clear();
    driver_.ClickToolBarItem(Home(), 30088, 30004);
    EXPECT_EQ(g_requests, std::vector<WPARAM>{21});
    PostMessageW(window_, WM_GOTOSCREEN, 1, 0);
    Pump();
    g_requests.clear();
    DcsTest::FailNext(IID_KIVASpeakerCtrl, 6, E_FAIL);  // the current configuration cannot be read
    driver_.ClickToolBarItem(Home(), 30088, 30004);
    EXPECT_TRUE(g_requests.empty());
    // Another layout: another 3D screen.
    SetSpeakerConfig(5);
    Pump();
    driver_.ClickToolBarItem(Home(), 30088, 30004);
    EXPECT_EQ(g_requests, std::vector<WPARAM>{20});
}

TEST_F(HomeScreenTest, ABitMatchChangeRebuildsTheToolbarOnceAndTheSameStateDoesNot)
{
    StartServer();
    const int before = LiveBitmapCount();
    Open();
    // Taken after Open, so that clearing done while the screen was first built does not count.
    const size_t clears = ToolbarClears();
    const size_t items = Commands().size();
    IKVBitMatchToggle* toggle = nullptr;
    ASSERT_EQ(device_->GetFeature(IID_IKVBitMatchToggle, reinterpret_cast<void**>(&toggle)), S_OK);
    DWORD state = 0;
    ASSERT_EQ(toggle->State(&state), S_OK);
    // Switches to the opposite of the present state, so this is a real change whichever state the
    // card starts in.
    ASSERT_EQ(state ? toggle->Off() : toggle->On(), S_OK);
    Pump();
    EXPECT_EQ(ToolbarClears(), clears + 1);
    EXPECT_EQ(Commands().size(), items);
    EXPECT_EQ(LiveBitmapCount() - before, static_cast<int>(items)) << "the earlier icons were freed";
    // The same state reported again: nothing is built.
    DcsTest::Inject(0, 2082, 0, 0);
    Pump();
    EXPECT_EQ(ToolbarClears(), clears + 1);
    toggle->Release();
}

// On the endpoint model the 3D word comes from the speakers' HOLO3 element, and follows another client
// switching the card's upmix.
TEST_F(HomeScreenTest, TheEndpointStatusNamesHolo3DWhileTheUpmixIsOn)
{
    StartServer();
    AllOff();
    SetSpeakerConfig(2);
    IKVPN3D* upmix = nullptr;
    ASSERT_EQ(device_->GetFeature(IID_KIVAPN3D, reinterpret_cast<void**>(&upmix)), S_OK);
    // On before the screen opens, so the first status has to read the upmix itself; switching it
    // off below tests the notification.
    ASSERT_EQ(upmix->SetState(1), S_OK);
    Open(true);
    EXPECT_EQ(Label(30000), u"S109:5.1" + kGap + u"S11" + kGap);
    ASSERT_EQ(upmix->SetState(0), S_OK);
    Pump();
    EXPECT_EQ(Label(30000), u"S109:5.1" + kGap);
    upmix->Release();
}

}  // namespace
