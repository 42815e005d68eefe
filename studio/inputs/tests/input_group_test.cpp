// The card's recording selector on the Input page: the inputs the mixer has lines for share one strip, which
// shows the input that records (the selector line that is not muted) and switches among them from its menu.
// The mixer's recording inputs are muted except the one the selector chooses.
#include "studio/inputs/tests/sources_fixture.h"

#include "outside/card/card_identity.h"
#include "studio/shared/source_mixer.h"

namespace {

class InputGroupTest : public SourcesFixture {
protected:
    // The strip of the selector group (type 3) that holds inputs, and the lone inputs' strips.
    CInputChannelPanel* Group()
    {
        for (const auto& panel : Window(CSourcesDlg::kInputPage)->Panels())
            if (panel->PanelType() == CSourcePanelDlg::kInputSelect && !static_cast<CInputChannelPanel&>(*panel).Entries().empty())
                return static_cast<CInputChannelPanel*>(panel.get());
        return nullptr;
    }
    // Another client's mute of the selector line of that input.
    static void MuteLine(LPCWSTR input, BOOL mute)
    {
        CSourceMixer mixer;
        ASSERT_TRUE(mixer.Open(kSimCardName, nullptr));
        const DWORD id = mixer.FindSourceId(input);
        ASSERT_NE(id, static_cast<DWORD>(-1));
        ASSERT_TRUE(mixer.SetMuteById(id, mute));
    }
    // The input the card records from, as another client reads the selector's lines.
    static std::u16string RecordingInput()
    {
        std::u16string chosen;
        for (LPCWSTR input : {u"Line In", u"Microphone", u"Digital In"})
            if (!LineMuted(input)) chosen += (chosen.empty() ? u"" : u", ") + std::u16string(input);
        return chosen;
    }
    static BOOL LineMuted(LPCWSTR input)
    {
        CSourceMixer mixer;
        BOOL muted = FALSE;
        EXPECT_TRUE(mixer.Open(kSimCardName, nullptr));
        EXPECT_TRUE(mixer.GetMuteById(mixer.FindSourceId(input), &muted));
        return muted;
    }
};

TEST_F(InputGroupTest, TheRecordingInputsShareOneStripShowingTheChosenOne)
{
    Host([] { MuteLine(u"Microphone", FALSE); });
    CInputChannelPanel* group = Group();
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->Entries().size(), 3u);
    EXPECT_EQ(group->Entries()[0].displayName.Str(), u"Line In");
    EXPECT_EQ(group->Entries()[1].displayName.Str(), u"Microphone");
    EXPECT_EQ(group->Entries()[2].displayName.Str(), u"Digital In");
    EXPECT_EQ(DisplayName(group), u"Microphone");
    ASSERT_NE(Control(group, kStripName), nullptr);
    EXPECT_EQ(Control(group, kStripName)->text, u"Microphone");
    int strips = 0;
    for (const auto& panel : Window(CSourcesDlg::kInputPage)->Panels())
        if (panel->PanelType() == CSourcePanelDlg::kInputSelect) ++strips;
    EXPECT_EQ(strips, 1);
}

TEST_F(InputGroupTest, MutingTheShownLineMovesTheStripToTheUnmutedOneAtTheNextRefresh)
{
    Host([] { MuteLine(u"Line In", FALSE); });
    CInputChannelPanel* group = Group();
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(DisplayName(group), u"Line In");
    // Another client mutes the recording line: the selector moves on to the next input.
    MuteLine(u"Line In", TRUE);
    Settle();
    ASSERT_EQ(RecordingInput(), u"Microphone");
    group->PostMessage(WM_KVSD_REFRESH, 0, 0);
    Settle();
    EXPECT_EQ(DisplayName(group), u"Microphone");
    EXPECT_EQ(Control(group, kStripName)->text, u"Microphone");
    // Choosing the digital input elsewhere moves the strip there too.
    MuteLine(u"Digital In", FALSE);
    Settle();
    group->PostMessage(WM_KVSD_REFRESH, 0, 0);
    Settle();
    EXPECT_EQ(DisplayName(group), u"Digital In");
}

TEST_F(InputGroupTest, TheMenuMakesTheChosenInputTheRecordingOne)
{
    Host([] { MuteLine(u"Digital In", FALSE); });
    CInputChannelPanel* group = Group();
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(Enabled(group, kStripName));
    ASSERT_EQ(DisplayName(group), u"Digital In");
    driver_.PickMenuItem(u"Microphone");
    ASSERT_TRUE(driver_.Click(group->m_hWnd, kStripName));
    Settle();
    EXPECT_EQ(RecordingInput(), u"Microphone");
    EXPECT_EQ(DisplayName(group), u"Microphone");
    EXPECT_EQ(Control(group, kStripName)->text, u"Microphone");
}

}  // namespace
