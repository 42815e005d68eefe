/*
 * Checks a value link, which ties a dial or slider and a label to one position, by driving it
 * against real skinned controls. The fixture opens the screen and attaches the wrappers; a test
 * hands their addresses to a link on its own stack, sets a range and step, then a position or
 * value. Results are read from the engine's control data and from the dial notifications the
 * screen collects, not only from the link. The first tests cover the arithmetic between decibels,
 * per mille and positions, the later ones what reaches the controls.
 */
#include "studio/shared/thm_value_link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/framework/testing/themed_screen.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/mfc/module_state.h"
#include "platform/mfc/wnd.h"

namespace {

constexpr UINT kDialLabel = 1001;
constexpr UINT kDial = 1002;
constexpr UINT kSliderLabel = 1003;
constexpr UINT kSlider = 1004;

// A skinned window that keeps the dial notifications it hears.
class LinkScreen : public CWnd {
public:
    // In order of arrival; a test clears it just before the call whose notifications it counts.
    std::vector<ThmDialRequest> knobs;

protected:
    LRESULT OnKnob(WPARAM, LPARAM request)
    {
        // Copied by value, because the request belongs to the sender and the tests look at it
        // after the message has returned.
        knobs.push_back(*reinterpret_cast<ThmDialRequest*>(request));
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(LinkScreen, CWnd)
    ON_REGISTERED_MESSAGE(g_msgKnobCtrlScroll, OnKnob)
END_MESSAGE_MAP()

class ValueLinkTest : public ThemedScreenTest<LinkScreen> {
protected:
    void SetUp() override
    {
        // A fatal assertion inside OpenScreen only leaves OpenScreen; this wrapper also ends
        // SetUp, so nothing is attached from a screen that failed to open.
        ASSERT_NO_FATAL_FAILURE(OpenScreen(u"StudioProbe\\Links", 0, 0, 400, 200));
        ASSERT_TRUE(dial_.Attach(engine_.GetControl(kDial)));
        ASSERT_TRUE(dialLabel_.Attach(engine_.GetControl(kDialLabel)));
        ASSERT_TRUE(slider_.Attach(engine_.GetControl(kSlider)));
        ASSERT_TRUE(sliderLabel_.Attach(engine_.GetControl(kSliderLabel)));
    }
    // The dial is a control with its own window and is looked up through WindowControl; the labels
    // and the slider are read through Control.
    SkinWindowData* Dial() { return WindowControl(kDial); }
    // A dial link in decibel-curve mode over that range.
    void CurveLink(CThmValueLink& link, int minimum, int maximum, float step = 1.0f)
    {
        // The dial comes first because a link without a control holds nothing: its limits read 0
        // and a position given to it is lost.
        link.SetDialAndLabel(&dial_, &dialLabel_);
        link.SetCurveMode(1);
        link.SetRange(minimum, maximum, step);
    }

    // Links are given the addresses of these wrappers, so they live in the fixture and outlast the
    // links made in a test body.
    ThmDialCtrlWP dial_;
    ZonLabelWP dialLabel_;
    ZonScrollBarWP slider_;
    ZonLabelWP sliderLabel_;
};

TEST_F(ValueLinkTest, DecibelsToPositionsAlongTheCurve)
{
    CThmValueLink link;
    CurveLink(link, 0, 100);
    struct Case {
        float db;
        int position;
    };
    // Break points at -144, -40, -10, 0, +12 dB hold 0, 125, 500, 750, 1000 per mille; beyond them the
    // ends; between them a straight line; halves round away from zero.
    const Case cases[] = {{-200.0f, 0}, {-144.0f, 0}, {-40.0f, 13}, {-25.0f, 31}, {-10.0f, 50},
                          {-5.0f, 63},  {0.0f, 75},   {6.0f, 88},   {12.0f, 100}, {30.0f, 100}};
    // For example, -25 dB is half way from -40 to -10, so half way from 125 to 500: 312.5 per
    // mille, or 31.25 of 100, giving 31. 6 dB gives 875 per mille, 87.5 of 100, and rounds to 88.
    for (const Case& c : cases) EXPECT_EQ(link.ValueToPos(c.db), c.position) << c.db << " dB";

    // A range that ends at 0 takes the second column: 0, 300, 700, 1000, 1000.
    CThmValueLink toZero;
    // Here -5 dB is half way from 700 to 1000, so 850 per mille of a span of 100 counted from -100
    // gives -15.
    CurveLink(toZero, -100, 0);
    const Case zeroCases[] = {{-144.0f, -100}, {-40.0f, -70}, {-10.0f, -30}, {-5.0f, -15}, {0.0f, 0}, {12.0f, 0}};
    for (const Case& c : zeroCases) EXPECT_EQ(toZero.ValueToPos(c.db), c.position) << c.db << " dB";
    // 0 and +12 dB share 1000 per mille in this column; the way back has to answer 0, the top of
    // the range.
    EXPECT_FLOAT_EQ(toZero.PermilleToDb(1000.0f), 0.0f);
    EXPECT_FLOAT_EQ(toZero.PermilleToDb(500.0f), -25.0f);
}

TEST_F(ValueLinkTest, CurveAndItsInverseAgree)
{
    CThmValueLink link;
    CurveLink(link, 0, 1000);
    // The values take in the break points and points between them, so both the ends and the slope
    // of the segments are compared.
    for (float db : {-144.0f, -100.0f, -40.0f, -22.5f, -10.0f, -1.0f, 0.0f, 3.0f, 12.0f})
        EXPECT_NEAR(link.PermilleToDb(link.DbToPermille(db)), db, 1e-3f) << db;
    EXPECT_FLOAT_EQ(link.PermilleToDb(-5.0f), -144.0f);
    EXPECT_FLOAT_EQ(link.PermilleToDb(2000.0f), 12.0f);

    // The remembered position as decibels counted in steps.
    link.SetPos(500);
    EXPECT_EQ(link.PosToValue(), -10);
    link.SetRange(0, 1000, 0.5f);
    EXPECT_EQ(link.PosToValue(), -20);
    link.SetPos(875);  // 6 dB
    EXPECT_EQ(link.PosToValue(), 12);

    // Linear: the position itself.
    CThmValueLink linear;
    linear.SetDialAndLabel(&dial_, &dialLabel_);
    linear.SetRange(-100, 100, 0.5f);
    linear.SetPos(-37);
    EXPECT_EQ(linear.PosToValue(), -37);
    // Without the curve a value is divided by the step: 3.25 / 0.5 = 6.5 rounds to 7, and -6.5 to
    // -7, away from zero.
    EXPECT_EQ(linear.ValueToPos(3.25f), 7);
    EXPECT_EQ(linear.ValueToPos(-3.25f), -7);
}

TEST_F(ValueLinkTest, EmptyRangeGivesNoDivision)
{
    CThmValueLink link;
    // Minimum equals maximum, so the share of the range would be a division by zero. The value is
    // 0 instead, and the label shows the position itself, not decibels.
    CurveLink(link, 40, 40);
    link.SetPos(40);
    EXPECT_EQ(link.PosToValue(), 0);
    EXPECT_TRUE(link.UpdateText(40));
    EXPECT_EQ(Control(kDialLabel)->text, u"40.0");
}

TEST_F(ValueLinkTest, LabelTextTakesOneOrTwoDecimalsByStep)
{
    CThmValueLink link;
    link.SetDialAndLabel(&dial_, &dialLabel_);
    struct Case {
        float step;
        int position;
        const char16_t* text;
    };
    // The text is step times position, as in -21 x 0.05 = -1.05. Steps of 0.1 and above show one
    // decimal, the hundredth steps two.
    const Case cases[] = {{0.5f, 3, u"1.5"}, {0.1f, 7, u"0.7"}, {0.01f, 3, u"0.03"}, {0.05f, -21, u"-1.05"}, {1.0f, 12, u"12.0"}};
    for (const Case& c : cases) {
        link.SetRange(-100, 100, c.step);
        EXPECT_TRUE(link.UpdateText(c.position));
        EXPECT_EQ(Control(kDialLabel)->text, c.text) << c.step << " x " << c.position;
        EXPECT_EQ(link.GetPos(), c.position);
    }

    CThmValueLink curve;
    CurveLink(curve, 0, 100);
    EXPECT_TRUE(curve.UpdateText(50));
    EXPECT_EQ(Control(kDialLabel)->text, u"-10.0");
    EXPECT_TRUE(curve.UpdateText(100));
    EXPECT_EQ(Control(kDialLabel)->text, u"12.0");

    // Without label nothing is shown, but the position is remembered.
    CThmValueLink bare;
    bare.SetDialAndLabel(&dial_, nullptr);
    EXPECT_FALSE(bare.UpdateText(9));
    EXPECT_EQ(bare.GetPos(), 9);
}

TEST_F(ValueLinkTest, SliderShowsItsPositionAsPercentageAndTakesStepFive)
{
    CThmValueLink link;
    link.SetSliderAndLabel(&slider_, &sliderLabel_);
    EXPECT_EQ(Control(kSlider)->step, 5);
    link.SetRange(0, 200, 1.0f);
    // The slider shows the share of the range, 50 of 200, while its label shows position times
    // step.
    EXPECT_TRUE(link.UpdateText(50));
    EXPECT_EQ(Control(kSlider)->valueText, u"25%");
    EXPECT_EQ(Control(kSlider)->secondaryText, u"25%");
    EXPECT_EQ(Control(kSliderLabel)->text, u"50.0");

    link.SetPercentText(FALSE);
    // 100 of 200 would read 50%; the old 25% staying there shows that the slider's text is no
    // longer written.
    EXPECT_TRUE(link.UpdateText(100));
    EXPECT_EQ(Control(kSlider)->valueText, u"25%");

    // A slider linked in curve mode keeps its own step.
    ZonScrollBarWP other;
    ASSERT_TRUE(other.Attach(engine_.GetControl(kSlider)));
    // Cleared because the first link left 5 on this same control, which would hide whether the
    // second link writes a step. Curve mode is set before linking, since the step is given at that
    // moment.
    Control(kSlider)->step = 0;
    CThmValueLink curve;
    curve.SetCurveMode(1);
    curve.SetSliderAndLabel(&other, nullptr);
    EXPECT_EQ(Control(kSlider)->step, 0);
}

TEST_F(ValueLinkTest, RangePositionEnableAndShowReachTheControls)
{
    CThmValueLink link;
    EXPECT_EQ(link.GetMin(), 0);
    EXPECT_EQ(link.GetMax(), 0);
    link.SetPos(5);
    EXPECT_EQ(link.GetPos(), 0);  // nothing linked

    link.SetDialAndLabel(&dial_, &dialLabel_);
    link.SetRange(-60, 20, 1.0f);
    EXPECT_EQ(Dial()->minimum, -60);
    EXPECT_EQ(Dial()->maximum, 20);
    EXPECT_EQ(link.GetMin(), -60);
    EXPECT_EQ(link.GetMax(), 20);
    // Drops what linking and SetRange may have sent, so the count below belongs to SetPos alone.
    screen_.knobs.clear();
    link.SetPos(-12);
    EXPECT_EQ(Dial()->position, -12);
    EXPECT_EQ(link.GetPos(), -12);
    ASSERT_EQ(screen_.knobs.size(), 1u);  // the position is set with notification
    EXPECT_EQ(screen_.knobs[0].position, -12);

    link.Enable(FALSE, TRUE);
    EXPECT_FALSE(link.IsEnabled());
    EXPECT_FALSE(Dial()->enabled);
    EXPECT_EQ(Control(kDialLabel)->state & ZON_STATE_ENABLED, 0u);
    link.Enable(TRUE, TRUE);
    EXPECT_TRUE(Dial()->enabled);
    EXPECT_NE(Control(kDialLabel)->state & ZON_STATE_ENABLED, 0u);

    link.Show(FALSE, TRUE);
    // The dial's visibility is asked of its window, which also needs visible parents; the label
    // has no window here and keeps a state bit.
    EXPECT_FALSE(::IsWindowVisible(Dial()->window));
    EXPECT_EQ(Control(kDialLabel)->state & ZON_STATE_VISIBLE, 0u);
    link.Show(TRUE, TRUE);
    EXPECT_TRUE(::IsWindowVisible(Dial()->window));

    // Both linked: the slider's range wins.
    link.SetSliderAndLabel(&slider_, &dialLabel_);
    // Set on the slider directly, not through the link, so an answer of 10 means GetMax asks the
    // control. The dial was last given 20.
    slider_.SetRange(0, 10);
    EXPECT_EQ(link.GetMax(), 10);

    // This text goes to the label's secondary text, apart from the value that UpdateText writes.
    link.SetLabelText(u"tip");
    EXPECT_EQ(Control(kDialLabel)->secondaryText, u"tip");
}

}  // namespace
