// A master line of the card's mixer as a strip: its title, volume and balance as the mixer holds them, the
// balance kept while the volume is down, a document's levels and mute, and mute and solo only on the Input
// page. Values are read back by a second mixer client.
#include "studio/inputs/tests/sources_fixture.h"

#include "outside/card/card_identity.h"
#include "studio/shared/source_mixer.h"

namespace {

constexpr DWORD kWaveKind = 1;

class LevelStripTest : public SourcesFixture {
protected:
    // The wave line's values before the pane opens.
    static bool SetWaveLine(DWORD left, DWORD right)
    {
        CSourceMixer mixer;
        return mixer.Open(kSimCardName, nullptr) && mixer.SetLeft(kWaveKind, left) && mixer.SetRight(kWaveKind, right);
    }
    static void WaveLine(DWORD* left, DWORD* right, BOOL* muted = nullptr)
    {
        CSourceMixer mixer;
        ASSERT_TRUE(mixer.Open(kSimCardName, nullptr));
        ASSERT_TRUE(mixer.GetLeft(kWaveKind, left));
        mixer.GetRight(kWaveKind, right);
        if (muted) {
            ASSERT_TRUE(mixer.GetMute(kWaveKind, muted));
        }
    }
    // The wave page's line strip, shown.
    CLevelPanel* WaveStrip()
    {
        SelectTab(CSourcesDlg::kMcwPage);
        CSourcePanelDlg* strip = Strip(CSourcesDlg::kMcwPage, 0);
        EXPECT_NE(strip, nullptr);
        if (!strip) return nullptr;
        EXPECT_EQ(strip->PanelType(), CSourcePanelDlg::kLevel);
        return static_cast<CLevelPanel*>(strip);
    }
    // The Input page's strip of the wave line.
    CLevelPanel* InputWaveStrip()
    {
        for (const auto& panel : Window(CSourcesDlg::kInputPage)->Panels()) {
            CString name;
            panel->GetName(&name);
            if (panel->PanelType() == CSourcePanelDlg::kLevel && name.Str() == u"Wave") return static_cast<CLevelPanel*>(panel.get());
        }
        return nullptr;
    }
    int Dial(CSourcePanelDlg* strip, UINT id)
    {
        const SkinWindowData* dial = driver_.WindowControl(strip->m_hWnd, id);
        return dial ? dial->position : -99999;
    }
    bool Shown(CSourcePanelDlg* strip, UINT id) { return Control(strip, id) && (Control(strip, id)->state & ZON_STATE_VISIBLE); }
    // A document for the page it shows (a hidden page keeps the document for its next showing).
    HRESULT Apply(const std::u16string& inner, int activeTab = CSourcesDlg::kMcwPage)
    {
        const std::u16string tab(1, static_cast<char16_t>(u'0' + activeTab));
        const std::u16string text = u"<Source Version=\"1\" ActiveTab=\"" + tab + u"\">" + inner + u"</Source>";
        return plugin_->SetState(KVSDSTATE{static_cast<UINT>(text.size()) + 1, CString(text)});
    }
};

TEST_F(LevelStripTest, TheTitleNamesTheLineAndTheBalanceFollowsTheRightValue)
{
    Host([] { ASSERT_TRUE(SetWaveLine(32768, 16384)); });
    CLevelPanel* wave = WaveStrip();
    ASSERT_NE(wave, nullptr);
    ASSERT_TRUE(wave->IsSkinned());
    EXPECT_EQ(wave->Title().Str(), u"Wave (Playback)");
    ASSERT_NE(Control(wave, kStripName), nullptr);
    EXPECT_EQ(Control(wave, kStripName)->text, u"Wave (Playback)");
    EXPECT_TRUE(Shown(wave, kStripName));
    EXPECT_FALSE(Enabled(wave, kStripName));
    // The line has no switch: its name stays on 22000 and no switch menu is offered.
    EXPECT_FALSE(Shown(wave, kStripSwitchMenu));
    EXPECT_FALSE(Shown(wave, kStripSwitchName));
    // 16384 x 2000 / 65536 - 1000.
    EXPECT_EQ(Dial(wave, kStripBalanceDial), -500);
    ASSERT_NE(Control(wave, kStripVolumeSlider), nullptr);
    EXPECT_EQ(Control(wave, kStripVolumeSlider)->position, 32768);
    EXPECT_EQ(Control(wave, kStripVolumeSlider)->maximum, 32768);
    // No effect place, sends or speaker pairs on a line.
    EXPECT_FALSE(Shown(wave, kStripInsert));
    EXPECT_FALSE(Shown(wave, kStripPair));
    // The refresh writes back what it read.
    DWORD left = 0, right = 0;
    WaveLine(&left, &right);
    EXPECT_EQ(left, 32768u);
    EXPECT_EQ(right, 16384u);
}

TEST_F(LevelStripTest, ABalanceMovedWhileTheVolumeIsDownIsAppliedWhenItReturns)
{
    Host([] { ASSERT_TRUE(SetWaveLine(32768, 32768)); });
    CLevelPanel* wave = WaveStrip();
    ASSERT_NE(wave, nullptr);
    ASSERT_TRUE(driver_.DragSlider(wave->m_hWnd, kStripVolumeSlider, 0));
    DWORD left = 1, right = 0;
    WaveLine(&left, &right);
    EXPECT_EQ(left, 0u);
    ASSERT_TRUE(driver_.TurnDial(wave->m_hWnd, kStripBalanceDial, 500));
    WaveLine(&left, &right);
    EXPECT_EQ(right, 32768u) << "the mixer takes no balance while the volume is 0";
    ASSERT_TRUE(driver_.DragSlider(wave->m_hWnd, kStripVolumeSlider, 20000));
    WaveLine(&left, &right);
    EXPECT_EQ(left, 20000u);
    // 65536 x (500 + 1000) / 2000.
    EXPECT_EQ(right, 49152u);
}

TEST_F(LevelStripTest, ADocumentsLevelsAndMuteReachTheLineOnlyWhenApplied)
{
    Host([] { ASSERT_TRUE(SetWaveLine(32768, 32768)); });
    CLevelPanel* line = InputWaveStrip();
    ASSERT_NE(line, nullptr);
    const std::u16string inputs = u"<Inputs><S N=\"Wave\" P=\"3\" So=\"0\" Mute=\"1\" Vol=\"30000\" Bal=\"20000\"/></Inputs>";

    // The stored document (no apply flag) only remembers the mute.
    KVSDSTATE stored{static_cast<UINT>(inputs.size()) + 1, CString(inputs)};
    ASSERT_EQ(line->SetState(stored, FALSE), S_OK);
    DWORD left = 0, right = 0;
    BOOL muted = TRUE;
    WaveLine(&left, &right, &muted);
    EXPECT_EQ(left, 32768u);
    EXPECT_EQ(right, 32768u);
    EXPECT_FALSE(muted);
    EXPECT_TRUE(line->MuteState());

    ASSERT_EQ(Apply(inputs, CSourcesDlg::kInputPage), S_OK);
    Settle();
    WaveLine(&left, &right, &muted);
    EXPECT_EQ(left, 30000u);
    EXPECT_EQ(right, 20000u);
    EXPECT_TRUE(muted);
}

TEST_F(LevelStripTest, ADocumentsLevelsStayInsideTheLinesRange)
{
    Host([] { ASSERT_TRUE(SetWaveLine(32768, 32768)); });
    ASSERT_EQ(Apply(u"<MCW><S N=\"Wave\" P=\"0\" So=\"0\" Vol=\"99999\" Bal=\"-5\"/></MCW>"), S_OK);
    Settle();
    DWORD left = 0, right = 0;
    WaveLine(&left, &right);
    // The top of the Studio's range (twice the reference) reads as the mixer's 65535.
    EXPECT_EQ(left, 65535u);
    EXPECT_EQ(right, 0u);
    // Values that are no numbers are no values.
    ASSERT_EQ(Apply(u"<MCW><S N=\"Wave\" P=\"0\" So=\"0\" Vol=\"12abc\" Bal=\"\"/></MCW>"), S_OK);
    Settle();
    WaveLine(&left, &right);
    EXPECT_EQ(left, 65535u);
    EXPECT_EQ(right, 0u);
}

TEST_F(LevelStripTest, OnlyTheInputPageMutesAndSolosALine)
{
    Host();
    CLevelPanel* input = InputWaveStrip();
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(input->IsSkinned());
    EXPECT_TRUE(Enabled(input, kStripMute));
    EXPECT_TRUE(Enabled(input, kStripSolo));
    ASSERT_TRUE(driver_.Click(input->m_hWnd, kStripMute));
    DWORD left = 0, right = 0;
    BOOL muted = FALSE;
    WaveLine(&left, &right, &muted);
    EXPECT_TRUE(muted);
    ASSERT_TRUE(driver_.Click(input->m_hWnd, kStripMute));
    WaveLine(&left, &right, &muted);
    EXPECT_FALSE(muted);

    CLevelPanel* wave = WaveStrip();
    ASSERT_NE(wave, nullptr);
    EXPECT_FALSE(Shown(wave, kStripMute));
    EXPECT_FALSE(Shown(wave, kStripSolo));
    // The window's solo message to such a strip does nothing.
    EXPECT_EQ(wave->SendMessage(WM_KVSD_SOLO, TRUE, 0), 0);
    WaveLine(&left, &right, &muted);
    EXPECT_FALSE(muted);
    // A document's solo is taken, but the strip cannot be heard alone.
    ASSERT_EQ(Apply(u"<MCW><S N=\"Wave\" P=\"1\" So=\"1\"/></MCW>"), S_OK);
    Settle();
    CSourcePanelDlg* line = nullptr;
    for (const auto& panel : Window(CSourcesDlg::kMcwPage)->Panels())
        if (panel->PanelType() == CSourcePanelDlg::kLevel) line = panel.get();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetSolo(), 0);
    EXPECT_FALSE(Shown(line, kStripSolo));
}

}  // namespace
