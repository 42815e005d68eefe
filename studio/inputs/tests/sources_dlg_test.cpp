// The sources pane over the simulated card: its tabs by the kinds of sources the card has, the strips of
// each page in their order, the solo group, the strip menu and the effect place.
#include "studio/inputs/tests/sources_fixture.h"

#include "outside/faderkit/faderkit_api.h"

namespace {

using SourcesPaneTest = SourcesFixture;

TEST_F(SourcesPaneTest, OneTabPerKindOfSourceTheCardHas)
{
    Host();
    const std::string dump = driver_.Dump(pane_);
    EXPECT_NE(dump.find("tab \"Input\" tab \"Wave\" tab \"MIDI\""), std::string::npos) << dump;
    EXPECT_NE(Window(CSourcesDlg::kInputPage), nullptr);
    EXPECT_NE(Window(CSourcesDlg::kMcwPage), nullptr);
    EXPECT_NE(Window(CSourcesDlg::kMidiPage), nullptr);
    EXPECT_EQ(Window(CSourcesDlg::kAsioPage), nullptr);
    EXPECT_EQ(Pane()->Tabs().GetCurSel(), 0);
}

TEST_F(SourcesPaneTest, TheWavePageShowsTheWaveLineThenTheWaveSource)
{
    Host();
    SelectTab(1);
    CSourceWnd* wave = Window(CSourcesDlg::kMcwPage);
    ASSERT_NE(wave, nullptr);
    ASSERT_EQ(wave->Panels().size(), 2u);
    EXPECT_EQ(Strip(1, 0)->PanelType(), CSourcePanelDlg::kLevel);
    EXPECT_EQ(DisplayName(Strip(1, 0)), u"Wave (Playback)");
    EXPECT_EQ(Strip(1, 1)->PanelType(), CSourcePanelDlg::kMcw);
    EXPECT_TRUE(Strip(1, 1)->IsSkinned());
}

TEST_F(SourcesPaneTest, TheMidiPageShowsItsLineThenSixteenChannels)
{
    Host();
    SelectTab(2);
    CSourceWnd* midi = Window(CSourcesDlg::kMidiPage);
    ASSERT_NE(midi, nullptr);
    ASSERT_EQ(midi->Panels().size(), 17u);
    EXPECT_EQ(Strip(2, 0)->PanelType(), CSourcePanelDlg::kLevel);
    EXPECT_EQ(DisplayName(Strip(2, 0)), u"MIDI (Playback)");
    for (size_t i = 1; i < 17; ++i) {
        EXPECT_EQ(Strip(2, i)->PanelType(), CSourcePanelDlg::kMidiChannel);
        EXPECT_EQ(Strip(2, i)->GetFeatureId(), static_cast<int>(i - 1));
    }
}

}  // namespace
