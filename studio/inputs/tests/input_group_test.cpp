// The card's recording selector on the Input page: the inputs the mixer has lines for share one strip, which
// shows the input that records (the selector line that is not muted) and switches among them from its menu.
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
    static BOOL LineMuted(LPCWSTR input)
    {
        CSourceMixer mixer;
        BOOL muted = FALSE;
        EXPECT_TRUE(mixer.Open(kSimCardName, nullptr));
        EXPECT_TRUE(mixer.GetMuteById(mixer.FindSourceId(input), &muted));
        return muted;
    }
};

TEST_F(InputGroupTest, TheInputsWithMixerLinesShareOneStrip)
{
    Host([] {
        MuteLine(u"Line In", FALSE);
        MuteLine(u"Microphone", TRUE);
    });
    CInputChannelPanel* group = Group();
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->Entries().size(), 2u);
    EXPECT_EQ(group->Entries()[0].displayName.Str(), u"Line In");
    EXPECT_EQ(group->Entries()[1].displayName.Str(), u"Microphone");
    EXPECT_EQ(DisplayName(group), u"Line In");
    // The digital input has no line of its name in the mixer: it keeps a strip of its own.
    int strips = 0;
    for (const auto& panel : Window(CSourcesDlg::kInputPage)->Panels()) {
        if (panel->PanelType() != CSourcePanelDlg::kInputSelect) continue;
        ++strips;
        CString name;
        panel->GetName(&name);
        EXPECT_NE(name.Str(), u"Microphone") << "the microphone is in the group";
    }
    EXPECT_EQ(strips, 2);
}

TEST_F(InputGroupTest, MutingTheShownLineMovesTheStripToTheUnmutedOneAtTheNextRefresh)
{
    Host([] {
        MuteLine(u"Line In", FALSE);
        MuteLine(u"Microphone", TRUE);
    });
    CInputChannelPanel* group = Group();
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(DisplayName(group), u"Line In");
    MuteLine(u"Line In", TRUE);
    MuteLine(u"Microphone", FALSE);
    Settle();
    group->PostMessage(WM_KVSD_REFRESH, 0, 0);
    Settle();
    EXPECT_EQ(DisplayName(group), u"Microphone");
    ASSERT_NE(Control(group, kStripName), nullptr);
    EXPECT_EQ(Control(group, kStripName)->text, u"Microphone");
}

TEST_F(InputGroupTest, TheMenuMakesTheChosenInputTheRecordingOne)
{
    Host([] {
        MuteLine(u"Line In", FALSE);
        MuteLine(u"Microphone", TRUE);
    });
    CInputChannelPanel* group = Group();
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(Enabled(group, kStripName));
    // Another client mutes the shown line: no line records, the strip stays.
    MuteLine(u"Line In", TRUE);
    Settle();
    group->PostMessage(WM_KVSD_REFRESH, 0, 0);
    Settle();
    ASSERT_EQ(DisplayName(group), u"Line In");
    driver_.PickMenuItem(u"Microphone");
    ASSERT_TRUE(driver_.Click(group->m_hWnd, kStripName));
    Settle();
    EXPECT_FALSE(LineMuted(u"Microphone"));
    EXPECT_EQ(DisplayName(group), u"Microphone");
    EXPECT_EQ(Control(group, kStripName)->text, u"Microphone");
}

}  // namespace
