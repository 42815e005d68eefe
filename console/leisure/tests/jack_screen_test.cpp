// The Leisure jack page on the simulated card: the multi-function jack's functions and what they select in
// the server, the speaker jacks' rows and their plugs, the registrations across hiding, and a card without
// that jack, where the first jack's buttons switch the digital input.
#include "console/leisure/jack_connection_screen.h"
#include "console/leisure/tests/leisure_screen_fixture.h"

namespace {

using namespace leisure_test;

constexpr UINT kLineIn = 33003;
constexpr UINT kDigitalIn = 33005;
constexpr UINT kMultiFunctionJack = 7;
// The speaker jacks' rows: each mark shown while plugged, then its speakers' names.
constexpr UINT kRowMarks[] = {33013, 33016, 33019, 33022};
constexpr UINT kRowNames[] = {33015, 33018, 33021, 33024};

class JackScreenTest : public LeisureScreenTest {
protected:
    void TearDown() override
    {
        if (function_) function_->Release();
        LeisureScreenTest::TearDown();
        CoreAudioSim_Reset();
    }
    HWND OpenPage(UINT jackFunctions = 2)
    {
        StartServer(3, jackFunctions);
        Open(true);
        if (HasFatalFailure()) return nullptr;
        screen_ = GoTo(290, 33000);
        return screen_;
    }
    // The multi-function jack as another program reaches it.
    IKVJackFunction* Function()
    {
        if (function_) return function_;
        IKVJackEnum* list = nullptr;
        EXPECT_EQ(device_->GetFeature(IID_KIVAJackEnum, reinterpret_cast<void**>(&list)), S_OK);
        if (!list) return nullptr;
        IUnknown* jack = nullptr;
        EXPECT_EQ(list->GetJack(kMultiFunctionJack, &jack), S_OK);
        list->Release();
        if (!jack) return nullptr;
        EXPECT_EQ(jack->QueryInterface(IID_KIVAJackFunction, reinterpret_cast<void**>(&function_)), S_OK);
        jack->Release();
        return function_;
    }
    DWORD Selected()
    {
        DWORD selected = 9;
        if (IKVJackFunction* function = Function()) {
            EXPECT_EQ(function->GetSelected(&selected), S_OK);
        }
        return selected;
    }
    const SkinControlData& Control(UINT id)
    {
        static const SkinControlData kMissing{};
        const SkinControlData* control = driver_.Control(screen_, id);
        if (!control) ADD_FAILURE() << "no control " << id;
        return control ? *control : kMissing;
    }
    bool Shown(UINT id) { return (Control(id).state & ZON_STATE_VISIBLE) != 0; }
    bool Enabled(UINT id) { return (Control(id).state & ZON_STATE_ENABLED) != 0; }
    bool Checked(UINT id) { return Control(id).checked; }
    std::vector<bool> PluggedMarks()
    {
        std::vector<bool> shown;
        for (UINT id : kRowMarks) shown.push_back(Shown(id));
        return shown;
    }
    void Click(UINT id)
    {
        ASSERT_TRUE(driver_.Click(screen_, id)) << id;
        Pump();
    }
    void Plug(unsigned jack, bool plugged)
    {
        DcsTest::SetJackPlugged(0, jack, plugged);
        Pump();
    }
    void Show()
    {
        ShowAgain();
        ASSERT_EQ(driver_.FindControlOwner(window_, 33000), screen_);
    }

    HWND screen_ = nullptr;
    IKVJackFunction* function_ = nullptr;
};

TEST_F(JackScreenTest, TheMultiFunctionJackIsTheFirstJackAndItsButtonsSelectItsFunctionInTheServer)
{
    ASSERT_NE(OpenPage(), nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Leisure\\LeiJack");
    EXPECT_EQ(Control(33000).text, u"S229");
    EXPECT_EQ(Control(33001).text, u"S123");
    EXPECT_EQ(Control(33002).text, u"S230(1)");
    // Line in (flags 0x40) and digital in (0x10).
    EXPECT_EQ(Control(33004).text, u"S234");
    EXPECT_EQ(Control(33006).text, u"S237");
    ASSERT_EQ(Selected(), 0u);
    EXPECT_TRUE(Checked(kLineIn));
    EXPECT_FALSE(Checked(kDigitalIn));
    // No second switchable jack.
    for (UINT id : {33008u, 33009u, 33010u, 33011u, 33030u, 33031u}) EXPECT_FALSE(Shown(id)) << id;

    Click(kDigitalIn);
    EXPECT_EQ(Selected(), 1u);
    EXPECT_TRUE(Checked(kDigitalIn));
    EXPECT_FALSE(Checked(kLineIn));
    // A function's text acts as its button.
    Click(33004);
    EXPECT_EQ(Selected(), 0u);
    EXPECT_TRUE(Checked(kLineIn));
    EXPECT_FALSE(Checked(kDigitalIn));

    // Another program's choice moves the checks through the jack's event.
    ASSERT_EQ(Function()->Select(1), S_OK);
    Pump();
    EXPECT_TRUE(Checked(kDigitalIn));
    EXPECT_FALSE(Checked(kLineIn));
}

TEST_F(JackScreenTest, TheSpeakerJacksShowTheirSpeakersAndOnlyThePluggedOnesTheirMark)
{
    ASSERT_NE(OpenPage(), nullptr);
    EXPECT_TRUE(Shown(33012));
    EXPECT_EQ(Control(33012).text, u"S231");
    // Front, rear, centre with subwoofer, side.
    const std::u16string names[] = {u"S197/S198", u"S202/S203", u"S199/S204", u"S200/S201"};
    for (size_t i = 0; i < std::size(kRowNames); ++i) {
        EXPECT_EQ(Control(kRowNames[i]).text, names[i]) << i;
        EXPECT_TRUE(Shown(kRowNames[i])) << i;
        EXPECT_TRUE(Shown(kRowMarks[i] + 1)) << i;
    }
    // Only the front jack, whose speakers' endpoint is active, is plugged.
    EXPECT_EQ(PluggedMarks(), (std::vector<bool>{true, false, false, false}));

    Plug(1, true);
    EXPECT_EQ(PluggedMarks(), (std::vector<bool>{true, true, false, false}));
    Plug(3, true);
    Plug(1, false);
    EXPECT_EQ(PluggedMarks(), (std::vector<bool>{true, false, false, true}));
}

TEST_F(JackScreenTest, HiddenThenShownEveryRegistrationStillDelivers)
{
    ASSERT_NE(OpenPage(), nullptr);
    Hide();
    EXPECT_FALSE(Enabled(kLineIn));
    Show();
    EXPECT_TRUE(Enabled(kLineIn));
    Plug(1, true);
    EXPECT_EQ(PluggedMarks(), (std::vector<bool>{true, true, false, false}));
    Plug(2, true);
    Plug(3, true);
    EXPECT_EQ(PluggedMarks(), (std::vector<bool>{true, true, true, true}));
    ASSERT_EQ(Function()->Select(1), S_OK);
    Pump();
    EXPECT_TRUE(Checked(kDigitalIn));

    // While hidden nothing is heard; the next event after showing brings every row up to date.
    Hide();
    Plug(1, false);
    Plug(2, false);
    EXPECT_EQ(PluggedMarks(), (std::vector<bool>{true, true, true, true}));
    Show();
    Plug(3, false);
    EXPECT_EQ(PluggedMarks(), (std::vector<bool>{true, false, false, false}));
    ASSERT_EQ(Function()->Select(0), S_OK);
    Pump();
    EXPECT_TRUE(Checked(kLineIn));
}

TEST_F(JackScreenTest, WithoutTheMultiFunctionJackTheFirstButtonsSwitchTheDigitalInput)
{
    ASSERT_NE(OpenPage(0), nullptr);
    SpeakerSwitchPart other;
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Leisure\\LeiJack");
    EXPECT_EQ(Control(33002).text, u"S230(1)");
    EXPECT_EQ(Control(33004).text, u"S124");
    EXPECT_EQ(Control(33006).text, u"S125");
    const BOOL before = other.Get();
    EXPECT_EQ(Checked(kLineIn), before != FALSE);
    EXPECT_EQ(Checked(kDigitalIn), before == FALSE);

    Click(kLineIn);
    EXPECT_EQ(other.Get(), TRUE);
    EXPECT_TRUE(Checked(kLineIn));
    EXPECT_FALSE(Checked(kDigitalIn));
    Click(kDigitalIn);
    EXPECT_EQ(other.Get(), FALSE);
    EXPECT_FALSE(Checked(kLineIn));
    EXPECT_TRUE(Checked(kDigitalIn));
    // Another client's switch moves the checks through the part's notification.
    other.Set(TRUE);
    Pump();
    EXPECT_TRUE(Checked(kLineIn));
    EXPECT_FALSE(Checked(kDigitalIn));
    // The speaker jacks are the card's all the same.
    EXPECT_EQ(PluggedMarks(), (std::vector<bool>{true, false, false, false}));
    // Hidden and shown, the part still notifies.
    Hide();
    Show();
    other.Set(FALSE);
    Pump();
    EXPECT_FALSE(Checked(kLineIn));
    EXPECT_TRUE(Checked(kDigitalIn));
}

// With the multi-function jack present the digital input's switch is not the first jack: another client's
// switch leaves that jack's checks as the server has its function.
TEST_F(JackScreenTest, TheDigitalInputsSwitchDoesNotMoveTheMultiFunctionJacksChecks)
{
    ASSERT_NE(OpenPage(), nullptr);
    SpeakerSwitchPart other;
    ASSERT_EQ(Selected(), 0u);
    for (BOOL on : {FALSE, TRUE, FALSE}) {
        other.Set(on);
        Pump();
        EXPECT_TRUE(Checked(kLineIn)) << on;
        EXPECT_FALSE(Checked(kDigitalIn)) << on;
    }
}

TEST_F(JackScreenTest, WithoutTheMultiFunctionJackTheHomeStillOffersThePageAndTheSpeakerPageDetects)
{
    StartServer(3, 0);
    Open(true);
    ASSERT_FALSE(HasFatalFailure());
    // The digital input's switch still makes the page worth offering.
    const std::vector<UINT> commands = Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), 30230u), commands.end());
    const HWND speakers = GoTo(200, 38013);
    ASSERT_NE(speakers, nullptr);
    const SkinControlData* detect = driver_.Control(speakers, 38036);
    ASSERT_NE(detect, nullptr);
    EXPECT_NE(detect->state & ZON_STATE_VISIBLE, 0u);
}

// A jack of three functions: the page's other skin, with the third function's row.
TEST_F(JackScreenTest, AFirstJackOfThreeFunctionsHasTheThirdsRow)
{
    ASSERT_NE(OpenPage(3), nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Leisure\\LeiJack02");
    // Digital out (flags 0x20).
    EXPECT_EQ(Control(33029).text, u"S236");
    Click(33028);
    EXPECT_EQ(Selected(), 2u);
    EXPECT_TRUE(Checked(33028));
    EXPECT_FALSE(Checked(kLineIn));
    EXPECT_FALSE(Checked(kDigitalIn));
    Click(33029);
    EXPECT_EQ(Selected(), 2u);
    Click(kLineIn);
    EXPECT_EQ(Selected(), 0u);
    EXPECT_FALSE(Checked(33028));
}

TEST(JackChannelLists, SpeakerBitsInThePagesOrderWithTheirNames)
{
    JackChannels list{};
    BuildJackChannels(0xFFFFFFFF, &list);
    EXPECT_EQ(std::vector<DWORD>(list.masks, list.masks + list.count),
              (std::vector<DWORD>{0x1, 0x2, 0x4, 0x8, 0x200, 0x400, 0x10, 0x20, 0x100}));
    BuildJackChannels(0x30, &list);
    EXPECT_EQ(std::vector<DWORD>(list.masks, list.masks + list.count), (std::vector<DWORD>{0x10, 0x20}));
    BuildJackChannels(0x40, &list);
    EXPECT_EQ(list.count, 0u);
    const std::pair<DWORD, UINT> names[] = {{0x1, 197}, {0x2, 198},   {0x4, 199},   {0x8, 204}, {0x10, 202}, {0x20, 203},
                                            {0x100, 205}, {0x200, 200}, {0x400, 201}, {0x40, 0}, {0x3, 0},   {0, 0}};
    for (const auto& [bit, text] : names) EXPECT_EQ(JackSpeakerNameString(bit), text) << bit;
}

}  // namespace
