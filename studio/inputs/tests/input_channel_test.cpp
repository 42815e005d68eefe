// A recording input's strip drives its two channels apart: the link makes the right follow the left, a
// left solo silences the right, each side's pair switches mute their own output channel, the meters follow
// the card's, and the "S" element keeps both solos and the link. Values are read back by another client.
#include "studio/inputs/tests/sources_fixture.h"

#include "studio/inputs/input_channel_panel.h"
#include "studio/shared/source_levels.h"

namespace {

class InputChannelTest : public SourcesFixture {
protected:
    // The Line In strip (the recording selector's group), shown on the Input page.
    CInputChannelPanel* LineIn()
    {
        for (const auto& panel : Window(CSourcesDlg::kInputPage)->Panels()) {
            if (panel->PanelType() != CSourcePanelDlg::kInputSelect) continue;
            CString name;
            panel->GetDisplayName(&name);
            if (name.Str() == u"Line In") return static_cast<CInputChannelPanel*>(panel.get());
        }
        return nullptr;
    }
    // The other client's level control of Line In's channel (0, 1), or of its output channel (2 + index).
    ComRef<IKVChannelLevel> OtherLevel(int channel)
    {
        IUnknown* source = nullptr;
        for (const ComRef<IUnknown>& feature : other_.GeneralList()) {
            FeatureInfo info{};
            if (SUCCEEDED(CallMethod(feature.Get(), 3, &info)) && std::string(info.Name) == "Line In") source = feature.Get();
        }
        ComRef<IKVChannelLevel> left, right;
        EXPECT_TRUE(GetStereoLevels(source, &left, &right));
        if (channel < 2) return channel ? right : left;
        std::array<ComRef<IKVChannelLevel>, CSourcePanelDlg::kChannels> outputs{};
        CollectLevelControls(left.Get(), outputs.data(), outputs.size(), nullptr, 0);
        return outputs[static_cast<size_t>(channel - 2)];
    }
    float OtherDb(int channel)
    {
        float db = 1.0f;
        if (ComRef<IKVChannelLevel> level = OtherLevel(channel)) level->GetLevel(&db);
        return db;
    }
    bool OtherMuted(int channel)
    {
        BOOL muted = FALSE;
        if (ComRef<IKVChannelLevel> level = OtherLevel(channel)) level->GetMute(&muted);
        return muted != FALSE;
    }
    void Click(CSourcePanelDlg* strip, UINT id)
    {
        ASSERT_TRUE(driver_.Click(strip->m_hWnd, id)) << id;
        Settle();
    }
    int Position(CSourcePanelDlg* strip, UINT id) { return Control(strip, id) ? Control(strip, id)->position : -99999; }
    LPARAM Frame(CSourcePanelDlg* strip, UINT id)
    {
        const SkinWindowData* picture = driver_.WindowControl(strip->m_hWnd, id);
        return picture ? picture->frame : -1;
    }
};

TEST_F(InputChannelTest, WithTheLinkTheLeftVolumeMovesTheRightSliderAndLevel)
{
    Host();
    CInputChannelPanel* line = LineIn();
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(Enabled(line, kInputLink));
    ASSERT_TRUE(Enabled(line, kInputRightVolumeSlider));
    // Unlinked, the right slider moves the right channel alone.
    const float leftBefore = OtherDb(0);
    // The sliders run from silence (their minimum) to 0 dB (0).
    const int bottom = Control(line, kInputRightVolumeSlider)->minimum;
    ASSERT_LT(bottom, 0);
    ASSERT_TRUE(driver_.DragSlider(line->m_hWnd, kInputRightVolumeSlider, bottom / 4));
    Settle();
    EXPECT_FLOAT_EQ(OtherDb(0), leftBefore);
    const float quarter = OtherDb(1);
    EXPECT_LT(quarter, -1.0f);

    Click(line, kInputLink);
    ASSERT_TRUE(Checked(line, kInputLink));
    EXPECT_EQ(line->Link(), 1);
    // Switching the link on gave the right the left's volume.
    EXPECT_EQ(Position(line, kInputRightVolumeSlider), Position(line, kStripVolumeSlider));
    EXPECT_FLOAT_EQ(OtherDb(1), OtherDb(0));

    ASSERT_TRUE(driver_.DragSlider(line->m_hWnd, kStripVolumeSlider, bottom / 2));
    Settle();
    EXPECT_EQ(Position(line, kInputRightVolumeSlider), bottom / 2);
    EXPECT_FLOAT_EQ(OtherDb(1), OtherDb(0));
    EXPECT_NE(OtherDb(0), leftBefore);
    EXPECT_NE(OtherDb(0), quarter);
}

TEST_F(InputChannelTest, SoloingTheLeftMutesTheRight)
{
    Host();
    CInputChannelPanel* line = LineIn();
    ASSERT_NE(line, nullptr);
    ASSERT_FALSE(OtherMuted(1));
    Click(line, kStripSolo);
    EXPECT_TRUE(Checked(line, kStripSolo));
    EXPECT_FALSE(OtherMuted(0));
    EXPECT_TRUE(OtherMuted(1));
    EXPECT_TRUE(Checked(line, kInputRightMute));
    EXPECT_EQ(line->GetSolo(), 1);
    // Soloing the right too makes it heard again: both sides are the solo.
    Click(line, kInputRightSolo);
    EXPECT_FALSE(OtherMuted(1));
    EXPECT_FALSE(OtherMuted(0));
    EXPECT_EQ(line->GetSolo(), 2);
}

TEST_F(InputChannelTest, EachSidesPairSwitchMutesItsOwnOutputChannel)
{
    Host();
    CInputChannelPanel* line = LineIn();
    ASSERT_NE(line, nullptr);
    // Pair 1 is output channels 4 and 5, pair 4 channels 9 and 10.
    struct Case {
        UINT button;
        int channel;
        int other;
    } const cases[] = {{kStripPair + 1, 4, 5}, {kInputRightPairs[4], 10, 9}, {kInputRightPairs[0], 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(Checked(line, c.button));
        ASSERT_FALSE(OtherMuted(2 + c.channel));
        Click(line, c.button);
        EXPECT_FALSE(Checked(line, c.button));
        EXPECT_TRUE(OtherMuted(2 + c.channel));
        EXPECT_FALSE(OtherMuted(2 + c.other));
    }
    // A channel the card does not have (pair 3 is channels 8 and 11) has no switch.
    ASSERT_NE(Control(line, kStripPair + 3), nullptr);
    EXPECT_FALSE(Control(line, kStripPair + 3)->state & ZON_STATE_VISIBLE);
}

TEST_F(InputChannelTest, TheMetersShowTheCardsLevelEveryHalfSecond)
{
    Host();
    CInputChannelPanel* line = LineIn();
    ASSERT_NE(line, nullptr);
    ASSERT_NE(driver_.WindowControl(line->m_hWnd, kInputMeterLeft), nullptr);
    EXPECT_TRUE(IsWindowVisible(driver_.WindowControl(line->m_hWnd, kInputMeterLeft)->window));
    DcsTest::SetMeter(0, "Line In", 0, 0.0f);
    DcsTest::SetMeter(0, "Line In", 1, -200.0f);
    driver_.AdvanceClock(std::chrono::milliseconds(499));
    Settle();
    EXPECT_EQ(Frame(line, kInputMeterLeft), 0) << "not before the timer";
    driver_.AdvanceClock(std::chrono::milliseconds(1));
    Settle();
    EXPECT_EQ(Frame(line, kInputMeterLeft), kMeterTopFrame);
    EXPECT_EQ(Frame(line, kInputMeterRight), 0);
}

TEST(MeterFrameTest, TheRangeMapsOntoFramesZeroToSeven)
{
    struct Case {
        float value, minimum, maximum;
        int frame;
    } const cases[] = {
        {0.0f, -96.0f, 0.0f, 7}, {-96.0f, -96.0f, 0.0f, 0}, {-48.0f, -96.0f, 0.0f, 3}, {-13.8f, -96.0f, 0.0f, 5},
        // An empty range shows silence, a value outside the range the nearest end.
        {-5.0f, -5.0f, -5.0f, 0}, {6.0f, -96.0f, 0.0f, 7}, {-120.0f, -96.0f, 0.0f, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(MeterFrame(c.value, c.minimum, c.maximum), c.frame) << c.value;
}

TEST_F(InputChannelTest, TheElementKeepsBothSolosAndTheLinkWhichHoldsOnlyForEqualSolos)
{
    Host();
    CInputChannelPanel* line = LineIn();
    ASSERT_NE(line, nullptr);
    auto apply = [&](const char16_t* attributes) {
        const std::u16string text = std::u16string(u"<Source Version=\"1\" ActiveTab=\"0\"><Inputs><S N=\"Line In\" P=\"0\" ") +
                                    attributes + u"/></Inputs></Source>";
        return plugin_->SetState(KVSDSTATE{static_cast<UINT>(text.size()) + 1, CString(text)});
    };
    ASSERT_EQ(apply(u"So=\"1\" RSo=\"0\" Lk=\"1\""), S_OK);
    Settle();
    // The document builds the page again.
    line = LineIn();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->Link(), 0);
    EXPECT_EQ(line->RightSolo(), 0);
    // Equal solos keep the link (a solo loaded alone ends at the first refresh of a strip heard beside it).
    ASSERT_EQ(apply(u"So=\"0\" RSo=\"0\" Lk=\"1\""), S_OK);
    Settle();
    line = LineIn();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->Link(), 1);
    EXPECT_TRUE(Checked(line, kInputLink));

    KVSDSTATE state{};
    ASSERT_EQ(line->GetState(&state), S_OK);
    EXPECT_EQ(state.text.Str(), u"<S N=\"Line In\" P=\"" + std::u16string(1, u'0' + line->Position()) +
                                    u"\" So=\"0\" RSo=\"0\" Lk=\"1\"/>");
}

}  // namespace
