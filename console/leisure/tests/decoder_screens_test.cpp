// The Leisure decoder screens on the simulated card: each option button and its text write its value once,
// the decoder state enables or disables the options, the output choice's menu, refused writes, other
// clients' changes, and a hidden screen that is shown again.
#include "console/leisure/decoder_screens.h"
#include "console/leisure/tests/leisure_screen_fixture.h"
#include "platform/win32/user32/menu.h"

namespace {

using namespace leisure_test;

constexpr char kDolbyIid[] = "{78075F27-6641-49B0-8F81-6B8747A06274}";
constexpr char kDtsIid[] = "{678B4B3B-6E1F-4FCB-82A6-43F4158C1BD5}";

constexpr UINT kDolbyOptionControls[] = {33000, 33001, 33002, 33003, 33007, 33008, 33012, 33013, 33014, 33015, 33017, 33018,
                                         33019, 33020, 33021, 33023, 33024, 33025, 33026, 33027, 33028, 33029, 33035};
constexpr UINT kDtsOptionControls[] = {33000, 33001, 33002, 33003, 33004, 33007, 33008, 33013, 33035};

size_t DecoderCalls(const std::string& line)
{
    const std::vector<std::string> log = DcsTest::CallLog();
    return std::count(log.begin(), log.end(), line);
}

class DecoderScreenTest : public ScreenUnderTest {
protected:
    HWND OpenScreen(UINT screen)
    {
        StartServer();
        if (HasFatalFailure()) return nullptr;
        Open();
        if (HasFatalFailure()) return nullptr;
        screen_ = GoTo(screen, 33035);
        return screen_;
    }
    IKVDolby* Dolby()
    {
        if (!dolby_) { EXPECT_EQ(device_->GetFeature(IID_KIVADolby, reinterpret_cast<void**>(&dolby_)), S_OK); }
        return dolby_;
    }
    IKVDTS* Dts()
    {
        if (!dts_) { EXPECT_EQ(device_->GetFeature(IID_KIVADTS, reinterpret_cast<void**>(&dts_)), S_OK); }
        return dts_;
    }
    template <class Feature, class Base>
    DWORD Read(Feature* feature, HRESULT (Base::*get)(DWORD*))
    {
        DWORD value = 77;
        EXPECT_EQ((feature->*get)(&value), S_OK);
        return value;
    }
    // The output menu as the button drops it, with pick chosen (0 dismisses it); the items' ids and texts.
    std::vector<std::pair<UINT_PTR, std::u16string>> OutputMenu(UINT pick)
    {
        // The pointer away from the button: the menu does not stay dropped.
        SetCursorPos(0, 0);
        if (pick) driver_.PickMenuItem(pick);
        else driver_.DismissMenu();
        TakeTrackedMenus();
        Click(33035);
        std::vector<TrackedMenuRecord> menus = TakeTrackedMenus();
        std::vector<std::pair<UINT_PTR, std::u16string>> items;
        if (menus.size() != 1) {
            ADD_FAILURE() << menus.size() << " menus";
            return items;
        }
        for (const TrackedMenuItem& item : menus[0].items) items.emplace_back(item.id, item.text);
        return items;
    }
    void TearDown() override
    {
        if (dolby_) dolby_->Release();
        if (dts_) dts_->Release();
        dolby_ = nullptr;
        dts_ = nullptr;
        LeisureScreenTest::TearDown();
    }

    IKVDolby* dolby_ = nullptr;
    IKVDTS* dts_ = nullptr;
};

TEST_F(DecoderScreenTest, TheDolbyScreenShowsItsTextsInItsSkin)
{
    ASSERT_NE(OpenScreen(40), nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Leisure\\LeiDolby");
    for (auto [id, text] : {std::pair{33050u, u"S9"}, std::pair{33032u, u"S110"}, std::pair{33033u, u"S111"},
                            std::pair{33000u, u"S44"}, std::pair{33007u, u"S80"}, std::pair{33008u, u"S81"},
                            std::pair{33013u, u"S82"}, std::pair{33003u, u"S35"}, std::pair{33014u, u"S45"},
                            std::pair{33029u, u"S15"}, std::pair{33017u, u"S13"}, std::pair{33018u, u"S14"},
                            std::pair{33015u, u"S46"}, std::pair{33019u, u"S15"}, std::pair{33020u, u"S13"},
                            std::pair{33021u, u"S14"}, std::pair{33022u, u"S131"}})
        EXPECT_EQ(Control(id).text, text) << id;
}

// Each button and its text write the value of their group once; the group shows it alone.
TEST_F(DecoderScreenTest, TheDolbyOptionButtonsAndTheirTextsWriteTheirValues)
{
    ASSERT_NE(OpenScreen(40), nullptr);
    SetDolby(true);
    Pump();
    struct Case { UINT click; const char* call; UINT slot; DWORD value; UINT buttons[3]; };
    const Case cases[] = {
        {33002, " m10 1", 9, 1, {33001, 33002, 33028}}, {33013, " m10 2", 9, 2, {33001, 33002, 33028}},
        {33007, " m10 0", 9, 0, {33001, 33002, 33028}}, {33012, " m6 2", 5, 2, {33024, 33023, 33012}},
        {33017, " m6 1", 5, 1, {33024, 33023, 33012}},  {33024, " m6 0", 5, 0, {33024, 33023, 33012}},
        {33025, " m8 2", 7, 2, {33027, 33026, 33025}},  {33020, " m8 1", 7, 1, {33027, 33026, 33025}},
        {33021, " m8 0", 7, 0, {33027, 33026, 33025}},
    };
    for (const Case& c : cases) {
        const std::string call = kDolbyIid + std::string(c.call);
        const size_t before = DecoderCalls(call);
        Click(c.click);
        EXPECT_EQ(DecoderCalls(call), before + 1) << c.click;
        DWORD value = 77;
        EXPECT_EQ(c.slot == 9 ? Dolby()->GetDynamicRange(&value) : c.slot == 5 ? Dolby()->GetProLogic(&value) : Dolby()->GetDigitalEx(&value), S_OK);
        EXPECT_EQ(value, c.value) << c.click;
        for (DWORD v = 0; v < 3; ++v) EXPECT_EQ(Control(c.buttons[v]).checked, v == c.value) << c.click << " " << v;
    }
}

// Decoding off (1) disables every option control; on (0) enables them at once without reading again.
TEST_F(DecoderScreenTest, TheDecoderStateEnablesTheOptions)
{
    StartServer();
    SetDolby(false);
    Open();
    screen_ = GoTo(40, 33035);
    ASSERT_NE(screen_, nullptr);
    EXPECT_TRUE(Control(33030).checked);
    EXPECT_FALSE(Control(33031).checked);
    for (UINT id : kDolbyOptionControls) EXPECT_FALSE(Enabled(id)) << id;

    Click(33033);
    EXPECT_EQ(Read(Dolby(), &IKVDolby::GetState), 0u);
    EXPECT_FALSE(Control(33030).checked);
    EXPECT_TRUE(Control(33031).checked);
    for (UINT id : kDolbyOptionControls) EXPECT_TRUE(Enabled(id)) << id;

    Click(33030);
    EXPECT_EQ(Read(Dolby(), &IKVDolby::GetState), 1u);
    EXPECT_TRUE(Control(33030).checked);
    for (UINT id : kDolbyOptionControls) EXPECT_FALSE(Enabled(id)) << id;
    Click(33031);
    EXPECT_EQ(Read(Dolby(), &IKVDolby::GetState), 0u);
    EXPECT_TRUE(Enabled(33012));
}

TEST_F(DecoderScreenTest, ARefusedWriteShowsWhatTheDecoderHolds)
{
    ASSERT_NE(OpenScreen(40), nullptr);
    SetDolby(true);
    ASSERT_EQ(Dolby()->SetProLogic(1), S_OK);
    Pump();
    ASSERT_TRUE(Control(33023).checked);

    DcsTest::FailNext(IID_KIVADolby, 6, E_FAIL);
    Click(33012);
    EXPECT_EQ(Read(Dolby(), &IKVDolby::GetProLogic), 1u);
    EXPECT_TRUE(Control(33023).checked);
    EXPECT_FALSE(Control(33012).checked);

    DcsTest::FailNext(IID_KIVADolby, 4, E_FAIL);
    Click(33030);
    EXPECT_EQ(Read(Dolby(), &IKVDolby::GetState), 0u);
    EXPECT_FALSE(Control(33030).checked);
    EXPECT_TRUE(Control(33031).checked);
    EXPECT_TRUE(Enabled(33012));
}

// A value past 2 shows as 2 for Pro Logic, Digital EX and the DTS mode, as 0 for the dynamic range.
TEST(DecoderOptionShown, AValuePastTwoShowsAsTwoOrAsZero)
{
    const DecoderOption* dolby = DolbyOptions();
    struct Case { size_t option; DWORD read; DWORD shown; };
    for (const Case& c : {Case{1, 5, 2}, Case{2, 5, 2}, Case{0, 5, 0}, Case{1, 1, 1}, Case{0, 2, 2}, Case{1, 0, 0},
                          Case{0, 0xFFFFFFFF, 0}, Case{2, 3, 2}})
        EXPECT_EQ(DecoderOptionShown(dolby[c.option], c.read), c.shown) << c.option << " " << c.read;
}

// The menu holds the three choices in its order; a new one is written once, the current one not at all, and
// another program's choice reaches the caption.
TEST_F(DecoderScreenTest, TheOutputMenuWritesANewChoiceOnce)
{
    ASSERT_NE(OpenScreen(40), nullptr);
    SetDolby(true);
    ASSERT_EQ(Dolby()->SetOutput(0), S_OK);
    Pump();
    EXPECT_EQ(Control(33035).text, u"S36");
    struct Case { UINT pick; DWORD value; const char16_t* caption; };
    for (const Case& c : {Case{2, 1, u"S37"}, Case{4, 2, u"S38"}, Case{3, 0, u"S36"}}) {
        const std::string call = kDolbyIid + std::string(" m12 ") + std::to_string(c.value);
        const size_t before = DecoderCalls(call);
        const auto items = OutputMenu(c.pick);
        EXPECT_EQ(items, (std::vector<std::pair<UINT_PTR, std::u16string>>{{3, u"S36"}, {2, u"S37"}, {4, u"S38"}}));
        EXPECT_EQ(DecoderCalls(call), before + 1) << c.pick;
        EXPECT_EQ(Read(Dolby(), &IKVDolby::GetOutput), c.value);
        EXPECT_EQ(Control(33035).text, c.caption);
    }
    // The current choice: nothing written.
    const size_t writes = DecoderCalls(kDolbyIid + std::string(" m12 0"));
    OutputMenu(3);
    EXPECT_EQ(DecoderCalls(kDolbyIid + std::string(" m12 0")), writes);

    ASSERT_EQ(Dolby()->SetOutput(2), S_OK);
    Pump();
    EXPECT_EQ(Control(33035).text, u"S38");
}

// A second click on the open drop-down only closes it.
TEST_F(DecoderScreenTest, ASecondClickOnTheOpenOutputMenuOnlyClosesIt)
{
    ASSERT_NE(OpenScreen(40), nullptr);
    SetDolby(true);
    Pump();
    // Dismissed with the pointer still on the button: the button stays dropped.
    PointerOn(screen_, 33035);
    driver_.DismissMenu();
    TakeTrackedMenus();
    Click(33035);
    ASSERT_EQ(TakeTrackedMenus().size(), 1u);
    const size_t reads = DcsTest::CallLog().size();
    Click(33035);
    EXPECT_TRUE(TakeTrackedMenus().empty());
    EXPECT_EQ(DecoderCalls(kDolbyIid + std::string(" m12 2")), 0u);
    EXPECT_EQ(DcsTest::CallLog().size(), reads);
}

// Hidden by a host request, the screen disables its buttons and hears nothing; shown again, the options follow
// the state the decoder holds then.
TEST_F(DecoderScreenTest, AfterAHostRequestTheOptionsFollowTheState)
{
    ASSERT_NE(OpenScreen(40), nullptr);
    SetDolby(true);
    Pump();
    ASSERT_TRUE(Enabled(33012));
    Hide();
    for (UINT id : {33001u, 33012u, 33030u, 33031u, 33035u}) EXPECT_FALSE(Enabled(id)) << id;
    SetDolby(false);
    Pump();
    ShowAgain();
    EXPECT_TRUE(Enabled(33030));
    EXPECT_TRUE(Enabled(33031));
    for (UINT id : kDolbyOptionControls) EXPECT_FALSE(Enabled(id)) << id;
    // Notified again: decoding switched on elsewhere enables them.
    SetDolby(true);
    Pump();
    EXPECT_TRUE(Control(33031).checked);
    for (UINT id : kDolbyOptionControls) EXPECT_TRUE(Enabled(id)) << id;
}

TEST_F(DecoderScreenTest, TheDtsScreenWritesItsModeOutputAndState)
{
    ASSERT_NE(OpenScreen(45), nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Leisure\\LeiDTS");
    for (auto [id, text] : {std::pair{33050u, u"S10"}, std::pair{33032u, u"S110"}, std::pair{33033u, u"S111"},
                            std::pair{33000u, u"S34"}, std::pair{33003u, u"S35"}, std::pair{33013u, u"S15"},
                            std::pair{33007u, u"S13"}, std::pair{33008u, u"S14"}, std::pair{33022u, u"S132"}})
        EXPECT_EQ(Control(id).text, text) << id;
    Click(33031);
    EXPECT_EQ(Read(Dts(), &IKVDTS::GetState), 0u);
    for (UINT id : kDtsOptionControls) EXPECT_TRUE(Enabled(id)) << id;
    struct Case { UINT click; DWORD value; };
    for (const Case& c : {Case{33001, 2}, Case{33007, 1}, Case{33004, 0}, Case{33013, 2}, Case{33002, 1}, Case{33008, 0}}) {
        const std::string call = kDtsIid + std::string(" m6 ") + std::to_string(c.value);
        const size_t before = DecoderCalls(call);
        Click(c.click);
        EXPECT_EQ(DecoderCalls(call), before + 1) << c.click;
        EXPECT_EQ(Read(Dts(), &IKVDTS::GetMode), c.value) << c.click;
        EXPECT_EQ(Control(33001).checked, c.value == 2) << c.click;
        EXPECT_EQ(Control(33002).checked, c.value == 1) << c.click;
        EXPECT_EQ(Control(33004).checked, c.value == 0) << c.click;
    }
    OutputMenu(2);
    EXPECT_EQ(Read(Dts(), &IKVDTS::GetOutput), 1u);
    EXPECT_EQ(DecoderCalls(kDtsIid + std::string(" m10 1")), 1u);
    Click(33032);
    EXPECT_EQ(Read(Dts(), &IKVDTS::GetState), 1u);
    for (UINT id : kDtsOptionControls) EXPECT_FALSE(Enabled(id)) << id;
}

// Without its section in the Leisure folder the screen takes the plain one.
TEST_F(DecoderScreenTest, WithoutItsLeisureSectionTheScreenTakesThePlainOne)
{
    ASSERT_NE(OpenOutsideLeisureFolder("LeiDolby", 40, 33035), nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"LeiDolby");
    EXPECT_EQ(Control(33050).text, u"S9");
}

// A card that lacks one decoder: that decoder's screen shows without texts or values, its buttons write
// nothing and its output button drops no menu; the other decoder's screen works, and the digital screen
// names mode B after the decoder the card has.
class DecoderlessCardTest : public DecoderScreenTest {
protected:
    void Check(bool dolby)
    {
        dcs::SetCardSourceForTests([dolby] {
            dcs::CardDescription card = dcs::SimulatedCard();
            card.DolbyDecoder = dolby;
            card.DtsDecoder = !dolby;
            return std::vector<dcs::CardDescription>{card};
        });
        const UINT missing = dolby ? 45 : 40;
        ASSERT_NE(OpenScreen(missing), nullptr);
        EXPECT_EQ(Control(33050).text, u"");
        EXPECT_EQ(Control(33035).text, u"");
        const std::string iid = dolby ? kDtsIid : kDolbyIid;
        TakeTrackedMenus();
        for (UINT id : {33001u, 33002u, 33030u, 33031u, 33033u, 33035u}) Click(id);
        EXPECT_TRUE(TakeTrackedMenus().empty());
        for (const std::string& call : DcsTest::CallLog()) EXPECT_FALSE(call.starts_with(iid)) << call;

        screen_ = GoTo(dolby ? 40 : 45, 33035);
        ASSERT_NE(screen_, nullptr);
        EXPECT_EQ(Control(33050).text, dolby ? u"S9" : u"S10");
        // Decoding on: the options are offered, and the output choice other than the one held is written.
        Click(33031);
        const auto output = [&] { return dolby ? Read(Dolby(), &IKVDolby::GetOutput) : Read(Dts(), &IKVDTS::GetOutput); };
        const DWORD wanted = output() == 1 ? 0 : 1;
        OutputMenu(wanted == 1 ? 2 : 3);
        EXPECT_EQ(output(), wanted);

        screen_ = GoTo(50, 48008);
        ASSERT_NE(screen_, nullptr);
        SetCursorPos(0, 0);
        driver_.DismissMenu();
        TakeTrackedMenus();
        Click(48008);
        const std::vector<TrackedMenuRecord> menus = TakeTrackedMenus();
        ASSERT_EQ(menus.size(), 1u);
        std::vector<std::u16string> texts;
        for (const TrackedMenuItem& item : menus[0].items) texts.push_back(item.text);
        EXPECT_EQ(texts, (std::vector<std::u16string>{u"S141", dolby ? u"S146" : u"S147", u"S142"}));
    }
};

TEST_F(DecoderlessCardTest, ADolbyOnlyCard) { Check(true); }

TEST_F(DecoderlessCardTest, ADtsOnlyCard) { Check(false); }

// The DTS screen reads the decoder again on its own event only.
TEST_F(DecoderScreenTest, TheDtsScreenIgnoresTheDolbyEvent)
{
    ASSERT_NE(OpenScreen(45), nullptr);
    SetDts(true);
    ASSERT_EQ(Dts()->SetMode(0), S_OK);
    Pump();
    ASSERT_TRUE(Control(33004).checked);
    // Changed while hidden, the screen does not hear it.
    Hide();
    ASSERT_EQ(Dts()->SetMode(2), S_OK);
    Pump();
    ShowAgain();
    EXPECT_TRUE(Control(33004).checked);
    DcsTest::Inject(0, KIVASPI_EVENT_ACTIVITY_DOLBYDIGITAL, 0xC0000B02, 0);
    Pump();
    EXPECT_TRUE(Control(33004).checked);
    EXPECT_FALSE(Control(33001).checked);
    DcsTest::Inject(0, KIVASPI_EVENT_ACTIVITY_DTS, 0xC0000C02, 0);
    Pump();
    EXPECT_TRUE(Control(33001).checked);
    EXPECT_FALSE(Control(33004).checked);
}

}  // namespace
