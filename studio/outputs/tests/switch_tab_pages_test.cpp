// The ORB, Glintizer and RLA tabs of the hosted mixer pane over the effects driver: the switches and levels
// reach the driver, the level texts follow the slider, a feature that stops answering disables its
// controls, and another feature's event is not the page's.
#include "console/framework/kiva_mixer.h"
#include "studio/outputs/switch_tab_pages.h"
#include "studio/outputs/tests/feature_tab_fixture.h"

namespace {

// Property numbers within a feature's set; the reverb and the Glintizer tests use the same two.
constexpr ULONG kOnId = 0;
constexpr ULONG kLevelId = 1;

class SwitchTabTest : public FeatureTabFixture {
protected:
    // A click toggles, so it is sent only when the switch is off. A failing ASSERT here leaves
    // this helper alone; the calling test goes on.
    void SwitchOn()
    {
        if (!PageChecked(kSwitchPageButtonId)) ClickPage(kSwitchPageButtonId);
        ASSERT_TRUE(PageChecked(kSwitchPageButtonId));
    }
};

TEST_F(SwitchTabTest, TheOrbTabSwitchesTheReverbAndSetsItsLevelInDecibels)
{
    Host();
    ASSERT_NE(OpenTab(u"ORB", kSwitchPageButtonId), nullptr);
    EXPECT_EQ(PageControl(kSwitchPageTitleId)->text, u"ORB reverb");
    EXPECT_EQ(PageControl(kSwitchPageLowLabelId)->text, u"Low");
    EXPECT_EQ(PageControl(kSwitchPageHighLabelId)->text, u"High");
    EXPECT_FALSE(Shown(kSwitchPageCentreId));

    SwitchOn();
    EXPECT_EQ(DriverValue(ORVPROPSETID_GlobalReverb, kOnId), 1);
    EXPECT_TRUE(Enabled(kSwitchPageSliderId));
    // Half-decibel steps; the level as the driver holds it.
    EXPECT_EQ(PageControl(kSwitchPageSliderId)->minimum, -120);
    EXPECT_EQ(PageControl(kSwitchPageSliderId)->maximum, 24);
    // The driver holds hundredths of a decibel and a slider step is half a decibel, hence the
    // division by 50. The limits -120 and 24 stand for -60 dB and +12 dB.
    EXPECT_EQ(PageControl(kSwitchPageSliderId)->position, DriverValue(ORVPROPSETID_GlobalReverb, kLevelId) / 50);
    // Changed at the driver, not with the slider, so the page has to notice it by itself and the
    // test waits. -600 / 50 gives position -12, shown as -6.0dB.
    SetDriverValue(ORVPROPSETID_GlobalReverb, kLevelId, -600);
    ASSERT_TRUE(SettleUntil([&] { return PageControl(kSwitchPageSliderId)->position == -12; }));
    EXPECT_EQ(PageControl(kSwitchPageSliderId)->valueText, u"-6.0dB");
    EXPECT_EQ(PageControl(kSwitchPageSliderId)->secondaryText, u"-6.0dB");

    // The opposite direction: position 12 times 50 is written to the driver as 600.
    DragPage(kSwitchPageSliderId, 12);
    EXPECT_EQ(DriverValue(ORVPROPSETID_GlobalReverb, kLevelId), 600);
    ASSERT_TRUE(SettleUntil([&] { return PageControl(kSwitchPageSliderId)->valueText == u"6.0dB"; }));

    ClickPage(kSwitchPageButtonId);
    EXPECT_FALSE(PageChecked(kSwitchPageButtonId));
    EXPECT_EQ(DriverValue(ORVPROPSETID_GlobalReverb, kOnId), 0);
    // Switching off disables the slider and its labels as well, not just the reverb in the driver.
    EXPECT_FALSE(Enabled(kSwitchPageSliderId));
    EXPECT_FALSE(Enabled(kSwitchPageLowLabelId));

    // The title toggles the switch too.
    ClickPage(kSwitchPageTitleId);
    EXPECT_TRUE(PageChecked(kSwitchPageButtonId));
    EXPECT_EQ(DriverValue(ORVPROPSETID_GlobalReverb, kOnId), 1);
}

TEST_F(SwitchTabTest, TheOrbTabFollowsAKsClientButNotAnotherFeaturesEvent)
{
    Host();
    ASSERT_NE(OpenTab(u"ORB", kSwitchPageButtonId), nullptr);
    SwitchOn();
    SetDriverValue(ORVPROPSETID_GlobalReverb, kLevelId, -1500);
    // -1500 / 50 is -30, and 30 half-decibel steps below zero read as -15.0dB.
    ASSERT_TRUE(SettleUntil([&] { return PageControl(kSwitchPageSliderId)->position == -30; }));
    EXPECT_EQ(PageControl(kSwitchPageSliderId)->valueText, u"-15.0dB");

    // A Glintizer event reads nothing at the ORB page.
    const size_t calls = DcsTest::CallLog().size();
    DcsTest::Inject(0, KIVASPI_EVENT_ACTIVITY_PDP, 0xC0000A02, 0);
    Settle();
    const std::vector<std::string> log = DcsTest::CallLog();
    // Starts at the count taken before the event, since opening the tab and switching it on have
    // made log entries of their own. None of the later entries may contain this identifier.
    for (size_t i = calls; i < log.size(); ++i) EXPECT_EQ(log[i].find("C140B58B"), std::string::npos) << log[i];

    SetDriverValue(ORVPROPSETID_GlobalReverb, kOnId, 0);
    ASSERT_TRUE(SettleUntil([&] { return !PageChecked(kSwitchPageButtonId); }));
    EXPECT_FALSE(Enabled(kSwitchPageSliderId));
}

TEST_F(SwitchTabTest, SwitchingTheOrbOnWithItsRangeUnreadableLeavesTheSliderDisabled)
{
    Host();
    ASSERT_NE(OpenTab(u"ORB", kSwitchPageButtonId), nullptr);
    // Brings the switch to off first, so that the click under test is one that turns it on.
    if (PageChecked(kSwitchPageButtonId)) ClickPage(kSwitchPageButtonId);
    ASSERT_FALSE(PageChecked(kSwitchPageButtonId));
    // The range stays unreadable for the click's read and for the one the switch's own event brings.
    DcsTest::FailNext(IID_IKVORBEnvironment, 3, E_FAIL, 0, 100);
    EXPECT_TRUE(driver_.Click(page_, kSwitchPageButtonId));
    Settle();
    // The switch itself still takes effect; what depends on the range stays disabled.
    EXPECT_TRUE(PageChecked(kSwitchPageButtonId));
    EXPECT_FALSE(Enabled(kSwitchPageSliderId));
    EXPECT_FALSE(Enabled(kSwitchPageCentreId));
}

TEST_F(SwitchTabTest, AFeatureThatStopsAnsweringDisablesItsControls)
{
    Host();
    ASSERT_NE(OpenTab(u"Glintizer", kSwitchPageButtonId), nullptr);
    SwitchOn();
    // Confirms that the slider was enabled, so the disabled state below is a change caused by the
    // failure.
    ASSERT_TRUE(Enabled(kSwitchPageSliderId));
    DcsTest::FailNext(IID_IKVGlintizer, 5, E_FAIL);
    // The event makes the page read its feature again and so meet the failure armed just before;
    // in the opposite order the read could still succeed.
    DcsTest::Inject(0, KIVASPI_EVENT_ACTIVITY_PDP, KIVA_P1_ONOFF, KIVA_P2_ON);
    Settle();
    EXPECT_FALSE(Enabled(kSwitchPageButtonId));
    EXPECT_FALSE(Enabled(kSwitchPageTitleId));
    EXPECT_FALSE(Enabled(kSwitchPageSliderId));
    EXPECT_FALSE(Enabled(kSwitchPageCentreId));
}

TEST_F(SwitchTabTest, TheGlintizerTabShowsItsAmountInPercentAndCentresIt)
{
    Host();
    ASSERT_NE(OpenTab(u"Glintizer", kSwitchPageButtonId), nullptr);
    EXPECT_EQ(PageControl(kSwitchPageTitleId)->text, u"Glintizer enhancement");
    // The centre button belongs to this tab; the ORB tab hides it.
    EXPECT_TRUE(Shown(kSwitchPageCentreId));
    SwitchOn();
    EXPECT_EQ(DriverValue(ORVPROPSETID_Glintizer, kOnId), 1);
    DragPage(kSwitchPageSliderId, 37);
    EXPECT_EQ(DriverValue(ORVPROPSETID_Glintizer, kLevelId), 37);
    // The driver's level, the slider position and the percentage are the same number here, unlike
    // the ORB tab with its factor of 50.
    ASSERT_TRUE(SettleUntil([&] { return PageControl(kSwitchPageSliderId)->valueText == u"37%"; }));
    EXPECT_EQ(PageControl(kSwitchPageSliderId)->secondaryText, u"37%");

    ClickPage(kSwitchPageCentreId);
    // Centring moves the slider and also writes the level, so both are checked.
    EXPECT_EQ(PageControl(kSwitchPageSliderId)->position, 50);
    EXPECT_EQ(DriverValue(ORVPROPSETID_Glintizer, kLevelId), 50);

    ClickPage(kSwitchPageButtonId);
    EXPECT_EQ(DriverValue(ORVPROPSETID_Glintizer, kOnId), 0);
}

TEST_F(SwitchTabTest, TheRlaTabSwitchesTheAutomaticGain)
{
    Host();
    ASSERT_NE(OpenTab(u"RLA", kSwitchPageButtonId), nullptr);
    EXPECT_EQ(PageControl(kSwitchPageTitleId)->text, u"RLA automatic gain");
    CAGC agc;
    // Reads the gain state through a feature object of the test's own, so the result does not rest
    // on what the page displays.
    ASSERT_TRUE(agc.Init(other_.GetDevice(), other_.GetEndpoint()));
    const bool was = PageChecked(kSwitchPageButtonId);
    // Two clicks, first to the opposite state and then back. Both directions are tested whatever
    // the starting state, and the feature ends as it began.
    for (bool on : {!was, was}) {
        ClickPage(kSwitchPageButtonId);
        EXPECT_EQ(PageChecked(kSwitchPageButtonId), on);
        // Neither 0 nor 1, so a call that succeeds without writing the state is caught.
        DWORD state = 7;
        ASSERT_EQ(agc.CallFeature5(&state), S_OK);
        EXPECT_EQ(state, on ? 1u : 0u);
    }
}

// The Glintizer page alone over a feature whose range the test gives.
class RangedGlintizer : public CGlintizerPage {
public:
    int min = 0, max = 99, level = 37;
    // Outside the ranges used here, so a level that was never written cannot pass for a real one.
    int written = -1000;

protected:
    HRESULT ReadRange(int* low, int* high) override
    {
        *low = min;
        *high = max;
        return S_OK;
    }
    HRESULT ReadLevel(int* position) override
    {
        *position = level;
        return S_OK;
    }
    // Records the position but leaves level alone, so a later ReadLevel still gives the value set
    // by the test.
    HRESULT WriteLevel(int position) override
    {
        written = position;
        return S_OK;
    }
};

class GlintizerRangeTest : public FeatureTabFixture {
protected:
    // Opens the devices before the page is created and attached, as both steps use them. The range
    // and level members must be set before this call, because the page reads them while it opens.
    void Open(RangedGlintizer& page)
    {
        OpenDevices();
        ASSERT_TRUE(page.Create(u"#32770", u"Glintizer", WS_CHILD, RECT{0, 0, 300, 176}, &host_, 506));
        ASSERT_TRUE(page.Attach(&device_));
        page.ShowWindow(SW_SHOW);
        Settle();
        // The helpers below find their controls through page_, so it is set before the first of
        // them is called.
        page_ = page.m_hWnd;
        if (!PageChecked(kSwitchPageButtonId)) ClickPage(kSwitchPageButtonId);
        ASSERT_TRUE(PageChecked(kSwitchPageButtonId));
    }
};

TEST_F(GlintizerRangeTest, CentringARangeOfZeroToNinetyNineGivesFortyNine)
{
    RangedGlintizer page;
    Open(page);
    EXPECT_EQ(PageControl(kSwitchPageSliderId)->valueText, u"37%");
    ClickPage(kSwitchPageCentreId);
    // The middle of 0 and 99 is 49.5, and the fraction is dropped.
    EXPECT_EQ(page.written, 49);
    EXPECT_EQ(PageControl(kSwitchPageSliderId)->position, 49);
    // The page is local to the test while its parent window belongs to the fixture, so its window
    // is destroyed before the object goes away.
    page.DestroyWindow();
}

TEST_F(GlintizerRangeTest, AnEmptyRangeShowsNoText)
{
    RangedGlintizer page;
    // With equal limits the range has no width, so a share in percent is undefined. The position
    // is still shown, but both texts stay empty.
    page.min = page.max = page.level = 20;
    Open(page);
    EXPECT_EQ(PageControl(kSwitchPageSliderId)->position, 20);
    EXPECT_TRUE(PageControl(kSwitchPageSliderId)->valueText.empty());
    EXPECT_TRUE(PageControl(kSwitchPageSliderId)->secondaryText.empty());
    page.DestroyWindow();
}

}  // namespace
